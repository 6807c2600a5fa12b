// Writes the seeds that only our own writers make: saved lists of analysed
// files, each entry's block record alone, and the default configuration.
//   write_seeds SEEDS_DIR AUDIO_FILE...
// The files go to SEEDS_DIR/saved_list, SEEDS_DIR/block_packer and
// SEEDS_DIR/settings, which must exist.
#include <cstdio>
#include <string>

#include "filelist/saved_list.h"
#include "foundation/fastini.h"
#include "foundation/file_io.h"
#include "settings/settings.h"

using namespace tunbrix;

namespace {

bool WriteSeed(const std::string &path, const void *data, size_t size) {
  RealFileSystem fs;
  std::unique_ptr<IFile> file = fs.Open(FromNativePath(path), FileMode::CreateAlways);
  return file && file->Write(data, size);
}

bool WriteSeed(const std::string &path, const Bytes &bytes) {
  return WriteSeed(path, bytes.data(), bytes.size());
}

bool WriteLists(const std::string &seeds, int count, char **files) {
  RealFileSystem fs;
  CFileList list;
  for (int i = 0; i < count; ++i) {
    const WideString name = FromNativePath(files[i]);
    TWin32FindDataW entry;
    if (!GetFileAttrSize(name, entry)) continue;
    CFileListItem &item = list.AddRow();
    SetEntryFile(fs, item, name, entry);
    item.Status = i % 3;
    Bytes record;
    SaveEntry(item, record);
    if (!WriteSeed(seeds + "/block_packer/entry" + std::to_string(i) + ".blk", record))
      return false;
  }
  CFileList one;
  one.AddRow();
  return WriteSeed(seeds + "/saved_list/all.lst", FileListBytes(list)) &&
         WriteSeed(seeds + "/saved_list/one_empty_entry.lst", FileListBytes(one));
}

bool WriteConfiguration(const std::string &seeds) {
  const TSettingsPaths paths{u"/app/", u"/app/tunbrix"};
  TFastini store;
  WriteSettings(MakeDefaultSettings(paths), paths, store);
  const std::string text = store.Serialise();
  return WriteSeed(seeds + "/settings/defaults.ini", text.data(), text.size());
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: write_seeds SEEDS_DIR AUDIO_FILE...\n");
    return 2;
  }
  return WriteLists(argv[1], argc - 2, argv + 2) && WriteConfiguration(argv[1]) ? 0 : 1;
}
