// Adding files to the list: single files, whole folders (optionally with
// their sub-folders), M3U and M3U8 playlists, what a file dialog returned and
// the outputs of converted entries; and the commands that remove entries.
// Progress goes through a small interface that the window, the headless
// commands and the tests each implement.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "filelist/tunbrix_types.h"
#include "foundation/assertions.h"
#include "foundation/codepages.h"
#include "foundation/ordered_workers.h"
#include "foundation/unicode_winapi.h"

namespace tunbrix {

class IFileSystem;

class IAddFilesReport {
public:
  virtual ~IAddFilesReport() = default;
  // The three labels of the progress window.
  virtual void ShowAddedCount(size_t count) = 0;
  virtual void ShowDirectory(const WideString &directory) = 0;
  virtual void ShowFile(const WideString &name) = 0;
  // Panel 3 of the main window's status bar.
  virtual void ShowStatusText(const WideString &text) = 0;
  // Keeps the window alive; the "Abort" button acts in here.
  virtual void ProcessPendingEvents() = 0;
  virtual bool AbortRequested() = 0;
  virtual bool ApplicationClosing() = 0;
};

// For callers without a window (benchmarks, fuzzing): shows nothing and
// never stops.
class CQuietAddFilesReport final : public IAddFilesReport {
public:
  void ShowAddedCount(size_t) override {}
  void ShowDirectory(const WideString &) override {}
  void ShowFile(const WideString &) override {}
  void ShowStatusText(const WideString &) override {}
  void ProcessPendingEvents() override {}
  bool AbortRequested() override { return false; }
  bool ApplicationClosing() override { return false; }
};

// One add operation at a time, with its count and its abort flag.
//
// With a parallel worker plan, folders, playlists, drops and dialog results
// are analysed on the workers while this thread walks the files and appends
// the finished entries in the order it found them, so the list, the count
// and the labels come out as without workers. Once a stop (abort, closing)
// is seen, no further file is handed out; of those handed out, entries are
// appended up to the next multiple of 10 added files (as the block check
// would have stopped there) and the rest are dropped. While it waits for a
// slow file, this thread processes events every 50 ms.
class CFileAdder {
public:
  // fs is read by the calling thread (directories, playlists) and, without
  // parallel workers, for the analysis too. log receives the line of an
  // internal fault.
  CFileAdder(IFileSystem &fs, CFileList &list, IAddFilesReport &report, DebugLog log = {},
             TWorkerPlan workers = {})
      : fs_(fs), list_(list), report_(report), log_(std::move(log)), plan_(std::move(workers)) {}

  // Opens an add operation; false (changing nothing) while one is open.
  bool BeginAdding();
  // Stops every routine still running and closes the operation once they
  // have returned.
  void EndAdding();
  // The "Abort" button.
  void RequestAbort() { aborted_ = true; }
  bool Stopped();
  size_t AddedCount() const { return added_; }

  // Appends an entry for the file and analyses it. No duplicate check.
  void AddOne(const WideString &name, const TWin32FindDataW &entry);
  // A dropped path: a folder (with `recursive`), a playlist by its extension,
  // or a file the script takes. A missing path is ignored.
  void AddPath(const WideString &path, const TAcceptance &acceptance, bool recursive);
  // Dropped paths: each in order, until a stop.
  void AddPaths(const std::vector<WideString> &paths, const TAcceptance &acceptance,
                bool recursive);
  // directory with its trailing "/": its files the script takes, in name
  // order, then (recursive) each sub-folder the same way. A folder reached
  // again through a link while it is being added is not entered again.
  void AddFolder(const WideString &directory, const TAcceptance &acceptance, bool recursive);
  // Playlists: lines starting with "#" and empty lines are skipped, a
  // relative line is taken from the playlist's folder. M3U lines are UTF-8
  // when valid, else Windows-1252; M3U8 lines UTF-8 with "file://" removed.
  void LoadM3U(const WideString &playlist, const TAcceptance &acceptance);
  void LoadM3U8(const WideString &playlist, const TAcceptance &acceptance);
  // What the file dialog returned: every existing file, unfiltered.
  void AddDialogResult(const std::vector<WideString> &files);
  // For every selected row with an output name: its directory entry is read
  // again and, when the file exists, it is added.
  void AddOutputToList();

private:
  // Counts a running routine, so that EndAdding knows when all have returned.
  struct TBusy {
    explicit TBusy(CFileAdder &adder) : adder_(adder) { ++adder_.busy_; }
    ~TBusy();
    CFileAdder &adder_;
  };
  // When the routines look for a stop after a file is added.
  enum class TPause { None, EachBlock, EachFile };
  // A file found to add, or only a text to show, in its turn.
  struct TFound {
    std::optional<WideString> directory; // for lblPath
    std::optional<WideString> status;    // for the status bar
    bool isFile = false;
    WideString name;
    TWin32FindDataW entry;
    TPause pause = TPause::None;

    static TFound File(const WideString &name, const TWin32FindDataW &entry, TPause pause) {
      TFound found;
      found.isFile = true;
      found.name = name;
      found.entry = entry;
      found.pause = pause;
      return found;
    }
  };
  using TAnalysed = std::unique_ptr<CFileListItem>;

  void WalkFolder(const WideString &directory, const TAcceptance &acceptance, bool recursive);
  void LoadPlaylist(const WideString &playlist, const TAcceptance &acceptance, bool utf8Only);
  // At the end of an outermost routine: every pending entry is appended.
  void FinishRoutine();
  // After every 10th file: events, then whether to stop.
  bool PauseAfterBlock();
  void ShowAdding(const WideString &name);
  // Adds what was found (at once, or in its turn on the workers); true when
  // the routine must stop.
  bool Add(TFound found);
  // Whether a routine must stop: with workers, once a stop was seen.
  bool Halted();
  // Notes a stop seen away from a block check: appending goes on to the end
  // of the block.
  void NoteStop();
  bool Enqueue(TFound found);
  // Appends the entries that are ready, without waiting.
  void DeliverReady();
  // While the window of pending entries is full: waits until half of it is
  // ready and appends those.
  void WaitForRoom();
  // Appends the first pending entry, waiting for it.
  void DeliverFirst();
  void Deliver(TFound &found, TAnalysed item);
  // Appends every pending entry: the end of an outermost routine.
  void Drain();
  void DropPending();

  IFileSystem &fs_;
  CFileList &list_;
  IAddFilesReport &report_;
  DebugLog log_;
  bool open_ = false;
  bool closePending_ = false;
  int busy_ = 0;
  size_t added_ = 0;
  bool aborted_ = false;
  std::vector<TFolderIdentity> adding_; // the folders being added, outermost first

  TWorkerPlan plan_;
  std::unique_ptr<COrderedWorkers<TAnalysed>> workers_; // made at the first use
  std::deque<TFound> pending_;                          // handed out, not yet appended
  bool halted_ = false;                                 // pending entries were dropped
  std::optional<size_t> stopLimit_; // a stop was seen: appending ends at this count
};

// The remove commands; each returns how many entries went.
size_t RemoveFilesWithStatus(CFileList &list, int32_t status);
// Entries neither the script nor (unless DisableConvert) the default converter takes.
size_t RemoveNonSupported(CFileList &list, const TAcceptance &acceptance);
// Entries that only the default converter takes.
size_t RemoveFilesNeedingConversion(CFileList &list, const TAcceptance &acceptance);

} // namespace tunbrix
