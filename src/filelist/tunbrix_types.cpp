/*
 * Holds the list's data model: the facts of one file taken from a directory entry and an audio
 * analysis, the entry with its processing status, and the row list that tells an observer about
 * appended, changed or reset rows. Status codes map to names and icons through one table. Free
 * functions refresh rows from disk, change or swap facts of the selected rows, and mark rows by
 * whether a script's extensions, or a default converter's, accept the source. The folder grouping
 * chains entries of one folder through their NextInDir pointers without owning them.
 */
#include "filelist/tunbrix_types.h"

#include <algorithm>
#include <cmath>

#include "analysis/audiofmtlib.h"
#include "filelist/number_text.h"
#include "foundation/assertions.h"
#include "foundation/text_types.h"
#include "scripts/parselib.h"

namespace tunbrix {
namespace {

// One status code with its display text and two icon numbers, the second chosen when the entry
// kept its result.
struct TStatusRow {
  int32_t code;
  const char16_t *text;
  int icon;
  int keptIcon;
};

constexpr TStatusRow kStatusTable[] = {
    {kStatusNone, u"", 0, 27},
    {kStatusQueued, u"Queued", 20, 20},
    {kStatusInProgress, u"In Progress", 25, 25},
    {kStatusRunning, u"Running", 25, 25},
    {kStatusReadingTags, u"Reading Tags", 21, 21},
    {kStatusWritingTags, u"Writing Tags", 21, 21},
    {kStatusRemovingTags, u"Removing Tags", 0, 0},
    {kStatusOK, u"OK", 5, 24},
    {kStatusError, u"Error", 22, 23},
    {kStatusErrorMaybe, u"Error?", 22, 23},
    {kStatusSkipped, u"Skipped", 7, 26},
    {kStatusAborted, u"Aborted", 22, 23},
    {kStatusNotSupported, u"Filetype Not Supported", 7, 26},
};

// Linear search of the table; nullptr for a code it does not list, which StatusName shows as
// "Unknown" and StatusIconOf as icon 0.
const TStatusRow *FindStatus(int32_t status) {
  for (const TStatusRow &row : kStatusTable)
    if (row.code == status) return &row;
  return nullptr;
}

WideString Wide(const std::string &text) { return SysToWide(text); }

} // namespace

WideString StatusName(int32_t status) {
  const TStatusRow *row = FindStatus(status);
  return row ? WideString(row->text) : WideString(u"Unknown");
}

// For kStatusOK a kept result picks icon 24 instead of 5.
int StatusIconOf(int32_t status, bool keptResult) {
  const TStatusRow *row = FindStatus(status);
  if (!row) return 0;
  return keptResult ? row->keptIcon : row->icon;
}

// ---- CFileListItemInfo

void CFileListItemInfo::Clear() { *this = CFileListItemInfo(); }

// Copies only directory-entry facts; FileName, the analysis facts and the tags stay as they were.
void CFileListItemInfo::SetDirEntry(const TWin32FindDataW &entry) {
  Attributes = entry.dwFileAttributes;
  CreationTime = entry.ftCreationTime;
  LastAccessTime = entry.ftLastAccessTime;
  LastWriteTime = entry.ftLastWriteTime;
  FileSize = static_cast<int64_t>(entry.nFileSize);
  LongName = entry.cFileName;
  ShortName = entry.cAlternateFileName;
}

// Builds the format caption from the stream type alone; a type not listed gives an empty caption.
WideString FormatTextOf(const CAudioFmt &a) {
  switch (a.StreamType) {
  case kStreamMpeg: return SysToWide(a.VersionName + " " + a.LayerName);
  case kStreamMusePack:
    // Version is in tenths: 80 gives "MusePack SV8" and 71 gives "MusePack SV7.1", as GeneralText
    // drops trailing zeros.
    return Wide("MusePack SV" + GeneralText(a.Version / 10.0) +
                (a.ModeName.empty() ? "" : " " + a.ModeName));
  case kStreamFlac: return u"FLAC";
  case kStreamOggVorbis: return u"Ogg Vorbis";
  case kStreamOggOpus: return u"Ogg Opus";
  case kStreamOggFlac: return u"Ogg FLAC";
  case kStreamWave: return u"RIFF WAVE";
  case kStreamMonkey:
    // Version is in thousandths: 3990 gives "Monkey's Audio v3.99".
    return Wide("Monkey's Audio v" + GeneralText(a.Version / 1000.0) +
                (a.ModeName.empty() ? "" : " " + a.ModeName));
  case kStreamShorten: return u"Shorten";
  case kStreamWavPack: return u"WavPack";
  default: return {};
  }
}

// Dereferences analysis.Tag, so it needs a tag object; FillFromAnalysis calls it only after
// finding HasTag set.
WideString TagSummaryOf(const CAudioFmt &analysis) {
  const CTAG &tag = *analysis.Tag;
  std::string summary;
  if (tag.HasID3v1 || tag.HasID3v2) {
    summary = "ID3";
    // A track number of zero or below means v1.0, otherwise v1.1; with both versions present the
    // text reads like "ID3v1.1, v2.3.0".
    if (tag.HasID3v1) summary += tag.ID3v1.Track <= 0 ? "v1.0" : "v1.1";
    if (tag.HasID3v2) {
      if (tag.HasID3v1) summary += ", ";
      summary +=
          "v2." + std::to_string(tag.ID3v2.Version) + "." + std::to_string(tag.ID3v2.Revision);
    }
  }
  if (tag.HasLyrics3) summary += ", Lyrics3";
  if (tag.HasAPE) {
    if (!summary.empty()) summary += ", ";
    // The APE version is in thousandths: 2000 gives "APE v2".
    summary += "APE v" + GeneralText(tag.APE.Version / 1000.0);
  }
  if (tag.HasVorbis) {
    if (!summary.empty()) summary += ", ";
    summary += "Vorbis";
  }
  return Wide(summary);
}

// A recognised stream sets the audio facts; otherwise they are zeroed and the texts emptied. The
// peaks are cleared, and the gains, the tag summary and the tag items are rebuilt, whichever
// branch runs, so nothing from an earlier analysis remains.
void CFileListItemInfo::FillFromAnalysis(const CAudioFmt &a) {
  if (a.Recognised) {
    LengthMs = a.LengthMs;
    SampleRate = static_cast<int32_t>(a.SampleRate);
    Channels = static_cast<int32_t>(a.Channels);
    BitsPerSample = static_cast<int32_t>(a.BitsPerSample);
    // The exact bitrate wins when positive. Kbps become bits per second, rounded and clamped to
    // the int32 range: 320 kbps stores 320000, and a negative value stores 0.
    const double kbps = a.BitrateExact > 0 ? a.BitrateExact : a.BitrateKbps;
    Bitrate = static_cast<int32_t>(std::clamp(std::round(kbps * 1000), 0.0, 2147483647.0));
    FormatText = FormatTextOf(a);
    const bool vorbisStream = a.StreamType == kStreamFlac || a.StreamType == kStreamOggVorbis ||
                              a.StreamType == kStreamOggOpus || a.StreamType == kStreamOggFlac;
    // FLAC and the Ogg streams take the encoder from the Vorbis comment's vendor text; every other
    // stream takes the analysis's encoder text.
    Encoder = vorbisStream ? a.Tag->Vorbis.Vendor : SysToWide(a.Encoder);
  } else {
    Encoder.clear();
    FormatText.clear();
    LengthMs = 0;
    SampleRate = Channels = BitsPerSample = Bitrate = 0;
  }
  TrackPeak.clear();
  AlbumPeak.clear();
  // Gains are shown only when the analysis reports them; otherwise both become empty.
  TrackGain = a.HasGain ? SysToWide(a.TrackGainText) : WideString();
  AlbumGain = a.HasGain ? SysToWide(a.AlbumGainText) : WideString();
  TagItems.clear();
  // Without a tag the summary is emptied and TagItems stays empty.
  if (!a.Tag->HasTag) {
    TagSummary.clear();
    return;
  }
  TagSummary = TagSummaryOf(a);
  TagItems.reserve(a.Tag->Items.size());
  for (const TTagItemFrame &item : a.Tag->Items)
    TagItems.push_back({item.Name, item.Value});
}

// ---- CFileListItem

void CFileListItem::Clear() { *this = CFileListItem(); }

// The detail follows the name: "Error" with the detail "disk full" gives "Error: disk full".
WideString CFileListItem::StatusText() const {
  WideString text = StatusName(Status);
  if (!StatusDetail.empty()) text += u": " + StatusDetail;
  return text;
}

// An empty name fails the check. The search walks its matches until one's long name equals the
// path's last component exactly; false when nothing is found or no match has that name.
bool GetFileAttrSize(const WideString &fileName, TWin32FindDataW &entry) {
  TB_CHECK(!fileName.empty(), "GetFileAttrSize: filename=\"\"");
  const WideString name = ExtractFileNameW(fileName);
  TWin32FindDataW found;
  auto search = FindFirstFileW(fileName, found);
  if (!search) return false;
  while (found.cFileName != name)
    if (!FindNextFileW(*search, found)) return false;
  entry = found;
  return true;
}

// Sets the source name, its directory facts and a fresh analysis; the output file is analysed
// again only when Output.Present is set.
void SetEntryFile(IFileSystem &fs, CFileListItem &entry, const WideString &fileName,
                  const TWin32FindDataW &dirEntry) {
  entry.Source.FileName = fileName;
  entry.Source.SetDirEntry(dirEntry);
  // The list shows no picture: their images are not read.
  entry.Source.FillFromAnalysis(CAudioFmt(fs, fileName, TPictureRead::FactsOnly));
  // Source length per millisecond of processing: 180000 ms of audio processed in 6000 ms gives 30.
  // Without a recorded time the factor is left as it was.
  if (entry.ProcessTimeMs > 0)
    entry.SpeedFactor =
        static_cast<double>(entry.Source.LengthMs) / static_cast<double>(entry.ProcessTimeMs);
  if (entry.Output.Present)
    entry.Output.FillFromAnalysis(CAudioFmt(fs, entry.Output.FileName, TPictureRead::FactsOnly));
}

// ---- CFileList

void CFileList::SelectAll(bool selected) {
  for (TRow &row : rows_)
    row.Selected = selected;
}

size_t CFileList::SelectedCount() const {
  return static_cast<size_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const TRow &row) { return row.Selected; }));
}

// The row takes ownership and starts unselected; the observer hears of one appended row at the new
// last index.
CFileListItem &CFileList::AddEntryRow(std::unique_ptr<CFileListItem> item) {
  TB_CHECK(item != nullptr, "AddEntryRow: FileListItem=nil");
  rows_.push_back({std::move(item), false});
  if (observer_) observer_->RowsAppended(rows_.size() - 1, 1);
  return *rows_.back().item;
}

CFileListItem &CFileList::AddRow() { return AddEntryRow(std::make_unique<CFileListItem>()); }

// Removes the selected rows in one pass and keeps the order of the others. The observer gets a
// reset only when something was removed, as the indices of the rows after it have shifted.
size_t CFileList::DeleteSelected() {
  const size_t removed = std::erase_if(rows_, [](const TRow &row) { return row.Selected; });
  if (removed && observer_) observer_->RowsReset();
  return removed;
}

// Overwrites every row's selection with the match result, so an earlier selection is lost, then
// deletes the matching rows.
size_t CFileList::DeleteWhere(const std::function<bool(const CFileListItem &)> &match) {
  for (TRow &row : rows_)
    row.Selected = match(*row.item);
  return DeleteSelected();
}

// The observer is told of a reset even when the list was already empty.
void CFileList::Clear() {
  rows_.clear();
  if (observer_) observer_->RowsReset();
}

// order[i] names the old row that becomes row i and must name every row once. A moved-out row
// leaves a null item, which is how a repeat is caught: {1, 0, 1} on three rows fails at the second
// 1.
void CFileList::Reorder(const std::vector<size_t> &order) {
  TB_CHECK(order.size() == rows_.size(), "CFileList.Reorder: order does not cover the rows");
  std::vector<TRow> reordered;
  reordered.reserve(rows_.size());
  for (size_t from : order) {
    TB_CHECK(from < rows_.size() && rows_[from].item, "CFileList.Reorder: row used twice");
    reordered.push_back(std::move(rows_[from]));
  }
  rows_ = std::move(reordered);
  if (observer_) observer_->RowsReset();
}

// Only tells the observer; the caller changes the entry first.
void CFileList::RowChanged(size_t row) {
  if (observer_) observer_->RowChanged(row);
}

// Each row whose source still exists is analysed again and redrawn; rows with an empty source name
// are kept unchanged. Rows whose file is gone are selected and removed at the end. Every row's
// selection is overwritten, so the user's selection does not survive.
void RefreshList(IFileSystem &fs, CFileList &list) {
  for (size_t row = 0; row < list.Count(); ++row) {
    CFileListItem &entry = list.Item(row);
    if (entry.Source.FileName.empty()) {
      list.SetSelected(row, false);
      continue;
    }
    TWin32FindDataW dirEntry;
    const bool present = GetFileAttrSize(entry.Source.FileName, dirEntry);
    list.SetSelected(row, !present);
    if (!present) continue;
    SetEntryFile(fs, entry, entry.Source.FileName, dirEntry);
    list.RowChanged(row);
  }
  // Deleting after the loop keeps the row indices stable while the loop runs.
  list.DeleteSelected();
}

void CFileList::RowsReset() {
  if (observer_) observer_->RowsReset();
}

void UpdateListItemStatus(CFileList &list, size_t row) {
  TB_CHECK(row < list.Count(), "UpdateListItemStatus: Item=nil");
  list.RowChanged(row);
}

// Only selected rows change; the detail is cleared with the status so that an old message does not
// stay.
void SetStatusOfSelected(CFileList &list, int32_t status) {
  for (size_t row = 0; row < list.Count(); ++row) {
    if (!list.Selected(row)) continue;
    CFileListItem &entry = list.Item(row);
    entry.Status = status;
    entry.StatusDetail.clear();
    UpdateListItemStatus(list, row);
  }
}

void SwapInputOutputOfSelected(CFileList &list) {
  for (size_t row = 0; row < list.Count(); ++row) {
    if (!list.Selected(row)) continue;
    CFileListItem &entry = list.Item(row);
    // Swaps all facts of source and output, names included; status, times and speed stay with the
    // entry.
    std::swap(entry.Source, entry.Output);
    list.RowChanged(row);
  }
}

// ---- acceptance

TAcceptance AcceptanceOf(const TScript &script, const TScript *defaultConverter) {
  // The default converter's extensions are copied only when there is one; hasDefault records that.
  TAcceptance a;
  a.scriptExtensions = SysToWide(script.acceptedExtensions);
  a.hasDefault = defaultConverter != nullptr;
  if (defaultConverter) a.defaultExtensions = SysToWide(defaultConverter->acceptedExtensions);
  a.DisableConvert = script.DisableConvert;
  return a;
}

// Adding takes the default converter's extensions as well, even when conversion is disabled.
bool IsAcceptedForAdding(const TAcceptance &a, const WideString &fileName) {
  return IsExtensionAccepted(fileName, a.scriptExtensions) ||
         (a.hasDefault && IsExtensionAccepted(fileName, a.defaultExtensions));
}

// Marking counts the default converter's extensions only when conversion is allowed.
bool IsAcceptedForMarking(const TAcceptance &a, const WideString &fileName) {
  return IsExtensionAccepted(fileName, a.scriptExtensions) ||
         (!a.DisableConvert && a.hasDefault && IsExtensionAccepted(fileName, a.defaultExtensions));
}

// True only for a file the script does not take itself but the default converter does, with
// conversion allowed.
bool NeedsConversion(const TAcceptance &a, const WideString &fileName) {
  return !a.DisableConvert && !IsExtensionAccepted(fileName, a.scriptExtensions) && a.hasDefault &&
         IsExtensionAccepted(fileName, a.defaultExtensions);
}

// Starts at row first so that newly added rows can be marked alone. A row carries a result when
// its status is other than None, Queued or NotSupported, or when it kept a result; with
// skipProcessed such rows keep their status. Every other row becomes None or NotSupported, with
// its detail cleared.
void MarkScriptAcceptance(CFileList &list, const TAcceptance &acceptance, bool skipProcessed,
                          size_t first) {
  for (size_t row = first; row < list.Count(); ++row) {
    CFileListItem &entry = list.Item(row);
    const bool carriesResult = (entry.Status != kStatusNone && entry.Status != kStatusQueued &&
                                entry.Status != kStatusNotSupported) ||
                               entry.KeptResult;
    if (skipProcessed && carriesResult) continue;
    entry.Status =
        IsAcceptedForMarking(acceptance, entry.Source.FileName) ? kStatusNone : kStatusNotSupported;
    entry.StatusDetail.clear();
    UpdateListItemStatus(list, row);
  }
}

// ---- directory grouping

CDirListItem::~CDirListItem() {
  // Only unlinks the chain, resetting each NextInDir; the entries are owned by the file list and
  // are not deleted here.
  for (CFileListItem *entry = First; entry;) {
    CFileListItem *next = entry->NextInDir;
    entry->NextInDir = nullptr;
    entry = next;
  }
}

// Groups by the folder part of the source name, compared exactly. A folder is created the first
// time it is seen, and its entries chain in the order they were added.
void CDirFileList::Add(CFileListItem &entry) {
  const WideString directory = ExtractFilePathW(entry.Source.FileName);
  auto found = index_.find(directory);
  if (found == index_.end()) {
    dirs_.push_back(std::make_unique<CDirListItem>(directory));
    found = index_.emplace(directory, dirs_.back().get()).first;
  }
  CDirListItem &dir = *found->second;
  // The link is reset first so that the chain ends at this entry and does not run on through an
  // old link.
  entry.NextInDir = nullptr;
  if (dir.Last)
    dir.Last->NextInDir = &entry;
  else
    dir.First = &entry;
  dir.Last = &entry;
}

// The index is emptied before the folders it points to are freed; each folder's destructor then
// unlinks its entries.
void CDirFileList::Clear() {
  index_.clear();
  dirs_.clear();
  TB_CHECK(dirs_.empty(), "CFileList.Clear: NumDirs <> 0");
}

} // namespace tunbrix
