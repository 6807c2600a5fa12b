// The headless batch's standard error: the caption redrawn once a second on
// a terminal only, each entry's final status once as it ends, the summary,
// and an interrupt turned into Abort All.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "app/terminal_batch_window.h"
#include "engine/clock.h"
#include "engine/completion.h"
#include "engine/progress.h"
#include "filelist/tunbrix_types.h"
#include "foundation/WinExc32.h"
#include "foundation/interrupt.h"
#include "foundation/unicode_winapi.h"
#include "support/recording_batch_window.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

using test::W;

constexpr int64_t kMB = 1048576;

CFileListItem Entry(const std::string &name, int32_t status, const std::string &detail = "") {
  CFileListItem entry;
  entry.Source.FileName = W(name);
  entry.Status = status;
  entry.StatusDetail = W(detail);
  return entry;
}

// A batch of two files as the driver would show it: 3.5 s of ticks polled
// every 10 ms, the first file ending after 2 s, then the end of the batch.
std::string RunBatch(bool isTerminal) {
  std::ostringstream err;
  test::CFakeClock clock;
  CTerminalBatchWindow window(err, isTerminal, clock, nullptr);
  TBatchState state{0, {{0, 50 * kMB}}, 0, 100 * kMB};
  SetBatchState(window, true);
  window.StartProgressTimer([&] { Timer1Timer(state, 0, clock, window); });
  window.RefreshRow(0, Entry("/music/a.wav", kStatusRunning));
  for (int ms = 0; ms <= 3500; ms += 10) {
    clock.now = ms / 1000.0;
    if (ms == 2000) {
      state.processedBytes = 50 * kMB;
      window.RefreshRow(0, Entry("/music/a.wav", kStatusOK));
      window.RefreshRow(0, Entry("/music/a.wav", kStatusOK)); // refreshed again: no repeat
      window.RefreshRow(1, Entry("/music/b\xff.wav", kStatusRunning));
    }
    window.ProcessPendingEvents();
  }
  state.processedBytes = 100 * kMB;
  window.RefreshRow(1, Entry("/music/b\xff.wav", kStatusError, "ERROR: bad input"));
  CRecordingDesktop desktop;
  int64_t speed = 0;
  clock.now = 4;
  CompleteBatch(state, clock, speed, {}, {}, window, desktop);
  return err.str();
}

TEST(TerminalBatchWindow, TerminalShowsTheCaptionOnceASecond) {
  EXPECT_EQ(RunBatch(true), "\r\x1b[KElapsed: 00:00:01"
                            "\r\x1b[K/music/a.wav: OK\n"
                            "\r\x1b[KElapsed: 00:00:02 - Time left: 00:00:02  [50.0%]"
                            "\r\x1b[KElapsed: 00:00:03 - Time left: 00:00:03  [50.0%]"
                            "\r\x1b[K/music/b\xff.wav: Error: ERROR: bad input\n"
                            "100.00 MB processed in 0 min 4 s. [25.00 MB/s]\n");
}

TEST(TerminalBatchWindow, OtherStreamsGetOnlyTheLines) {
  EXPECT_EQ(RunBatch(false), "/music/a.wav: OK\n"
                             "/music/b\xff.wav: Error: ERROR: bad input\n"
                             "100.00 MB processed in 0 min 4 s. [25.00 MB/s]\n");
}

TEST(TerminalBatchWindow, FinalStatusesOnly) {
  std::ostringstream err;
  test::CFakeClock clock;
  CTerminalBatchWindow window(err, false, clock, nullptr);
  const std::pair<int32_t, bool> statuses[] = {
      {kStatusNone, false},    {kStatusQueued, false},      {kStatusInProgress, false},
      {kStatusRunning, false}, {kStatusWritingTags, false}, {kStatusOK, true},
      {kStatusError, true},    {kStatusErrorMaybe, true},   {kStatusSkipped, true},
      {kStatusAborted, true},  {kStatusNotSupported, true},
  };
  size_t row = 0;
  for (const auto &[status, printed] : statuses) {
    err.str("");
    window.RefreshRow(row++, Entry("/x.wav", status));
    EXPECT_EQ(!err.str().empty(), printed) << status;
  }
  // A result kept from an earlier batch did not end now.
  CFileListItem kept = Entry("/kept.wav", kStatusOK);
  kept.KeptResult = true;
  err.str("");
  window.RefreshRow(row, kept);
  EXPECT_EQ(err.str(), "");
  // The same row run again in a later batch ends again.
  window.RefreshRow(5, Entry("/x.wav", kStatusQueued));
  window.RefreshRow(5, Entry("/x.wav", kStatusOK));
  EXPECT_EQ(err.str(), "/x.wav: OK\n");
}

TEST(TerminalBatchWindow, InterruptAbortsAll) {
  std::ostringstream err;
  test::CFakeClock clock;
  bool interrupted = false;
  CTerminalBatchWindow window(err, false, clock, [&] { return interrupted; });
  SetBatchState(window, true);
  window.ProcessPendingEvents();
  EXPECT_EQ(window.AbortMode(), kAbortNone);
  interrupted = true;
  EXPECT_EQ(window.AbortMode(), kAbortAll);
  EXPECT_FALSE(window.Abort().AbortButtonEnabled());
  window.ProcessPendingEvents();
  EXPECT_EQ(err.str(), "Interrupted: aborting the batch (once more to quit at once)\n");
}

// The real wiring: Ctrl-C during a run ends the program at once.
TEST(TerminalBatchWindow, CtrlCEndsTheRunningProgram) {
  TB_REQUIRE_TOOL("sleep");
  std::ostringstream err;
  CSteadyClock clock;
  CInterruptCatcher catcher;
  CTerminalBatchWindow window(err, false, clock, [&] { return catcher.Requested(); });
  CRecordingDesktop desktop;
  const TRunContext context{{}, window, desktop, {}};
  SetBatchState(window, true);

  std::thread interrupter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(::getpid(), SIGINT);
  });
  const double start = clock.Now();
  const TRunResult result =
      RunProgram(context, u"sleep 30", {}, kSwHide, kNoHandle, {}, kNormalPriorityClass);
  interrupter.join();
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.code, kStillActive);
  EXPECT_LT(clock.Now() - start, 10);
  EXPECT_EQ(window.AbortMode(), kAbortAll);
  test::ExpectNoChildren();
}

} // namespace
} // namespace tunbrix
