// Adding with workers: the same list and the same window calls as adding on
// one thread, whatever the files' analysis takes; a stop ends at a block of
// ten; the results waiting for their turn stay few.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "filelist/addfiles.h"
#include "filelist/saved_list.h"
#include "scripts/parselib.h"
#include "support/mixed_folder.h"
#include "support/tones.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Every call the window gets, in order, but the event processing, whose
// number depends on timing.
struct TLoggingReport : IAddFilesReport {
  void ShowAddedCount(size_t count) override { log += "count " + std::to_string(count) + "\n"; }
  void ShowDirectory(const WideString &d) override { log += "dir " + WideToUtf8(d) + "\n"; }
  void ShowFile(const WideString &f) override { log += "file " + WideToUtf8(f) + "\n"; }
  void ShowStatusText(const WideString &t) override { log += "status " + WideToUtf8(t) + "\n"; }
  void ProcessPendingEvents() override {
    ++events;
    if (onEvents) onEvents();
  }
  bool AbortRequested() override { return abort; }
  bool ApplicationClosing() override { return closing; }

  std::string log;
  int events = 0;
  bool abort = false, closing = false;
  std::function<void()> onEvents;
};

TAcceptance Accepting(const std::string &extensions) {
  TScript script;
  script.acceptedExtensions = extensions;
  return AcceptanceOf(script, nullptr);
}

// Every fact of every entry, as the saved list holds them.
std::optional<Bytes> Saved(const CFileList &list) {
  MemoryFileSystem memory;
  if (!SaveFileListEx(memory, u"/list", list)) return std::nullopt;
  return memory.GetFile(u"/list");
}

TWorkerPlan SlowWorkers(unsigned n, std::set<WideString> slow, std::chrono::milliseconds delay,
                        std::set<WideString> failing = {}) {
  return {n, [=] { return std::make_unique<test::CSlowFileSystem>(slow, delay, failing); }};
}

struct TAdding {
  CFileList list;
  TLoggingReport report;
};

// paths added in one operation by an adder reading through fs with workers.
void AddAll(TAdding &run, IFileSystem &fs, const TWorkerPlan &workers,
            const std::vector<WideString> &paths, const TAcceptance &acceptance) {
  CFileAdder adder(fs, run.list, run.report, {}, workers);
  ASSERT_TRUE(adder.BeginAdding());
  adder.AddPaths(paths, acceptance, true);
  adder.EndAdding();
}

void ExpectSameAdding(const TAdding &one, const TAdding &many) {
  EXPECT_EQ(one.list.Count(), many.list.Count());
  EXPECT_EQ(one.report.log, many.report.log);
  const auto oneBytes = Saved(one.list), manyBytes = Saved(many.list);
  ASSERT_TRUE(oneBytes && manyBytes);
  EXPECT_TRUE(*oneBytes == *manyBytes) << "an entry's facts differ";
}

TEST(ParallelAdding, RealFilesAndJunkGiveTheSameEntriesAndWindowCalls) {
  TB_REQUIRE_MIXED_FOLDER();
  test::TempDir dir;
  const auto files = test::MakeMixedFolder(dir, "music", 8);
  // A playlist beside the folder: relative, absolute and missing lines.
  test::WriteFileBytes(dir.Path() / "list.m3u", "music/t3.flac\nmusic/gone.mp3\n#x\n" +
                                                    (dir.Path() / "music/b/t4.ogg").string() +
                                                    "\nmusic/b/cut.mp3\nmusic/t0.opus\n");
  const TAcceptance acceptance = Accepting(".mp3 .flac .ogg .opus .wv .mpc .wav ");
  const std::vector<WideString> paths = {dir.File("music"), dir.File("list.m3u"),
                                         dir.File("music/d/")};
  RealFileSystem fs;
  TAdding one, many;
  AddAll(one, fs, {}, paths, acceptance);
  AddAll(many, fs, test::Workers(4), paths, acceptance);
  ExpectSameAdding(one, many);
  // Every file of the folder, the playlist's four that exist, "d" again.
  EXPECT_EQ(many.list.Count(), files.size() + 4 + 2);
  size_t recognised = 0;
  for (size_t row = 0; row < many.list.Count(); ++row)
    recognised += !many.list.Item(row).Source.FormatText.empty();
  EXPECT_GE(recognised, 7u * 8u) << "the real files are analysed";
  EXPECT_NE(many.report.log.find("status " + (dir.Path() / "music/gone.mp3").string()),
            std::string::npos);
}

TEST(ParallelAdding, SlowAndFailingFilesAmongManyKeepTheirPlace) {
  TB_REQUIRE_MIXED_FOLDER();
  test::TempDir dir;
  test::MakeMixedFolder(dir, "music", 3);
  const std::set<WideString> slow = {dir.File("music/t0.mp3"), dir.File("music/b/t1.flac")};
  const std::set<WideString> failing = {dir.File("music/b/c/t2.wv")};
  const TAcceptance acceptance = Accepting(".mp3 .flac .ogg .opus .wv .mpc .wav ");
  test::CSlowFileSystem fs(slow, 300ms, failing);
  TAdding one, many;
  AddAll(one, fs, {}, {dir.File("music")}, acceptance);
  AddAll(many, fs, SlowWorkers(3, slow, 300ms, failing), {dir.File("music")}, acceptance);
  ExpectSameAdding(one, many);
  EXPECT_GT(many.report.events, one.report.events) << "the window answers while a file is slow";
  bool sawFailing = false;
  for (size_t row = 0; row < many.list.Count(); ++row) {
    const CFileListItemInfo &source = many.list.Item(row).Source;
    if (source.FileName != *failing.begin()) continue;
    sawFailing = true;
    EXPECT_TRUE(source.FormatText.empty());
    EXPECT_GT(source.FileSize, 0) << "its directory entry is kept";
  }
  EXPECT_TRUE(sawFailing);
}

// A stop seen while waiting for a slow file: the entries of the current
// block are still appended, the ones analysed beyond it are dropped; the
// application closing acts the same.
TEST(ParallelAdding, AStopEndsAtTheBlockOfTenWhileAFileIsSlow) {
  test::TempDir dir;
  for (int i = 0; i < 35; ++i)
    test::WriteFileBytes(dir.Path() / ("f" + std::to_string(100 + i) + ".mp3"), "x");
  const std::set<WideString> slow = {dir.File("f102.mp3")};
  RealFileSystem fs;
  for (bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "closing" : "abort");
    CFileList list;
    TLoggingReport report;
    CFileAdder adder(fs, list, report, {}, SlowWorkers(2, slow, 300ms));
    size_t stoppedAt = 0;
    report.onEvents = [&] {
      if (adder.AddedCount() < 1 || stoppedAt) return;
      stoppedAt = adder.AddedCount();
      (closing ? report.closing : report.abort) = true;
    };
    ASSERT_TRUE(adder.BeginAdding());
    adder.AddFolder(dir.Wide(), Accepting(".mp3 "), true);
    adder.EndAdding();
    EXPECT_GE(stoppedAt, 1u);
    EXPECT_LT(stoppedAt, 10u) << "seen while the third file was analysed";
    ASSERT_EQ(list.Count(), 10u);
    EXPECT_EQ(list.Item(9).Source.FileName, dir.File("f109.mp3"));
  }
}

// A file system whose first file does not open until the test lets it, and
// which notes every file opened.
struct TGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::set<WideString> opened;

  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  size_t Opened() {
    std::lock_guard lock(mutex);
    return opened.size();
  }
};

class CGatedFileSystem final : public ForwardingFileSystem {
public:
  CGatedFileSystem(TGate &gate, WideString first)
      : ForwardingFileSystem(real_), gate_(gate), first_(std::move(first)) {}
  std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) override {
    std::unique_lock lock(gate_.mutex);
    gate_.opened.insert(path);
    if (path == first_) gate_.changed.wait(lock, [&] { return gate_.open; });
    lock.unlock();
    return real_.Open(path, mode);
  }

private:
  RealFileSystem real_;
  TGate &gate_;
  WideString first_;
};

TEST(ParallelAdding, AHeldUpFileHoldsOnlyAWindowOfResults) {
  test::TempDir dir;
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i)
    test::WriteFileBytes(dir.Path() / ("f" + std::to_string(1000 + i) + ".mp3"), "x");
  TGate gate;
  struct TOpenAtEnd {
    TGate &gate;
    ~TOpenAtEnd() { gate.Open(); } // a failed expectation must not leave a worker waiting
  } openAtEnd{gate};
  const TWorkerPlan workers = {
      4, [&] { return std::make_unique<CGatedFileSystem>(gate, dir.File("f1000.mp3")); }};
  RealFileSystem fs;
  CFileList list;
  TLoggingReport report;
  size_t openedWhileHeld = 0;
  report.onEvents = [&] {
    if (report.events < 6) return;
    if (!openedWhileHeld) openedWhileHeld = gate.Opened();
    gate.Open();
  };
  CFileAdder adder(fs, list, report, {}, workers);
  ASSERT_TRUE(adder.BeginAdding());
  adder.AddFolder(dir.Wide(), Accepting(".mp3 "), false);
  adder.EndAdding();
  EXPECT_GT(openedWhileHeld, 4u) << "the other workers went on";
  EXPECT_LE(openedWhileHeld, PendingWindow(workers));
  ASSERT_EQ(list.Count(), size_t(kFiles));
  for (size_t row = 0; row < list.Count(); ++row)
    ASSERT_EQ(list.Item(row).Source.FileName, dir.File("f" + std::to_string(1000 + row) + ".mp3"));
}

} // namespace
} // namespace tunbrix
