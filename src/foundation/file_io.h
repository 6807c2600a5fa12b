// The one file interface of the tag and analysis code. Real files and
// in-memory files implement it, and a fault-injecting wrapper lets a test make
// any single call fail, so every write path can be shown to lose nothing.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

using Bytes = std::vector<uint8_t>;

enum class FileMode {
  Read,         // existing file, read only
  ReadWrite,    // existing file, read and write
  CreateAlways, // create or truncate, read and write
  CreateNew,    // create, failing when the file exists, read and write
  OpenAlways,   // open or create without truncating, read and write
};

class IFile {
public:
  virtual ~IFile() = default;
  // Bytes read into buf (0 at the end of the file), or -1 on failure.
  virtual int64_t Read(void *buf, size_t count) = 0;
  // Read from an absolute position in one call where the platform can. The
  // position afterwards is the implementation's: a caller that goes on with
  // Read seeks first.
  virtual int64_t ReadFrom(int64_t position, void *buf, size_t count) {
    return Seek(position) ? Read(buf, count) : -1;
  }
  // True only when every byte was written.
  virtual bool Write(const void *buf, size_t count) = 0;
  // Absolute position; a position past the end is allowed (a later write extends).
  virtual bool Seek(int64_t position) = 0;
  virtual int64_t Position() = 0;
  // The file's length, or -1 on failure.
  virtual int64_t Size() = 0;
  // Sets the length; the position is kept.
  virtual bool Truncate(int64_t size) = 0;
  // Makes the written bytes durable.
  virtual bool Flush() = 0;
  // Where the next hole of a sparse file begins at or after position (the
  // file's size when data runs to its end), and where the next data begins
  // (the size when only a hole follows), so that a copy can leave holes as
  // holes. -1 on failure. A file that cannot tell has no holes. Both leave
  // the position as it was.
  virtual int64_t NextHole(int64_t position) { return position < 0 ? -1 : Size(); }
  virtual int64_t NextData(int64_t position) { return position; }
};

// ---- advisory locks

enum class LockStatus {
  Held,   // this process holds it
  Locked, // another one held it for the whole wait
  Failed, // there is no such file, or it cannot be locked
};

// Releases its hold on the lock when it goes.
class IFileLock {
public:
  virtual ~IFileLock() = default;
};

struct TFileLock {
  LockStatus status = LockStatus::Failed;
  std::unique_ptr<IFileLock> hold; // set when Held
  bool Held() const { return status == LockStatus::Held; }
};

// How long a tag write waits for a file that another process is changing.
constexpr std::chrono::milliseconds kFileLockWait{5000};

class IFileSystem {
public:
  virtual ~IFileSystem() = default;
  // nullptr when the file cannot be opened in this mode.
  virtual std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) = 0;
  // Renames, replacing an existing target in one step.
  virtual bool Rename(const WideString &from, const WideString &to) = 0;
  virtual bool Remove(const WideString &path) = 0;
  virtual bool Exists(const WideString &path) = 0;
  // Creates an empty file with a unique name made from prefix in directory
  // ("" is the current directory) and returns its path; "" on failure.
  virtual WideString MakeTempFile(const WideString &directory, const WideString &prefix) = 0;
  // The name of the file that path finally names: symbolic links are
  // followed, through chains of them. path itself when it is no link; the
  // name a dangling link points at when that is missing; "" when the links
  // loop or cannot be read.
  virtual WideString ResolvePath(const WideString &path) = 0;
  // How many names (hard links) the file has: 0 when there is no such file,
  // -1 when it cannot be told.
  virtual int64_t LinkCount(const WideString &path) = 0;
  // Whether new files may be made in folder ("" is the current directory).
  virtual bool CanCreateFilesIn(const WideString &folder) = 0;
  // Gives `to` the mode of `from` and, where this process may, its owner,
  // group and extended attributes, so that a file that replaces `from`
  // changes nothing but the contents. When `from` does not exist, `to` gets
  // the mode of a newly created file. False when `from` cannot be read or
  // the mode cannot be set; an owner or attribute that may not be set is
  // passed over.
  virtual bool CopyMetadata(const WideString &from, const WideString &to) = 0;
  // Whether path names a folder (symbolic links followed); a trailing "/" is allowed.
  virtual bool FolderExists(const WideString &path) = 0;
  // Creates one folder level; false when something of that name exists or
  // the parent folder is missing.
  virtual bool CreateFolder(const WideString &path) = 0;
  // Moves a file, also to another file system; unlike Rename it fails when
  // `to` exists, and a failure leaves `from` as it was.
  virtual bool Move(const WideString &from, const WideString &to) = 0;
  // Why the last call of this file system, or of a file it opened, that
  // failed did so: an errno value, so that a caller several layers up can
  // still name the cause. 0 when none failed since ClearLastError, or when
  // this file system cannot tell. A query answered "no" (Exists, a LinkCount
  // of 0) is no failure.
  virtual int LastError() { return 0; }
  virtual void ClearLastError() {}
  // An exclusive advisory lock on the file that path names (through
  // symbolic links), so that processes which take it change the file one
  // after the other. Waits up to timeout while another process holds it.
  // Taken again through the same object while held, it is counted, not
  // taken again; it goes when the last hold goes. A Rename of another file
  // over a locked file moves the lock to the new file, so whoever waits
  // gets the file as it is now. This object must outlive every hold.
  virtual TFileLock LockExclusive(const WideString &path, std::chrono::milliseconds timeout) = 0;
};

// Passes every call on to another file: the base of wrappers that change
// only a few calls.
class ForwardingFile : public IFile {
public:
  explicit ForwardingFile(std::unique_ptr<IFile> inner) : inner_(std::move(inner)) {}
  int64_t Read(void *buf, size_t count) override { return inner_->Read(buf, count); }
  int64_t ReadFrom(int64_t position, void *buf, size_t count) override {
    return inner_->ReadFrom(position, buf, count);
  }
  bool Write(const void *buf, size_t count) override { return inner_->Write(buf, count); }
  bool Seek(int64_t position) override { return inner_->Seek(position); }
  int64_t Position() override { return inner_->Position(); }
  int64_t Size() override { return inner_->Size(); }
  bool Truncate(int64_t size) override { return inner_->Truncate(size); }
  bool Flush() override { return inner_->Flush(); }
  int64_t NextHole(int64_t position) override { return inner_->NextHole(position); }
  int64_t NextData(int64_t position) override { return inner_->NextData(position); }

protected:
  std::unique_ptr<IFile> inner_;
};

// Passes every call on to another file system: the base of wrappers that
// change only a few calls.
class ForwardingFileSystem : public IFileSystem {
public:
  // The inner file system must outlive this one.
  explicit ForwardingFileSystem(IFileSystem &inner) : inner_(inner) {}
  std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) override {
    return inner_.Open(path, mode);
  }
  bool Rename(const WideString &from, const WideString &to) override {
    return inner_.Rename(from, to);
  }
  bool Remove(const WideString &path) override { return inner_.Remove(path); }
  bool Exists(const WideString &path) override { return inner_.Exists(path); }
  WideString MakeTempFile(const WideString &directory, const WideString &prefix) override {
    return inner_.MakeTempFile(directory, prefix);
  }
  WideString ResolvePath(const WideString &path) override { return inner_.ResolvePath(path); }
  int64_t LinkCount(const WideString &path) override { return inner_.LinkCount(path); }
  bool CanCreateFilesIn(const WideString &folder) override {
    return inner_.CanCreateFilesIn(folder);
  }
  bool CopyMetadata(const WideString &from, const WideString &to) override {
    return inner_.CopyMetadata(from, to);
  }
  bool FolderExists(const WideString &path) override { return inner_.FolderExists(path); }
  bool CreateFolder(const WideString &path) override { return inner_.CreateFolder(path); }
  bool Move(const WideString &from, const WideString &to) override { return inner_.Move(from, to); }
  int LastError() override { return inner_.LastError(); }
  void ClearLastError() override { inner_.ClearLastError(); }
  TFileLock LockExclusive(const WideString &path, std::chrono::milliseconds timeout) override {
    return inner_.LockExclusive(path, timeout);
  }

protected:
  IFileSystem &inner_;
};

// Helpers over IFile. Each reports failure as its result.
bool ReadExact(IFile &file, void *buf, size_t count);
bool ReadAt(IFile &file, int64_t position, void *buf, size_t count);
// Up to count bytes from position; shorter at the end of the file; nullopt on failure.
std::optional<Bytes> ReadUpTo(IFile &file, int64_t position, size_t count);
std::optional<Bytes> ReadAll(IFile &file);
bool WriteAt(IFile &file, int64_t position, const void *buf, size_t count);
// Copies count bytes from source at sourcePos to target's current position.
// Where the target has no bytes yet, the holes of a sparse source stay
// holes; the target gets its length all the same.
bool CopyRange(IFile &source, int64_t sourcePos, int64_t count, IFile &target);
// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<Bytes> ReadWholeFile(IFileSystem &fs, const WideString &path);

// File names in the file system are the UTF-8 form of the wide name, with the
// surrogate escape for bytes that are not UTF-8.
inline std::string ToNativePath(std::u16string_view path) { return WideToUtf8(path); }
inline WideString FromNativePath(std::string_view path) { return Utf8ToWide(path); }

// The file system of the machine.
class RealFileSystem final : public IFileSystem {
public:
  RealFileSystem();
  ~RealFileSystem() override;
  RealFileSystem(const RealFileSystem &) = delete;
  RealFileSystem &operator=(const RealFileSystem &) = delete;
  std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) override;
  bool Rename(const WideString &from, const WideString &to) override;
  bool Remove(const WideString &path) override;
  bool Exists(const WideString &path) override;
  WideString MakeTempFile(const WideString &directory, const WideString &prefix) override;
  WideString ResolvePath(const WideString &path) override;
  int64_t LinkCount(const WideString &path) override;
  bool CanCreateFilesIn(const WideString &folder) override;
  bool CopyMetadata(const WideString &from, const WideString &to) override;
  bool FolderExists(const WideString &path) override;
  bool CreateFolder(const WideString &path) override;
  bool Move(const WideString &from, const WideString &to) override;
  int LastError() override { return *lastError_; }
  void ClearLastError() override { *lastError_ = 0; }
  TFileLock LockExclusive(const WideString &path, std::chrono::milliseconds timeout) override;

  // The locks this object holds, by file.
  class LockTable;

private:
  // Notes error as the last one; false, the failure result.
  bool Note(int error) {
    *lastError_ = error;
    return false;
  }
  // Shared with the open files, which may outlive this object.
  std::shared_ptr<int> lastError_ = std::make_shared<int>(0);
  std::unique_ptr<LockTable> locks_;
};

// A file held in memory, for data read from the pack and for tests.
class MemoryFile final : public IFile {
public:
  MemoryFile() : data_(std::make_shared<Bytes>()) {}
  explicit MemoryFile(Bytes data) : data_(std::make_shared<Bytes>(std::move(data))) {}
  explicit MemoryFile(std::shared_ptr<Bytes> shared) : data_(std::move(shared)) {}
  int64_t Read(void *buf, size_t count) override;
  bool Write(const void *buf, size_t count) override;
  bool Seek(int64_t position) override;
  int64_t Position() override { return position_; }
  int64_t Size() override { return static_cast<int64_t>(data_->size()); }
  bool Truncate(int64_t size) override;
  bool Flush() override { return true; }
  const Bytes &Data() const { return *data_; }

private:
  std::shared_ptr<Bytes> data_;
  int64_t position_ = 0;
};

// A whole file system in memory. Open files share their contents with the
// name they were opened under, as POSIX files share an inode. There are no
// links: every file has one name, and every folder takes new files. A folder
// exists when it was created or a file lies in it.
class MemoryFileSystem final : public IFileSystem {
public:
  std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) override;
  bool Rename(const WideString &from, const WideString &to) override;
  bool Remove(const WideString &path) override;
  bool Exists(const WideString &path) override;
  WideString MakeTempFile(const WideString &directory, const WideString &prefix) override;
  WideString ResolvePath(const WideString &path) override;
  int64_t LinkCount(const WideString &path) override;
  bool CanCreateFilesIn(const WideString &folder) override;
  bool CopyMetadata(const WideString &from, const WideString &to) override;
  bool FolderExists(const WideString &path) override;
  bool CreateFolder(const WideString &path) override;
  bool Move(const WideString &from, const WideString &to) override;

  int LastError() override { return lastError_; }
  void ClearLastError() override { lastError_ = 0; }
  // Always held at once: no other process shares these files.
  TFileLock LockExclusive(const WideString &path, std::chrono::milliseconds timeout) override;

  void SetFile(const WideString &path, Bytes data);
  // nullopt when there is no such file.
  std::optional<Bytes> GetFile(const WideString &path) const;
  std::vector<WideString> FileNames() const;

private:
  bool Failed(int error) {
    lastError_ = error;
    return false;
  }

  std::map<WideString, std::shared_ptr<Bytes>> files_;
  std::set<WideString> folders_; // created ones, without a trailing "/"
  unsigned tempCounter_ = 0;
  int lastError_ = 0;
};

// Counts every call of the file interface and fails the one chosen.
struct IoStats {
  int64_t calls = 0;
  int64_t bytesRead = 0;
  int64_t bytesWritten = 0;
};

class FaultInjector {
public:
  // Call number n (1-based) fails, with error as its errno value; 0 fails
  // none.
  void FailAt(int64_t n, int error = EIO) {
    failAt_ = n;
    error_ = error;
  }
  int Error() const { return error_; }
  // Counts one call and says whether it must fail.
  bool NextCallFails() { return ++stats.calls == failAt_; }
  bool Failed() const { return failAt_ > 0 && stats.calls >= failAt_; }
  IoStats stats;

private:
  int64_t failAt_ = 0;
  int error_ = EIO;
};

// Wraps a file system: every call on it and on the files it opens goes
// through the injector. The injector and the inner file system must outlive
// the wrapper and every file it opened.
class FaultInjectingFileSystem final : public IFileSystem {
public:
  FaultInjectingFileSystem(IFileSystem &inner, FaultInjector &faults)
      : inner_(inner), faults_(faults) {}
  std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) override;
  bool Rename(const WideString &from, const WideString &to) override;
  bool Remove(const WideString &path) override;
  bool Exists(const WideString &path) override;
  WideString MakeTempFile(const WideString &directory, const WideString &prefix) override;
  WideString ResolvePath(const WideString &path) override;
  int64_t LinkCount(const WideString &path) override;
  bool CanCreateFilesIn(const WideString &folder) override;
  bool CopyMetadata(const WideString &from, const WideString &to) override;
  bool FolderExists(const WideString &path) override;
  bool CreateFolder(const WideString &path) override;
  bool Move(const WideString &from, const WideString &to) override;
  int LastError() override { return *lastError_; }
  void ClearLastError() override { *lastError_ = 0; }
  TFileLock LockExclusive(const WideString &path, std::chrono::milliseconds timeout) override;

private:
  // A failed call notes the injected error, or the inner one.
  bool Failed();
  bool InnerFailed();

  IFileSystem &inner_;
  FaultInjector &faults_;
  std::shared_ptr<int> lastError_ = std::make_shared<int>(0);
};

} // namespace tunbrix
