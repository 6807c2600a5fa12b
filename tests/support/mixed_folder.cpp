/*
 * Builds one test tree: a WAV source is encoded once per format, each encoding is copied `copies`
 * times over the root and two nested sub-folders, and junk files with audio extensions are written
 * beside them. MakeMixedFolder reads tone.mp3 and tone.wv back from dir itself, so it relies on
 * Encode writing its output there.
 */
#include "support/mixed_folder.h"

#include "support/tones.h"

namespace tunbrix::test {

namespace stdfs = std::filesystem;

const std::vector<std::string> &MixedFolderFormats() {
  static const std::vector<std::string> formats = {".mp3", ".flac", ".ogg", ".opus",
                                                   ".wv",  ".mpc",  ".wav"};
  return formats;
}

std::vector<stdfs::path> MakeMixedFolder(const TempDir &dir, const std::string &folder,
                                         int copies) {
  const stdfs::path root = dir.Path() / folder;
  for (const char *sub : {"", "b", "b/c", "d"})
    stdfs::create_directories(root / sub);
  std::vector<stdfs::path> files;
  const stdfs::path wav = MakeWav(dir, "mixed-source.wav");
  for (const std::string &ext : MixedFolderFormats()) {
    // Only the MP3 gets tag arguments, so exactly one format in the tree carries an ID3v2 tag.
    const std::vector<std::string> tagged =
        ext == ".mp3" ? std::vector<std::string>{"--tt", "Tone", "--ta", "Artist", "--add-id3v2"}
                      : std::vector<std::string>{};
    const stdfs::path tone = Encode(dir, wav, "tone" + ext, tagged);
    for (int i = 0; i < copies; ++i) {
      // Copy i goes to the root when i % 3 is 0, to b when 1 and to b/c when 2; copies = 4 puts t0
      // and t3 in the root, t1 in b and t2 in b/c. Folder d only ever holds junk.
      const char *sub = i % 3 == 0 ? "" : i % 3 == 1 ? "b" : "b/c";
      files.push_back(root / sub / ("t" + std::to_string(i) + ext));
      stdfs::copy_file(tone, files.back());
    }
  }
  // The cut files are prefixes of real encodings, a third of the MP3 and the first 40 bytes of the
  // WavPack file, so they begin like real streams but end early.
  const std::string mp3 = ReadFileBytes(dir.Path() / "tone.mp3");
  const std::vector<std::pair<std::string, std::string>> junk = {
      {"empty.mp3", ""},
      {"b/noise.flac", std::string(3000, '\x5A')},
      {"b/cut.mp3", mp3.substr(0, mp3.size() / 3)},
      {"d/text.ogg", "not an Ogg stream\n"},
      {"d/cut.wv", ReadFileBytes(dir.Path() / "tone.wv").substr(0, 40)}};
  for (const auto &[name, bytes] : junk) {
    WriteFileBytes(root / name, bytes);
    files.push_back(root / name);
  }
  return files;
}

} // namespace tunbrix::test
