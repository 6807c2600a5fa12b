// The desktop program: the application object, the main window and its
// message loop.
#pragma once

namespace tunbrix {

// Runs the desktop program until its main window closes; the exit code.
// Without a display it says so in one sentence and returns 1.
int RunDesktop(int &argc, char **argv);

} // namespace tunbrix
