// Every tag format of one file found and read together, as the tag view and
// the list read them: where one tag ends and the next begins is where a fault
// of the layout would show. The extension decides whether Vorbis comments are
// read (fuzz::PutNamedFile).
#include "fuzz_input.h"
#include "tags/taglib.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryFileSystem fs;
  const WideString path = fuzz::PutNamedFile(fs, data, size);
  CTAG tag;
  tag.Log = fuzz::TrapLog();
  tag.ReadTags(fs, path, AllTagFormats);
  ReadVorbisComments(fs, path, tag);
  tag.LoadItems();
  for (const TTagItemFrame &item : tag.Items)
    tag.GetItem(item.Name);
  return 0;
}
