// The batch window of the headless command: standard error instead of
// widgets. On a terminal the caption is redrawn in place once a second while
// the batch runs; every entry's final status is printed as it ends, and the
// summary when the batch is over. An interrupt (Ctrl-C, SIGTERM) becomes
// "Abort All".
#pragma once

#include <functional>
#include <map>
#include <ostream>

#include "engine/batch_window.h"

namespace tunbrix {

class IClock;

class CTerminalBatchWindow final : public IBatchWindow {
public:
  // isTerminal: whether err is a terminal, where a line can be redrawn.
  // interruptRequested is polled with the events; nullptr never interrupts.
  CTerminalBatchWindow(std::ostream &err, bool isTerminal, IClock &clock,
                       std::function<bool()> interruptRequested);

  void RefreshRow(size_t row, const CFileListItem &entry) override;
  void MakeRowVisible(size_t) override {}
  void SetCaption(const WideString &text) override;
  void SetApplicationTitle(const WideString &) override {}
  void SetTray(const WideString &, int) override {}
  void SetProgressBar(int) override {}
  void SetStatusPanel(const WideString &text) override;
  void SetBusyCursor(bool) override {}
  void EnableControl(TBatchControl, bool) override {}
  void CloseEditingWindows() override {}
  // The command ends with its batch anyway.
  void CloseMainWindow() override {}
  void StartProgressTimer(std::function<void()> tick) override;
  void StopProgressTimer() override;
  CAbortMode &Abort() override { return abort_; }
  int AbortMode() override;
  bool ApplicationTerminating() override { return false; }
  void ProcessPendingEvents() override;

private:
  void PollInterrupt();
  void PrintLine(const std::string &line);
  void ClearProgressLine();

  std::ostream &err_;
  bool terminal_;
  IClock &clock_;
  std::function<bool()> interruptRequested_;
  CAbortMode abort_;
  std::function<void()> tick_;
  double nextTick_ = 0;
  bool progressShown_ = false;
  // Rows whose final status has been printed; a row that runs again is
  // printed again when it ends.
  std::map<size_t, int32_t> reported_;
};

} // namespace tunbrix
