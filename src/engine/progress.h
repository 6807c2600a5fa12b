// The progress tick of a running batch: elapsed and remaining time, the
// share done, and where the window shows them; and the summary line once the
// batch is over.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

class IBatchWindow;
class IClock;

// A file the batch works on now. Times are IClock seconds.
struct TFileInProgress {
  double start = 0;
  int64_t size = 0;
};

// What the driver keeps about the running batch.
struct TBatchState {
  double batchStart = 0;
  std::vector<TFileInProgress> filesInProgress; // in the order they started
  int64_t processedBytes = 0;
  int64_t totalBytes = 0;
};

// The texts and values of one tick.
struct TProgressView {
  WideString caption;
  bool estimated = false; // the fields below are set only with an estimate
  WideString shortText;   // "3 mins left"
  WideString title;       // "42% 3 mins left", for the task bar
  WideString trayTip;     // the title, cut to what the tray keeps
  int progressBar = 0;    // 0 ... 1000
  int trayImage = 0;      // 0 ... 7
};

// The tray keeps tips of up to 63 characters.
constexpr size_t kTrayTipMax = 63;

// Whole seconds of a duration; negative durations (a clock that went back)
// count as 0, and absurd ones stop at a hundred years.
int64_t WholeSeconds(double seconds);

// A script's measured speed: bytes per second, rounded; seconds > 0.
int64_t BytesPerSecond(int64_t bytes, double seconds);

// "2:05 hrs left", "3 mins left" or "59s left".
WideString TimeLeftText(int64_t secondsLeft);

// The progress at `now`. scriptSpeed is the script's measured speed in bytes
// per second (0 when unknown): it estimates how far the files in progress
// are, which share it when several run at once.
TProgressView ProgressView(const TBatchState &state, int64_t scriptSpeed, double now);

// Timer1Timer: shows the progress at the clock's time in the window.
void Timer1Timer(const TBatchState &state, int64_t scriptSpeed, IClock &clock,
                 IBatchWindow &window);

// "100.00 MB processed in 2 min 5 s. [0.80 MB/s]" for a batch that went
// through `bytes` in `seconds` whole seconds (at least 1).
WideString ProcessedText(int64_t bytes, int64_t seconds);

} // namespace tunbrix
