/*
 * Starts the desktop program. It checks that a display can be reached, then creates the Qt
 * application, the session on the real disk, the desktop and dialog services, the player, the
 * clock and the abort box, and hands them all to the main window. CDesktopWindows creates the
 * settings window and the tag editor as children of that window. So Attach must follow the form's
 * construction and Detach must come before the form is destroyed. Interrupts and the session
 * manager's save request close the window through RequestClose, the same path as its close button.
 */
#include "gui/desktop_app.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "app/desktop_session.h"
#include "engine/clock.h"
#include "foundation/WinExc32.h"
#include "foundation/file_io.h"
#include "foundation/interrupt.h"
#include "foundation/unicode_winapi.h"
#include "foundation/version.h"
#include "gui/abort_box.h"
#include "gui/dialogs.h"
#include "gui/id3edit.h"
#include "gui/mainform.h"
#include "gui/media_player.h"
#include "gui/options.h"
#include "gui/qt_desktop.h"
#include "gui/qt_dialogs.h"
#include "gui/qt_text.h"
#include "gui/status_icons.h"

namespace tunbrix {

namespace {

// Qt aborts the process when it cannot reach a display; say so first.
bool DisplayReachable() {
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  // Any non-empty platform choice counts as reachable, since that platform may need neither X11
  // nor Wayland.
  if (platform && *platform) return true;
  const char *x11 = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable set to an empty string counts as unset.
  return (x11 && *x11) || (wayland && *wayland);
}

// The windows the main window opens besides its own dialogs: the settings
// window and the tag editor, made once and shown and hidden from then on.
class CDesktopWindows final : public IMainFormWindows, public IOptionsHost {
public:
  // control_ is declared before runner_, so it exists when runner_ is built from it; the run log
  // starts empty and ShowTagEditor sets it.
  CDesktopWindows(CDesktopSession &session, IDesktop &desktop, IDialogs &dialogs)
      : session_(session), desktop_(desktop),
        dialogs_(dialogs), runner_{session.Names().exeDir, control_, desktop, WideString()} {}

  void Attach(TForm1 &form) {
    form_ = &form;
    options_ = std::make_unique<TFormOptions>(
        session_.Settings(), TSettingsPaths{session_.Names().exeDir, session_.Names().base},
        dialogs_, *this, &form);
    editor_ = std::make_unique<TFormID3edit>(session_.Fs(), session_.Settings(), desktop_, dialogs_,
                                             session_.List(), &runner_, &form);
  }
  // Before the main window goes: both windows are its children.
  void Detach() {
    // Deleting both here, while the form still exists, keeps Qt's parent cleanup from deleting
    // them a second time under the unique_ptrs.
    editor_.reset();
    options_.reset();
    form_ = nullptr;
  }

  void ShowSettings(int page) override {
    if (!options_) return;
    // A negative page only brings the window forward on whatever page it shows; any other number
    // goes to ShowOnPage.
    if (page < 0) {
      options_->show();
      options_->raise();
      options_->activateWindow();
    } else {
      options_->ShowOnPage(page);
    }
  }
  void ShowTagEditor(size_t row) override {
    if (!editor_) return;
    // The log path is chosen on every opening, so a changed debug setting takes effect the next
    // time; it is empty while the setting is off.
    runner_.runLog =
        session_.Settings().General.SaveDebugRunPrgList ? session_.Names().RunLog() : WideString();
    editor_->LoadRow(row);
    editor_->show();
    editor_->raise();
    editor_->activateWindow();
  }
  void CloseEditingWindows() override {
    if (editor_) editor_->close();
    if (options_) options_->close();
  }
  std::optional<WideString> ChoosePlaylistName() override {
    const QString name = QFileDialog::getSaveFileName(
        form_, QStringLiteral("Save list as m3u"), QString(), QStringLiteral("Playlist (*.m3u)"));
    // A cancelled file dialog returns an empty name, which becomes "no name".
    if (name.isEmpty()) return std::nullopt;
    return FromQt(name);
  }

  void SettingRewritten(const char *controlName) override {
    if (options_) options_->ReloadControl(controlName);
  }

  // The settings window's host.
  QIcon NodeIcon(int index) override { return images_.Icon(index); }
  void ToolbarChanged(const TGuiSettings &gui) override {
    if (form_) form_->ApplyToolbarLook(gui);
  }
  std::optional<QFont> ChooseFont(QWidget *parent, const QFont &current) override {
    return AskFont(parent, current);
  }
  void FontChanged() override {}
  void RebuildColumns() override {
    if (form_) form_->ColumnsChanged();
  }
  void SettingsClosed() override {}

private:
  CDesktopSession &session_;
  IDesktop &desktop_;
  IDialogs &dialogs_;
  CUninterruptedRun control_;
  TRunContext runner_;
  TForm1 *form_ = nullptr;
  CStatusIcons images_; // the main window's small images
  std::unique_ptr<TFormOptions> options_;
  std::unique_ptr<TFormID3edit> editor_;
};

} // namespace

int RunDesktop(int &argc, char **argv) {
  if (!DisplayReachable()) {
    std::cerr << "tunbrix: no display to open the window on; the headless commands work "
                 "without one (see \"tunbrix --help\").\n";
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kProductName));
  // The window asks itself when to end: a batch may have to stop first.
  QApplication::setQuitOnLastWindowClosed(true);

  RealFileSystem disk;
  CDesktopSession session(disk, GetExecutablePathW());
  // The analysis workers plan covers all processors.
  session.SetAnalysisWorkers(AllProcessorsOnDisk());
  CQtDesktop desktop(nullptr);
  CQtDialogs dialogs(desktop);
  CDesktopWindows windows(session, desktop, dialogs);
  CMprisPlayer player;
  CSteadyClock clock;
  CAbortBox abortBox(nullptr);
  // Every service is declared before the form, so the form is destroyed before any of them.
  TForm1 form({session, desktop, dialogs, windows, player, abortBox, clock});
  desktop.SetOwner(&form);
  windows.Attach(form);
  abortBox.SetOwner(&form);

  // SIGTERM, SIGINT and the end of the session close the window as its
  // close button does, so the closing sequence saves everything.
  CInterruptCatcher interrupt;
  QTimer interruptPoll;
  // With the form as context, the connection ends when the form is destroyed.
  QObject::connect(&interruptPoll, &QTimer::timeout, &form, [&] {
    if (interrupt.Requested()) {
      // Stopping first makes RequestClose run only once per interrupt, even if closing takes
      // longer than one poll.
      interruptPoll.stop();
      form.RequestClose();
    }
  });
  // The catcher is polled every 100 ms from the event loop.
  interruptPoll.start(100);
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &form,
                   [&form] { form.RequestClose(); });

  form.show();
  const int exitCode = application.exec();
  // The editing windows go here, while the form still exists; the form is destroyed at return.
  windows.Detach();
  return exitCode;
}

} // namespace tunbrix
