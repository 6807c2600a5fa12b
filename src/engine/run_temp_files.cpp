/*
 * Reserves temporary names by creating empty files in one folder, remembers each name, and removes
 * them all when asked or on destruction.
 */
#include "engine/run_temp_files.h"

#include "foundation/file_io.h"
#include "foundation/shortpath.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"

namespace tunbrix {

CRunTempFiles::CRunTempFiles(IFileSystem &fs, WideString folder)
    : fs_(fs), folder_(folder.empty() ? GetTempDirectoryW() : IncludeTrailingBackslashW(folder)) {}

CRunTempFiles::~CRunTempFiles() { RemoveAll(); }

WideString CRunTempFiles::Make(const WideString &prefix) {
  WideString name = MakeTempFileNameW(fs_, folder_, prefix);
  if (!name.empty()) files_.push_back(name);
  return name;
}

WideString CRunTempFiles::NewTempFile() { return Make(u"~tmp"); }

WideString CRunTempFiles::NewIntermediate(const WideString &extension) {
  const WideString reserved = Make(u"~cnv");
  if (reserved.empty()) return {};
  // Both the reserved empty file and the name with the extension are listed, so both get removed:
  // a reserved R with " .wav " yields R.wav.
  files_.push_back(reserved + TrimBlanksW(extension));
  return files_.back();
}

void CRunTempFiles::RemoveAll(const WideString &output) {
  for (const WideString &file : files_)
    if (output.empty() || !IsSameFileW(file, output)) fs_.Remove(file);
  // Cleared so that the destructor, after an explicit call, does not remove anything a second
  // time.
  files_.clear();
}

} // namespace tunbrix
