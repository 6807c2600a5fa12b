/*
 * Changes part of a file in place so that a failed step is undone: each operation first reads the
 * bytes it will change, and on failure Restore writes them back and sets the old length.
 * RewriteThroughTempFile hands all its work to ReplaceFileContents.
 */
#include "tags/file_patch.h"

#include "foundation/file_replace.h"

namespace tunbrix {
namespace {

// Puts back what was there before a failed change. Each call may fail too;
// then nothing better can be done than to have tried.
void Restore(IFile &file, int64_t start, const Bytes &old, int64_t oldSize) {
  // The length is reset only once the old bytes are back; a failed write skips it.
  if (WriteAt(file, start, old.data(), old.size())) file.Truncate(oldSize);
}

} // namespace

bool ReplaceTail(IFile &file, int64_t start, const Bytes &replacement) {
  const int64_t oldSize = file.Size();
  if (oldSize < 0 || start < 0 || start > oldSize) return false;
  auto old = ReadUpTo(file, start, static_cast<size_t>(oldSize - start));
  // A short read leaves nothing to restore with, so the file is not touched.
  if (!old || static_cast<int64_t>(old->size()) != oldSize - start) return false;
  const int64_t newSize = start + static_cast<int64_t>(replacement.size());
  if (!WriteAt(file, start, replacement.data(), replacement.size()) ||
      (newSize < oldSize && !file.Truncate(newSize))) {
    Restore(file, start, *old, oldSize);
    return false;
  }
  return true;
}

bool OverwriteRange(IFile &file, int64_t start, const Bytes &replacement) {
  const int64_t size = file.Size();
  if (size < 0 || start < 0 || start + static_cast<int64_t>(replacement.size()) > size)
    return false;
  Bytes old(replacement.size());
  if (!ReadAt(file, start, old.data(), old.size())) return false;
  if (!WriteAt(file, start, replacement.data(), replacement.size())) {
    Restore(file, start, old, size);
    return false;
  }
  return true;
}

bool RewriteThroughTempFile(IFileSystem &fs, const WideString &path, const WideString &prefix,
                            const std::function<bool(IFile &temp)> &write) {
  return ReplaceFileContents(fs, path, prefix, write);
}

} // namespace tunbrix
