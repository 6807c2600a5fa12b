#include "tagops/tag_commands.h"

#include <exception>
#include <memory>

#include "analysis/audiofmtlib.h"
#include "analysis/tag_targets.h"
#include "engine/output_naming.h"
#include "filelist/tunbrix_types.h"
#include "foundation/file_io.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"
#include "settings/settings.h"
#include "settings/tag_settings.h"
#include "tags/filename_tags.h"
#include "tags/tagext.h"
#include "tags/taglib.h"

namespace tunbrix {
namespace {

// The end of one entry: its status, the text shown with it, and the file's
// name afterwards (another one after a rename).
struct TOutcome {
  int32_t status = kStatusError;
  const char16_t *text = u"";
  WideString fileName;
};

TOutcome Done(const char16_t *text) { return {kStatusOK, text, {}}; }
TOutcome Failed(const char16_t *text) { return {kStatusError, text, {}}; }

const char16_t *FailureTextOf(TTagCommand command) {
  switch (command) {
  case TTagCommand::Rename: return kTextRenameFailed;
  case TTagCommand::RemoveAll: return kTextRemoveFailed;
  default: return kTextUpdateFailed;
  }
}

// The formats the file's stream can carry, as the checked writer sees them:
// removing a format it cannot carry would be refused, and is nothing to do.
uint8_t CarriableOf(const CAudioFmt &fmt) { return CarriableTagFormats(fmt, fmt.Tag->HasID3v2); }

// A write refused for lack of anything a Lyrics3 tag would hold wrote
// nothing, as a writer that finds nothing to write; other refusals fail.
TagResult ResultOf(const TTagTargetResult &written) {
  if (written.Refusal == TTagRefusal::NothingForLyrics3) return kTagNothing;
  if (written.Refusal != TTagRefusal::None) return kTagFailed;
  return written.Result;
}

// Writes the tag into its formats, then removes the others (the sets never
// share a format): a failure part-way leaves the file with its old tags, or
// with old and new, never with neither. The removal's failure is the result.
TagResult WriteThenRemove(const TTagCommandContext &context, const WideString &path, CTAG &tag,
                          uint8_t writeSet, uint8_t removeSet) {
  const TagResult written =
      ResultOf(WriteTagsToFile(context.fs, path, tag, writeSet, context.runner));
  // A Lyrics3 tag hangs on the ID3v1 tag behind it.
  if (writeSet & kTagLyrics3) removeSet &= uint8_t(~kTagID3v1);
  if (written == kTagFailed || removeSet == 0) return written;
  const TTagTargetResult removed = RemoveTagsFromFile(context.fs, path, removeSet, context.runner);
  return removed.Refusal != TTagRefusal::None || removed.Result == kTagFailed ? kTagFailed
                                                                              : written;
}

// The analysis of the file; nullptr when one of its reads failed, so that
// nothing is written or named from a tag read only in part.
std::unique_ptr<CAudioFmt> Analyse(IFileSystem &fs, const WideString &path) {
  fs.ClearLastError();
  auto fmt = std::make_unique<CAudioFmt>(fs, path);
  if (fs.LastError() != 0) return nullptr;
  return fmt;
}

TOutcome WriteFromFileName(const TTagCommandContext &context, const WideString &path) {
  const std::unique_ptr<CAudioFmt> fmt = Analyse(context.fs, path);
  if (!fmt) return Failed(kTextUpdateFailed);
  const TSettings &settings = context.settings;
  std::unique_ptr<CTAG> tag = BuildTagFromFileName(path, FileNameTagOptionsFromSettings(settings));
  // A name the pattern takes nothing from (or no pattern) leaves the file
  // and its tags as they are.
  if (tag->ItemCount() == 0) return Done(kTextNoTagsFound);
  const TTagWritePlan plan =
      PlanTagWrite(path, *tag, *fmt->Tag, TagWriteChoicesFromSettings(settings.Tagging),
                   TagRulesFromSettings(settings.TaggingAdv));
  const uint8_t removeSet = plan.RemoveSet & CarriableOf(*fmt);
  switch (WriteThenRemove(context, path, *tag, plan.WriteSet, removeSet)) {
  case kTagDone: return Done(kTextTagsUpdated);
  case kTagNothing: return Done(kTextNoTagsFound);
  default: return Failed(kTextUpdateFailed);
  }
}

// The file's own tag takes the versions of the rule; names keep their case
// and order, and the tagging choices play no part.
void TakeRuleVersions(CTAG &tag, const TTagExt &rule) {
  if (rule.WriteID3v2) {
    CID3v2 &id3 = tag.ID3v2;
    id3.Version = rule.ID3v2Version == 4 ? 4 : 3;
    id3.Revision = 0;
    id3.PaddingUnit = rule.ID3v2Padding;
    id3.AtEnd = rule.ID3v2AtEnd;
    id3.Unsync = rule.ID3v2Unsync;
  }
  if (rule.WriteAPE) tag.APE.Version = rule.APEVersion == 1000 ? 1000 : 2000;
}

uint8_t RuleFormats(const TTagExt &rule) {
  return uint8_t((rule.WriteID3v1 ? kTagID3v1 : 0) | (rule.WriteLyrics3 ? kTagLyrics3 : 0) |
                 (rule.WriteID3v2 ? kTagID3v2 : 0) | (rule.WriteAPE ? kTagAPE : 0) |
                 (rule.WriteVorbis ? kTagVorbis : 0));
}

TOutcome ConvertTags(const TTagCommandContext &context, const WideString &path) {
  const std::unique_ptr<CAudioFmt> fmt = Analyse(context.fs, path);
  if (!fmt) return Failed(kTextUpdateFailed);
  const std::vector<TTagExt> rules = TagRulesFromSettings(context.settings.TaggingAdv);
  const TTagExt *rule = FindTagExt(rules, LowerCaseW(ExtractFileExtW(path)));
  // Without a rule there is nothing to write: the file stays as it is.
  if (!rule) return Failed(kTextUpdateFailed);
  CTAG &tag = *fmt->Tag;
  TakeRuleVersions(tag, *rule);
  const uint8_t writeSet = RuleFormats(*rule);
  const uint8_t removeSet = uint8_t(AllTagFormats & ~writeSet & CarriableOf(*fmt));
  switch (WriteThenRemove(context, path, tag, writeSet, removeSet)) {
  case kTagDone: return Done(kTextTagsUpdated);
  case kTagNothing: return Failed(kTextNoTagsFound);
  default: return Failed(kTextUpdateFailed);
  }
}

TOutcome RemoveAllTags(const TTagCommandContext &context, const WideString &path) {
  const TTagTargetResult removed =
      RemoveTagsFromFile(context.fs, path, AllTagFormats, context.runner);
  if (removed.Refusal != TTagRefusal::None) {
    // A file the program cannot tag holds no tag it could remove.
    const CAudioFmt fmt(context.fs, path);
    return fmt.Tag->PresentFormats() == 0 ? Failed(kTextNoTagsFound) : Failed(kTextRemoveFailed);
  }
  switch (removed.Result) {
  case kTagDone: return Done(kTextTagsRemoved);
  case kTagNothing: return Failed(kTextNoTagsFound);
  default: return Failed(kTextRemoveFailed);
  }
}

// A name of no file beside path, to park it under for a moment.
WideString FreeNameBeside(IFileSystem &fs, const WideString &path) {
  for (int n = 0; n < 1000; ++n) {
    const WideString name = path + u".rename" + Utf8ToWide(std::to_string(n));
    if (!fs.Exists(name)) return name;
  }
  return {};
}

// Moves the file to its new name, never over another file. A new name that
// differs only in letter case names the file itself where the file system
// ignores case: the file goes through a free name, and back when the new
// name is taken by another file after all.
bool RenameFile(IFileSystem &fs, const WideString &from, const WideString &to) {
  if (fs.Move(from, to)) return true;
  if (LowerCaseW(from) != LowerCaseW(to)) return false;
  const WideString aside = FreeNameBeside(fs, from);
  if (aside.empty() || !fs.Move(from, aside)) return false;
  if (fs.Move(aside, to)) return true;
  fs.Move(aside, from);
  return false;
}

TOutcome RenameFromTag(const TTagCommandContext &context, const WideString &path) {
  const std::unique_ptr<CAudioFmt> fmt = Analyse(context.fs, path);
  if (!fmt) return Failed(kTextRenameFailed);
  const WideString newName =
      GetOutputFileNameW(context.settings, path, ExtractFileExtW(path), fmt->Tag.get());
  if (newName == path) return Done(kTextNameUnchanged);
  if (!RenameFile(context.fs, path, newName)) return Failed(kTextRenameFailed);
  TOutcome outcome = Done(kTextFileRenamed);
  outcome.fileName = newName;
  return outcome;
}

TOutcome DoCommand(TTagCommand command, const TTagCommandContext &context, const WideString &path) {
  switch (command) {
  case TTagCommand::FromFileName: return WriteFromFileName(context, path);
  case TTagCommand::Rename: return RenameFromTag(context, path);
  case TTagCommand::Convert: return ConvertTags(context, path);
  case TTagCommand::RemoveAll: return RemoveAllTags(context, path);
  }
  return Failed(FailureTextOf(command));
}

// Looks the file up; false for a missing file and for a folder.
bool FindFile(const WideString &path, TWin32FindDataW &dirEntry) {
  return !path.empty() && GetFileAttrSize(path, dirEntry) &&
         !(dirEntry.dwFileAttributes & kAttrDirectory);
}

// The command's work on an existing file, with its time stamp kept when so
// set; a fault inside fails the entry, not the command.
TOutcome WorkOnFile(TTagCommand command, const TTagCommandContext &context, const WideString &path,
                    FileTime lastWrite) {
  TOutcome outcome;
  try {
    outcome = DoCommand(command, context, path);
  } catch (const std::exception &) {
    outcome = Failed(FailureTextOf(command));
  }
  if (outcome.fileName.empty()) outcome.fileName = path;
  if (context.settings.General.PreserveDates) SetFileTimesW(outcome.fileName, 0, lastWrite);
  return outcome;
}

// Points the entry at the file as it is now, so that its row shows the new
// name, tags and time.
void ReReadEntry(IFileSystem &fs, CFileListItem &entry, const WideString &fileName) {
  TWin32FindDataW dirEntry;
  if (FindFile(fileName, dirEntry)) SetEntryFile(fs, entry, fileName, dirEntry);
}

} // namespace

int32_t WorkingStatusOf(TTagCommand command) {
  switch (command) {
  case TTagCommand::Rename: return kStatusReadingTags;
  case TTagCommand::RemoveAll: return kStatusRemovingTags;
  default: return kStatusWritingTags;
  }
}

void ApplyTagCommand(TTagCommand command, CFileList &list, size_t row,
                     const TTagCommandContext &context) {
  CFileListItem &entry = list.Item(row);
  entry.Status = WorkingStatusOf(command);
  entry.StatusDetail.clear();
  context.window.RefreshRow(row, entry);

  const WideString path = entry.Source.FileName;
  TWin32FindDataW dirEntry;
  if (!FindFile(path, dirEntry)) {
    entry.Status = kStatusError;
    entry.StatusDetail = kTextFileNotFound;
  } else {
    const TOutcome outcome = WorkOnFile(command, context, path, dirEntry.ftLastWriteTime);
    entry.Source.FileName = outcome.fileName;
    try {
      ReReadEntry(context.fs, entry, outcome.fileName);
    } catch (const std::exception &) {
      // The row keeps its old facts; the result stands.
    }
    entry.Status = outcome.status;
    entry.StatusDetail = outcome.text;
  }
  context.window.RefreshRow(row, entry);
}

void RunTagCommand(TTagCommand command, CFileList &list, const TTagCommandContext &context) {
  context.window.SetBusyCursor(true);
  for (size_t row = 0; row < list.Count(); ++row) {
    if (!list.Selected(row)) continue;
    context.window.MakeRowVisible(row);
    context.window.ProcessPendingEvents();
    ApplyTagCommand(command, list, row, context);
  }
  context.window.SetBusyCursor(false);
}

} // namespace tunbrix
