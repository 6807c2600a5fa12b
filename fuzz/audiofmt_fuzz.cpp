// The analysis of one file, stream and tags, over any file with any of the
// extensions that choose the stream reader (fuzz::PutNamedFile).
#include "analysis/audiofmtlib.h"
#include "fuzz_input.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryFileSystem fs;
  const WideString path = fuzz::PutNamedFile(fs, data, size);
  // Both ways of taking pictures: the list's leaves images unread.
  for (const TPictureRead pictures : {TPictureRead::Whole, TPictureRead::FactsOnly}) {
    CAudioFmt analysis(fs, path, pictures, fuzz::TrapLog());
    analysis.Tag->GetItem("title");
  }
  return 0;
}
