#include "foundation/file_replace.h"

#include <utility>

#include "foundation/text_types.h"

namespace tunbrix {
namespace {

// The scratch file filled by write and made durable, still open; nullptr on failure.
std::unique_ptr<IFile> Fill(IFileSystem &fs, const ScratchFile &scratch,
                            const ContentsWriter &write) {
  auto file = fs.Open(scratch.Name(), FileMode::ReadWrite);
  if (!file || !write(*file) || !file->Flush()) return nullptr;
  return file;
}

// Makes `to` hold exactly the first size bytes of `from`, durably.
bool CopyWhole(IFile &from, int64_t size, IFile &to) {
  return to.Seek(0) && CopyRange(from, 0, size, to) && to.Truncate(size) && to.Flush();
}

bool ReplaceByRename(IFileSystem &fs, const WideString &target, ScratchFile &temp,
                     const ContentsWriter &write) {
  // Durable and closed before the rename, or a crash could leave an empty file.
  if (!Fill(fs, temp, write)) return false;
  if (!fs.CopyMetadata(target, temp.Name()) || !fs.Rename(temp.Name(), target)) return false;
  temp.GiveUp();
  return true;
}

bool ReplaceInPlace(IFileSystem &fs, const WideString &target, ScratchFile &staged,
                    const WideString &prefix, const ContentsWriter &write) {
  auto file = fs.Open(target, FileMode::ReadWrite);
  if (!file) return false;
  const auto contents = Fill(fs, staged, write);
  const int64_t newSize = contents ? contents->Size() : -1;
  const int64_t oldSize = newSize < 0 ? -1 : file->Size();
  if (oldSize < 0) return false;
  ScratchFile backup(fs, MakeTempFileNameW(fs, staged.Name(), prefix));
  if (!backup.Made()) return false;
  auto saved = fs.Open(backup.Name(), FileMode::ReadWrite);
  if (!saved || !CopyRange(*file, 0, oldSize, *saved) || !saved->Flush()) return false;
  // The file changes from here on. Removing the scratch files is the last
  // step, so that a failure of any step leads to the old contents back.
  if (CopyWhole(*contents, newSize, *file) && staged.RemoveNow() && backup.RemoveNow()) return true;
  if (!CopyWhole(*saved, oldSize, *file)) backup.GiveUp();
  return false;
}

} // namespace

bool ReplaceFileContents(IFileSystem &fs, const WideString &path, const WideString &prefix,
                         const ContentsWriter &write) {
  const WideString target = fs.ResolvePath(path);
  if (target.empty()) return false;
  const int64_t links = fs.LinkCount(target);
  if (links < 0) return false;
  ScratchFile beside(fs, MakeTempFileNameW(fs, target, prefix));
  if (beside.Made()) {
    // Renaming over one of several names would part it from the others.
    return links > 1 ? ReplaceInPlace(fs, target, beside, prefix, write)
                     : ReplaceByRename(fs, target, beside, write);
  }
  // A folder closed to new files may still hold a file open to writing.
  if (links == 0 || fs.CanCreateFilesIn(ExtractFilePathW(target))) return false;
  ScratchFile elsewhere(fs, MakeTempFileNameW(fs, WideString(), prefix));
  return elsewhere.Made() && ReplaceInPlace(fs, target, elsewhere, prefix, write);
}

} // namespace tunbrix
