#include "engine/abort_mode.h"

#include "foundation/WinExc32.h"

namespace tunbrix {

void CAbortMode::BatchStarted() {
  mode_ = kAbortNone;
  abortEnabled_ = true;
  waitChecked_ = false;
}

void CAbortMode::BatchEnded() { abortEnabled_ = false; }

void CAbortMode::btnStopClick(IAbortConfirmation &confirmation) {
  switch (confirmation.Ask(kWaitQuestion)) {
  case TAbortAnswer::Ok: SetWait(true); break;
  case TAbortAnswer::Cancel: SetWait(false); break;
  case TAbortAnswer::Abort: AbortAll1Click(); break;
  case TAbortAnswer::Closed: break;
  }
}

void CAbortMode::AbortAll1Click() {
  mode_ = kAbortAll;
  abortEnabled_ = false;
}

void CAbortMode::Abortandskipcurrentonly1Click() {
  if (mode_ != kAbortAll) mode_ = kAbortSkipFile;
}

void CAbortMode::mnuWaitThenAbortClick() { SetWait(!waitChecked_); }

void CAbortMode::FileEnded() {
  if (mode_ == kAbortSkipFile) mode_ = waitChecked_ ? kAbortAfterFile : kAbortNone;
}

void CAbortMode::SetWait(bool checked) {
  waitChecked_ = checked;
  // Abort All is final: its programs are already gone, and no later command
  // may let the batch go on.
  if (mode_ == kAbortAll) return;
  // A file being skipped is skipped either way; the wait request then
  // takes over once it has ended.
  if (mode_ == kAbortSkipFile) return;
  mode_ = checked ? kAbortAfterFile : kAbortNone;
}

} // namespace tunbrix
