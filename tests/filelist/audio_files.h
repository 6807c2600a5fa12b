// Real audio files for the file-list tests, made by the real encoders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tunbrix::test {

// Half a second of a stereo tone at 44.1 kHz as a WAVE file made by sox.
inline std::string MakeToneWav(const TempDir &dir, const std::string &name = "tone.wav") {
  const std::string wav = (dir.Path() / name).string();
  RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "0.5", "sine", "440"});
  return wav;
}

// The tone encoded into `name` by the encoder its extension names (".mp3",
// ".flac", ".ogg", ".wv", ".mpc", ".wav"), with the extra encoder arguments.
inline std::string EncodeTone(const TempDir &dir, const std::string &name,
                              const std::vector<std::string> &extra = {}) {
  const std::string wav = MakeToneWav(dir, "src-" + name + ".wav");
  const std::string out = (dir.Path() / name).string();
  const std::string ext = std::filesystem::path(name).extension().string();
  std::vector<std::string> command;
  if (ext == ".mp3")
    command = {"lame", "--silent", "-b", "128"};
  else if (ext == ".flac")
    command = {"flac", "--silent", "-o", out};
  else if (ext == ".ogg")
    command = {"oggenc", "--quiet", "-o", out};
  else if (ext == ".wv")
    command = {"wavpack", "-q", "-y", "-o", out};
  else if (ext == ".mpc")
    command = {"mpcenc", "--silent", "--overwrite"};
  else {
    std::filesystem::rename(wav, out);
    return out;
  }
  command.insert(command.end(), extra.begin(), extra.end());
  command.push_back(wav);
  if (ext == ".mp3" || ext == ".mpc") command.push_back(out);
  RunTool(command);
  std::filesystem::remove(wav);
  return out;
}

} // namespace tunbrix::test
