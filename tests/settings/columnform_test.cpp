/*
 * Checks TFormColumn, the form behind a column dialog: choosing an entry of ColumnTypeEntries sets
 * that entry's default caption, and LoadFromColumn and StoreToColumn turn a TColumnSetting into
 * the form's indexes and texts and back again.
 */
#include "settings/columnform.h"

#include <gtest/gtest.h>

namespace tunbrix {
namespace {

TEST(FormColumn, TypeChoiceGivesTheDefaultCaption) {
  const auto entries = ColumnTypeEntries();
  ASSERT_EQ(entries.size(), 44u);
  struct Case {
    int index;
    const char16_t *entry, *caption;
  };
  // The cases sample both ends of the input entries (0 and 19), the first output entries (20 and
  // 24) and the last entries; each output caption carries the "Out:" prefix.
  const Case cases[] = {{0, u"Input: Filename", u"Filename"},
                        {19, u"Input: TagItem", u"TagItem"},
                        {20, u"Output: Filename", u"Out:Filename"},
                        {24, u"Output: Filesize", u"Out:Filesize"},
                        {40, u"Status", u"Status"},
                        {43, u"Ratio", u"Ratio"}};
  for (const Case &c : cases) {
    TFormColumn form;
    form.cboTypeChange(c.index);
    EXPECT_EQ(entries[size_t(c.index)], c.entry);
    EXPECT_EQ(form.ColumnCaption, c.caption) << c.index;
  }
  TFormColumn none;
  none.ColumnCaption = u"old";
  // Index -1 means nothing is chosen, so the caption is emptied and the type index is left at -1.
  none.cboTypeChange(-1);
  EXPECT_EQ(none.ColumnCaption, u"");
  EXPECT_EQ(none.TypeIndex, -1);
}

TEST(FormColumn, LoadAndStore) {
  const TColumnSetting column{u"Out:Bitrate", 125, 2, false, 80, u"fmt"};
  TFormColumn form;
  form.LoadFromColumn(column);
  // The output entries start at index 20, so the thirteenth one is 20 + 12 = 32.
  EXPECT_EQ(form.TypeIndex, 20 + 12); // Bitrate is the 13th source type
  EXPECT_EQ(form.AlignmentIndex, 2);
  EXPECT_FALSE(form.AutoSize);
  EXPECT_EQ(form.FixedSizeText, u"80");
  TColumnSetting back;
  // Format is set beforehand to match column, so the equality below depends only on the fields the
  // form writes.
  back.Format = u"fmt";
  form.StoreToColumn(back);
  EXPECT_EQ(back, column);

  // A size that is not a number stores 0; no type stores type 0; a type the
  // list lacks selects nothing.
  form.FixedSizeText = u"12px";
  form.TypeIndex = -1;
  form.StoreToColumn(back);
  EXPECT_EQ(back.FixedSize, 0);
  EXPECT_EQ(back.TypeID, 0);
  TColumnSetting unknown;
  unknown.TypeID = 99;
  form.LoadFromColumn(unknown);
  EXPECT_EQ(form.TypeIndex, -1);

  const TFormColumn added = TFormColumn::ForNewColumn();
  EXPECT_EQ(added.Caption, u"Add New Column");
  EXPECT_EQ(added.AlignmentIndex, 0);
  EXPECT_TRUE(added.AutoSize);
  EXPECT_EQ(ColumnAlignmentEntries().size(), 3u);
}

} // namespace
} // namespace tunbrix
