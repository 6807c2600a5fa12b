// The APE tag reader over any file, with every item found again by its key.
#include "fuzz_input.h"
#include "tags/tagape.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryFileSystem fs;
  fs.SetFile(u"/fuzz/a.ape", fuzz::ToBytes(data, size));
  CAPETag tag;
  if (tag.Read(fs, u"/fuzz/a.ape") != kTagDone) return 0;
  for (const CApeTagItem &item : tag.Items)
    tag.FindItem(item.Key);
  tag.ItemsSize();
  return 0;
}
