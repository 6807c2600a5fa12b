// The file list's entries: one per added audio file, with the facts the
// analysis found in its source and its output, and a processing status. The
// rows are kept in an ordered container with a selection flag each, which a
// list view shows through a model without copying anything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/codepages.h"
#include "foundation/unicode_winapi.h"

namespace tunbrix {

class CAudioFmt;
class CScript;
class IFileSystem;
struct TScript;

// Status codes: the only values ever stored.
constexpr int32_t kStatusNone = 0;
constexpr int32_t kStatusQueued = 10;
constexpr int32_t kStatusInProgress = 100;
constexpr int32_t kStatusRunning = 101;
constexpr int32_t kStatusReadingTags = 110;
constexpr int32_t kStatusWritingTags = 111;
constexpr int32_t kStatusRemovingTags = 112;
constexpr int32_t kStatusOK = 200;
constexpr int32_t kStatusError = 300;
constexpr int32_t kStatusErrorMaybe = 301;
constexpr int32_t kStatusSkipped = 302;
constexpr int32_t kStatusAborted = 303;
constexpr int32_t kStatusNotSupported = 304;

// The status name of the code ("Unknown" for any other value).
WideString StatusName(int32_t status);
// The image index of the main window's small image list.
int StatusIconOf(int32_t status, bool keptResult);

// One tag item as the list keeps it.
struct TListTagItem {
  std::string Name; // 8-bit
  WideString Value;
};

// Cached facts about one file.
class CFileListItemInfo {
public:
  void Clear();
  // Copies the directory entry of a name lookup.
  void SetDirEntry(const TWin32FindDataW &entry);
  // Copies the results of an analyser that has analysed the file.
  void FillFromAnalysis(const CAudioFmt &analysis);

  bool Present = false; // only the output's flag is used: re-analyse it on refresh
  uint32_t Attributes = 0;
  FileTime CreationTime = 0;
  FileTime LastAccessTime = 0;
  FileTime LastWriteTime = 0;
  int64_t FileSize = 0;
  WideString LongName;
  WideString ShortName; // always empty here
  WideString FileName;
  WideString FormatText;
  int64_t LengthMs = 0;
  int32_t SampleRate = 0;
  int32_t Channels = 0;
  int32_t BitsPerSample = 0;
  int32_t Bitrate = 0; // bits per second
  WideString Encoder;
  WideString TrackPeak;
  WideString TrackGain;
  WideString AlbumPeak;
  WideString AlbumGain;
  WideString TagSummary;
  std::vector<TListTagItem> TagItems; // the aggregate tag's items, in order
};

// The tag formats found, as the Tags column shows them: "ID3v1.1, v2.4.0, APE v2".
WideString TagSummaryOf(const CAudioFmt &analysis);
// The stream format as the Format column shows it: "MPEG 1.0 Layer 3".
WideString FormatTextOf(const CAudioFmt &analysis);

class CFileListItem {
public:
  void Clear();
  // The status name, with ": " and the detail when there is one.
  WideString StatusText() const;
  int StatusIcon() const { return StatusIconOf(Status, KeptResult); }

  CFileListItemInfo Source;
  CFileListItemInfo Output;
  int32_t Status = kStatusNone;
  WideString StatusDetail;
  int64_t ProcessTimeMs = 0;
  double SpeedFactor = 0;             // source play length / ProcessTimeMs
  CFileListItem *NextInDir = nullptr; // directory grouping, not owned
  bool KeptResult = false;
};

// Looks a file up with the first-match directory search; false when it is
// missing. The found entry must carry exactly that name (a name with "*" or
// "?" is a pattern to the search).
bool GetFileAttrSize(const WideString &fileName, TWin32FindDataW &entry);

// Points entry at a file: its name and directory entry, the analysis of the
// source (and of the output when it is present) and the speed factor.
void SetEntryFile(IFileSystem &fs, CFileListItem &entry, const WideString &fileName,
                  const TWin32FindDataW &dirEntry);

// Told about every change of the rows, so that a view can follow them.
class IFileListObserver {
public:
  virtual ~IFileListObserver() = default;
  virtual void RowsAppended(size_t first, size_t count) = 0;
  virtual void RowChanged(size_t row) = 0;
  // Rows were removed or reordered; everything must be read again.
  virtual void RowsReset() = 0;
};

// The rows of the list, in order, each owning its entry and carrying a
// selection flag. Entries do not move in memory while they are in the list.
class CFileList {
public:
  struct TRow {
    std::unique_ptr<CFileListItem> item;
    bool Selected = false;
  };

  size_t Count() const { return rows_.size(); }
  bool Empty() const { return rows_.empty(); }
  CFileListItem &Item(size_t row) const { return *rows_[row].item; }
  bool Selected(size_t row) const { return rows_[row].Selected; }
  void SetSelected(size_t row, bool selected) { rows_[row].Selected = selected; }
  void SelectAll(bool selected);
  size_t SelectedCount() const;

  // Appends a row for an entry; a null entry is a programming error.
  CFileListItem &AddEntryRow(std::unique_ptr<CFileListItem> item);
  // A new row with a cleared entry.
  CFileListItem &AddRow();
  // Deletes the selected rows in one pass and frees their entries; how many.
  size_t DeleteSelected();
  // Selects exactly the rows whose entry matches, then deletes them.
  size_t DeleteWhere(const std::function<bool(const CFileListItem &)> &match);
  void Clear();
  // Reorders the rows: the new row i is the old row order[i].
  void Reorder(const std::vector<size_t> &order);
  void Reserve(size_t count) { rows_.reserve(count); }

  // Tells the observer that a row's status or facts changed.
  void RowChanged(size_t row);
  // Tells the observer to read every row again.
  void RowsReset();
  void SetObserver(IFileListObserver *observer) { observer_ = observer; }

private:
  std::vector<TRow> rows_;
  IFileListObserver *observer_ = nullptr;
};

// The "Refresh" command: entries whose file is gone are deleted, the others
// looked up and analysed again. Entries without a file name stay as they are.
void RefreshList(IFileSystem &fs, CFileList &list);

// Shows a changed status: the view re-reads the row's icon and texts.
void UpdateListItemStatus(CFileList &list, size_t row);
// The status menu: every selected row gets the code, its detail emptied.
void SetStatusOfSelected(CFileList &list, int32_t status);
// Swaps source and output facts of every selected entry.
void SwapInputOutputOfSelected(CFileList &list);

// ---- which files a script takes

// What decides whether a file is taken: the script's accepted extensions
// and those of the default converter (empty without one).
struct TAcceptance {
  WideString scriptExtensions;
  WideString defaultExtensions;
  bool hasDefault = false;
  bool DisableConvert = false;
};
TAcceptance AcceptanceOf(const TScript &script, const TScript *defaultConverter);
// Adding ignores DisableConvert; the status marking and "Remove non-supported"
// honour it.
bool IsAcceptedForAdding(const TAcceptance &acceptance, const WideString &fileName);
bool IsAcceptedForMarking(const TAcceptance &acceptance, const WideString &fileName);
// Not taken directly but through the default converter.
bool NeedsConversion(const TAcceptance &acceptance, const WideString &fileName);

// When a script is chosen: every entry from row `first` on becomes 0 when the
// script takes it and 304 otherwise, detail emptied. With skipProcessed, entries
// that carry a result (status other than 0, 10, 304, or KeptResult) keep it.
void MarkScriptAcceptance(CFileList &list, const TAcceptance &acceptance, bool skipProcessed,
                          size_t first = 0);

// ---- directory grouping

class CDirListItem {
public:
  explicit CDirListItem(WideString directory) : Directory(std::move(directory)) {}
  ~CDirListItem(); // unlinks the chain without freeing the entries
  CDirListItem(const CDirListItem &) = delete;
  CDirListItem &operator=(const CDirListItem &) = delete;

  WideString Directory; // with its trailing separator
  CFileListItem *First = nullptr;
  CFileListItem *Last = nullptr;
};

class CDirFileList {
public:
  ~CDirFileList() { Clear(); }
  // Chains the entry under the directory of its source name (exact,
  // case-sensitive match), adding the directory when it is new.
  void Add(CFileListItem &entry);
  void Clear();
  size_t NumDirs() const { return dirs_.size(); }
  const CDirListItem &Dir(size_t index) const { return *dirs_[index]; }

private:
  std::vector<std::unique_ptr<CDirListItem>> dirs_; // in order of appearance
  std::unordered_map<WideString, CDirListItem *> index_;
};

} // namespace tunbrix
