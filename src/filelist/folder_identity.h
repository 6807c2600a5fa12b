// Which folder a path reaches, whatever way leads there: two paths name the
// same folder when they share device and inode. A recursive add uses it so
// that a symbolic link back up the tree is not followed round and round.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/codepages.h"

namespace tunbrix {

struct TFolderIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const TFolderIdentity &) const = default;
};

// Follows symbolic links; nullopt when the folder cannot be reached.
std::optional<TFolderIdentity> FolderIdentity(const WideString &path);

} // namespace tunbrix
