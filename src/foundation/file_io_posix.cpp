#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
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
  int64_t NextHole(int64_t position) override { return SeekFor(position, SEEK_HOLE); }
  int64_t NextData(int64_t position) override { return SeekFor(position, SEEK_DATA); }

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
  // Asks the file system where the next hole or data lies; beyond the last
  // data the answer is the size.
  int64_t SeekFor(int64_t position, int whence) {
    const off_t kept = ::lseek(fd_, 0, SEEK_CUR);
    if (kept < 0 || position < 0) return -1;
    off_t found = ::lseek(fd_, position, whence);
    if (found < 0 && errno == ENXIO) found = Size();
    if (::lseek(fd_, kept, SEEK_SET) != kept) return -1;
    return found;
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

// ---- locks

using FileKey = std::pair<dev_t, ino_t>;

FileKey KeyOf(const struct stat &st) { return {st.st_dev, st.st_ino}; }

std::optional<FileKey> KeyOfPath(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return KeyOf(st);
}

// A read-only descriptor of a regular file, closed when it goes.
class LockFd {
public:
  explicit LockFd(const std::string &path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat st;
    if (fd_ < 0)
      error_ = errno;
    else if (::fstat(fd_, &st) != 0)
      error_ = errno;
    else if (!S_ISREG(st.st_mode))
      error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else
      key_ = KeyOf(st);
  }
  ~LockFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockFd(const LockFd &) = delete;
  LockFd &operator=(const LockFd &) = delete;
  bool Ok() const { return key_.has_value(); }
  // Why it is not Ok: an errno value.
  int Error() const { return error_; }
  const FileKey &Key() const { return *key_; }
  int Release() { return std::exchange(fd_, -1); }
  // 0 when locked, else the errno of the attempt.
  int TryLock() const {
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return 0;
      if (errno != EINTR) return errno;
    }
  }

private:
  int fd_;
  int error_ = 0;
  std::optional<FileKey> key_;
};

constexpr std::chrono::milliseconds kLockPoll{20};

} // namespace

// One entry per locked file: the descriptor that holds the lock and the
// number of holds taken through this file system.
class RealFileSystem::LockTable {
public:
  struct Entry {
    int fd;
    FileKey key;
    int holds;
  };

  ~LockTable() {
    for (const auto &[key, entry] : entries_)
      ::close(entry->fd);
  }

  std::shared_ptr<Entry> Find(const FileKey &key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
  }
  std::shared_ptr<Entry> Add(int fd, const FileKey &key) {
    auto entry = std::make_shared<Entry>(Entry{fd, key, 1});
    entries_[key] = entry;
    return entry;
  }
  void Release(const std::shared_ptr<Entry> &entry) {
    if (--entry->holds > 0) return;
    ::close(entry->fd);
    entries_.erase(entry->key);
  }
  // The lock now lives on fd, the file of key; the old descriptor goes and
  // with it the lock on the old file.
  void Move(const std::shared_ptr<Entry> &entry, int fd, const FileKey &key) {
    ::close(entry->fd);
    entries_.erase(entry->key);
    entry->fd = fd;
    entry->key = key;
    entries_[key] = entry;
  }

private:
  std::map<FileKey, std::shared_ptr<Entry>> entries_;
};

namespace {

class PosixFileLock final : public IFileLock {
public:
  PosixFileLock(RealFileSystem::LockTable &table,
                std::shared_ptr<RealFileSystem::LockTable::Entry> entry)
      : table_(table), entry_(std::move(entry)) {}
  ~PosixFileLock() override { table_.Release(entry_); }
  PosixFileLock(const PosixFileLock &) = delete;
  PosixFileLock &operator=(const PosixFileLock &) = delete;

private:
  RealFileSystem::LockTable &table_;
  std::shared_ptr<RealFileSystem::LockTable::Entry> entry_;
};

} // namespace

RealFileSystem::RealFileSystem() : locks_(std::make_unique<LockTable>()) {}

RealFileSystem::~RealFileSystem() = default;

TFileLock RealFileSystem::LockExclusive(const WideString &path, std::chrono::milliseconds timeout) {
  const std::string native = ToNativePath(path);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    LockFd fd(native);
    if (!fd.Ok()) return Note(fd.Error()), TFileLock{};
    auto held = locks_->Find(fd.Key());
    if (held) {
      ++held->holds;
      return {LockStatus::Held, std::make_unique<PosixFileLock>(*locks_, std::move(held))};
    }
    for (int error; (error = fd.TryLock()) != 0;) {
      if (error != EWOULDBLOCK) return Note(error), TFileLock{};
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return Note(EWOULDBLOCK), TFileLock{LockStatus::Locked, nullptr};
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(kLockPoll, deadline - now));
    }
    // The last holder may have put another file in its place: that one is
    // the file now, and it must be locked instead.
    const std::optional<FileKey> current = KeyOfPath(native);
    if (!current) return Note(ENOENT), TFileLock{};
    if (*current == fd.Key()) {
      auto entry = locks_->Add(fd.Release(), *current);
      return {LockStatus::Held, std::make_unique<PosixFileLock>(*locks_, std::move(entry))};
    }
  }
}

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
  const std::string source = ToNativePath(from), target = ToNativePath(to);
  const std::optional<FileKey> replaced = KeyOfPath(target);
  const auto held = replaced ? locks_->Find(*replaced) : nullptr;
  if (!held) return ::rename(source.c_str(), target.c_str()) == 0 || Note(errno);
  // The file that takes the place of a locked one is locked before anyone
  // can reach it under that name.
  LockFd fd(source);
  if (!fd.Ok()) return Note(fd.Error());
  if (fd.TryLock() != 0) return Note(EWOULDBLOCK);
  if (::rename(source.c_str(), target.c_str()) != 0) return Note(errno);
  const FileKey key = fd.Key();
  locks_->Move(held, fd.Release(), key);
  return true;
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

bool RealFileSystem::CreateFolder(const WideString &path) {
  return CreateDirectoryW(path) || Note(errno);
}

bool RealFileSystem::Move(const WideString &from, const WideString &to) {
  return MoveFileW(from, to) || Note(errno);
}

} // namespace tunbrix
