/*
 * Turns a running batch's state into progress texts and values. BytesDone counts the finished
 * bytes plus an estimate for the files still running. ProgressView derives the elapsed time, time
 * left, percent, bar and tray values from that count, and Timer1Timer hands one such view to the
 * window on each tick. ProcessedText builds the closing summary once the batch is over.
 */
#include "engine/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/streamread.h"
#include "engine/batch_window.h"
#include "engine/clock.h"
#include "filelist/number_text.h"

namespace tunbrix {

namespace {

constexpr double kMegabyte = 1048576.0;

// "HH:MM:SS"; hours run on past 99.
std::string ClockText(int64_t seconds) {
  char text[48];
  // %.2lld pads each field to at least two digits: 3725 seconds gives 1, 125 / 60 = 2 and 5, so
  // "01:02:05".
  std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
  return text;
}

std::string ElapsedText(int64_t elapsed) { return "Elapsed: " + ClockText(elapsed); }

// The bytes done by now: the finished files, and of each file in progress
// what its share of the script's speed makes of the time spent on it. The
// speed is the whole batch's, so files running side by side share it.
double BytesDone(const TBatchState &state, int64_t scriptSpeed, double now) {
  double done = static_cast<double>(state.processedBytes);
  // Without a measured speed or a running file, only finished files count.
  if (scriptSpeed <= 0 || state.filesInProgress.empty()) return done;
  // Example: speed 1000 with two files running gives each 500 bytes per second, so a file started
  // 4 s ago adds 2000; a start later than now counts as 0 s.
  const double share =
      static_cast<double>(scriptSpeed) / static_cast<double>(state.filesInProgress.size());
  for (const TFileInProgress &file : state.filesInProgress)
    if (file.size > 0) done += streamread::RoundEven(share * std::max(now - file.start, 0.0));
  return done;
}

} // namespace

int64_t WholeSeconds(double seconds) {
  constexpr double kMax = 100.0 * 366 * 24 * 3600;
  return static_cast<int64_t>(std::clamp(seconds, 0.0, kMax));
}

int64_t BytesPerSecond(int64_t bytes, double seconds) {
  // Stops short of the 64-bit limit, whatever a tiny time makes of it.
  constexpr double kMax = 9.0e18;
  return static_cast<int64_t>(
      std::min(streamread::RoundEven(static_cast<double>(bytes) / seconds), kMax));
}

WideString TimeLeftText(int64_t secondsLeft) {
  char text[64];
  const long long left = secondsLeft;
  // The thresholds are inclusive: 60 gives "60s left", 3600 gives "60 mins left" and 3601 gives
  // "1:00 hrs left".
  if (left <= 60)
    std::snprintf(text, sizeof text, "%llds left", left);
  else if (left <= 3600)
    std::snprintf(text, sizeof text, "%lld mins left", left / 60);
  else
    std::snprintf(text, sizeof text, "%lld:%.2lld hrs left", left / 3600, left % 3600 / 60);
  return AsciiToWide(text);
}

TProgressView ProgressView(const TBatchState &state, int64_t scriptSpeed, double now) {
  TProgressView view;
  const double elapsed = now - state.batchStart;
  const int64_t wholeElapsed = WholeSeconds(elapsed);
  const double done = BytesDone(state, scriptSpeed, now);
  // There is no estimate without elapsed time, bytes done and a known total; this guard also keeps
  // rate from being zero in the division below.
  if (!(elapsed > 0 && done > 0 && state.totalBytes > 0)) {
    view.caption = AsciiToWide(ElapsedText(wholeElapsed));
    return view;
  }
  const double total = static_cast<double>(state.totalBytes);
  const double rate = done / elapsed;
  // Example: total 1000 and done 250 after 10 s give rate 25 and 30 s left; done above total makes
  // this negative, which WholeSeconds turns into 0.
  const int64_t left = WholeSeconds((total - done) / rate);
  const double percent = std::min(done * 100 / total, 100.0);

  view.estimated = true;
  view.caption = AsciiToWide(ElapsedText(wholeElapsed) + " - Time left: " + ClockText(left) +
                             "  [" + FixedText(percent, 1) + "%]");
  view.shortText = TimeLeftText(left);
  // The cast drops the fraction: 42.9 shows as "42% ".
  view.title = AsciiToWide(std::to_string(static_cast<int>(percent)) + "% ") + view.shortText;
  view.trayTip = view.title.substr(0, kTrayTipMax);
  // Tenths of a percent, rounded half to even: 42.25 gives 422.
  view.progressBar = static_cast<int>(streamread::RoundEven(percent * 10));
  // Truncated, so the last image appears only at 100%.
  view.trayImage = static_cast<int>(percent * kTrayIdleImage / 100);
  return view;
}

void Timer1Timer(const TBatchState &state, int64_t scriptSpeed, IClock &clock,
                 IBatchWindow &window) {
  const TProgressView view = ProgressView(state, scriptSpeed, clock.Now());
  window.SetCaption(view.caption);
  // Without an estimate only the caption changes; the title, bar and tray keep what an earlier
  // tick set.
  if (!view.estimated) return;
  window.SetApplicationTitle(view.title);
  window.SetProgressBar(view.progressBar);
  window.SetTray(view.trayTip, view.trayImage);
}

WideString ProcessedText(int64_t bytes, int64_t seconds) {
  const double megabytes = static_cast<double>(bytes) / kMegabyte;
  // Zero seconds gives 0 MB/s instead of a division by zero; 52428800 bytes in 60 s reads "50.00
  // MB processed in 1 min 0 s. [0.83 MB/s]".
  const double perSecond = seconds > 0 ? megabytes / static_cast<double>(seconds) : 0;
  return AsciiToWide(FixedText(megabytes, 2) + " MB processed in " + std::to_string(seconds / 60) +
                     " min " + std::to_string(seconds % 60) + " s. [" + FixedText(perSecond, 2) +
                     " MB/s]");
}

} // namespace tunbrix
