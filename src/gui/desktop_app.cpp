#include "gui/desktop_app.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <iostream>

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

} // namespace

int RunDesktop(int &argc, char **argv) {
  if (!DisplayReachable()) {
    std::cerr << "tunbrix: no display to open the window on; the headless commands work "
                 "without one (see \"tunbrix --help\").\n";
    return 1;
  }
  QApplication application(argc, argv);
  std::cerr << "tunbrix: the main window is not part of this build yet; run \"tunbrix --help\" "
               "for the headless commands.\n";
  return 1;
}

} // namespace tunbrix
