/*
 * Switches the batch window between its idle and busy states through IBatchWindow:
 * BatchControlStates builds the enable list, SetBatchState resets the abort mode and applies that
 * list, and EnterBatch adds the start-of-batch extras on top.
 */
#include "engine/batch_window.h"

#include "foundation/version.h"

namespace tunbrix {

namespace {

// Everything that starts other work or changes what the batch reads.
constexpr TBatchControl kLockedInBatch[] = {
    TBatchControl::ModeButton,     TBatchControl::AddFiles,
    TBatchControl::AddFolder,      TBatchControl::Remove,
    TBatchControl::ClearList,      TBatchControl::Slider,
    TBatchControl::DestinationBox, TBatchControl::DestinationBrowse,
    TBatchControl::SettingsButton, TBatchControl::InfoButton,
    TBatchControl::FreeTextBox,    TBatchControl::PreserveDirStructure,
};

} // namespace

// The Abort button and the progress bar always get the opposite state to each locked control;
// batchOn true gives two enabled entries and twelve disabled ones.
std::vector<TControlState> BatchControlStates(bool batchOn) {
  std::vector<TControlState> states = {{TBatchControl::AbortButton, batchOn},
                                       {TBatchControl::ProgressBar, batchOn}};
  for (const TBatchControl control : kLockedInBatch)
    states.push_back({control, !batchOn});
  return states;
}

void SetBatchState(IBatchWindow &window, bool on) {
  if (on) {
    window.Abort().BatchStarted();
    window.SetProgressBar(0);
  } else {
    window.Abort().BatchEnded();
  }
  for (const TControlState &state : BatchControlStates(on))
    window.EnableControl(state.control, state.enabled);
}

void EnterBatch(IBatchWindow &window) {
  SetBatchState(window, true);
  window.CloseEditingWindows();
  // ListView is not in kLockedInBatch, so SetBatchState never touches it; only this call and
  // CompleteBatch switch it.
  window.EnableControl(TBatchControl::ListView, false);
  window.SetBusyCursor(true);
  window.SetTray(AsciiToWide(kProductVersion), 0);
}

} // namespace tunbrix
