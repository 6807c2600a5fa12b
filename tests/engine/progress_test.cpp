// The progress tick's texts and values at exact times, and what the window
// is told.
#include <gtest/gtest.h>

#include "engine/progress.h"
#include "support/recording_batch_window.h"

namespace tunbrix {
namespace {

constexpr int64_t kMB = 1048576;

struct TickCase {
  const char *name;
  TBatchState state;
  int64_t speed;
  double now;
  std::string caption;
  std::string title; // "" when only the elapsed time can be shown
  int bar;
  int image;
};

TEST(ProgressTick, TextsAndValues) {
  const TickCase cases[] = {
      // Nothing measurable yet: only the elapsed time.
      {"first second",
       {1000, {{1000, 10 * kMB}}, 0, 100 * kMB},
       0,
       1001.5,
       "Elapsed: 00:00:01",
       "",
       0,
       0},
      // An unknown speed estimates from the finished files only.
      {"finished files",
       {0, {{90, 10 * kMB}}, 50 * kMB, 100 * kMB},
       0,
       100,
       "Elapsed: 00:01:40 - Time left: 00:01:40  [50.0%]",
       "50% 1 mins left",
       500,
       3},
      // A known speed counts the time spent on the current file.
      {"current file",
       {0, {{4, 40 * kMB}}, 0, 100 * kMB},
       kMB,
       10,
       "Elapsed: 00:00:10 - Time left: 00:02:36  [6.0%]",
       "6% 2 mins left",
       60,
       0},
      // A speed that overestimates stops at 100% with nothing left.
      {"past the end",
       {0, {{10, 40 * kMB}}, 90 * kMB, 100 * kMB},
       10 * kMB,
       20,
       "Elapsed: 00:00:20 - Time left: 00:00:00  [100.0%]",
       "100% 0s left",
       1000,
       7},
      {"hours",
       {0, {}, 3 * kMB, 100 * kMB},
       0,
       3600 * 5 + 61,
       "Elapsed: 05:01:01 - Time left: 162:12:52  [3.0%]",
       "3% 162:12 hrs left",
       30,
       0},
      // Without anything queued there is nothing to estimate.
      {"nothing queued", {0, {}, 0, 0}, kMB, 5, "Elapsed: 00:00:05", "", 0, 0},
      // Files running side by side share the batch's speed: 1 MB/s each.
      {"two files at once",
       {0, {{0, 40 * kMB}, {5, 40 * kMB}}, 0, 100 * kMB},
       2 * kMB,
       10,
       "Elapsed: 00:00:10 - Time left: 00:00:56  [15.0%]",
       "15% 56s left",
       150,
       1},
  };
  for (const TickCase &c : cases) {
    SCOPED_TRACE(c.name);
    const TProgressView view = ProgressView(c.state, c.speed, c.now);
    EXPECT_EQ(WideToUtf8(view.caption), c.caption);
    EXPECT_EQ(view.estimated, !std::string(c.title).empty());
    if (!view.estimated) continue;
    EXPECT_EQ(WideToUtf8(view.title), c.title);
    EXPECT_EQ(view.trayTip, view.title);
    EXPECT_EQ(view.progressBar, c.bar);
    EXPECT_EQ(view.trayImage, c.image);
  }
}

TEST(ProgressTick, TimeLeftText) {
  const std::pair<int64_t, const char *> cases[] = {
      {0, "0s left"},          {59, "59s left"},          {60, "60s left"},
      {90, "1 mins left"},     {3600, "60 mins left"},    {3661, "1:01 hrs left"},
      {7200, "2:00 hrs left"}, {36000, "10:00 hrs left"},
  };
  for (const auto &[seconds, text] : cases)
    EXPECT_EQ(WideToUtf8(TimeLeftText(seconds)), text);
}

TEST(ProgressTick, TellsTheWindow) {
  test::CFakeClock clock;
  test::CRecordingBatchWindow window;
  TBatchState state{0, {{0, 10 * kMB}}, 0, 100 * kMB};

  clock.now = 1;
  Timer1Timer(state, 0, clock, window);
  EXPECT_EQ(window.log, std::vector<std::string>{"SetCaption Elapsed: 00:00:01"});

  window.log.clear();
  state.processedBytes = 25 * kMB;
  clock.now = 30;
  Timer1Timer(state, 0, clock, window);
  EXPECT_EQ(window.log, (std::vector<std::string>{
                            "SetCaption Elapsed: 00:00:30 - Time left: 00:01:30  [25.0%]",
                            "SetApplicationTitle 25% 1 mins left",
                            "SetProgressBar 250",
                            "SetTray 1 25% 1 mins left",
                        }));
}

TEST(ProgressTick, ProcessedText) {
  EXPECT_EQ(WideToUtf8(ProcessedText(100 * kMB, 125)),
            "100.00 MB processed in 2 min 5 s. [0.80 MB/s]");
  EXPECT_EQ(WideToUtf8(ProcessedText(kMB / 2, 61)), "0.50 MB processed in 1 min 1 s. [0.01 MB/s]");
  EXPECT_EQ(BytesPerSecond(100 * kMB, 125), 838861);
}

} // namespace
} // namespace tunbrix
