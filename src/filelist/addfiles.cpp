/*
 * Adds files to the list from paths, folders, playlists, dialog results and existing outputs. In
 * the serial plan each file is analysed and appended at once. In a parallel plan its analysis goes
 * to ordered workers while its TFound waits in pending_, and Deliver appends the rows strictly in
 * the order they were found. TBusy counts nested routines: only the outermost one drains pending_
 * in FinishRoutine, and an EndAdding from an event handler closes the operation once that routine
 * returns. A noticed stop is rounded up to the next block of kEventBlock files, after which the
 * rest is dropped.
 */
#include "filelist/addfiles.h"

#include <algorithm>
#include <string_view>

#include "foundation/file_io.h"
#include "foundation/text_types.h"

namespace tunbrix {
namespace {

// Folder walks and playlists answer window events after every kEventBlock-th added file.
constexpr size_t kEventBlock = 10;
// How long the window waits for a file's analysis before it answers events.
constexpr std::chrono::milliseconds kEventInterval{50};

// Only regular files are analysed: a pipe or a device would block the read.
bool IsRegularFile(const TWin32FindDataW &entry) {
  return (entry.dwFileAttributes & kAttrArchive) != 0;
}

bool IsFolder(const TWin32FindDataW &entry) {
  return (entry.dwFileAttributes & kAttrDirectory) != 0;
}

// The lines of a playlist: split at CR and LF, empty lines dropped.
std::vector<std::string_view> PlaylistLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    // A CR LF pair leaves an empty piece between them, which is dropped: "a\r\nb" gives "a" and
    // "b".
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

WideString DecodeM3ULine(std::string_view line) {
  // Text that is not valid UTF-8 is read as Windows-1252.
  return IsValidUtf8(line) ? Utf8ToWide(line) : Cp1252ToWide(line);
}

WideString DecodeM3U8Line(std::string_view line) {
  constexpr std::string_view kFileUrl = "file://";
  if (line.substr(0, kFileUrl.size()) == kFileUrl) line.remove_prefix(kFileUrl.size());
  return Utf8ToWide(line);
}

} // namespace

CFileAdder::TBusy::~TBusy() {
  // Whatever an outermost routine left pending (it threw) goes with it.
  if (adder_.busy_ == 1) adder_.DropPending();
  // The last level out carries out an EndAdding that arrived while busy.
  if (--adder_.busy_ == 0 && adder_.closePending_) {
    adder_.closePending_ = false;
    adder_.open_ = false;
  }
}

bool CFileAdder::BeginAdding() {
  // An operation that is already open is refused; otherwise all counters, the stop state and the
  // folder stack start fresh.
  if (open_) return false;
  open_ = true;
  busy_ = 0;
  added_ = 0;
  aborted_ = false;
  halted_ = false;
  stopLimit_.reset();
  adding_.clear();
  report_.ShowAddedCount(0);
  report_.ShowDirectory({});
  report_.ShowFile({});
  return true;
}

void CFileAdder::EndAdding() {
  // Makes Stopped true, so running loops end at their next check.
  aborted_ = true;
  // Called from an event handler while a routine runs further down the
  // stack: the operation closes when that routine returns.
  if (busy_ > 0)
    closePending_ = true;
  else
    open_ = false;
}

bool CFileAdder::Stopped() {
  return aborted_ || report_.AbortRequested() || report_.ApplicationClosing();
}

bool CFileAdder::PauseAfterBlock() {
  // Events are answered and the stop is checked only on the 10th, 20th, and so on, file.
  if (added_ % kEventBlock != 0) return false;
  report_.ProcessPendingEvents();
  return Stopped();
}

void CFileAdder::ShowAdding(const WideString &name) {
  ++added_;
  report_.ShowAddedCount(added_);
  report_.ShowDirectory(ExtractFilePathW(name));
  report_.ShowFile(ExtractFileNameW(name));
}

void CFileAdder::AddOne(const WideString &name, const TWin32FindDataW &entry) {
  TBusy busy(*this);
  ShowAdding(name);
  CFileListItem &item = list_.AddRow();
  SetEntryFile(fs_, item, name, entry);
  list_.RowChanged(list_.Count() - 1);
}

// ---- handing files out to the workers

bool CFileAdder::Add(TFound found) {
  if (plan_.Parallel()) return Enqueue(std::move(found));
  if (found.directory) report_.ShowDirectory(*found.directory);
  if (found.status) report_.ShowStatusText(*found.status);
  // A non-file entry only shows its folder or status text.
  if (!found.isFile) return false;
  AddOne(found.name, found.entry);
  if (found.pause == TPause::EachBlock) return PauseAfterBlock();
  // None answers no events; any other mode answers them after this file.
  if (found.pause == TPause::None) return false;
  report_.ProcessPendingEvents();
  return Stopped();
}

bool CFileAdder::Halted() {
  if (!plan_.Parallel()) return Stopped();
  NoteStop();
  // In parallel, a noticed stop counts at once, although rows already in flight are still
  // delivered up to the limit.
  return halted_ || stopLimit_;
}

void CFileAdder::NoteStop() {
  // Example: a stop noticed at 23 files, or at 20, sets the limit to 30.
  if (!stopLimit_ && Stopped()) stopLimit_ = (added_ / kEventBlock + 1) * kEventBlock;
}

bool CFileAdder::Enqueue(TFound found) {
  // Created on the first parallel add and kept for later adds.
  if (!workers_) workers_ = std::make_unique<COrderedWorkers<TAnalysed>>(plan_);
  DeliverReady();
  WaitForRoom();
  // A halted adder takes nothing more and tells the caller to stop.
  if (Halted()) return true;
  if (found.isFile)
    workers_->Submit([name = found.name, entry = found.entry](IFileSystem &fs) {
      auto item = std::make_unique<CFileListItem>();
      SetEntryFile(fs, *item, name, entry);
      return item;
    });
  // Non-file entries are queued too, so their folder and status texts show in order with the rows.
  pending_.push_back(std::move(found));
  return false;
}

void CFileAdder::DeliverReady() {
  while (!pending_.empty()) {
    if (!pending_.front().isFile) {
      Deliver(pending_.front(), nullptr);
      continue;
    }
    // Takes a finished analysis without waiting; an unfinished front halts delivery so the rows
    // keep their order.
    std::optional<TAnalysed> item = workers_->TakeFirst(std::chrono::milliseconds(0));
    if (!item) return;
    Deliver(pending_.front(), std::move(*item));
  }
}

void CFileAdder::WaitForRoom() {
  const size_t window = PendingWindow(plan_);
  while (!halted_ && pending_.size() >= window) {
    // While the workers stay busy, the window answers events every kEventInterval and a stop is
    // noted.
    if (!workers_->WaitForDone(window / 2, kEventInterval)) {
      report_.ProcessPendingEvents();
      NoteStop();
    }
    DeliverReady();
  }
}

void CFileAdder::DeliverFirst() {
  std::optional<TAnalysed> item;
  if (pending_.front().isFile) {
    // Blocks for the front file's analysis and answers events every kEventInterval in the
    // meantime.
    while (!(item = workers_->TakeFirst(kEventInterval))) {
      report_.ProcessPendingEvents();
      NoteStop();
    }
  }
  Deliver(pending_.front(), item ? std::move(*item) : nullptr);
}

void CFileAdder::Deliver(TFound &found, TAnalysed item) {
  // found is pending_.front(), so it is moved out before pop_front destroys it.
  const TFound shown = std::move(found);
  pending_.pop_front();
  if (shown.directory) report_.ShowDirectory(*shown.directory);
  if (shown.status) report_.ShowStatusText(*shown.status);
  if (!shown.isFile) return;
  ShowAdding(shown.name);
  list_.AddEntryRow(std::move(item));
  list_.RowChanged(list_.Count() - 1);
  // Example: a limit of 30 halts right after the 30th row.
  const bool limit = stopLimit_ && added_ >= *stopLimit_;
  const bool check = shown.pause == TPause::EachFile ||
                     (shown.pause == TPause::EachBlock && added_ % kEventBlock == 0);
  if (check) report_.ProcessPendingEvents();
  if (limit || (check && Stopped())) {
    // Discards the queued entries and the workers' outstanding analyses.
    DropPending();
    halted_ = true;
  }
}

void CFileAdder::Drain() {
  while (!pending_.empty())
    DeliverFirst();
}

void CFileAdder::DropPending() {
  if (workers_) workers_->DropAll();
  pending_.clear();
}

void CFileAdder::AddPath(const WideString &path, const TAcceptance &acceptance, bool recursive) {
  TBusy busy(*this);
  if (path.empty()) return;
  TWin32FindDataW entry;
  if (DirectoryExistsW(path)) {
    AddFolder(IncludeTrailingBackslashW(path), acceptance, recursive);
  } else if (GetFileAttrSize(path, entry)) {
    // Playlists are recognised by their extension in any letter case; other files must be regular
    // and accepted.
    const WideString ext = LowerCaseW(ExtractFileExtW(path));
    if (ext == u".m3u")
      LoadM3U(path, acceptance);
    else if (ext == u".m3u8")
      LoadM3U8(path, acceptance);
    else if (IsRegularFile(entry) && IsAcceptedForAdding(acceptance, path))
      Add(TFound::File(path, entry, TPause::None));
  }
  FinishRoutine();
}

void CFileAdder::AddPaths(const std::vector<WideString> &paths, const TAcceptance &acceptance,
                          bool recursive) {
  TBusy busy(*this);
  for (const WideString &path : paths) {
    // Checked before each path, so a stop skips the remaining ones.
    if (Halted()) break;
    AddPath(path, acceptance, recursive);
  }
  FinishRoutine();
}

void CFileAdder::AddFolder(const WideString &directory, const TAcceptance &acceptance,
                           bool recursive) {
  TBusy busy(*this);
  WalkFolder(directory, acceptance, recursive);
  FinishRoutine();
}

void CFileAdder::WalkFolder(const WideString &directory, const TAcceptance &acceptance,
                            bool recursive) {
  report_.ProcessPendingEvents();
  if (Halted()) return;
  const auto identity = FolderIdentity(directory);
  // A folder whose identity is unknown, or that is already on the walk's chain, is skipped, so a
  // folder reached again from inside itself is not walked twice.
  if (!identity || std::find(adding_.begin(), adding_.end(), *identity) != adding_.end()) return;
  adding_.push_back(*identity);
  struct TPop {
    std::vector<TFolderIdentity> &stack;
    // Pops the identity on every way out of this call.
    ~TPop() { stack.pop_back(); }
  } pop{adding_};

  TWin32FindDataW entry;
  bool stop = false;
  // The first pass takes the folder's own files, until Add asks to stop.
  if (auto search = FindFirstFileW(directory + u"*.*", entry)) {
    do {
      if (IsFolder(entry) || !IsRegularFile(entry)) continue;
      if (!IsAcceptedForAdding(acceptance, entry.cFileName)) continue;
      stop = Add(TFound::File(directory + entry.cFileName, entry, TPause::EachBlock));
    } while (!stop && FindNextFileW(*search, entry));
  }
  report_.ProcessPendingEvents();
  if (!recursive || Halted()) return;
  // The second pass walks the subfolders, each one depth first.
  if (auto search = FindFirstFileW(directory + u"*.*", entry)) {
    do {
      if (IsFolder(entry)) WalkFolder(directory + entry.cFileName + u"/", acceptance, recursive);
    } while (!Halted() && FindNextFileW(*search, entry));
  }
}

void CFileAdder::LoadPlaylist(const WideString &playlist, const TAcceptance &acceptance,
                              bool utf8Only) {
  TBusy busy(*this);
  TFound shown;
  // A non-file entry first shows the playlist as the current folder and is queued in order like
  // the rest.
  shown.directory = playlist;
  Add(std::move(shown));
  report_.ProcessPendingEvents();
  // A file far too large for a playlist is passed over.
  const std::optional<Bytes> bytes = Guarded("CFileAdder::LoadPlaylist", log_, std::nullopt,
                                             [&] { return ReadWholeFile(fs_, playlist); });
  // An unreadable playlist adds nothing.
  if (!bytes) return;
  const std::string_view text(reinterpret_cast<const char *>(bytes->data()), bytes->size());
  const WideString folder = ExtractFilePathW(playlist);
  for (std::string_view line : PlaylistLines(text)) {
    // PlaylistLines drops empty lines, so line[0] exists; lines starting with # are skipped.
    if (line[0] == '#') continue;
    WideString name = utf8Only ? DecodeM3U8Line(line) : DecodeM3ULine(line);
    if (name.empty() || !IsAcceptedForAdding(acceptance, name)) continue;
    // Only names starting with / are absolute; all others are taken relative to the playlist's
    // folder.
    if (name[0] != u'/') name = folder + name;
    TFound found = TFound::File(name, {}, TPause::EachBlock);
    // Missing or irregular files still pass through Add as non-file entries, so their name shows
    // as status without a row.
    found.isFile = GetFileAttrSize(name, found.entry) && IsRegularFile(found.entry);
    found.status = name;
    if (Add(std::move(found))) break;
  }
}

void CFileAdder::LoadM3U(const WideString &playlist, const TAcceptance &acceptance) {
  TBusy busy(*this);
  LoadPlaylist(playlist, acceptance, false);
  FinishRoutine();
}

void CFileAdder::LoadM3U8(const WideString &playlist, const TAcceptance &acceptance) {
  TBusy busy(*this);
  LoadPlaylist(playlist, acceptance, true);
  FinishRoutine();
}

void CFileAdder::AddDialogResult(const std::vector<WideString> &files) {
  TBusy busy(*this);
  for (const WideString &name : files) {
    TWin32FindDataW entry;
    const bool found = !name.empty() && GetFileAttrSize(name, entry) && IsRegularFile(entry);
    if (found) {
      if (Add(TFound::File(name, entry, TPause::EachFile))) break;
      continue;
    }
    // A name that does not exist still answers events and checks for a stop.
    report_.ProcessPendingEvents();
    if (Halted()) break;
  }
  FinishRoutine();
}

void CFileAdder::FinishRoutine() {
  // Nested routines leave draining to the outermost one.
  if (busy_ == 1) Drain();
}

void CFileAdder::AddOutputToList() {
  TBusy busy(*this);
  const size_t count = list_.Count(); // the rows added here are not visited
  for (size_t row = 0; row < count; ++row) {
    if (!list_.Selected(row)) continue;
    CFileListItemInfo &output = list_.Item(row).Output;
    if (output.FileName.empty()) continue;
    TWin32FindDataW entry;
    if (!GetFileAttrSize(output.FileName, entry)) continue;
    output.SetDirEntry(entry);
    list_.RowChanged(row);
    // Output rows are added through AddOne on this thread, whatever the plan.
    if (IsRegularFile(entry)) AddOne(output.FileName, entry);
  }
}

// ---- removing

size_t RemoveFilesWithStatus(CFileList &list, int32_t status) {
  return list.DeleteWhere([status](const CFileListItem &e) { return e.Status == status; });
}

size_t RemoveNonSupported(CFileList &list, const TAcceptance &acceptance) {
  // Entries whose source is not accepted for marking are removed.
  return list.DeleteWhere(
      [&](const CFileListItem &e) { return !IsAcceptedForMarking(acceptance, e.Source.FileName); });
}

size_t RemoveFilesNeedingConversion(CFileList &list, const TAcceptance &acceptance) {
  return list.DeleteWhere(
      [&](const CFileListItem &e) { return NeedsConversion(acceptance, e.Source.FileName); });
}

} // namespace tunbrix
