// A batch window that shows nothing: it keeps what it was last told and a
// log of every call, and a clock the test sets.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/batch_window.h"
#include "engine/clock.h"

namespace tunbrix::test {

class CFakeClock final : public IClock {
public:
  double Now() override { return now; }
  double now = 0;
};

class CRecordingBatchWindow final : public IBatchWindow {
public:
  void RefreshRow(size_t row, const CFileListItem &entry) override;
  void MakeRowVisible(size_t row) override;
  void SetCaption(const WideString &text) override;
  void SetApplicationTitle(const WideString &text) override;
  void SetTray(const WideString &tip, int image) override;
  void SetProgressBar(int value) override;
  void SetStatusPanel(const WideString &text) override;
  void SetBusyCursor(bool busy) override;
  void EnableControl(TBatchControl control, bool enabled) override;
  void CloseEditingWindows() override;
  void CloseMainWindow() override;
  void StartProgressTimer(std::function<void()> tick) override;
  void StopProgressTimer() override;
  CAbortMode &Abort() override { return abort; }
  int AbortMode() override { return abort.Mode(); }
  bool ApplicationTerminating() override { return terminating; }
  void ProcessPendingEvents() override;

  // Each call as "Operation argument", texts in UTF-8.
  std::vector<std::string> log;
  // The last values shown.
  std::string caption, title, trayTip, statusPanel;
  int trayImage = -1;
  int progressBar = -1;
  bool busy = false;
  std::map<TBatchControl, bool> enabled;
  std::function<void()> tick; // set while the timer runs
  bool closeRequested = false;

  CAbortMode abort;
  bool terminating = false;
  // Runs inside ProcessPendingEvents, as a user's clicks would.
  std::function<void()> onEvents;
};

// Answers the Abort button's box as told and keeps the questions.
class CAnsweringConfirmation final : public IAbortConfirmation {
public:
  explicit CAnsweringConfirmation(TAbortAnswer answer) : answer_(answer) {}
  TAbortAnswer Ask(const WideString &text) override;
  std::vector<std::string> questions;

private:
  TAbortAnswer answer_;
};

} // namespace tunbrix::test
