#include "engine/output_naming.h"

#include <algorithm>

#include "foundation/fastini.h"
#include "foundation/file_io.h"
#include "foundation/shortpath.h"
#include "foundation/text_types.h"
#include "scripts/templates.h"
#include "settings/settings.h"
#include "tags/taglib.h"

namespace tunbrix {
namespace {

constexpr int32_t kDefaultMaxLength = 64;
constexpr int kLastAsideNumber = 10000;
constexpr int kAsideBlock = 5;

// Whether the tag holds at least one of the pattern's items: the pattern
// expanded with the tag says more than its literal text alone.
bool TagFillsPattern(const CTAG &tag, const WideString &pattern) {
  return tag.ExpandPattern(pattern) != CTAG().ExpandPattern(pattern);
}

void LimitLength(WideString &name, const std::string &maxLength, const WideString &extension) {
  const int32_t limit = IniStrToInt(maxLength).value_or(kDefaultMaxLength);
  if (limit < 0 || name.size() <= static_cast<size_t>(limit)) return;
  const size_t keep = static_cast<size_t>(
      std::max<int64_t>(0, static_cast<int64_t>(limit) - static_cast<int64_t>(extension.size())));
  name = TrimBlanksW(name.substr(0, keep)) + extension;
}

// The output folder for a source folder under destination D (not empty).
WideString OutputFolder(const WideString &sourceFolder, const WideString &destination,
                        bool preserveDirs) {
  if (destination.front() != u'/') return sourceFolder + destination;
  if (!preserveDirs) return destination;
  // The source folder without its root: /music/rock/ gives music/rock/.
  return destination + sourceFolder.substr(std::min<size_t>(1, sourceFolder.size()));
}

} // namespace

WideString GetOutputFileNameW(const TSettings &settings, const WideString &source,
                              const WideString &newExtension, const CTAG *tag) {
  const TFilenameSavingSettings &saving = settings.FilenamesSaving;
  WideString name;
  if (saving.TagToFilename && tag && TagFillsPattern(*tag, saving.TagFormat))
    name = tag->ExpandPattern(saving.TagFormat) + newExtension;
  else
    name = ChangeFileExtW(ExtractFileNameW(source), newExtension);
  if (saving.ConvertAAO) FoldAccentsW(name);
  if (saving.Lowercase) name = LowerCaseW(name);
  if (saving.MaxLengthEnable) LimitLength(name, saving.MaxLength, newExtension);
  if (saving.SpaceToUnderscore) ReplaceCharInPlaceW(name, u' ', u'_');
  ReplaceInvalidFileNameChars(name);
  return ExtractFilePathW(source) + name;
}

WideString PrepareDestination(IFileSystem &fs, const WideString &boxText) {
  if (boxText.empty()) return {};
  const WideString destination = IncludeTrailingBackslashW(boxText);
  if (destination.front() == u'/') ForceDirectories(fs, destination);
  return destination;
}

TPlacedOutput PlaceOutput(TOutputContext &context, const WideString &source,
                          const WideString &outExtension, const CTAG *tag,
                          const WideString &destination, bool secondPass) {
  TPlacedOutput placed;
  placed.shortInput = context.aliases.ShortPathW(source);
  if (outExtension.empty()) {
    // An in-place step: the program rewrites the source, wherever D points.
    placed.output = source;
    if (!secondPass) placed.tmpOutput = placed.shortInput;
    return placed;
  }
  placed.output = GetOutputFileNameW(context.settings, source, outExtension, tag);
  if (!secondPass)
    placed.tmpOutput = GetOutputFileNameW(context.settings, placed.shortInput, outExtension, tag);
  if (destination.empty()) return placed;

  const WideString folder = OutputFolder(ExtractFilePathW(source), destination,
                                         context.settings.General.PreserveDirStructure);
  // A failure shows later, when the program cannot write its output.
  ForceDirectories(context.fs, folder);
  placed.output = folder + ExtractFileNameW(placed.output);
  // The temporary name keeps the output's extension: many programs choose
  // the format they write by it.
  placed.tmpOutput =
      context.aliases.ShortPathW(folder) + RandomTempName(context.random) + outExtension;
  return placed;
}

bool ForceDirectories(IFileSystem &fs, const WideString &path) {
  bool made = true;
  for (size_t slash = path.find(u'/', 1); slash != WideString::npos;
       slash = path.find(u'/', slash + 1)) {
    const WideString folder = path.substr(0, slash);
    if (folder.back() == u'/' || fs.FolderExists(folder)) continue;
    made = fs.CreateFolder(folder) && made;
  }
  return made;
}

bool CheckCollision(IFileSystem &fs, int32_t outExists, tFileFormat &record) {
  if (!fs.Exists(record.outfile)) return false;
  const char *refusal = nullptr;
  switch (outExists) {
  case kOutExistsSkip: refusal = kRefusedExists; break;
  case kOutExistsRename:
    if (!RenameAside(fs, record.outfile)) refusal = kRefusedRename;
    break;
  case kOutExistsDelete:
    if (!fs.Remove(record.outfile)) refusal = kRefusedOverwrite;
    break;
  default: break; // the program decides
  }
  if (!refusal) return false;
  record.failed = true;
  record.failMessage = refusal;
  return true;
}

bool RenameAside(IFileSystem &fs, const WideString &path) {
  const WideString base = RemoveFileExtW(path) + u".old";
  const WideString extension = ExtractFileExtW(path);
  auto aside = [&](int number) { return base + AsciiToWide(std::to_string(number)) + extension; };
  if (fs.Move(path, aside(0))) return true;
  for (int block = 0; block < kLastAsideNumber; block += kAsideBlock) {
    // A block whose last name is taken is full as far as we care.
    if (fs.Exists(aside(block + kAsideBlock))) continue;
    for (int number = block + 1; number <= block + kAsideBlock; ++number)
      if (fs.Move(path, aside(number))) return true;
  }
  return false;
}

void MoveTempOutput(IFileSystem &fs, int32_t outExists, const WideString &tmpOutput,
                    const WideString &output) {
  if (tmpOutput.empty() || output.empty() || IsSameFileW(tmpOutput, output)) return;
  // A program that wrote nothing leaves an existing output alone.
  if (!fs.Exists(tmpOutput)) return;
  if (!fs.Exists(output)) {
    fs.Move(tmpOutput, output);
    return;
  }
  bool cleared = false;
  if (outExists == kOutExistsRename) cleared = RenameAside(fs, output);
  if (outExists == kOutExistsDelete) cleared = fs.Remove(output);
  if (cleared) fs.Move(tmpOutput, output);
}

} // namespace tunbrix
