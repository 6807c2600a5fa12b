/*
 * Checks the table that places each language text. Every TLanguageTexts member named in
 * LanguageKeys is shown by exactly one target, and no two targets share the same window, control,
 * property and column. Each Settings control that a target names must exist. LanguageTextFor then
 * finds the text for a given place.
 */
#include "settings/language_targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "settings/options.h"

namespace tunbrix {
namespace {

// Every text a language file sets is shown in exactly one place, and the
// settings window's places are its own controls.
TEST(LanguageTargets, EveryTextHasOnePlace) {
  // Member pointers compare only for equality.
  std::vector<WideString TLanguageTexts::*> keys, placed;
  for (const TLanguageKey &key : LanguageKeys())
    keys.push_back(key.text);
  std::set<std::tuple<std::string, std::string, TTextProperty, int>> places;
  for (const TLanguageTarget &t : LanguageTargets()) {
    SCOPED_TRACE(std::string(t.window) + "." + t.control);
    // A member that is already in placed means the same text has a second target.
    EXPECT_EQ(std::count(placed.begin(), placed.end(), t.text), 0) << "a text in two places";
    placed.push_back(t.text);
    EXPECT_TRUE(places.emplace(t.window, t.control, t.property, t.column).second)
        << "two texts in one place";
    EXPECT_EQ(std::count(keys.begin(), keys.end(), t.text), 1);
    const std::string window = t.window;
    ASSERT_TRUE(window == "MainForm" || window == "Settings");
    const std::string control = t.control;
    // Tab pages and the settings form itself are not in the settings control table, so only the
    // other controls are looked up.
    if (window == "Settings" && !control.starts_with("tab") && control != "TFormOptions") {
      EXPECT_NE(FindSettingControl(control), nullptr);
    }
  }
  // Together with the per-target checks above, equal sizes mean every key is placed.
  EXPECT_EQ(placed.size(), keys.size());
}

TEST(LanguageTargets, LookupByControl) {
  TLanguageTexts texts;
  texts.ToolbarSettings = u"Einstellungen";
  // The result points into texts, so a changed member shows through.
  ASSERT_NE(LanguageTextFor(texts, "MainForm", "btnSettings", TTextProperty::Caption), nullptr);
  EXPECT_EQ(*LanguageTextFor(texts, "MainForm", "btnSettings", TTextProperty::Caption),
            u"Einstellungen");
  // The caption and the hint of one button come from different members, and only the caption was
  // changed.
  EXPECT_EQ(*LanguageTextFor(texts, "MainForm", "btnSettings", TTextProperty::Hint), u"Settings");
  EXPECT_EQ(*LanguageTextFor(texts, "MainForm", "btnAbort", TTextProperty::Caption), u"Abort");
  EXPECT_EQ(*LanguageTextFor(texts, "Settings", "lvPrograms", TTextProperty::ColumnCaption, 1),
            u"Path");
  // A control that has no target gives nullptr.
  EXPECT_EQ(LanguageTextFor(texts, "Settings", "chkKeepFileList", TTextProperty::Caption), nullptr);
}

} // namespace
} // namespace tunbrix
