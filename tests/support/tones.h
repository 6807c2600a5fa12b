// Tone files made by the real encoders, for tests that need real audio: sox
// synthesises the sound as a WAV file, and the encoder that the file name's
// extension selects turns it into the format asked for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tunbrix::test {

// What a tone file holds. The default is half a second of a stereo sine.
struct TTone {
  int rate = 44100;
  int channels = 2;
  int bits = 16;
  std::string seconds = "0.5";
  // What sox synthesises and any effects after it.
  std::vector<std::string> sound = {"sine", "440"};
};

// The programs a tone file of this name needs: sox and the encoder.
std::vector<std::string> ToneTools(const std::string &name);

// Skips the running test when a program that a tone file needs is missing.
#define TB_REQUIRE_TONE(name)                                                                      \
  do {                                                                                             \
    for (const std::string &tone_tool : ::tunbrix::test::ToneTools(name))                          \
      TB_REQUIRE_TOOL(tone_tool);                                                                  \
  } while (0)

// Makes the WAV file `name` in dir (sox's noise is the same on every run).
// Its path; a failure of sox fails the test.
std::filesystem::path MakeWav(const TempDir &dir, const std::string &name, const TTone &tone = {});

// Encodes a WAV file into `name` in dir with the encoder of its extension:
// .mp3 lame, .flac flac, .ogg oggenc, .opus opusenc, .wv wavpack, .mpc
// mpcenc, .wav and .aiff sox. options go before the file names. Its path; a
// failure of the encoder fails the test.
std::filesystem::path Encode(const TempDir &dir, const std::filesystem::path &wav,
                             const std::string &name, const std::vector<std::string> &options = {});

// MakeWav then Encode: the tone file `name` in dir, made through "name.wav".
std::filesystem::path MakeTone(const TempDir &dir, const std::string &name, const TTone &tone = {},
                               const std::vector<std::string> &options = {});

// Checks with the format's own tools that an audio file decodes (by its
// extension: .mp3, .flac, .ogg, .opus, .wv, .mpc, .wav) and that what comes
// out is a WAV of between minSeconds and maxSeconds; decoded files go into
// scratch. Failures are test failures.
void ExpectDecodesBack(const std::filesystem::path &file, const TempDir &scratch,
                       double minSeconds = 0.3, double maxSeconds = 0.6);

// The bytes of "a.mp3" in dir: half a second of a mono tone through lame.
std::string MonoToneMp3(const TempDir &dir);

} // namespace tunbrix::test
