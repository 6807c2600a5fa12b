/*
 * CompleteBatch stops the timer and decides from the abort mode whether the batch counts as
 * finished. Only a finished batch updates the script speed and goes through FinishedBatch, which
 * plays the sound and then runs the saves before any completion action. Aborted or not, the window
 * then always returns to idle, gets its summary and has its list and cursor restored.
 */
#include "engine/completion.h"

#include "engine/batch_window.h"
#include "engine/clock.h"
#include "engine/progress.h"
#include "foundation/WinExc32.h"
#include "foundation/unicode_winapi.h"
#include "foundation/version.h"

namespace tunbrix {

namespace {

void Run(const std::function<void()> &save) {
  if (save) save();
}

// Only Close through Shutdown count: Nothing and any out-of-range DoWhenCompleted return false, so
// FinishedBatch then skips the saves as well.
bool IsAction(int32_t value) {
  return value >= static_cast<int32_t>(TCompletionAction::Close) &&
         value <= static_cast<int32_t>(TCompletionAction::Shutdown);
}

void RunAction(TCompletionAction action, IBatchWindow &window, IDesktop &desktop) {
  switch (action) {
  case TCompletionAction::Nothing: break;
  case TCompletionAction::Close: window.CloseMainWindow(); break;
  case TCompletionAction::Logoff: ExitWindowsWithPrivilege(desktop, kEwxLogoff); break;
  case TCompletionAction::Reboot: ExitWindowsWithPrivilege(desktop, kEwxReboot); break;
  case TCompletionAction::Hibernate: desktop.EndSession(EndSessionAction::Hibernate); break;
  case TCompletionAction::Shutdown: ExitWindowsWithPrivilege(desktop, kEwxPoweroff); break;
  }
}

// The sound and the completion action of a batch that was not aborted.
void FinishedBatch(const TCompletionSettings &settings, const TCompletionSaves &saves,
                   IBatchWindow &window, IDesktop &desktop) {
  if (settings.PlaySound && !settings.PlaySoundFile.empty())
    desktop.PlaySound(settings.PlaySoundFile);
  if (!IsAction(settings.DoWhenCompleted)) return;
  // The action may end the program or the session: nothing may be lost.
  if (settings.KeepFileList) Run(saves.SaveFileList);
  Run(saves.SaveUserOverrides);
  Run(saves.SaveConfiguration);
  RunAction(static_cast<TCompletionAction>(settings.DoWhenCompleted), window, desktop);
}

void ShowIdle(IBatchWindow &window) {
  const WideString idle = AsciiToWide(kProductVersion);
  window.SetProgressBar(0);
  SetBatchState(window, false);
  window.SetCaption(idle);
  window.SetApplicationTitle(idle);
  window.SetTray(idle, kTrayIdleImage);
}

} // namespace

void CompleteBatch(const TBatchState &state, IClock &clock, int64_t &scriptSpeed,
                   const TCompletionSettings &settings, const TCompletionSaves &saves,
                   IBatchWindow &window, IDesktop &desktop) {
  window.StopProgressTimer();
  const double elapsed = clock.Now() - state.batchStart;
  const int mode = window.AbortMode();
  // Any other mode, such as stopping after the current file, counts as finished.
  const bool aborted =
      window.ApplicationTerminating() || mode == kAbortAll || mode == kAbortSkipFile;
  if (!aborted) {
    // Nothing processed or no measurable time leaves the earlier scriptSpeed unchanged.
    if (state.processedBytes > 0 && elapsed > 0)
      scriptSpeed = BytesPerSecond(state.processedBytes, elapsed);
    FinishedBatch(settings, saves, window, desktop);
  }
  ShowIdle(window);
  const int64_t seconds = WholeSeconds(elapsed);
  // A batch whose WholeSeconds is 0, or that processed nothing, writes no summary to the status
  // panel.
  if (state.processedBytes > 0 && seconds >= 1)
    window.SetStatusPanel(ProcessedText(state.processedBytes, seconds));
  // These two undo what EnterBatch set.
  window.EnableControl(TBatchControl::ListView, true);
  window.SetBusyCursor(false);
}

} // namespace tunbrix
