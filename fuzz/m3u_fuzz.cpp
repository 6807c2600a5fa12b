// M3U and M3U8 playlists over any bytes (the first byte picks which), every
// line decoded and, where it names a file, looked up as a dropped playlist's
// lines are.
#include "filelist/addfiles.h"
#include "foundation/file_io.h"
#include "fuzz_input.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const bool utf8Only = data[0] & 1;
  MemoryFileSystem fs;
  const WideString playlist = utf8Only ? u"/fuzz/list.m3u8" : u"/fuzz/list.m3u";
  fs.SetFile(playlist, fuzz::ToBytes(data + 1, size - 1));
  CFileList list;
  CQuietAddFilesReport report;
  CFileAdder adder(fs, list, report, fuzz::TrapLog());
  TAcceptance everything;
  everything.scriptExtensions = u". ";
  adder.BeginAdding();
  if (utf8Only)
    adder.LoadM3U8(playlist, everything);
  else
    adder.LoadM3U(playlist, everything);
  adder.EndAdding();
  return 0;
}
