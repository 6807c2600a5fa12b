// The saved file list over any bytes, loaded as at start-up.
#include "filelist/saved_list.h"
#include "fuzz_input.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryFileSystem fs;
  fs.SetFile(u"/home/tunbrix.lst", fuzz::ToBytes(data, size));
  CFileList list;
  LoadFileListEx(fs, u"/home/tunbrix.lst", list, fuzz::TrapLog());
  PathListText(list);
  return 0;
}
