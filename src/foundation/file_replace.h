// Replacing the whole contents of a file so that a failure at any call
// leaves it as it was, and the file stays the same file for everyone who
// reaches it: through a symbolic link, under another hard link, with its
// owner, group, mode and extended attributes.
//
// A file with one name is replaced by a complete temporary copy that takes
// its metadata and is renamed over it, so that it is always either the old or
// the new file. A file with more names, or one in a folder that takes no new
// files, must keep its inode: the new contents are first written completely
// to a scratch file and the old ones to a backup copy, then written into the
// file itself; when that fails part-way the backup is written back.
#pragma once

#include <functional>
#include <utility>

#include "foundation/file_io.h"

namespace tunbrix {

// A temporary file, removed when it goes unless given up. An empty name
// stands for one that could not be made.
class ScratchFile {
public:
  ScratchFile(IFileSystem &fs, WideString name) : fs_(fs), name_(std::move(name)) {}
  ~ScratchFile() {
    if (!name_.empty()) fs_.Remove(name_);
  }
  ScratchFile(const ScratchFile &) = delete;
  ScratchFile &operator=(const ScratchFile &) = delete;

  const WideString &Name() const { return name_; }
  bool Made() const { return !name_.empty(); }
  // False, with the removal tried again later, when it fails.
  bool RemoveNow() {
    if (!fs_.Remove(name_)) return false;
    name_.clear();
    return true;
  }
  // It became the file, or holds the only good copy of it.
  void GiveUp() { name_.clear(); }

private:
  IFileSystem &fs_;
  WideString name_;
};

// Fills an empty file from position 0 and reports success.
using ContentsWriter = std::function<bool(IFile &file)>;

// Gives path the contents that write produces. Symbolic links are followed,
// chains too, and the file they finally name is changed; the links stay.
// write may read path meanwhile: it is untouched until write has finished.
// Temporary files are uniquely named with prefix in the file's folder, or in
// the system's temporary folder where that folder takes no new files. A path
// that names nothing becomes a new file with the mode of a new file.
//
// False when any call fails or write reports failure; the file is then byte
// for byte as it was and no temporary file is left behind, unless even
// writing the old contents back failed: then the backup copy is kept.
bool ReplaceFileContents(IFileSystem &fs, const WideString &path, const WideString &prefix,
                         const ContentsWriter &write);

} // namespace tunbrix
