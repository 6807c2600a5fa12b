/*
 * Builds real audio files for tests by running command-line programs. sox synthesises a WAV from a
 * TTone, and then the encoder that the target name's extension selects turns it into that format.
 * Encoder maps an extension to a program, and EncoderCommand lays out that program's arguments.
 * MakeWav, Encode and MakeTone chain these steps through RunTool. ExpectDecodesBack runs each
 * format's own test or decoder and, where a WAV comes out, checks its type and length with sox.
 */
#include "support/tones.h"

#include <cstdlib>

namespace tunbrix::test {
namespace {

using Argv = std::vector<std::string>;

std::string Extension(const std::string &name) {
  return std::filesystem::path(name).extension().string();
}

// The comparison is exact, so any other extension goes to sox, including ".wav", ".aiff" and an
// upper-case ".MP3".
std::string Encoder(const std::string &extension) {
  if (extension == ".mp3") return "lame";
  if (extension == ".flac") return "flac";
  if (extension == ".ogg") return "oggenc";
  if (extension == ".opus") return "opusenc";
  if (extension == ".wv") return "wavpack";
  if (extension == ".mpc") return "mpcenc";
  return "sox";
}

// The encoder's command line: its quiet switches, the options, then the files
// where the encoder wants them.
Argv EncoderCommand(const std::string &extension, const Argv &options, const std::string &in,
                    const std::string &out) {
  const std::string encoder = Encoder(extension);
  Argv argv = {encoder};
  if (encoder == "lame") argv.push_back("--silent");
  if (encoder == "flac") argv.insert(argv.end(), {"--silent", "-f"});
  if (encoder == "oggenc" || encoder == "opusenc") argv.push_back("--quiet");
  if (encoder == "wavpack") argv.insert(argv.end(), {"-q", "-y"});
  if (encoder == "mpcenc") argv.insert(argv.end(), {"--silent", "--overwrite"});
  argv.insert(argv.end(), options.begin(), options.end());
  // The default order is input then output. flac and oggenc want "-o out" before the input, and
  // wavpack wants it after. For example, flac gives {"flac", "--silent", "-f", options..., "-o",
  // out, in}.
  Argv files = {in, out};
  if (encoder == "flac" || encoder == "oggenc") files = {"-o", out, in};
  if (encoder == "wavpack") files = {in, "-o", out};
  argv.insert(argv.end(), files.begin(), files.end());
  return argv;
}

} // namespace

// For "a.wav" this gives {"sox"}, and for "a.mp3" it gives {"sox", "lame"}, so TB_REQUIRE_TONE
// checks every program that MakeTone will run.
std::vector<std::string> ToneTools(const std::string &name) {
  const std::string encoder = Encoder(Extension(name));
  if (encoder == "sox") return {"sox"};
  return {"sox", encoder};
}

std::filesystem::path MakeWav(const TempDir &dir, const std::string &name, const TTone &tone) {
  const auto wav = dir.Path() / name;
  // "-n" gives sox no input file, so the sound comes only from the synth effect below. "-R" keeps
  // generated noise the same from run to run.
  Argv argv = {
      "sox", "-R", "-n", "-r", std::to_string(tone.rate), "-c", std::to_string(tone.channels)};
  // With the default TTone this ends as "synth 0.5 sine 440", and any effects in tone.sound follow
  // it.
  argv.insert(argv.end(), {"-b", std::to_string(tone.bits), wav.string(), "synth", tone.seconds});
  argv.insert(argv.end(), tone.sound.begin(), tone.sound.end());
  RunTool(argv);
  return wav;
}

std::filesystem::path Encode(const TempDir &dir, const std::filesystem::path &wav,
                             const std::string &name, const std::vector<std::string> &options) {
  const auto out = dir.Path() / name;
  RunTool(EncoderCommand(Extension(name), options, wav.string(), out.string()));
  return out;
}

std::filesystem::path MakeTone(const TempDir &dir, const std::string &name, const TTone &tone,
                               const std::vector<std::string> &options) {
  // A plain WAV without encoder options is synthesised straight under its name. Anything else goes
  // through "name.wav", so "a.mp3" is made from "a.mp3.wav", which stays in dir beside it.
  if (Extension(name) == ".wav" && options.empty()) return MakeWav(dir, name, tone);
  return Encode(dir, MakeWav(dir, name + ".wav", tone), name, options);
}

std::string MonoToneMp3(const TempDir &dir) {
  TTone mono;
  mono.channels = 1;
  return ReadFileBytes(MakeTone(dir, "a.mp3", mono));
}

namespace {

// "--i -t" prints the file type and "--i -D" prints the duration in seconds. If the output can't
// be parsed, atof yields 0, which fails the lower bound.
void ExpectWavOfLength(const std::string &path, double minSeconds, double maxSeconds) {
  const auto type = RunCommand({"sox", "--i", "-t", path});
  EXPECT_EQ(type.out, "wav\n") << path << ": " << type.err;
  const auto length = RunCommand({"sox", "--i", "-D", path});
  const double seconds = std::atof(length.out.c_str());
  EXPECT_GT(seconds, minSeconds) << path;
  EXPECT_LT(seconds, maxSeconds) << path;
}

} // namespace

void ExpectDecodesBack(const std::filesystem::path &file, const TempDir &scratch, double minSeconds,
                       double maxSeconds) {
  const std::string path = file.string();
  const std::string extension = Extension(path);
  // The old decoded file is removed first, so a WAV left by an earlier check cannot pass for this
  // file's decode.
  const std::string decoded = (scratch.Path() / "decoded-check.wav").string();
  std::filesystem::remove(decoded);
  Argv check;
  if (extension == ".flac") check = {"flac", "-t", "-s", path};
  if (extension == ".wv") check = {"wvunpack", "-q", "-v", path};
  if (extension == ".mp3") check = {"lame", "--silent", "--decode", path, decoded};
  if (extension == ".ogg") check = {"oggdec", "-Q", "-o", decoded, path};
  if (extension == ".opus") check = {"opusdec", "--quiet", path, decoded};
  if (extension == ".mpc") check = {"mpcdec", path, decoded};
  if (extension == ".wav") {
    ExpectWavOfLength(path, minSeconds, maxSeconds);
    return;
  }
  // In this void function, ASSERT returns at once for an extension that has no checker.
  ASSERT_FALSE(check.empty()) << "no check for " << path;
  const auto result = RunCommand(check);
  EXPECT_EQ(result.exitCode, 0) << path << ": " << result.err;
  // "flac -t" and "wvunpack -v" only verify and write no file, so the length check runs only when
  // a decoder actually wrote decoded.
  if (std::filesystem::exists(decoded)) ExpectWavOfLength(decoded, minSeconds, maxSeconds);
}

} // namespace tunbrix::test
