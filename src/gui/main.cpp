#include <iostream>
#include <string>
#include <vector>

#include "app/headless.h"
#include "gui/desktop_app.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return tunbrix::RunDesktop(argc, argv);
  // The headless commands never create the application object, so they run
  // without a display.
  return tunbrix::RunHeadless(args, {std::cout, std::cerr});
}
