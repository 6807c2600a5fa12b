// The settings window without its widgets: the navigation tree and its
// pages, one table of every control with the setting it loads from and
// saves to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/codepages.h"
#include "settings/language.h"
#include "settings/settings.h"

namespace tunbrix {

// Pages in page order.
enum TOptionsPage : int {
  kPageGeneral = 0,
  kPageTagging = 1,
  kPageOutput = 2,
  kPageUserInterface = 3,
  kPageExternalPrograms = 4, // no node leads here
  kPageTagsFromFilenames = 5,
  kPageOutputFilenames = 6,
  kPageTagRules = 7,
};
// A short name per page, for screenshots and logs: "general", "tagrules" ...
const char *OptionsPageName(int page);

struct TOptionsNode {
  const char16_t *caption;
  int parent; // index of the parent node; -1 for a top node
  int icon;   // image index; -1 none
  int page = 0;
};
constexpr int kNoIcon = -1;
// The tree's nodes in display order.
const std::vector<TOptionsNode> &OptionsTree();

enum class TControlKind {
  Check,   // a check box: bool
  Text,    // an edit box or an editable drop-down's text: text
  Choice,  // a drop-down list: the selected index, -1 none
  Number,  // a number set through a dialog (the font size): int
  Spin,    // a spin box: int from 0 to the control's maximum
  List,    // a list editor: its section is edited through the list models
  Language // the language list: the Language setting's text
};

using TControlValue = std::variant<bool, int32_t, WideString>;

struct TSettingControl {
  int page = 0;
  const char *name = "";    // the control's name, for the window to bind it
  WideString caption;       // the built-in caption ("" for a box without one)
  const char *section = ""; // the configuration section; "" for none
  const char *key = "";     // the key; "" for a whole list section
  TControlKind kind = TControlKind::Check;
  std::vector<WideString> choices; // the entries of a Choice
  int32_t maximum = 0;             // the largest value of a Spin
  TControlValue designed;          // what the control holds before loading
  // The value the control shows for the settings, and how it stores one.
  std::function<TControlValue(const TSettings &)> load;
  std::function<void(TSettings &, const TControlValue &)> save;
};

// Every control of the settings window that holds a setting, page by page
// in the order of their controls.
const std::vector<TSettingControl> &SettingControls();
// The control of that name, or nullptr.
const TSettingControl *FindSettingControl(const std::string &name);

// The caption a control shows under the language's texts.
WideString ControlCaption(const TSettingControl &control, const TLanguageTexts &texts);

} // namespace tunbrix
