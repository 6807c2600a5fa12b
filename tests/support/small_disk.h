// A small file system of its own for the disk-full cases: a tmpfs mounted
// over a fresh folder when this process may mount one, and unmounted again
// when the object goes.
#pragma once

#include <cstdint>
#include <filesystem>

#include "support/test_support.h"

namespace tunbrix::test {

class SmallDisk {
public:
  explicit SmallDisk(uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk &) = delete;
  SmallDisk &operator=(const SmallDisk &) = delete;

  // False when the tmpfs could not be mounted (not root, or no mounts in
  // this container); the folder is then an ordinary one.
  bool Mounted() const { return mounted_; }
  const std::filesystem::path &Path() const { return folder_.Path(); }
  WideString File(const std::string &name) const { return folder_.File(name); }
  // Takes up every free block with a filler file, so that any write that
  // needs one more block fails with ENOSPC; Free gives them back.
  void Fill();
  void Free();

private:
  TempDir folder_;
  bool mounted_ = false;
};

} // namespace tunbrix::test
