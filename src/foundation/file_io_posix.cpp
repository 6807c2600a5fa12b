#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"

namespace tunbrix {
namespace {

// Notes the errno of every failed call in the slot it shares with its file
// system.
class PosixFile final : public IFile {
public:
  // sizeAtOpen is what the open's own fstat saw: the first Size() after
  // opening costs no further call.
  PosixFile(int fd, int64_t sizeAtOpen, std::shared_ptr<int> lastError)
      : fd_(fd), sizeAtOpen_(sizeAtOpen), lastError_(std::move(lastError)) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile &) = delete;
  PosixFile &operator=(const PosixFile &) = delete;

  int64_t Read(void *buf, size_t count) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buf, count);
      if (got >= 0) return got;
      if (errno != EINTR) return FailedCount(errno);
    }
  }
  int64_t ReadFrom(int64_t position, void *buf, size_t count) override {
    if (position < 0) return FailedCount(EINVAL);
    for (;;) {
      const ssize_t got = ::pread(fd_, buf, count, position);
      if (got >= 0) return got;
      if (errno != EINTR) return FailedCount(errno);
    }
  }
  bool Write(const void *buf, size_t count) override {
    sizeAtOpen_ = -1;
    auto *p = static_cast<const uint8_t *>(buf);
    while (count > 0) {
      const ssize_t put = ::write(fd_, p, count);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return Failed(errno);
      if (put == 0) return Failed(ENOSPC); // no progress: a full device
      p += put;
      count -= static_cast<size_t>(put);
    }
    return true;
  }
  bool Seek(int64_t position) override {
    if (position < 0) return Failed(EINVAL);
    return ::lseek(fd_, position, SEEK_SET) == position || Failed(errno);
  }
  int64_t Position() override { return ::lseek(fd_, 0, SEEK_CUR); }
  int64_t Size() override {
    if (const int64_t size = std::exchange(sizeAtOpen_, -1); size >= 0) return size;
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? st.st_size : FailedCount(errno);
  }
  bool Truncate(int64_t size) override {
    sizeAtOpen_ = -1;
    if (size < 0) return Failed(EINVAL);
    return ::ftruncate(fd_, size) == 0 || Failed(errno);
  }
  bool Flush() override { return ::fdatasync(fd_) == 0 || Failed(errno); }

private:
  // Note the error and give the failure result: false, or -1 for the calls
  // that return a number.
  bool Failed(int error) {
    *lastError_ = error;
    return false;
  }
  int64_t FailedCount(int error) {
    *lastError_ = error;
    return -1;
  }

  int fd_;
  int64_t sizeAtOpen_;
  std::shared_ptr<int> lastError_;
};

int OpenFlags(FileMode mode) {
  switch (mode) {
  case FileMode::Read: return O_RDONLY;
  case FileMode::ReadWrite: return O_RDWR;
  case FileMode::CreateAlways: return O_RDWR | O_CREAT | O_TRUNC;
  case FileMode::CreateNew: return O_RDWR | O_CREAT | O_EXCL;
  case FileMode::OpenAlways: return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinkHops = 40;

// umask() cannot be read without setting it, which would race with any other
// thread creating files; Linux shows it here instead.
std::optional<mode_t> ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    char *end = nullptr;
    const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
    if (end == line.c_str() + 6) return std::nullopt;
    return static_cast<mode_t>(mask & 0777);
  }
  return std::nullopt;
}

// Only root may give a file away; anyone may hand it to a group they are in.
void KeepOwner(const char *path, const struct stat &original) {
  if (::chown(path, original.st_uid, original.st_gid) == 0) return;
  [[maybe_unused]] const int grouped = ::chown(path, static_cast<uid_t>(-1), original.st_gid);
}

// The names of the extended attributes of path, each ending in a NUL;
// nullopt when they cannot be listed.
std::optional<std::string> AttributeNames(const char *path) {
  for (;;) {
    const ssize_t size = ::listxattr(path, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) return std::string(); // a file system without them
      return std::nullopt;
    }
    std::string names(static_cast<size_t>(size), '\0');
    const ssize_t got = ::listxattr(path, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return names;
    }
    if (errno != ERANGE) return std::nullopt; // ERANGE: one was added meanwhile
  }
}

// Copies every attribute this process may set; false only when they cannot
// be listed, so that none is lost unnoticed.
bool CopyAttributes(const char *from, const char *to) {
  const std::optional<std::string> names = AttributeNames(from);
  if (!names) return false;
  std::string value;
  for (size_t at = 0; at < names->size();) {
    const std::string name(names->c_str() + at);
    at += name.size() + 1;
    const ssize_t size = ::getxattr(from, name.c_str(), nullptr, 0);
    if (size < 0) continue; // gone meanwhile, or not ours to read
    value.resize(static_cast<size_t>(size));
    const ssize_t got = ::getxattr(from, name.c_str(), value.data(), value.size());
    if (got < 0) continue;
    ::setxattr(to, name.c_str(), value.data(), static_cast<size_t>(got), 0);
  }
  return true;
}

} // namespace

std::unique_ptr<IFile> RealFileSystem::Open(const WideString &path, FileMode mode) {
  const std::string native = ToNativePath(path);
  // Opened without blocking, so that a FIFO or device named like an audio
  // file cannot hang us; only regular files are files here. The flag may
  // stay set: it has no effect on a regular file.
  const int fd = ::open(native.c_str(), OpenFlags(mode) | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return Note(errno), nullptr;
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    // ENXIO is what opening a socket gives; it stands for every non-file.
    const int error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    ::close(fd);
    return Note(error), nullptr;
  }
  return std::make_unique<PosixFile>(fd, st.st_size, lastError_);
}

bool RealFileSystem::Rename(const WideString &from, const WideString &to) {
  return ::rename(ToNativePath(from).c_str(), ToNativePath(to).c_str()) == 0 || Note(errno);
}

bool RealFileSystem::Remove(const WideString &path) {
  return ::unlink(ToNativePath(path).c_str()) == 0 || Note(errno);
}

bool RealFileSystem::Exists(const WideString &path) {
  struct stat st;
  return ::stat(ToNativePath(path).c_str(), &st) == 0;
}

WideString RealFileSystem::MakeTempFile(const WideString &directory, const WideString &prefix) {
  std::string name = directory.empty() ? std::string(".") : ToNativePath(directory);
  if (name.back() != '/') name += '/';
  name += ToNativePath(prefix) + "XXXXXX.tmp";
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return Note(errno), WideString();
  ::close(fd);
  return FromNativePath(name);
}

WideString RealFileSystem::ResolvePath(const WideString &path) {
  std::filesystem::path current = ToNativePath(path);
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      return errno == ENOENT ? FromNativePath(current.native()) : (Note(errno), WideString());
    }
    if (!S_ISLNK(st.st_mode)) return FromNativePath(current.native());
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) return Note(error.value()), WideString();
    // A relative target is relative to the folder of the link.
    current = current.parent_path() / target;
  }
  return Note(ELOOP), WideString();
}

int64_t RealFileSystem::LinkCount(const WideString &path) {
  struct stat st;
  if (::stat(ToNativePath(path).c_str(), &st) != 0) return errno == ENOENT ? 0 : (Note(errno), -1);
  return static_cast<int64_t>(st.st_nlink);
}

bool RealFileSystem::CanCreateFilesIn(const WideString &folder) {
  const std::string native = folder.empty() ? std::string(".") : ToNativePath(folder);
  return ::faccessat(AT_FDCWD, native.c_str(), W_OK | X_OK, AT_EACCESS) == 0 || Note(errno);
}

bool RealFileSystem::CopyMetadata(const WideString &from, const WideString &to) {
  const std::string source = ToNativePath(from), target = ToNativePath(to);
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) {
    if (errno != ENOENT) return Note(errno);
    // A new file: the mode any new file gets, not the private one of a
    // temporary file. Without the mask the temporary file keeps its own.
    const std::optional<mode_t> mask = ProcessUmask();
    return !mask || ::chmod(target.c_str(), 0666 & ~*mask) == 0 || Note(errno);
  }
  // The owner first: a change of owner clears the set-user-ID bits.
  KeepOwner(target.c_str(), st);
  return (::chmod(target.c_str(), st.st_mode & 07777) == 0 || Note(errno)) &&
         (CopyAttributes(source.c_str(), target.c_str()) || Note(errno));
}

bool RealFileSystem::FolderExists(const WideString &path) { return DirectoryExistsW(path); }

bool RealFileSystem::CreateFolder(const WideString &path) { return CreateDirectoryW(path); }

bool RealFileSystem::Move(const WideString &from, const WideString &to) {
  return MoveFileW(from, to);
}

} // namespace tunbrix
