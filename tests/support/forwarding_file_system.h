// A file system that passes every call on to another, as the base of test
// wrappers that change only a few calls.
#pragma once

#include "foundation/file_io.h"

namespace tunbrix::test {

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

protected:
  IFileSystem &inner_;
};

} // namespace tunbrix::test
