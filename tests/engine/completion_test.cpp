// The end of a batch: the measured speed, the sound, each completion action
// with its saves (recorded, never real), what an abort leaves undone, and the
// idle window with its summary.
#include <gtest/gtest.h>

#include "engine/completion.h"
#include "engine/progress.h"
#include "foundation/WinExc32.h"
#include "foundation/unicode_winapi.h"
#include "support/recording_batch_window.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

using test::W;

constexpr int64_t kMB = 1048576;

struct Ending {
  test::CFakeClock clock;
  test::CRecordingBatchWindow window;
  CRecordingDesktop desktop;
  std::vector<std::string> saves;
  TCompletionSaves savers{[this] { saves.push_back("list"); },
                          [this] { saves.push_back("overrides"); },
                          [this] { saves.push_back("configuration"); }};
  int64_t speed = 1234;

  Ending() {
    window.abort.BatchStarted();
    window.StartProgressTimer([] {});
  }
  void Complete(const TBatchState &state, double now, const TCompletionSettings &settings) {
    clock.now = now;
    CompleteBatch(state, clock, speed, settings, savers, window, desktop);
  }
  // The desktop calls as "Operation flags text".
  std::vector<std::string> DesktopCalls() const {
    std::vector<std::string> calls;
    for (const auto &call : desktop.calls)
      calls.push_back(call.operation + " " + std::to_string(call.flags) + " " +
                      WideToUtf8(call.text));
    return calls;
  }
};

std::string EndSession(EndSessionAction action) {
  return "EndSession " + std::to_string(static_cast<uint32_t>(action)) + " ";
}

const TBatchState kHundredMB{1000, {{1100, kMB}}, 100 * kMB, 100 * kMB};

TEST(Completion, EachActionAfterItsSaves) {
  using Calls = std::vector<std::string>;
  const Calls all = {"list", "overrides", "configuration"};
  struct Case {
    int32_t action;
    bool keepList;
    Calls saves;
    Calls desktop;
    bool close;
  };
  const Case cases[] = {
      {0, true, {}, {}, false},
      {1, true, all, {}, true},
      {1, false, {"overrides", "configuration"}, {}, true},
      {2, true, all, {EndSession(EndSessionAction::Logoff)}, false},
      {3, true, all, {EndSession(EndSessionAction::Reboot)}, false},
      {4, true, all, {EndSession(EndSessionAction::Hibernate)}, false},
      {5, true, all, {EndSession(EndSessionAction::Shutdown)}, false},
      {6, true, {}, {}, false}, // not an action
      {-1, true, {}, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.action);
    Ending ending;
    ending.Complete(kHundredMB, 1125, {false, {}, c.action, c.keepList});
    EXPECT_EQ(ending.saves, c.saves);
    EXPECT_EQ(ending.DesktopCalls(), c.desktop);
    EXPECT_EQ(ending.window.closeRequested, c.close);
    EXPECT_EQ(ending.speed, 838861); // 100 MB in 125 s
  }
}

TEST(Completion, AbortsLeaveTheEndUndone) {
  struct Case {
    const char *name;
    int mode;
    bool terminating;
    bool finished; // sound, speed and action as after a whole batch
  };
  const Case cases[] = {
      {"abort all", kAbortAll, false, false},
      {"abort and skip", kAbortSkipFile, false, false},
      {"window closed", kAbortNone, true, false},
      {"stop after the current file", kAbortAfterFile, false, true},
  };
  // 300 MB were queued; 100 MB ran before the batch stopped.
  const TBatchState state{1000, {{1100, kMB}}, 100 * kMB, 300 * kMB};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ending ending;
    if (c.mode == kAbortAll) ending.window.abort.AbortAll1Click();
    if (c.mode == kAbortSkipFile) ending.window.abort.Abortandskipcurrentonly1Click();
    if (c.mode == kAbortAfterFile) ending.window.abort.mnuWaitThenAbortClick();
    ending.window.terminating = c.terminating;
    ending.Complete(state, 1125, {true, W("/sounds/done.wav"), 5, true});

    const std::vector<std::string> finished = {"PlaySound 0 /sounds/done.wav",
                                               EndSession(EndSessionAction::Shutdown)};
    EXPECT_EQ(ending.DesktopCalls(), c.finished ? finished : std::vector<std::string>{});
    EXPECT_EQ(ending.saves.size(), c.finished ? 3u : 0u);
    // The speed counts only what ran: 100 MB in 125 s, not 300 MB.
    EXPECT_EQ(ending.speed, c.finished ? 838861 : 1234);
    // So does the summary, after an abort too.
    EXPECT_EQ(ending.window.statusPanel, "100.00 MB processed in 2 min 5 s. [0.80 MB/s]");
  }
}

TEST(Completion, WindowBackToIdle) {
  Ending ending;
  ending.window.busy = true;
  ending.window.progressBar = 420;
  ending.Complete(kHundredMB, 1000.9, {false, {}, 0, true});

  EXPECT_EQ(ending.window.tick, nullptr);
  EXPECT_EQ(ending.window.progressBar, 0);
  EXPECT_EQ(ending.window.caption, "Tunbrix v.0.92 beta2");
  EXPECT_EQ(ending.window.title, "Tunbrix v.0.92 beta2");
  EXPECT_EQ(ending.window.trayTip, "Tunbrix v.0.92 beta2");
  EXPECT_EQ(ending.window.trayImage, kTrayIdleImage);
  EXPECT_FALSE(ending.window.busy);
  EXPECT_FALSE(ending.window.abort.AbortButtonEnabled());
  for (const auto &[control, enabled] : ending.window.enabled)
    EXPECT_EQ(enabled,
              control != TBatchControl::AbortButton && control != TBatchControl::ProgressBar)
        << static_cast<int>(control);
  EXPECT_TRUE(ending.window.enabled.at(TBatchControl::ListView));
  // Under a whole second: no summary, and the speed is measured all the same.
  EXPECT_EQ(ending.window.statusPanel, "");
  EXPECT_EQ(ending.speed, BytesPerSecond(100 * kMB, 0.9));
}

TEST(Completion, NothingProcessedKeepsTheSpeed) {
  Ending ending;
  ending.Complete({1000, {}, 0, 50 * kMB}, 1010, {true, {}, 0, false});
  EXPECT_EQ(ending.speed, 1234);
  EXPECT_EQ(ending.window.statusPanel, "");
  EXPECT_TRUE(ending.desktop.calls.empty()); // no sound file named
}

} // namespace
} // namespace tunbrix
