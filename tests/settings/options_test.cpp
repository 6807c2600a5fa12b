/*
 * Checks the tables of the settings window. OptionsTree lists the navigation nodes, each with a
 * parent index and a page. SettingControls describes each control with its page, section, key,
 * load and save functions and designed value. Saving a control must change only its own key, and a
 * configuration that is written and read again must load the same value. ControlCaption picks a
 * control's caption from the language texts.
 */
#include "settings/options.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/fastini.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

// An executable in /opt/tunbrix, used both for the defaults and for writing.
const TSettingsPaths kPaths{u"/opt/tunbrix/", u"/opt/tunbrix/tunbrix"};

TEST(OptionsTree, EveryNodeShowsItsPageAndNoneThePrograms) {
  struct Node {
    const char16_t *caption;
    const char16_t *parent;
    int page;
  };
  const Node expected[] = {{u"General", u"", kPageGeneral},
                           {u"Tagging", u"", kPageTagging},
                           {u"Filenames", u"Tagging", kPageTagsFromFilenames},
                           {u"Advanced", u"Tagging", kPageTagRules},
                           {u"User Interface", u"", kPageUserInterface},
                           {u"Output", u"", kPageOutput},
                           {u"Filenames", u"Output", kPageOutputFilenames}};
  const auto &tree = OptionsTree();
  ASSERT_EQ(tree.size(), std::size(expected));
  std::set<int> pages;
  for (size_t i = 0; i < tree.size(); ++i) {
    EXPECT_EQ(WideString(tree[i].caption), expected[i].caption);
    // A parent index of -1 marks a top-level node.
    EXPECT_EQ(WideString(tree[i].parent < 0 ? u"" : tree[tree[i].parent].caption),
              expected[i].parent);
    EXPECT_EQ(tree[i].page, expected[i].page) << i;
    pages.insert(tree[i].page);
  }
  EXPECT_EQ(pages.size(), tree.size()); // every page but one has exactly one node
  // The external programs page has no node in the tree.
  EXPECT_EQ(pages.count(kPageExternalPrograms), 0u);
  EXPECT_STREQ(OptionsPageName(kPageTagRules), "tagrules");
}

// A value the control does not hold yet.
TControlValue Other(const TSettingControl &c, const TControlValue &now) {
  switch (c.kind) {
  case TControlKind::Check: return !std::get<bool>(now);
  case TControlKind::Choice:
    // A choice control takes its last entry, or its first entry when the last one is already
    // chosen.
    return int32_t(std::get<int32_t>(now) == int32_t(c.choices.size()) - 1 ? 0
                                                                           : c.choices.size() - 1);
  // A number goes up by 5.
  case TControlKind::Number: return int32_t(std::get<int32_t>(now) + 5);
  // A spin value goes up by 5 and is wrapped into the range 0 to maximum.
  case TControlKind::Spin: return int32_t((std::get<int32_t>(now) + 5) % (c.maximum + 1));
  // A text control gets its own name plus a non-ASCII letter, so the reread also checks non-ASCII
  // text.
  default: return WideString(u"v-") + Utf8ToWide(c.name) + u"-é";
  }
}

std::string Stored(const TSettings &settings, const TSettingControl &c) {
  // Writes the whole record and reads back one key; the placeholder texts tell a missing section
  // or key apart from any stored value.
  TFastini store;
  WriteSettings(settings, kPaths, store);
  if (!store.SelectSection(c.section)) return "<no section>";
  return store.ReadString(c.key, "<no key>");
}

// Each control loads from and saves to its own key: changing the control
// changes exactly that key's stored value, and reading the file back gives
// the control its value again.
TEST(SettingControls, EveryControlLoadsFromAndSavesToItsKey) {
  std::set<std::pair<std::string, std::string>> keys;
  std::set<std::string> names;
  for (const TSettingControl &c : SettingControls()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(names.insert(c.name).second) << "two controls of one name";
    EXPECT_GE(c.page, 0);
    EXPECT_LT(c.page, kSettingsPageCount);
    // List controls have no single value to compare, so they are skipped.
    if (c.kind == TControlKind::List) continue;
    TSettings settings = MakeDefaultSettings(kPaths);
    // Marks the record as holding GUI values, as reading a [GUI] section does.
    settings.guiLoaded = true;
    const TControlValue before = c.load(settings);
    // load returns the same kind of value as the designed one.
    EXPECT_EQ(before.index(), c.designed.index());
    const std::string storedBefore = Stored(settings, c);
    const TControlValue changed = Other(c, before);
    c.save(settings, changed);
    EXPECT_EQ(c.load(settings), changed);
    if (*c.key == 0) continue; // the pattern: a history list, kept by its own rule
    EXPECT_TRUE(keys.emplace(c.section, c.key).second) << "two controls on one key";
    // Comparing against the value stored before the change shows that the save reached the written
    // file.
    EXPECT_NE(Stored(settings, c), storedBefore);
    TFastini store;
    WriteSettings(settings, kPaths, store);
    TSettings reread = MakeDefaultSettings(kPaths);
    ReadSettings(store, kPaths, reread);
    // The reread starts from the defaults, so only the written file can bring the value back.
    EXPECT_EQ(c.load(reread), changed);
  }
  EXPECT_NE(FindSettingControl("chkToolbarLargeIcons"), nullptr);
  EXPECT_EQ(FindSettingControl("nothing"), nullptr);
}

TEST(SettingControls, DesignedStateAndLanguageCaptions) {
  // Every name passed here must be in the table, since the result is dereferenced.
  const auto designed = [](const char *name) { return FindSettingControl(name)->designed; };
  EXPECT_EQ(designed("cboStartProgAs"), TControlValue(int32_t(0)));
  EXPECT_EQ(designed("cboPriority"), TControlValue(int32_t(1)));
  EXPECT_EQ(designed("spnParallelJobs"), TControlValue(int32_t(1)));
  // A designed value of -1 leaves the list with nothing selected.
  EXPECT_EQ(designed("cboOutExists"), TControlValue(int32_t(-1)));
  EXPECT_EQ(designed("editShowHintABRSize"), TControlValue(WideString(u"64")));
  EXPECT_EQ(designed("chkKeepFileList"), TControlValue(false));

  TLanguageTexts texts;
  const auto caption = [&](const char *name) {
    return ControlCaption(*FindSettingControl(name), texts);
  };
  // The built-in language texts win over the designed captions.
  EXPECT_EQ(caption("chkPreserveDates"), u"Preserve original filedate");
  EXPECT_EQ(caption("chkDeleteInput"), u"Delete input files (caution!)");
  EXPECT_EQ(caption("chkPlaySound"), u"Play sound:");
  texts.ExtProgsStartAs = u"Starte als:";
  EXPECT_EQ(caption("cboStartProgAs"), u"Starte als:");
}

} // namespace
} // namespace tunbrix
