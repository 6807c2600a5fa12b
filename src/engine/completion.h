// The end of a batch: the measured speed, the sound, the completion action
// with the saves it needs first, and the window back in its idle state with
// a summary in the status bar.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/codepages.h"

namespace tunbrix {

class IBatchWindow;
class IClock;
class IDesktop;
struct TBatchState;

// DoWhenCompleted.
enum class TCompletionAction : int32_t {
  Nothing = 0,
  Close = 1,
  Logoff = 2,
  Reboot = 3,
  Hibernate = 4,
  Shutdown = 5,
};

struct TCompletionSettings {
  bool PlaySound = false;
  WideString PlaySoundFile;
  int32_t DoWhenCompleted = 0; // a TCompletionAction; other values do nothing
  bool KeepFileList = false;
};

// What is written before a completion action ends the program or the
// session. An empty function writes nothing.
struct TCompletionSaves {
  std::function<void()> SaveFileList;      // the playlist copy, then the saved list
  std::function<void()> SaveUserOverrides; // the scripts' overrides
  std::function<void()> SaveConfiguration; // with the crash marker of a clean end
};

// Ends the batch. Unless it was aborted (abort mode 1 or 2, or the program
// closing), scriptSpeed becomes the bytes processed per second, the sound
// plays and the completion action runs; a stop after the current file (mode
// 3) counts as a finished batch. Then the window goes back to idle and, when
// anything was processed in at least one whole second, its status panel
// tells how much and how fast. Every figure counts the bytes actually
// processed, never files that did not run.
void CompleteBatch(const TBatchState &state, IClock &clock, int64_t &scriptSpeed,
                   const TCompletionSettings &settings, const TCompletionSaves &saves,
                   IBatchWindow &window, IDesktop &desktop);

} // namespace tunbrix
