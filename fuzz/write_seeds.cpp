// Writes the seeds that only our own writers make: saved lists of analysed
// files, and each entry's block record alone.
//   write_seeds LIST_DIR BLOCK_DIR AUDIO_FILE...
#include <cstdio>
#include <string>

#include "filelist/saved_list.h"
#include "foundation/file_io.h"

using namespace tunbrix;

namespace {

bool WriteSeed(const std::string &path, const Bytes &bytes) {
  RealFileSystem fs;
  std::unique_ptr<IFile> file = fs.Open(FromNativePath(path), FileMode::CreateAlways);
  return file && file->Write(bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: write_seeds LIST_DIR BLOCK_DIR AUDIO_FILE...\n");
    return 2;
  }
  const std::string listDir = argv[1], blockDir = argv[2];
  RealFileSystem fs;
  CFileList list;
  for (int i = 3; i < argc; ++i) {
    const WideString name = FromNativePath(argv[i]);
    TWin32FindDataW entry;
    if (!GetFileAttrSize(name, entry)) continue;
    CFileListItem &item = list.AddRow();
    SetEntryFile(fs, item, name, entry);
    item.Status = i % 3;
    Bytes record;
    SaveEntry(item, record);
    if (!WriteSeed(blockDir + "/entry" + std::to_string(i) + ".blk", record)) return 1;
  }
  CFileList one;
  one.AddRow();
  return WriteSeed(listDir + "/all.lst", FileListBytes(list)) &&
                 WriteSeed(listDir + "/one_empty_entry.lst", FileListBytes(one))
             ? 0
             : 1;
}
