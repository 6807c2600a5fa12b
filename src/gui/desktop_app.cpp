#include "gui/desktop_app.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "app/desktop_session.h"
#include "engine/clock.h"
#include "foundation/file_io.h"
#include "foundation/interrupt.h"
#include "foundation/unicode_winapi.h"
#include "foundation/version.h"
#include "gui/abort_box.h"
#include "gui/dialogs.h"
#include "gui/mainform.h"
#include "gui/media_player.h"
#include "gui/qt_desktop.h"
#include "gui/qt_text.h"

namespace tunbrix {

namespace {

// Qt aborts the process when it cannot reach a display; say so first.
bool DisplayReachable() {
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char *x11 = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// The windows the main window opens besides its own dialogs.
// TODO(lead): the settings window and the tag editor (branches settingswin and
// dialogs) replace the two empty entries at the merge.
class CDesktopWindows final : public IMainFormWindows {
public:
  void SetOwner(QWidget *owner) { owner_ = owner; }
  void ShowSettings(int) override {}
  void ShowTagEditor(size_t) override {}
  void CloseEditingWindows() override {}
  std::optional<WideString> ChoosePlaylistName() override {
    const QString name = QFileDialog::getSaveFileName(
        owner_, QStringLiteral("Save list as m3u"), QString(), QStringLiteral("Playlist (*.m3u)"));
    if (name.isEmpty()) return std::nullopt;
    return FromQt(name);
  }

private:
  QWidget *owner_ = nullptr;
};

// TODO(lead): gui/qt_dialogs (branch dialogs) replaces this at the merge.
class CInterimDialogs final : public IDialogs {
public:
  bool EditTagValue(QWidget *, bool, WideString &, WideString &) override { return false; }
  bool EditWordReplacement(QWidget *, WideString &, WideString &) override { return false; }
  bool EditColumn(QWidget *, TFormColumn &) override { return false; }
  bool EditTagExt(QWidget *, TFormTagExt &) override { return false; }
  void ShowAbout(QWidget *parent) override {
    QMessageBox::about(parent, QStringLiteral("About"), ToQt(kProductVersion));
  }
  void ShowBugReport(QWidget *) override {}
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
  CQtDesktop desktop(nullptr);
  CDesktopWindows windows;
  CInterimDialogs dialogs;
  CMprisPlayer player;
  CSteadyClock clock;
  CAbortBox abortBox(nullptr);
  TForm1 form({session, desktop, dialogs, windows, player, abortBox, clock});
  desktop.SetOwner(&form);
  windows.SetOwner(&form);
  abortBox.SetOwner(&form);

  // SIGTERM, SIGINT and the end of the session close the window as its
  // close button does, so the closing sequence saves everything.
  CInterruptCatcher interrupt;
  QTimer interruptPoll;
  QObject::connect(&interruptPoll, &QTimer::timeout, &form, [&] {
    if (interrupt.Requested()) {
      interruptPoll.stop();
      form.RequestClose();
    }
  });
  interruptPoll.start(100);
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &form,
                   [&form] { form.RequestClose(); });

  form.show();
  return application.exec();
}

} // namespace tunbrix
