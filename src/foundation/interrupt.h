// Ctrl-C and SIGTERM as a request to stop, for headless commands whose work
// must end cleanly: while a catcher lives, the first such signal only sets a
// flag that the command polls (a batch turns it into "Abort All", which ends
// its programs and keeps every file whole). A second one ends the program
// the usual way, for when the user will not wait.
#pragma once

#include <memory>

namespace tunbrix {

// One catcher at a time. It restores the previous handlers when it goes.
class CInterruptCatcher {
public:
  CInterruptCatcher();
  ~CInterruptCatcher();
  CInterruptCatcher(const CInterruptCatcher &) = delete;
  CInterruptCatcher &operator=(const CInterruptCatcher &) = delete;

  // Whether a signal came since the catcher was made.
  bool Requested() const;

private:
  struct TSaved;
  std::unique_ptr<TSaved> saved_;
};

} // namespace tunbrix
