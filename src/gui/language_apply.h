// Puts a language's texts on a window's controls. Each text of the language
// table goes to the control whose object name the table gives (the window
// itself for its caption).
#pragma once

#include <string_view>

#include "settings/language.h"

class QWidget;

namespace tunbrix {

// Sets every text the table gives windowName on window's controls:
// - Caption: a button's, label's, action's or menu's text, a group box's
//   title, a tab page's tab; a window's title; for a control without a text
//   of its own (a list, a drop-down, an edit box) the text of the label that
//   names it (its buddy); a control that has none of these keeps it as its
//   window title.
// - Hint: tool tip and status tip.
// - Placeholder: the placeholder of an edit box or an editable drop-down.
// - ColumnCaption: that column's header text of a tree, table or item view.
// A control the window lacks is skipped.
void ApplyLanguage(QWidget &window, std::string_view windowName, const TLanguageTexts &texts);

// Marks a top-level window as the language table's windowName ("MainForm",
// "Settings"), so that ApplyLanguageToAll reaches it.
void RegisterLanguageWindow(QWidget &window, std::string_view windowName);
// Applies the texts to every registered top-level window at once.
void ApplyLanguageToAll(const TLanguageTexts &texts);

} // namespace tunbrix
