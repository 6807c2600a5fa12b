/*
 * Lets a dry run read real files while refusing any other opening mode and inventing temporary
 * names.
 */
#include "engine/dry_run_fs.h"

#include <string>

#include "foundation/codepages.h"

namespace tunbrix {

std::unique_ptr<IFile> CDryRunFileSystem::Open(const WideString &path, FileMode mode) {
  if (mode != FileMode::Read) return nullptr;
  return real_.Open(path, mode);
}

WideString CDryRunFileSystem::MakeTempFile(const WideString &directory, const WideString &prefix) {
  WideString folder = directory;
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  WideString name;
  // The counter only grows, so each call yields a new name even though no file is created.
  do
    name = folder + prefix + AsciiToWide(std::to_string(++counter_)) + u".tmp";
  while (real_.Exists(name));
  return name;
}

} // namespace tunbrix
