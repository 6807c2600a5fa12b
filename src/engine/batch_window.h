// What a batch needs from the window that shows it: row refreshes, the
// progress display (caption, task-bar title, tray icon, progress bar, status
// panel, cursor), the controls it locks, a one-second timer, the events it
// processes while programs run, and the abort mode it reads. The desktop
// window implements it with its widgets, the headless command for a terminal,
// and tests record it.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "engine/abort_mode.h"
#include "foundation/WinExc32.h"
#include "foundation/codepages.h"

namespace tunbrix {

class CFileListItem;

// The controls a batch enables and disables.
enum class TBatchControl {
  AbortButton,
  ProgressBar,
  ModeButton,
  AddFiles,
  AddFolder,
  Remove,
  ClearList,
  Slider,
  DestinationBox,
  DestinationBrowse,
  SettingsButton,
  InfoButton,
  FreeTextBox,
  PreserveDirStructure,
  ListView,
};

struct TControlState {
  TBatchControl control;
  bool enabled;
  bool operator==(const TControlState &) const = default;
};

// The tray image that shows an idle program; 0 ... 6 show progress.
constexpr int kTrayIdleImage = 7;
// The progress bar counts tenths of a percent.
constexpr int kProgressBarMax = 1000;

// AbortMode, ApplicationTerminating and ProcessPendingEvents serve the
// runner's wait loops as well as the driver.
class IBatchWindow : public IRunControl {
public:
  // Shows the entry's changed status and facts in its row.
  virtual void RefreshRow(size_t row, const CFileListItem &entry) = 0;
  virtual void MakeRowVisible(size_t row) = 0;

  virtual void SetCaption(const WideString &text) = 0;
  // The title the task bar shows for the program.
  virtual void SetApplicationTitle(const WideString &text) = 0;
  // The notification-area icon: its tip (at most 63 characters) and one of
  // the tray images 0 ... kTrayIdleImage.
  virtual void SetTray(const WideString &tip, int image) = 0;
  // 0 ... kProgressBarMax.
  virtual void SetProgressBar(int value) = 0;
  // The first panel of the status bar.
  virtual void SetStatusPanel(const WideString &text) = 0;
  virtual void SetBusyCursor(bool busy) = 0;

  virtual void EnableControl(TBatchControl control, bool enabled) = 0;
  // The settings window and the tag editor would change what the batch
  // reads, so they close while it runs.
  virtual void CloseEditingWindows() = 0;
  // Closes the main window once the batch has returned; its closing
  // sequence then saves what it saves.
  virtual void CloseMainWindow() = 0;

  // Calls tick about once a second until StopProgressTimer; a new start
  // replaces the earlier tick.
  virtual void StartProgressTimer(std::function<void()> tick) = 0;
  virtual void StopProgressTimer() = 0;

  // The abort mode the window's commands set.
  virtual CAbortMode &Abort() = 0;
};

// Which controls the batch state switch turns on and off: in a batch only
// the Abort button and the progress bar are usable, idle everything else.
std::vector<TControlState> BatchControlStates(bool batchOn);

// The batch state switch: on at the start of a batch (abort mode 0, the
// progress bar at 0), off when it is over and at start-up.
void SetBatchState(IBatchWindow &window, bool on);

// The window as a batch starts: the batch state on, the editing windows
// closed, the list locked, the busy cursor, and the tray at its first image.
// CompleteBatch undoes it.
void EnterBatch(IBatchWindow &window);

} // namespace tunbrix
