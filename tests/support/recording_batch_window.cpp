/*
 * Each override stores the latest value in a public field and appends a line to log, so a test can
 * check both the end state and the order of calls. Wide text is turned into UTF-8 first. The tick
 * handed to StartProgressTimer is only kept and never run here; a test drives the timer by calling
 * tick itself.
 */
#include "support/recording_batch_window.h"

#include "filelist/tunbrix_types.h"

namespace tunbrix::test {

void CRecordingBatchWindow::RefreshRow(size_t row, const CFileListItem &entry) {
  // The row's text in the log is the entry's status text, not its file name.
  log.push_back("RefreshRow " + std::to_string(row) + " " + WideToUtf8(entry.StatusText()));
}

void CRecordingBatchWindow::MakeRowVisible(size_t row) {
  log.push_back("MakeRowVisible " + std::to_string(row));
}

void CRecordingBatchWindow::SetCaption(const WideString &text) {
  caption = WideToUtf8(text);
  log.push_back("SetCaption " + caption);
}

void CRecordingBatchWindow::SetApplicationTitle(const WideString &text) {
  title = WideToUtf8(text);
  log.push_back("SetApplicationTitle " + title);
}

void CRecordingBatchWindow::SetTray(const WideString &tip, int image) {
  trayTip = WideToUtf8(tip);
  trayImage = image;
  log.push_back("SetTray " + std::to_string(image) + " " + trayTip);
}

void CRecordingBatchWindow::SetProgressBar(int value) {
  progressBar = value;
  log.push_back("SetProgressBar " + std::to_string(value));
}

void CRecordingBatchWindow::SetStatusPanel(const WideString &text) {
  statusPanel = WideToUtf8(text);
  log.push_back("SetStatusPanel " + statusPanel);
}

void CRecordingBatchWindow::SetBusyCursor(bool value) {
  busy = value;
  log.push_back(value ? "SetBusyCursor on" : "SetBusyCursor off");
}

void CRecordingBatchWindow::EnableControl(TBatchControl control, bool value) {
  // Only the state is kept; nothing goes to log, so log-order checks do not see control changes.
  enabled[control] = value;
}

void CRecordingBatchWindow::CloseEditingWindows() { log.push_back("CloseEditingWindows"); }

void CRecordingBatchWindow::CloseMainWindow() {
  closeRequested = true;
  log.push_back("CloseMainWindow");
}

void CRecordingBatchWindow::StartProgressTimer(std::function<void()> function) {
  tick = std::move(function);
  log.push_back("StartProgressTimer");
}

void CRecordingBatchWindow::StopProgressTimer() {
  // Clearing tick lets a test check that the timer was stopped by seeing that tick is empty.
  tick = nullptr;
  log.push_back("StopProgressTimer");
}

void CRecordingBatchWindow::ProcessPendingEvents() {
  // There is no queue: each call runs onEvents again, and without one set nothing happens.
  if (onEvents) onEvents();
}

// Every question gets the answer given at construction.
TAbortAnswer CAnsweringConfirmation::Ask(const WideString &text) {
  questions.push_back(WideToUtf8(text));
  return answer_;
}

} // namespace tunbrix::test
