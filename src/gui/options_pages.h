// The eight pages of the settings window, built from the settings table's
// control names and captions, in the order of their controls.
#pragma once

#include <map>
#include <string>
#include <vector>

class QWidget;

namespace tunbrix {

struct TOptionsPages {
  std::vector<QWidget *> pages;              // in page order, without parents
  std::map<std::string, QWidget *> controls; // every named control by its name
};

TOptionsPages BuildOptionsPages();

// The object name of each page ("tabGeneral" ...).
const char *OptionsPageObjectName(int page);

} // namespace tunbrix
