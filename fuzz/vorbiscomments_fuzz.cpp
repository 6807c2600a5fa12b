// A Vorbis comment block over any bytes, with every comment looked up by name.
#include "fuzz_input.h"
#include "tags/vorbiscomments.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CVorbisComments comments;
  comments.ParseBlock(data, size);
  for (const CVorbisComment &comment : comments.Comments)
    comments.GetComment(comment.Name);
  return 0;
}
