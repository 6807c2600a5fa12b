// The ID3v2 reader over any file, at its start or its end, with every frame
// decoded as the tag view and the headless info show them.
#include "fuzz_input.h"
#include "tags/id3v2frames.h"
#include "tags/tagid3v2.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryFileSystem fs;
  fs.SetFile(u"/fuzz/a.mp3", fuzz::ToBytes(data, size));
  CID3v2 tag;
  if (tag.Read(fs, u"/fuzz/a.mp3", fuzz::TrapLog()) != kTagDone) return 0;
  for (const TID3Frame &frame : tag.Frames) {
    DecodeFrame(frame);
    tag.GetFrameText(frame.FrameId, {});
  }
  return 0;
}
