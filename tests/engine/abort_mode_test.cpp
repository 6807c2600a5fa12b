// The abort commands, the confirmation box's answers and the batch state
// switch.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/abort_mode.h"
#include "engine/batch_window.h"
#include "foundation/WinExc32.h"
#include "support/recording_batch_window.h"

namespace tunbrix {
namespace {

using test::CAnsweringConfirmation;

// Snapshot of the three things a CAbortMode shows outside, so that one EXPECT_EQ compares them
// all; the defaulted == compares them field by field.
struct ModeState {
  int mode;
  bool waitChecked;
  bool abortEnabled;
  bool operator==(const ModeState &) const = default;
};

// Lets gtest print a failing ModeState as words, for example "mode 2 wait enabled", instead of raw
// bytes.
std::ostream &operator<<(std::ostream &out, const ModeState &s) {
  return out << "mode " << s.mode << (s.waitChecked ? " wait" : "")
             << (s.abortEnabled ? " enabled" : " disabled");
}

ModeState StateOf(const CAbortMode &abort) {
  return {abort.Mode(), abort.WaitChecked(), abort.AbortButtonEnabled()};
}

// Each case starts a fresh batch, may request the wait first, then presses Stop with a box that
// gives that case's answer. The box must be asked exactly one question. Cancel clears the mode and
// the wait whether or not the wait was pending. Closing the box keeps whatever held before: After
// File with the wait check, or None without it.
TEST(AbortMode, ConfirmationBoxAnswers) {
  struct Case {
    TAbortAnswer answer;
    bool waitingBefore;
    ModeState after;
  };
  const Case cases[] = {
      {TAbortAnswer::Ok, false, {kAbortAfterFile, true, true}},
      {TAbortAnswer::Cancel, true, {kAbortNone, false, true}}, // withdraws the wait
      {TAbortAnswer::Cancel, false, {kAbortNone, false, true}},
      {TAbortAnswer::Abort, false, {kAbortAll, false, false}},
      {TAbortAnswer::Closed, true, {kAbortAfterFile, true, true}},
      {TAbortAnswer::Closed, false, {kAbortNone, false, true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    CAbortMode abort;
    abort.BatchStarted();
    // The wait is requested before Stop so that the Cancel and Closed rows can show whether the
    // answer withdraws it or keeps it.
    if (c.waitingBefore) abort.mnuWaitThenAbortClick();
    CAnsweringConfirmation box(c.answer);
    abort.btnStopClick(box);
    EXPECT_EQ(box.questions, std::vector<std::string>{"Wait until current file is done?"});
    EXPECT_EQ(StateOf(abort), c.after);
  }
}

TEST(AbortMode, MenuCommands) {
  CAbortMode abort;
  // The abort button stays disabled until a batch starts.
  EXPECT_EQ(StateOf(abort), (ModeState{kAbortNone, false, false}));
  abort.BatchStarted();
  EXPECT_EQ(StateOf(abort), (ModeState{kAbortNone, false, true}));

  abort.mnuWaitThenAbortClick();
  EXPECT_EQ(StateOf(abort), (ModeState{kAbortAfterFile, true, true}));
  // The menu command toggles: a second click withdraws the wait and clears its check.
  abort.mnuWaitThenAbortClick();
  EXPECT_EQ(StateOf(abort), (ModeState{kAbortNone, false, true}));

  // Abort & Skip Current lasts for the one file.
  abort.Abortandskipcurrentonly1Click();
  EXPECT_EQ(StateOf(abort), (ModeState{kAbortSkipFile, false, true}));
  abort.FileEnded();
  EXPECT_EQ(StateOf(abort), (ModeState{kAbortNone, false, true}));

  // A wait request made while a file is skipped takes over after that file.
  abort.Abortandskipcurrentonly1Click();
  abort.mnuWaitThenAbortClick();
  // The skip stays the current mode while the wait check already shows; FileEnded then hands over
  // to After File.
  EXPECT_EQ(StateOf(abort), (ModeState{kAbortSkipFile, true, true}));
  abort.FileEnded();
  EXPECT_EQ(StateOf(abort), (ModeState{kAbortAfterFile, true, true}));
  abort.FileEnded(); // only a skip ends with its file
  EXPECT_EQ(abort.Mode(), kAbortAfterFile);

  // Abort All is final.
  abort.AbortAll1Click();
  // Abort All disables the button but leaves the wait check set by the earlier request.
  EXPECT_EQ(StateOf(abort), (ModeState{kAbortAll, true, false}));
  // Each command is tried after Abort All to show that none of them can lower the mode.
  abort.mnuWaitThenAbortClick();
  abort.Abortandskipcurrentonly1Click();
  abort.FileEnded();
  EXPECT_EQ(abort.Mode(), kAbortAll);

  // Until the next batch.
  abort.BatchStarted();
  // BatchStarted resets the mode, the wait check and the button, even after Abort All.
  EXPECT_EQ(StateOf(abort), (ModeState{kAbortNone, false, true}));
  abort.BatchEnded();
  EXPECT_FALSE(abort.AbortButtonEnabled());
}

// Abort All and a progress value of 700 are set first to show that entering batch state clears
// both. The recording window keeps one enabled flag per control, and there are 14 of them.
TEST(BatchStateSwitch, LocksEverythingButAbortAndProgress) {
  test::CRecordingBatchWindow window;
  window.abort.BatchStarted();
  window.abort.AbortAll1Click();
  window.progressBar = 700;

  SetBatchState(window, true);
  EXPECT_EQ(window.AbortMode(), kAbortNone);
  EXPECT_EQ(window.progressBar, 0);
  ASSERT_EQ(window.enabled.size(), 14u);
  for (const auto &[control, enabled] : window.enabled) {
    const bool usable =
        control == TBatchControl::AbortButton || control == TBatchControl::ProgressBar;
    EXPECT_EQ(enabled, usable) << static_cast<int>(control);
  }

  // Leaving batch state inverts every flag: the abort button and the progress bar go off, and
  // every other control comes back on.
  SetBatchState(window, false);
  EXPECT_FALSE(window.abort.AbortButtonEnabled());
  for (const auto &[control, enabled] : window.enabled) {
    const bool usable =
        control != TBatchControl::AbortButton && control != TBatchControl::ProgressBar;
    EXPECT_EQ(enabled, usable) << static_cast<int>(control);
  }
}

TEST(BatchStateSwitch, EnterBatchLocksTheWindow) {
  test::CRecordingBatchWindow window;
  // Besides locking the controls, EnterBatch enables abort, marks the window busy, resets the tray
  // image and tip, and resets the progress bar first. It also closes the editing windows at some
  // point.
  EnterBatch(window);
  EXPECT_TRUE(window.abort.AbortButtonEnabled());
  EXPECT_FALSE(window.enabled.at(TBatchControl::ListView));
  EXPECT_FALSE(window.enabled.at(TBatchControl::ModeButton));
  EXPECT_TRUE(window.busy);
  EXPECT_EQ(window.trayImage, 0);
  EXPECT_EQ(window.trayTip, "Tunbrix v.0.92 beta2");
  EXPECT_EQ(window.log.front(), "SetProgressBar 0");
  EXPECT_NE(std::find(window.log.begin(), window.log.end(), "CloseEditingWindows"),
            window.log.end());
}

} // namespace
} // namespace tunbrix
