// Ogg pages and the Vorbis and Ogg FLAC headers over any file: the first byte says whether
// the pages get their right CRCs first, so both the page check and what lies
// behind it are reached.
#include "fuzz_input.h"
#include "tags/oggflac.h"
#include "tags/oggpacketlib.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Bytes bytes = fuzz::ToBytes(data + 1, size - 1);
  if (data[0] & 1) fuzz::FixOggCrcs(bytes);
  MemoryFileSystem fs;
  fs.SetFile(u"/fuzz/a.ogg", std::move(bytes));
  COggVorbis vorbis;
  vorbis.Read(fs, u"/fuzz/a.ogg");
  for (const CVorbisComment &comment : vorbis.Comments().Comments)
    vorbis.Comments().GetComment(comment.Name);
  // The same headers as the file list reads them, pictures passed over.
  vorbis.Comments().PictureRead = TPictureRead::FactsOnly;
  vorbis.Read(fs, u"/fuzz/a.ogg");
  COggFlac flac;
  flac.Comments().PictureRead = data[0] & 2 ? TPictureRead::FactsOnly : TPictureRead::Whole;
  flac.Read(fs, u"/fuzz/a.ogg");

  COggStream stream;
  if (!stream.Open(fs, u"/fuzz/a.ogg")) return 0;
  stream.LastGranule();
  uint8_t buffer[4096];
  while (stream.ReadData(buffer, sizeof buffer) > 0) {
  }
  return 0;
}
