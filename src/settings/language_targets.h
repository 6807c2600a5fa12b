// Where each text of a language file goes: which window, which control, and
// which of its texts (caption, tool tip, placeholder or a list column's
// header). The windows walk this table when a language is applied.
#pragma once

#include <string_view>
#include <vector>

#include "foundation/codepages.h"
#include "settings/language.h"

namespace tunbrix {

enum class TTextProperty { Caption, Hint, Placeholder, ColumnCaption };

struct TLanguageTarget {
  const char *window;  // "MainForm" or "Settings"
  const char *control; // the control's name; the window's own name for its caption
  TTextProperty property;
  int column; // the list column of a ColumnCaption, else -1
  WideString TLanguageTexts::*text;
};

// Every text of TLanguageTexts with the one place it is shown.
const std::vector<TLanguageTarget> &LanguageTargets();

// The text the language gives that property of the control; nullptr when
// the language covers none.
const WideString *LanguageTextFor(const TLanguageTexts &texts, std::string_view window,
                                  std::string_view control, TTextProperty property,
                                  int column = -1);

} // namespace tunbrix
