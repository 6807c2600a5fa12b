/*
 * Provides exact, partial and whole-file reads over IFile, a range copy that keeps source holes as
 * holes, an in-memory file system, and a wrapper file system that can fail chosen calls. CopyRange
 * alternates between data runs, copied in chunks of at most 1 MiB, and hole runs, where zeros are
 * written only over bytes the target already had and the rest is skipped by seeking.
 * MemoryFileSystem keeps each file as a shared byte buffer keyed by path, so every MemoryFile
 * opened on a path and the map itself see the same bytes. FaultInjectingFileSystem asks its
 * FaultInjector before each call whether to fail. Its files write errors into the same shared slot
 * as the file system does.
 */
#include "foundation/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tunbrix {

// Loops because Read may return fewer bytes than asked. End of file (0) or an error (negative)
// before count is met gives false, and buf is then only partly filled.
bool ReadExact(IFile &file, void *buf, size_t count) {
  auto *out = static_cast<uint8_t *>(buf);
  while (count > 0) {
    const int64_t got = file.Read(out, count);
    if (got <= 0) return false;
    out += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

bool ReadAt(IFile &file, int64_t position, void *buf, size_t count) {
  return file.Seek(position) && ReadExact(file, buf, count);
}

// Unlike ReadExact, end of file is not a failure: the result shrinks to what was read. Asking for
// 100 bytes at position 90 of a 120-byte file gives 30 bytes. Only a bad position, a failed seek
// or a negative Read give nullopt.
std::optional<Bytes> ReadUpTo(IFile &file, int64_t position, size_t count) {
  if (position < 0 || !file.Seek(position)) return std::nullopt;
  Bytes out(count);
  size_t have = 0;
  while (have < count) {
    const int64_t got = file.Read(out.data() + have, count - have);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  out.resize(have);
  return out;
}

// An empty file gives empty Bytes without seeking or reading. A file that ends before its reported
// size makes ReadAt fail, which gives nullopt.
std::optional<Bytes> ReadAll(IFile &file) {
  const int64_t size = file.Size();
  if (size < 0) return std::nullopt;
  Bytes out(static_cast<size_t>(size));
  if (size > 0 && !ReadAt(file, 0, out.data(), out.size())) return std::nullopt;
  return out;
}

bool WriteAt(IFile &file, int64_t position, const void *buf, size_t count) {
  return file.Seek(position) && file.Write(buf, count);
}

namespace {

constexpr size_t kCopyChunk = 1 << 20;

// Reads at explicit source positions but writes at the target's current position, so the target
// advances sequentially. buf must hold at least min(count, kCopyChunk) bytes.
bool CopyData(IFile &source, int64_t sourcePos, int64_t count, IFile &target, Bytes &buf) {
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(count, kCopyChunk));
    if (!ReadAt(source, sourcePos, buf.data(), n) || !target.Write(buf.data(), n)) return false;
    sourcePos += static_cast<int64_t>(n);
    count -= static_cast<int64_t>(n);
  }
  return true;
}

bool WriteZeros(IFile &target, int64_t count) {
  // One buffer of at most a chunk is allocated and written repeatedly.
  const Bytes zeros(static_cast<size_t>(std::min<int64_t>(count, kCopyChunk)));
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(count, kCopyChunk));
    if (!target.Write(zeros.data(), n)) return false;
    count -= static_cast<int64_t>(n);
  }
  return true;
}

// Continues count zero bytes at the target's position: written over what
// the target holds up to oldSize, left as a hole beyond it.
bool PutHole(IFile &target, int64_t count, int64_t oldSize) {
  // Example: oldSize 100, at 80, count 50 gives overwrite = clamp(20, 0, 50) = 20 zero bytes at
  // 80..99, then a seek to 130 that leaves 100..129 unwritten. Zeros are needed below oldSize
  // because a seek alone would leave the old bytes there.
  const int64_t at = target.Position();
  if (at < 0) return false;
  const int64_t overwrite = std::clamp<int64_t>(oldSize - at, 0, count);
  return WriteZeros(target, overwrite) && target.Seek(at + count);
}

} // namespace

// A count of zero copies nothing and returns true. A NextHole or NextData result below the current
// position, such as -1, aborts with false. Both are capped at end, so a run never passes the
// range.
bool CopyRange(IFile &source, int64_t sourcePos, int64_t count, IFile &target) {
  const int64_t oldSize = target.Size();
  if (oldSize < 0) return false;
  Bytes buf(static_cast<size_t>(std::min<int64_t>(count, kCopyChunk)));
  const int64_t end = sourcePos + count;
  bool endsInHole = false;
  for (int64_t at = sourcePos; at < end;) {
    const int64_t hole = std::min(source.NextHole(at), end);
    if (hole < at || !CopyData(source, at, hole - at, target, buf)) return false;
    at = hole;
    if (at == end) break;
    const int64_t data = std::min(source.NextData(at), end);
    if (data < at || !PutHole(target, data - at, oldSize)) return false;
    endsInHole = data == end && data > at;
    at = data;
  }
  // A hole at the end gives the target no length by itself.
  const int64_t reached = target.Position();
  // The target is lengthened only when the copy stops past its old size; within oldSize the zeros
  // already made the length. Example: an empty target and a source of 10 data bytes then 20 hole
  // bytes writes 10 bytes, seeks to 30, and Truncate(30) gives length 30.
  return !endsInHole || (reached >= 0 && (reached <= oldSize || target.Truncate(reached)));
}

std::optional<Bytes> ReadWholeFile(IFileSystem &fs, const WideString &path) {
  auto file = fs.Open(path, FileMode::Read);
  if (!file) return std::nullopt;
  return ReadAll(*file);
}

// ---- MemoryFile

int64_t MemoryFile::Read(void *buf, size_t count) {
  // At or past the end it returns 0, so a Seek beyond the size reads nothing rather than failing.
  const int64_t size = Size();
  if (position_ >= size) return 0;
  const size_t n =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size - position_));
  std::memcpy(buf, data_->data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

bool MemoryFile::Write(const void *buf, size_t count) {
  const size_t end = static_cast<size_t>(position_) + count;
  // Writing past the end grows the buffer, and resize fills any gap between the old size and
  // position_ with zero bytes. Write never fails.
  if (end > data_->size()) data_->resize(end);
  if (count > 0) std::memcpy(data_->data() + position_, buf, count);
  position_ = static_cast<int64_t>(end);
  return true;
}

bool MemoryFile::Seek(int64_t position) {
  if (position < 0) return false;
  // Any non-negative position is accepted, even beyond the size; the buffer grows only on a later
  // Write.
  position_ = position;
  return true;
}

bool MemoryFile::Truncate(int64_t size) {
  if (size < 0) return false;
  // Shrinks or grows with zero bytes and leaves position_ where it was.
  data_->resize(static_cast<size_t>(size));
  return true;
}

// ---- MemoryFileSystem

std::unique_ptr<IFile> MemoryFileSystem::Open(const WideString &path, FileMode mode) {
  // Read and ReadWrite need an existing file (ENOENT), and CreateNew needs a missing one (EEXIST).
  // OpenAlways keeps the contents. The returned MemoryFile shares the map's buffer, so its writes
  // show in GetFile and in other handles on the path.
  auto it = files_.find(path);
  const bool exists = it != files_.end();
  switch (mode) {
  case FileMode::Read:
  case FileMode::ReadWrite:
    if (!exists) {
      Failed(ENOENT);
      return nullptr;
    }
    break;
  case FileMode::CreateNew:
    if (exists) {
      Failed(EEXIST);
      return nullptr;
    }
    [[fallthrough]];
  case FileMode::CreateAlways:
  case FileMode::OpenAlways:
    if (!exists) it = files_.emplace(path, std::make_shared<Bytes>()).first;
    // Clearing the shared buffer also empties it for any handle already open on this path.
    if (mode == FileMode::CreateAlways) it->second->clear();
    break;
  }
  return std::make_unique<MemoryFile>(it->second);
}

bool MemoryFileSystem::Rename(const WideString &from, const WideString &to) {
  auto it = files_.find(from);
  if (it == files_.end()) return Failed(ENOENT);
  // Renaming onto itself leaves the map alone. Otherwise any file at to is replaced, and open
  // handles keep the buffer under its new name.
  if (from == to) return true;
  auto data = it->second;
  files_.erase(it);
  files_[to] = std::move(data);
  return true;
}

bool MemoryFileSystem::Remove(const WideString &path) {
  return files_.erase(path) > 0 || Failed(ENOENT);
}

bool MemoryFileSystem::Exists(const WideString &path) { return files_.count(path) > 0; }

WideString MemoryFileSystem::MakeTempFile(const WideString &directory, const WideString &prefix) {
  for (;;) {
    WideString name = directory;
    if (!name.empty() && name.back() != u'/') name += u'/';
    // For example, directory "/d" and prefix "ini" give "/d/ini1.tmp". The counter rises across
    // calls and skips taken names. The empty file is created here to reserve the name.
    name += prefix + AsciiToWide(std::to_string(++tempCounter_)) + u".tmp";
    if (!files_.count(name)) {
      files_.emplace(name, std::make_shared<Bytes>());
      return name;
    }
  }
}

WideString MemoryFileSystem::ResolvePath(const WideString &path) { return path; }

int64_t MemoryFileSystem::LinkCount(const WideString &path) { return Exists(path) ? 1 : 0; }

bool MemoryFileSystem::CanCreateFilesIn(const WideString &) { return true; }

// Copies nothing; it succeeds only when the target exists.
bool MemoryFileSystem::CopyMetadata(const WideString &, const WideString &to) {
  return files_.count(to) > 0;
}

namespace {
WideString WithoutTrailingSlash(WideString path) {
  // Strips trailing slashes but keeps a lone "/".
  while (path.size() > 1 && path.back() == u'/')
    path.pop_back();
  return path;
}
} // namespace

bool MemoryFileSystem::FolderExists(const WideString &path) {
  const WideString folder = WithoutTrailingSlash(path);
  // A folder exists when it is empty, the root, created by CreateFolder, or implied by a file
  // under it. lower_bound gives the first path not less than folder + "/", and any path with that
  // prefix sorts there. A file "/a/b/c.ini" therefore makes "/a/b" and "/a" exist.
  if (folder.empty() || folder == u"/" || folders_.count(folder)) return true;
  const WideString prefix = folder + u'/';
  auto it = files_.lower_bound(prefix);
  return it != files_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

bool MemoryFileSystem::CreateFolder(const WideString &path) {
  const WideString folder = WithoutTrailingSlash(path);
  // A slash at index 0 or no slash means a top-level folder, so no parent check is made.
  if (folder.empty() || files_.count(folder) || FolderExists(folder)) return false;
  const size_t slash = folder.rfind(u'/');
  if (slash != WideString::npos && slash > 0 && !FolderExists(folder.substr(0, slash)))
    return false;
  folders_.insert(folder);
  return true;
}

bool MemoryFileSystem::Move(const WideString &from, const WideString &to) {
  // Refuses to overwrite a file or folder. Rename looks only at files, so a folder's name fails
  // with ENOENT.
  if (from == to || files_.count(to) || FolderExists(to)) return false;
  return Rename(from, to);
}

namespace {
class MemoryFileLock final : public IFileLock {};
} // namespace

// Any existing file gives a held lock without real exclusion, and the timeout is ignored.
TFileLock MemoryFileSystem::LockExclusive(const WideString &path, std::chrono::milliseconds) {
  if (!Exists(path)) return {};
  return {LockStatus::Held, std::make_unique<MemoryFileLock>()};
}

void MemoryFileSystem::SetFile(const WideString &path, Bytes data) {
  // Puts in a new shared buffer, so MemoryFiles already open keep the old one.
  files_[path] = std::make_shared<Bytes>(std::move(data));
}

std::optional<Bytes> MemoryFileSystem::GetFile(const WideString &path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return *it->second;
}

std::vector<WideString> MemoryFileSystem::FileNames() const {
  std::vector<WideString> names;
  for (const auto &entry : files_)
    names.push_back(entry.first);
  return names;
}

// ---- fault injection

namespace {

// Notes the error of each failed call in the slot of the file system that
// opened it: the injected one, or the inner file system's.
class FaultInjectingFile final : public IFile {
public:
  // lastError is the file system's slot, so errors from file calls and from file-system calls land
  // in one place.
  FaultInjectingFile(std::unique_ptr<IFile> inner, FaultInjector &faults, IFileSystem &innerFs,
                     std::shared_ptr<int> lastError)
      : inner_(std::move(inner)), faults_(faults), innerFs_(innerFs),
        lastError_(std::move(lastError)) {}
  int64_t Read(void *buf, size_t count) override {
    // Each call except Position uses up one NextCallFails decision before reaching the inner file.
    if (Injected()) return -1;
    return Counted(inner_->Read(buf, count));
  }
  int64_t ReadFrom(int64_t position, void *buf, size_t count) override {
    if (Injected()) return -1;
    return Counted(inner_->ReadFrom(position, buf, count));
  }
  bool Write(const void *buf, size_t count) override {
    if (Injected()) return false;
    // Counted before the inner write, so a failed inner write still adds its bytes; an injected
    // failure adds none.
    faults_.stats.bytesWritten += static_cast<int64_t>(count);
    return Noted(inner_->Write(buf, count));
  }
  bool Seek(int64_t position) override { return !Injected() && Noted(inner_->Seek(position)); }
  int64_t Position() override { return inner_->Position(); }
  int64_t Size() override {
    if (Injected()) return -1;
    const int64_t size = inner_->Size();
    Noted(size >= 0);
    return size;
  }
  bool Truncate(int64_t size) override { return !Injected() && Noted(inner_->Truncate(size)); }
  bool Flush() override { return !Injected() && Noted(inner_->Flush()); }
  // An inner NextHole or NextData failure is passed on without noting an error.
  int64_t NextHole(int64_t position) override {
    if (Injected()) return -1;
    return inner_->NextHole(position);
  }
  int64_t NextData(int64_t position) override {
    if (Injected()) return -1;
    return inner_->NextData(position);
  }

private:
  bool Injected() {
    if (!faults_.NextCallFails()) return false;
    *lastError_ = faults_.Error();
    return true;
  }
  bool Noted(bool ok) {
    if (!ok) *lastError_ = innerFs_.LastError();
    return ok;
  }
  int64_t Counted(int64_t got) {
    // Only positive reads add to bytesRead. A 0 (end of file) is not noted as an error; a negative
    // result is.
    if (got > 0) faults_.stats.bytesRead += got;
    Noted(got >= 0);
    return got;
  }

  std::unique_ptr<IFile> inner_;
  FaultInjector &faults_;
  IFileSystem &innerFs_;
  std::shared_ptr<int> lastError_;
};

} // namespace

bool FaultInjectingFileSystem::Failed() {
  *lastError_ = faults_.Error();
  return false;
}

bool FaultInjectingFileSystem::InnerFailed() {
  *lastError_ = inner_.LastError();
  return false;
}

std::unique_ptr<IFile> FaultInjectingFileSystem::Open(const WideString &path, FileMode mode) {
  // Every method consults the injector first. Injected failures record the injector's error, and
  // inner failures copy the inner file system's LastError.
  if (faults_.NextCallFails()) {
    Failed();
    return nullptr;
  }
  auto file = inner_.Open(path, mode);
  if (!file) {
    InnerFailed();
    return nullptr;
  }
  return std::make_unique<FaultInjectingFile>(std::move(file), faults_, inner_, lastError_);
}

bool FaultInjectingFileSystem::Rename(const WideString &from, const WideString &to) {
  if (faults_.NextCallFails()) return Failed();
  return inner_.Rename(from, to) || InnerFailed();
}

bool FaultInjectingFileSystem::Remove(const WideString &path) {
  if (faults_.NextCallFails()) return Failed();
  return inner_.Remove(path) || InnerFailed();
}

bool FaultInjectingFileSystem::Exists(const WideString &path) {
  // An inner false from Exists means not found, not a failure, so no error is recorded.
  if (faults_.NextCallFails()) return Failed();
  return inner_.Exists(path);
}

WideString FaultInjectingFileSystem::MakeTempFile(const WideString &directory,
                                                  const WideString &prefix) {
  if (faults_.NextCallFails()) {
    Failed();
    return WideString();
  }
  WideString name = inner_.MakeTempFile(directory, prefix);
  if (name.empty()) InnerFailed();
  return name;
}

WideString FaultInjectingFileSystem::ResolvePath(const WideString &path) {
  if (faults_.NextCallFails()) {
    Failed();
    return WideString();
  }
  WideString resolved = inner_.ResolvePath(path);
  if (resolved.empty()) InnerFailed();
  return resolved;
}

int64_t FaultInjectingFileSystem::LinkCount(const WideString &path) {
  if (faults_.NextCallFails()) {
    Failed();
    return -1;
  }
  const int64_t count = inner_.LinkCount(path);
  if (count < 0) InnerFailed();
  return count;
}

bool FaultInjectingFileSystem::CanCreateFilesIn(const WideString &folder) {
  if (faults_.NextCallFails()) return Failed();
  return inner_.CanCreateFilesIn(folder) || InnerFailed();
}

bool FaultInjectingFileSystem::CopyMetadata(const WideString &from, const WideString &to) {
  if (faults_.NextCallFails()) return Failed();
  return inner_.CopyMetadata(from, to) || InnerFailed();
}

bool FaultInjectingFileSystem::FolderExists(const WideString &path) {
  // These three record no error, either for an injected failure or for an inner one.
  return !faults_.NextCallFails() && inner_.FolderExists(path);
}

bool FaultInjectingFileSystem::CreateFolder(const WideString &path) {
  return !faults_.NextCallFails() && inner_.CreateFolder(path);
}

bool FaultInjectingFileSystem::Move(const WideString &from, const WideString &to) {
  return !faults_.NextCallFails() && inner_.Move(from, to);
}

TFileLock FaultInjectingFileSystem::LockExclusive(const WideString &path,
                                                  std::chrono::milliseconds timeout) {
  // The comma operator records the injected error and then returns a default-constructed lock.
  if (faults_.NextCallFails()) return Failed(), TFileLock{};
  return inner_.LockExclusive(path, timeout);
}

} // namespace tunbrix
