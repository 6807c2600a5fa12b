// Ogg Opus headers over any file, and our own writer of their comment header
// on it: the first byte says whether the pages get their right CRCs first.
// A write that fails must leave the bytes as they were; one that succeeds
// must leave a stream that reads back with the new comment.
#include "fuzz_input.h"
#include "tags/oggopus.h"

using namespace tunbrix;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void WriteAndCheck(const Bytes &bytes, size_t valueLength) {
  MemoryFileSystem fs;
  fs.SetFile(u"/fuzz/a.opus", bytes);
  CVorbisComments comments;
  comments.SetComment("TITLE", WideString(valueLength, u't'));
  if (WriteOpusComments(fs, u"/fuzz/a.opus", comments) != kTagDone) {
    Check(fs.GetFile(u"/fuzz/a.opus") == bytes);
    return;
  }
  COggOpus opus;
  Check(opus.Read(fs, u"/fuzz/a.opus"));
  Check(opus.Comments().GetComment("TITLE").size() == valueLength);
  RemoveOpusComments(fs, u"/fuzz/a.opus");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Bytes bytes = fuzz::ToBytes(data + 1, size - 1);
  if (data[0] & 1) fuzz::FixOggCrcs(bytes);
  MemoryFileSystem fs;
  fs.SetFile(u"/fuzz/a.opus", bytes);
  COggOpus opus;
  opus.Read(fs, u"/fuzz/a.opus");
  for (const CVorbisComment &comment : opus.Comments().Comments)
    R128GainDb(opus.Comments().GetComment(comment.Name));
  IsOggOpusFile(fs, u"/fuzz/a.opus");
  // Short enough to be written in place, and long enough to need new pages.
  WriteAndCheck(bytes, 3);
  WriteAndCheck(bytes, 70000);
  return 0;
}
