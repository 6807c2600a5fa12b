/*
 * Shows batch progress on a terminal's error stream. Each row's final status is printed once as a
 * line. On a terminal, the caption is redrawn in place while the progress timer runs.
 * ProcessPendingEvents drives the timer by polling the clock, and the same call and AbortMode also
 * poll for an interrupt request, which turns into abort-all. Every printed line first erases any
 * progress line on screen, so the two never mix.
 */
#include "app/terminal_batch_window.h"

#include "engine/clock.h"
#include "filelist/tunbrix_types.h"

namespace tunbrix {

namespace {

// Back to the start of the line, and the rest of it erased.
constexpr const char *kRedraw = "\r\x1b[K";

bool IsFinal(const CFileListItem &entry) {
  if (entry.KeptResult) return false; // left alone: it did not run in this batch
  switch (entry.Status) {
  case kStatusOK:
  case kStatusError:
  case kStatusErrorMaybe:
  case kStatusSkipped:
  case kStatusAborted:
  case kStatusNotSupported: return true;
  default: return false;
  }
}

} // namespace

CTerminalBatchWindow::CTerminalBatchWindow(std::ostream &err, bool isTerminal, IClock &clock,
                                           std::function<bool()> interruptRequested)
    : err_(err), terminal_(isTerminal), clock_(clock),
      interruptRequested_(std::move(interruptRequested)) {}

void CTerminalBatchWindow::RefreshRow(size_t row, const CFileListItem &entry) {
  // A row that is not final is forgotten, so if it runs again its next final status is printed
  // again; the same final status reported twice prints only once.
  if (!IsFinal(entry)) {
    reported_.erase(row);
    return;
  }
  const auto found = reported_.find(row);
  if (found != reported_.end() && found->second == entry.Status) return;
  reported_[row] = entry.Status;
  PrintLine(WideToUtf8(entry.Source.FileName) + ": " + WideToUtf8(entry.StatusText()));
}

void CTerminalBatchWindow::SetCaption(const WideString &text) {
  // Only the ticks of a running batch show; the idle caption does not.
  if (!terminal_ || !tick_) return;
  err_ << kRedraw << WideToUtf8(text) << std::flush;
  progressShown_ = true;
}

void CTerminalBatchWindow::SetStatusPanel(const WideString &text) { PrintLine(WideToUtf8(text)); }

void CTerminalBatchWindow::StartProgressTimer(std::function<void()> tick) {
  tick_ = std::move(tick);
  // The first tick comes one clock unit after the start.
  nextTick_ = clock_.Now() + 1;
}

void CTerminalBatchWindow::StopProgressTimer() {
  tick_ = nullptr;
  // Clearing tick_ also makes SetCaption ignore captions from then on.
  ClearProgressLine();
}

int CTerminalBatchWindow::AbortMode() {
  PollInterrupt();
  return abort_.Mode();
}

void CTerminalBatchWindow::ProcessPendingEvents() {
  PollInterrupt();
  if (!tick_) return;
  const double now = clock_.Now();
  if (now < nextTick_) return;
  // Late ticks are not caught up: one redraw is enough.
  nextTick_ = now + 1;
  // The tick runs from a copy, so it can stop the timer, which resets tick_, while it is still
  // running.
  const std::function<void()> tick = tick_;
  tick();
}

void CTerminalBatchWindow::PollInterrupt() {
  // Only the first request takes effect; once abort-all is set, later requests are not acted on
  // here.
  if (abort_.Mode() == kAbortAll || !interruptRequested_ || !interruptRequested_()) return;
  abort_.AbortAll1Click();
  PrintLine("Interrupted: aborting the batch (once more to quit at once)");
}

void CTerminalBatchWindow::PrintLine(const std::string &line) {
  ClearProgressLine();
  err_ << line << '\n' << std::flush;
}

void CTerminalBatchWindow::ClearProgressLine() {
  if (!progressShown_) return;
  err_ << kRedraw << std::flush;
  progressShown_ = false;
}

} // namespace tunbrix
