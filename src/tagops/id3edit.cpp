/*
 * Drives the tag editor over one file. LoadFile builds an analysis, and FillFields spreads its tag
 * into the fixed Fields and the sorted More rows. WriteFieldsBack puts the fields back into that
 * tag before each edit of the More rows and before a save. Rows in More point at items inside the
 * tag, so every change to the tag's items is followed by FillFields. Save and Remove change the
 * file itself, restore its write time when dates are preserved, and then close the analysis and
 * the window.
 */
#include "tagops/id3edit.h"

#include <algorithm>

#include "analysis/audiofmtlib.h"
#include "analysis/tag_targets.h"
#include "filelist/tunbrix_types.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"
#include "settings/settings.h"
#include "settings/tag_settings.h"
#include "tagops/tag_info_text.h"
#include "tags/filename_tags.h"
#include "tags/tagext.h"
#include "tags/taglib.h"

namespace tunbrix {

namespace {

// The fields bound to one item each; the track pair is handled apart.
struct TFieldBinding {
  const char *item;
  WideString TTagFields::*field;
};
// FillFields and WriteFieldsBack walk this one table in opposite directions; the item "year" fills
// the Date box.
constexpr TFieldBinding kFieldItems[] = {
    {"title", &TTagFields::Title}, {"artist", &TTagFields::Artist},
    {"album", &TTagFields::Album}, {"year", &TTagFields::Date},
    {"genre", &TTagFields::Genre}, {"comment", &TTagFields::Comment},
};

// A value of 0 or less leaves the box empty: 7 gives "7", and 0 gives "".
WideString NumberText(int value) { return value > 0 ? Utf8ToWide(std::to_string(value)) : u""; }

// Names compare as the list sorts them: case-insensitively over ASCII.
bool NameBefore(const std::string &a, const std::string &b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Only A-Z are folded, by adding 32; every other byte, including each byte of a UTF-8 letter,
    // compares as it is.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    return lower(x) < lower(y);
  });
}

// The file's last-write time when dates are kept; 0 when none was read.
FileTime KeptWriteTime(bool preserve, const WideString &path) {
  FileTime access = 0, write = 0;
  // Dates that are not kept, or times that could not be read, give 0, which Save and Remove take
  // as nothing to restore.
  if (preserve && GetFileTimesW(path, access, write)) return write;
  return 0;
}

} // namespace

const std::vector<WideString> &GenreDropDownEntries() {
  static const std::vector<WideString> entries = [] {
    std::vector<WideString> names;
    for (int i = 0; i < kGenreCount; ++i)
      names.push_back(GenreName(i));
    // The key lowercases and drops hyphens, so "A-B" sorts as "ab". stable_sort keeps names with
    // equal keys in genre-number order.
    const auto key = [](const WideString &name) {
      WideString k;
      for (WideChar c : name)
        if (c != u'-') k += LowerCharW(c);
      return k;
    };
    std::stable_sort(names.begin(), names.end(),
                     [&](const WideString &a, const WideString &b) { return key(a) < key(b); });
    // The empty entry is inserted after sorting, so it always stays first.
    names.insert(names.begin(), WideString());
    return names;
  }();
  return entries;
}

TTagEditor::TTagEditor(IFileSystem &fs, const TSettings &settings, IDesktop &desktop,
                       ITagEditorWindow &window, const TRunContext *runner)
    : fs_(fs), settings_(settings), desktop_(desktop), window_(window), runner_(runner) {}

TTagEditor::~TTagEditor() = default;

CTAG *TTagEditor::Tag() const { return analysis_ ? analysis_->Tag.get() : nullptr; }

void TTagEditor::SetStatus(const WideString &text) {
  Status = text;
  window_.StatusChanged();
}

void TTagEditor::LoadFile(const WideString &fileName, const CFileListItem *entry) {
  window_.SetBusyCursor(true);
  FileName = fileName;
  Entry = entry;
  InfoLines.clear();
  LameTagVisible = false;
  LameRows.clear();
  analysis_.reset();
  analysis_ = std::make_unique<CAudioFmt>(fs_, fileName);
  // A file without a tag still gets an empty one, so Tag() is not null after loading and the
  // fields can be filled.
  if (!analysis_->Tag) analysis_->Tag = std::make_unique<CTAG>();
  SaveEnabled = RemoveEnabled = true;
  InfoLines = FileInfoLines(fs_, *analysis_);
  if (analysis_->StreamType == kStreamMpeg && analysis_->LameTag && analysis_->LameTag->Valid) {
    LameRows = LameTagRows(*analysis_->LameTag);
    LameTagVisible = true;
  }
  SetStatus(Tag()->PresentFormats() ? u"Tag loaded from file." : u"File doesn't have any tag.");
  FillFields();
  window_.SetBusyCursor(false);
}

void TTagEditor::FillFields() {
  Fields = {};
  More.clear();
  CTAG *tag = Tag();
  if (!tag) return;
  // Shown marks the items that have a fixed box. It is reset here so that the More list built
  // below holds exactly the rest.
  for (auto &item : tag->Items)
    item.Shown = false;
  for (const auto &binding : kFieldItems) {
    if (TTagItemFrame *item = tag->FindItem(binding.item)) {
      Fields.*binding.field = item->Value;
      item->Shown = true;
    }
  }
  if (TTagItemFrame *item = tag->FindItem("track")) {
    item->Shown = true;
    // One track item feeds both boxes; WriteFieldsBack joins them again as "track/total".
    const auto [track, total] = ParseTrack(item->Value);
    Fields.Track = NumberText(track);
    Fields.Total = NumberText(total);
  }
  for (auto &item : tag->Items) {
    // An empty item counts as removed, so a box emptied before WriteFieldsBack makes its item drop
    // out of More.
    if (item.Value.empty()) item.Removed = true;
    // Each row holds a pointer into tag->Items, so every caller that changes the items refills the
    // list afterwards.
    if (!item.Shown && !item.Removed) More.push_back({item.Name, item.Value, &item, {}});
  }
  for (size_t i = 0; i < tag->Pictures.size(); ++i) {
    const TTagPicture &picture = tag->Pictures[i];
    // Picture rows carry the picture's index in place of an item pointer.
    More.push_back({"Picture", Utf8ToWide(PictureSummary(picture, picture.Size())), nullptr, i});
  }
  // The stable sort keeps rows with equal names in tag order, so picture rows follow any item
  // named "picture".
  std::stable_sort(More.begin(), More.end(),
                   [](const TMoreRow &a, const TMoreRow &b) { return NameBefore(a.Name, b.Name); });
}

void TTagEditor::WriteFieldsBack() {
  CTAG *tag = Tag();
  if (!tag) return;
  for (const auto &binding : kFieldItems)
    tag->SetItem(binding.item, TrimW(Fields.*binding.field));
  const WideString track = TrimW(Fields.Track);
  // Without a total the item is only the track, so "3" stays "3". Track 3 with total 12 gives
  // "3/12", and an empty track with total 12 gives "/12".
  tag->SetItem("track", Fields.Total.empty() ? track : track + u"/" + TrimW(Fields.Total));
}

bool TTagEditor::EditMoreRow(size_t row, const std::string &name, const WideString &value) {
  if (row >= More.size() || name.empty() || !More[row].Item) return false;
  TTagItemFrame *item = More[row].Item;
  // The boxes are stored first because FillFields below rebuilds them from the tag, and it would
  // otherwise drop any unsaved box edits.
  WriteFieldsBack();
  // A renamed item leaves its old name emptied behind, so that the field of
  // the old name goes from every format instead of staying beside the new one.
  if (!SameTextAscii(item->Name, name)) {
    TTagItemFrame &old = Tag()->AddItem(item->Name, u"");
    old.Removed = old.Changed = true;
  }
  item->Name = name;
  item->Value = value;
  item->Changed = true;
  item->Removed = false;
  FillFields();
  return true;
}

bool TTagEditor::AddMoreItem(const std::string &name, const WideString &value) {
  CTAG *tag = Tag();
  // Both texts must be non-empty; an empty value would be marked removed at the next fill in any
  // case.
  if (!tag || name.empty() || value.empty()) return false;
  WriteFieldsBack();
  tag->AddItem(name, value).Changed = true;
  FillFields();
  return true;
}

void TTagEditor::DeleteMoreRows(const std::vector<size_t> &rows) {
  std::vector<size_t> pictures;
  for (size_t row : rows) {
    if (row >= More.size()) continue;
    if (More[row].Picture) {
      pictures.push_back(*More[row].Picture);
      continue;
    }
    // Items stay in the tag, emptied and flagged, so the rebuild below hides them.
    More[row].Item->Removed = true;
    More[row].Item->Value.clear();
    More[row].Item->Changed = true;
  }
  // From the last, so that the indices of the others stay right.
  std::sort(pictures.rbegin(), pictures.rend());
  // Duplicates are collapsed so one picture is not removed twice. For picture indices 0, 2 and 2,
  // the order becomes 2, 0: removing 2 first leaves index 0 pointing at the same picture.
  pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
  if (CTAG *tag = Tag())
    for (size_t index : pictures)
      tag->RemovePicture(index);
  FillFields();
}

void TTagEditor::RefreshMore() {
  window_.SetBusyCursor(true);
  FillFields();
  window_.SetBusyCursor(false);
}

int TTagEditor::Save() {
  CTAG *tag = Tag();
  // Without a tag nothing is written and the window stays open.
  if (!tag) return kTagFailed;
  window_.SetBusyCursor(true);
  SaveEnabled = false;
  WriteFieldsBack();
  // The write time is read before anything touches the file.
  const FileTime kept = KeptWriteTime(settings_.General.PreserveDates, FileName);

  TTagWritePlan plan;
  {
    // The tags now in the file are read into a separate tag for PlanTagWrite to compare with the
    // edited one, and that tag goes when the block ends.
    CTAG present;
    present.ReadTags(fs_, FileName, AllTagFormats);
    ReadVorbisComments(fs_, FileName, present);
    plan = PlanTagWrite(FileName, *tag, present, TagWriteChoicesFromSettings(settings_.Tagging),
                        TagRulesFromSettings(settings_.TaggingAdv));
  }
  SetStatus(u"Removing Old Tags...");
  if (plan.RemoveSet) RemoveTagsFromFile(fs_, FileName, plan.RemoveSet, runner_);
  SetStatus(u"Saving Tags...");
  // Only the write's result is returned; the removal's result is not checked.
  const int result = WriteTagsToFile(fs_, FileName, *tag, plan.WriteSet, runner_).Result;
  if (result != kTagDone) {
    SetStatus(u"Saving Tags...Failed");
    desktop_.MessageBox(u"Saving Tags Failed!", u"Error", kMbOk);
  } else {
    SetStatus(u"Saving Tags...OK!");
  }
  if (kept != 0) {
    SetStatus(u"Restoring Filedate...");
    // The kept time is restored even when the save failed.
    SetFileTimesW(FileName, 0, kept);
  }
  SetStatus(u"Done.");
  SaveEnabled = true;
  window_.SetBusyCursor(false);
  // The analysis and the window close whether the save worked or not.
  Close();
  window_.CloseWindow();
  return result;
}

int TTagEditor::Remove() {
  if (!Tag()) return kTagFailed;
  window_.SetBusyCursor(true);
  RemoveEnabled = false;
  FillFields();
  const FileTime kept = KeptWriteTime(settings_.General.PreserveDates, FileName);
  SetStatus(u"Removing Tags...");
  // Every format is removed, whatever the rules say.
  const int result = RemoveTagsFromFile(fs_, FileName, AllTagFormats, runner_).Result;
  SetStatus(result == kTagDone ? u"Removing Tags...OK!" : u"Removing Tags...Failed");
  if (kept != 0) {
    SetStatus(u"Restoring filedate...");
    SetFileTimesW(FileName, 0, kept);
  }
  SetStatus(u"Done.");
  window_.SetBusyCursor(false);
  RemoveEnabled = true;
  Close();
  window_.CloseWindow();
  return result;
}

void TTagEditor::Guess() {
  if (!analysis_) return;
  GuessEnabled = false;
  // The guessed tag replaces the loaded one entirely, so edits in the boxes are lost.
  analysis_->Tag = BuildTagFromFileName(FileName, FileNameTagOptionsFromSettings(settings_));
  FillFields();
  SetStatus(u"Tag guessed from filename.");
  GuessEnabled = true;
}

void TTagEditor::Reload() {
  ReloadEnabled = false;
  // Passing Entry on lets Previous and Next keep working after a reload.
  LoadFile(FileName, Entry);
  ReloadEnabled = true;
}

void TTagEditor::Previous(const CFileList &list) { Step(-1, list); }
void TTagEditor::Next(const CFileList &list) { Step(+1, list); }

void TTagEditor::Step(int direction, const CFileList &list) {
  if (!Entry || list.Empty()) return;
  const size_t count = list.Count();
  size_t index = count;
  // The entry is found by address, so only the same list object counts as a match.
  for (size_t row = 0; row < count && index == count; ++row)
    if (&list.Item(row) == Entry) index = row;
  // The entry left the list meanwhile: forget it and stay.
  if (index == count) {
    Entry = nullptr;
    return;
  }
  // size_t(-1) wraps, so the sum is index+count-1. With 5 entries, stepping back from index 0
  // gives (0+5-1)%5 = 4, the last entry.
  const size_t next = (index + count + size_t(direction)) % count;
  const CFileListItem &entry = list.Item(next);
  Entry = &entry;
  // An entry without a file name becomes the remembered one but loads nothing, so the shown file
  // stays.
  if (!entry.Source.FileName.empty()) LoadFile(entry.Source.FileName, &entry);
}

void TTagEditor::Close() {
  // Dropping the analysis frees the tag that More's item pointers refer to, so More is cleared
  // along with it.
  analysis_.reset();
  Fields = {};
  More.clear();
}

std::vector<std::pair<WideString, WideString>> TTagEditor::OpenFilters() {
  return {{u"Supported types", u"*.mp3;*.mpc;*.mp+;*.ogg;*.ape;*.flac;*.wv;*.wav"},
          {u"All files (*.*)", u"*.*"}};
}

} // namespace tunbrix
