// The ID3v1 reader over any file.
#include "fuzz_input.h"
#include "tags/tagid3.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryFileSystem fs;
  fs.SetFile(u"/fuzz/a.mp3", fuzz::ToBytes(data, size));
  CID3 tag;
  tag.Read(fs, u"/fuzz/a.mp3");
  return 0;
}
