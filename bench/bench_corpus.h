// The corpus of the file benchmarks: short files made by the real encoders
// with different settings, then copied, each copy with a tag of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {
class CFileListItem;
}

namespace tunbrix::bench {

struct TCorpusFormat {
  const char *name;
  const char *extension;
  // Encoder command lines; "%in" is the WAV source, "%out" the file made.
  std::vector<std::vector<std::string>> encodings;
  // The tag formats each copy gets its own tag in; 0 where we write none
  // without an external program (Ogg: the sources differ in their comments).
  uint8_t copyTags;
};

// One entry per stream format the analysis knows.
std::vector<TCorpusFormat> CorpusFormats();

// Two seconds of stereo pink noise at 44.1 kHz, 16 bits; false when sox failed.
bool MakeSourceWave(const std::filesystem::path &wav);

// The distinct files of one format in dir, then `count` copies of them;
// empty on failure, with the reason on standard error.
std::vector<WideString> MakeCorpus(const TCorpusFormat &format, const std::filesystem::path &dir,
                                   const std::filesystem::path &wav, int count);

// `count` tagged files spread over the formats whose copies carry tags (not
// WAV), one folder per format under dir, made from dir/source.wav; their
// paths, or empty on failure with the reason on standard error.
std::vector<std::string> MakeTaggedCorpus(const std::filesystem::path &dir, int count);

// Entry number i of a large list, as a converted, tagged file leaves it:
// every fact filled, the names and sizes differing from entry to entry.
void FillTypicalEntry(CFileListItem &entry, size_t i);

// A fresh directory under the temporary directory; empty on failure.
std::filesystem::path MakeTempDirectory(const std::string &name);

} // namespace tunbrix::bench
