// Times the file list's view over a large list, on the offscreen platform:
// - a saved list of 100,000 entries loaded and shown, sorted by a text and
//   by a size column, then all rows selected and removed (target: each under
//   one second, painting included);
// - files added through the adding-files window to a list of 100,000 shown
//   entries: the longest time the event loop waits meanwhile (target:
//   100 ms at most).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/headless_list.h"
#include "bench_corpus.h"
#include "bench_support.h"
#include "filelist/saved_list.h"
#include "foundation/file_io.h"
#include "gui/addfiles_form.h"
#include "gui/filelist_model.h"
#include "gui/filelist_view.h"
#include "scripts/parselib.h"

using namespace tunbrix;
using tunbrix::bench::ProcessorSeconds;
using tunbrix::bench::Seconds;
namespace stdfs = std::filesystem;

namespace {

constexpr size_t kEntries = 100000;
constexpr int kAddedFiles = 2000;
constexpr double kTargetSeconds = 1.0;
constexpr double kTargetGapMs = 100.0;

// The columns as the configuration holds them: name, type, alignment,
// autosize, fixed width.
const std::vector<TColumnSetting> kColumns = {
    {u"Filename", kColFilename, 0, false, 260, {}}, {u"Filesize", kColFilesize, 1, false, 80, {}},
    {u"Length", kColLength, 1, false, 60, {}},      {u"Bitrate", kColBitrate, 1, false, 80, {}},
    {u"Format", kColFormat, 0, false, 120, {}},     {u"Tags", kColTags, 0, false, 100, {}},
    {u"Artist", kColTagItem, 0, false, 120, {}},    {u"Status", kColStatus, 0, false, 100, {}}};

// The saved list: typical entries with sizes spread over a wide range.
bool SaveLargeList(const WideString &path) {
  CFileList list;
  list.Reserve(kEntries);
  for (size_t i = 0; i < kEntries; ++i) {
    CFileListItem &e = list.AddRow();
    bench::FillTypicalEntry(e, i);
    e.Source.FileSize = int64_t((i * 7919) % kEntries) * 997 + 1000;
  }
  RealFileSystem fs;
  return SaveFileListEx(fs, path, list);
}

// Lets the view lay itself out and paint what it shows.
void Show(QTreeView &view) {
  QCoreApplication::processEvents();
  view.viewport()->repaint();
}

// A list shown in a view of a usual window size.
struct TShownList {
  TShownList() {
    ColumnsFromSettings(kColumns, columns);
    model.ColumnsChanged();
    ConfigureListView(view, model);
    view.resize(1200, 800);
    view.show();
    Show(view);
  }
  CColumnItems columns;
  CFileList list;
  CFileListModel model{list, columns};
  QTreeView view;
};

// Wall-clock and processor time of f; on a busy machine the wall-clock
// figure mostly measures the other processes.
struct TTimes {
  double wall = 0, cpu = 0;
};
template <typename F> TTimes Timed(F &&f) {
  TTimes t;
  t.wall = Seconds([&] { t.cpu = bench::CpuSeconds(f); });
  return t;
}

void Report(const char *what, TTimes t) {
  std::printf("  %-34s %8.1f ms, %8.1f ms processor (target < %.0f ms: %s)\n", what, t.wall * 1000,
              t.cpu * 1000, kTargetSeconds * 1000, t.cpu < kTargetSeconds ? "met" : "NOT met");
}

bool BenchLargeList(const WideString &path) {
  RealFileSystem fs;
  std::printf("a list of %zu entries in the view\n", kEntries);
  // Loading with the rows announced as one insertion, as the window does
  // while its painting is suspended, and one by one for comparison.
  for (bool bulk : {true, false}) {
    TShownList shown;
    CFileList &list = shown.list;
    CFileListModel &model = shown.model;
    QTreeView &view = shown.view;
    size_t loaded = 0;
    const TTimes load = Timed([&] {
      {
        std::optional<TBulkListChange> change;
        if (bulk) change.emplace(model);
        loaded = LoadFileListEx(fs, path, list).entries;
      }
      Show(view);
    });
    if (loaded != kEntries || model.rowCount() != int(kEntries)) {
      std::fprintf(stderr, "gui_list_bench: %zu of %zu entries loaded\n", loaded, kEntries);
      return false;
    }
    Report(bulk ? "load and show:" : "load and show, rows one by one:", load);
    if (!bulk) continue;

    Report("sort by Filename (text):", Timed([&] {
             SortListView(view, model, 0);
             Show(view);
           }));
    Report("sort by Filesize (size):", Timed([&] {
             SortListView(view, model, 1);
             Show(view);
           }));
    Report("sort by Artist (tag item):", Timed([&] {
             SortListView(view, model, 6);
             Show(view);
           }));
    size_t removed = 0;
    Report("select all and remove:", Timed([&] {
             view.selectAll();
             model.PushSelection(*view.selectionModel());
             removed = list.DeleteSelected();
             Show(view);
           }));
    if (removed != kEntries || model.rowCount() != 0) {
      std::fprintf(stderr, "gui_list_bench: %zu removed, %d rows left\n", removed,
                   model.rowCount());
      return false;
    }
  }
  return true;
}

// Adds the folder through the adding-files window to a shown list (holding
// the saved list when one is given); false when not every file arrived.
bool AddingRun(const stdfs::path &folder, size_t files, const WideString *listPath) {
  RealFileSystem fs;
  TShownList shown;
  CFileList &list = shown.list;
  CFileListModel &model = shown.model;
  QTreeView &view = shown.view;
  if (listPath) {
    TBulkListChange change(model);
    LoadFileListEx(fs, *listPath, list);
  }
  Show(view);
  view.scrollToBottom();
  Show(view);

  TFormAddFiles form(fs, list);
  TScript script;
  script.acceptedExtensions = ".mp3 ";
  const TAcceptance acceptance = AcceptanceOf(script, nullptr);
  // A timer that fires on every pass of the event loop: the longest time
  // between two of its ticks is the longest the window did not answer.
  // Processor time too: on a busy machine the wall-clock gaps are mostly the
  // time the other processes had the processor.
  QElapsedTimer clock;
  double longestGapMs = 0, longestCpuGapMs = 0, lastCpu = 0;
  int ticks = 0;
  QTimer pulse;
  pulse.setInterval(0);
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    const double cpu = ProcessorSeconds();
    longestGapMs = std::max(longestGapMs, double(clock.nsecsElapsed()) / 1e6);
    longestCpuGapMs = std::max(longestCpuGapMs, (cpu - lastCpu) * 1000);
    clock.restart();
    lastCpu = cpu;
    ++ticks;
  });
  const size_t before = list.Count();
  const TTimes times = Timed([&] {
    form.BeginAdding();
    pulse.start();
    clock.start();
    lastCpu = ProcessorSeconds();
    form.AddFolder(FromNativePath(folder.string() + "/"), acceptance, false);
    form.EndAdding();
    QCoreApplication::processEvents();
    pulse.stop();
  });
  const size_t added = list.Count() - before;
  std::printf("adding %zu files (MP3) to a shown list of %zu entries: %.1f ms, %.1f ms processor, "
              "%.0f files/s\n",
              added, before, times.wall * 1000, times.cpu * 1000, double(added) / times.wall);
  std::printf("  longest gap between event batches: %.1f ms, %.1f ms processor, over %d batches "
              "(target <= %.0f ms: %s)\n",
              longestGapMs, longestCpuGapMs, ticks, kTargetGapMs,
              longestCpuGapMs <= kTargetGapMs ? "met" : "NOT met");
  return added == files && model.rowCount() == int(list.Count());
}

bool BenchAdding(const WideString &listPath, const stdfs::path &dir) {
  const stdfs::path wav = dir / "source.wav";
  const stdfs::path folder = dir / "music";
  stdfs::create_directory(folder);
  std::vector<WideString> files;
  if (bench::MakeSourceWave(wav)) {
    for (const bench::TCorpusFormat &format : bench::CorpusFormats())
      if (std::string(format.extension) == ".mp3")
        files = bench::MakeCorpus(format, folder, wav, kAddedFiles);
  }
  if (files.empty()) {
    std::fprintf(stderr, "gui_list_bench: the files to add could not be made (sox, lame?)\n");
    return false;
  }
  // Warms the page cache, so that both runs read the same way.
  RealFileSystem fs;
  size_t inFolder = 0;
  for (const auto &file : stdfs::directory_iterator(folder)) {
    ReadWholeFile(fs, FromNativePath(file.path().string()));
    ++inFolder;
  }
  return AddingRun(folder, inFolder, nullptr) && AddingRun(folder, inFolder, &listPath);
}

} // namespace

// "list" or "adding" limits the run to that part.
int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const std::string only = argc > 1 ? argv[1] : "";
  const stdfs::path dir = bench::MakeTempDirectory("gui-list-bench");
  if (dir.empty()) return 1;
  const WideString listPath = FromNativePath((dir / "bench_filelist").string());
  bool ok = SaveLargeList(listPath);
  if (!ok) std::fprintf(stderr, "gui_list_bench: the list could not be saved\n");
  if (ok && only != "adding") ok = BenchLargeList(listPath);
  if (ok && only != "list") ok = BenchAdding(listPath, dir);
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
