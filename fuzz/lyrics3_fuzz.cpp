// The Lyrics3 reader over any file.
#include "fuzz_input.h"
#include "tags/taglyrics3.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryFileSystem fs;
  fs.SetFile(u"/fuzz/a.mp3", fuzz::ToBytes(data, size));
  CLyrics3 tag;
  // FieldsLength runs only when Read returns kTagDone, so only tags the reader accepted get their
  // fields walked.
  if (tag.Read(fs, u"/fuzz/a.mp3") == kTagDone) tag.FieldsLength();
  return 0;
}
