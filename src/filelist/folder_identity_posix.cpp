/*
 * Asks stat, which follows symbolic links, for the path's device and inode; any stat failure gives
 * nullopt.
 */
#include "filelist/folder_identity.h"

#include <sys/stat.h>

#include "foundation/file_io.h"

namespace tunbrix {

std::optional<TFolderIdentity> FolderIdentity(const WideString &path) {
  struct stat st {};
  if (::stat(ToNativePath(path).c_str(), &st) != 0) return std::nullopt;
  return TFolderIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

} // namespace tunbrix
