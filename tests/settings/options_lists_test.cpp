/*
 * Checks the editors behind the lists in the settings window. Each editor wraps a TSettings record
 * and shows it as sorted rows through Rows. It changes the record through Add, EditRow and
 * DeleteRows, whose row numbers refer to the sorted order. TColumnsEditor instead keeps the stored
 * order and moves the selected columns with MoveUp and MoveDown.
 */
#include "settings/options_lists.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tunbrix {
namespace {

using test::W;

// Flattens the rows into "a=b;" pairs so that a whole list can be compared as one string.
std::string Joined(const TListRows &rows) {
  std::string out;
  for (const auto &[a, b] : rows)
    out += WideToUtf8(a) + "=" + WideToUtf8(b) + ";";
  return out;
}

TEST(TagItemsEditor, EmptiedItemsGoAndEmptyOnesAreNotAdded) {
  TSettings settings;
  settings.TaggingItems = {{"Genre", u"Rock"}, {"comment", u"ripped"}, {"Empty", u""}};
  TTagItemsEditor items(settings);
  // Rows sort by name regardless of case, and an item with an empty value is marked Removed rather
  // than shown.
  EXPECT_EQ(Joined(items.Rows()), "comment=ripped;Genre=Rock;");
  EXPECT_TRUE(settings.TaggingItems[2].Removed);
  // Add refuses an item whose value or name is empty.
  EXPECT_FALSE(items.Add("Album", u""));
  EXPECT_FALSE(items.Add("", u"x"));
  EXPECT_TRUE(items.Add("Album", u"A"));
  EXPECT_TRUE(items.Add("album", u"B")); // duplicates allowed
  EXPECT_EQ(Joined(items.Rows()), "Album=A;album=B;comment=ripped;Genre=Rock;");
  EXPECT_FALSE(items.EditRow(3, "", u"Pop"));
  // An empty name is refused, but editing a row to an empty value removes that row.
  EXPECT_TRUE(items.EditRow(3, "Genre", u""));
  EXPECT_EQ(Joined(items.Rows()), "Album=A;album=B;comment=ripped;");
  // In the sorted order, rows 0 and 2 are Album and comment, which leaves album.
  items.DeleteRows({0, 2});
  EXPECT_EQ(Joined(items.Rows()), "album=B;");
  size_t live = 0;
  // Removed items stay in TaggingItems with their flag set, so only the live ones are counted.
  for (const auto &item : settings.TaggingItems)
    live += !item.Removed;
  EXPECT_EQ(live, 1u);
}

TEST(WordReplaceEditor, SortedByOldAndAnEmptyOldChangesNothing) {
  TSettings settings;
  settings.WordReplace = {{u"ft", u"feat."}, {u"Dj", u"DJ"}};
  TWordReplaceEditor words(settings);
  // Dj sorts before ft regardless of case.
  EXPECT_EQ(Joined(words.Rows()), "Dj=DJ;ft=feat.;");
  EXPECT_FALSE(words.Add(u"", u"x"));
  EXPECT_TRUE(words.Add(u"and", u"&"));
  EXPECT_FALSE(words.EditRow(0, u"", u"y"));
  // Once and has been added, row 2 is ft, so ft becomes vs.
  EXPECT_TRUE(words.EditRow(2, u"vs", u"versus"));
  EXPECT_EQ(Joined(words.Rows()), "and=&;Dj=DJ;vs=versus;");
  // A row listed twice is deleted only once, and WordReplace itself shrinks.
  words.DeleteRows({1, 1});
  EXPECT_EQ(Joined(words.Rows()), "and=&;vs=versus;");
  EXPECT_EQ(settings.WordReplace.size(), 2u);
}

TEST(TagRulesEditor, EmptiedExtensionDeletesTheRule) {
  TSettings settings;
  TTagRulesEditor rules(settings);
  TTagExt mp3;
  mp3.SetExtensions(u" .mp3 .mp2 ");
  mp3.WriteID3v1 = mp3.WriteID3v2 = true;
  mp3.ID3v2Version = 4;
  TTagExt flac;
  flac.SetExtensions(u".flac");
  flac.WriteVorbis = true;
  EXPECT_TRUE(rules.Add(mp3));
  EXPECT_TRUE(rules.Add(flac));
  TTagExt none;
  none.SetExtensions(u"  ");
  // Extensions are trimmed, and a rule whose extensions are only blanks is refused.
  EXPECT_FALSE(rules.Add(none));
  // Rows sort by their extension text and show the result of RuleToText.
  EXPECT_EQ(Joined(rules.Rows()), ".flac=Vorbis;.mp3 .mp2=ID3, ID3v2.4;");
  TTagExt edited = rules.Rule(1);
  EXPECT_EQ(edited.Extensions, u".mp3 .mp2");
  edited.WriteAPE = true;
  edited.APEVersion = 2000;
  rules.EditRow(1, edited);
  EXPECT_EQ(Joined(rules.Rows()), ".flac=Vorbis;.mp3 .mp2=ID3, ID3v2.4, APE v2;");
  // An edit that empties the extensions deletes the rule.
  rules.EditRow(0, none);
  EXPECT_EQ(Joined(rules.Rows()), ".mp3 .mp2=ID3, ID3v2.4, APE v2;");
  rules.DeleteRows({0});
  EXPECT_TRUE(settings.TaggingAdv.empty());
}

// Builds a column in which only the name, the type and the fixed size are set.
TColumnSetting Column(const WideString &name, int32_t type, int32_t fixed = 0) {
  TColumnSetting column;
  column.Name = name;
  column.TypeID = type;
  column.FixedSize = fixed;
  return column;
}

// Concatenates the column names to show their order, such as "12345".
std::string Order(const TSettings &settings) {
  std::string out;
  for (const auto &c : settings.Columns)
    out += WideToUtf8(c.Name);
  return out;
}

TEST(ColumnsEditor, MarkedBlocksMoveTogether) {
  struct Case {
    const char *select; // rows selected, as column names
    bool up;
    const char *order;
    int shown;
  };
  // In every case the returned row is where the lowest selected column ends up, or -1 when nothing
  // is selected. A block already at the edge it moves towards stays put, as "12" up and "45" down
  // show. For "135" up, 1 stays at the top while 3 and 5 each rise one place.
  const Case cases[] = {
      {"23", true, "23145", 1},  {"23", false, "14235", 3}, {"5", false, "12345", 4},
      {"1", true, "12345", 0},   {"12", true, "12345", 1},  {"45", false, "12345", 4},
      {"135", true, "13254", 3}, {"", true, "12345", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.select) + (c.up ? " up" : " down"));
    TSettings settings;
    for (const char *name : {"1", "2", "3", "4", "5"})
      settings.Columns.push_back(Column(W(name), 1));
    TColumnsEditor columns(settings);
    columns.Selected.assign(5, false);
    // Each name digit gives its starting row: '3' - '1' is 2.
    for (const char *s = c.select; *s; ++s)
      columns.Selected[size_t(*s - '1')] = true;
    EXPECT_EQ(c.up ? columns.MoveUp() : columns.MoveDown(), c.shown);
    EXPECT_EQ(Order(settings), c.order);
    // The moved columns are still the selected ones.
    std::string selected;
    for (size_t i = 0; i < 5; ++i)
      if (columns.Selected[i]) selected += WideToUtf8(settings.Columns[i].Name);
    std::string sortedSelected = selected, expected = c.select;
    std::sort(sortedSelected.begin(), sortedSelected.end());
    // The Selected flags move together with their columns.
    EXPECT_EQ(sortedSelected, expected);
  }
}

TEST(ColumnsEditor, AddEditDelete) {
  TSettings settings;
  TColumnsEditor columns(settings);
  columns.Add(Column(u"Filename", 1));
  columns.Add(Column(u"Status", 200));
  columns.EditRow(0, Column(u"Name", 1, 120));
  EXPECT_EQ(columns.Rows(), (std::vector<WideString>{u"Name", u"Status"}));
  EXPECT_EQ(settings.Columns[0].FixedSize, 120);
  columns.Selected = {true, false};
  // DeleteSelected drops the selected columns together with their flags, so Selected stays as long
  // as Columns.
  columns.DeleteSelected();
  EXPECT_EQ(columns.Rows(), (std::vector<WideString>{u"Status"}));
  EXPECT_EQ(columns.Selected, std::vector<bool>{false});
}

} // namespace
} // namespace tunbrix
