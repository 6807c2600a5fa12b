// A file system for a batch that only shows what it would do: it reads
// through to the real one, and every change it is asked for (folders,
// temporary files, renames, removals) is answered as done without touching
// anything.
#pragma once

#include "foundation/file_io.h"

namespace tunbrix {

class CDryRunFileSystem final : public IFileSystem {
public:
  explicit CDryRunFileSystem(IFileSystem &real) : real_(real) {}

  // Only for reading; any other mode is refused.
  std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) override;
  bool Rename(const WideString &, const WideString &) override { return true; }
  bool Remove(const WideString &) override { return true; }
  bool Exists(const WideString &path) override { return real_.Exists(path); }
  // A name that is not there, made up as the real one would be.
  WideString MakeTempFile(const WideString &directory, const WideString &prefix) override;
  WideString ResolvePath(const WideString &path) override { return real_.ResolvePath(path); }
  int64_t LinkCount(const WideString &path) override { return real_.LinkCount(path); }
  bool CanCreateFilesIn(const WideString &folder) override {
    return real_.CanCreateFilesIn(folder);
  }
  bool CopyMetadata(const WideString &, const WideString &) override { return true; }
  bool FolderExists(const WideString &path) override { return real_.FolderExists(path); }
  bool CreateFolder(const WideString &) override { return true; }
  bool Move(const WideString &, const WideString &) override { return true; }
  int LastError() override { return real_.LastError(); }
  void ClearLastError() override { real_.ClearLastError(); }
  // Nothing is changed, so nobody needs to wait.
  TFileLock LockExclusive(const WideString &, std::chrono::milliseconds) override {
    return {LockStatus::Held, std::make_unique<NoHold>()};
  }

private:
  class NoHold final : public IFileLock {};

  IFileSystem &real_;
  unsigned counter_ = 0;
};

} // namespace tunbrix
