/*
 * Mounts a size-limited tmpfs over the TempDir's folder. Fill writes a single filler file until
 * writes stop succeeding; Free deletes it to give the space back.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tunbrix::test {
namespace {

constexpr const char *kFiller = "filler";

} // namespace

SmallDisk::SmallDisk(uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  mounted_ = mount("tunbrix-test", Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH detaches even while files are still open. The body runs before folder_ is
  // destroyed, so the tmpfs is gone before TempDir removes the folder.
  if (mounted_) umount2(Path().c_str(), MNT_DETACH);
}

void SmallDisk::Fill() {
  const int fd = open((Path() / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  const std::vector<char> block(4096, 'f');
  // Writes of 4096 bytes go on until a write fails.
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // The last partial block too.
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

void SmallDisk::Free() { std::filesystem::remove(Path() / kFiller); }

} // namespace tunbrix::test
