// The FLAC metadata blocks over any file: the block walk the writers plan
// from, and the stream information with the comment block.
#include "fuzz_input.h"
#include "tags/tagflacvorbis.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryFileSystem fs;
  fs.SetFile(u"/fuzz/a.flac", fuzz::ToBytes(data, size));
  CFlacVorbisTag blocks;
  blocks.ReadBlocks(fs, u"/fuzz/a.flac");
  CFlacVorbisTag info;
  CVorbisComments comments;
  info.ReadInfoAndComments(fs, u"/fuzz/a.flac", comments);
  return 0;
}
