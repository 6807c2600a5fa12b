// The abort mode of a batch and the four commands that set it. The window
// owns one and shows its state: the Abort button's enabled flag and the check
// mark of "Wait until current finished then abort". The runner and the
// driver read the mode between their polls.
#pragma once

#include "foundation/codepages.h"

namespace tunbrix {

// The answers of the Abort button's confirmation box.
enum class TAbortAnswer {
  Ok,     // wait until the current file is done
  Cancel, // withdraw an earlier wait request
  Abort,  // abort everything now
  Closed, // the box was closed otherwise: nothing changes
};

// Asks "Wait until current file is done?" with the buttons OK, Cancel and
// Abort. The desktop shows a box; tests answer from a table.
class IAbortConfirmation {
public:
  virtual ~IAbortConfirmation() = default;
  virtual TAbortAnswer Ask(const WideString &text) = 0;
};

inline constexpr char16_t kWaitQuestion[] = u"Wait until current file is done?";

class CAbortMode {
public:
  int Mode() const { return mode_; }
  bool AbortButtonEnabled() const { return abortEnabled_; }
  bool WaitChecked() const { return waitChecked_; }

  // A batch starts: no abort, the Abort button usable, no wait request.
  void BatchStarted();
  // The batch is over: the Abort button goes grey.
  void BatchEnded();

  // The Abort button.
  void btnStopClick(IAbortConfirmation &confirmation);
  // Menu "Abort All".
  void AbortAll1Click();
  // Menu "Abort & Skip Current".
  void Abortandskipcurrentonly1Click();
  // Menu "Wait until current finished then abort", which toggles its check.
  void mnuWaitThenAbortClick();

  // The file that "Abort & Skip Current" stopped has ended: the batch goes
  // on, unless the user still asks to stop after the current file.
  void FileEnded();

private:
  void SetWait(bool checked);

  int mode_ = 0;
  bool abortEnabled_ = false;
  bool waitChecked_ = false;
};

} // namespace tunbrix
