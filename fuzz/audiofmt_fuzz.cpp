// The analysis of one file, stream and tags, over any bytes. The input is
// the extension, a line break and the file ("flac\n" and a FLAC file), since
// the extension decides which stream reader runs. Ogg pages get their right
// CRCs first, so that the reader gets behind the page check.
#include "analysis/audiofmtlib.h"
#include "fuzz_input.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view input = fuzz::ToText(data, size);
  const size_t newline = input.substr(0, 8).find('\n');
  std::string_view extension;
  if (newline != std::string_view::npos) {
    extension = input.substr(0, newline);
    input.remove_prefix(newline + 1);
  }
  const WideString name = u"/fuzz/a." + Utf8ToWide(extension);
  Bytes bytes = fuzz::ToBytes(input);
  if (extension == "ogg") fuzz::FixOggCrcs(bytes);
  MemoryFileSystem fs;
  fs.SetFile(name, std::move(bytes));
  CAudioFmt analysis(fs, name, fuzz::TrapLog());
  analysis.Tag->GetItem("title");
  return 0;
}
