/*
 * Checks TFormTagExt, the dialog for a single tagging rule. The click handler of each tag check
 * box either enables and fills the controls that depend on it, or disables and clears them.
 * Choosing Vorbis unchecks and disables the other three tag boxes. UpdateTags fills the form from
 * a TTagExt and GetTags reads one back, so a rule survives a round trip through the dialog.
 */
#include "settings/extform.h"

#include <gtest/gtest.h>

namespace tunbrix {
namespace {

TEST(FormTagExt, ClicksEnableAndClearTheirControls) {
  TFormTagExt form;
  // A new form starts with every dependent control disabled.
  EXPECT_FALSE(form.chkLyrics3.Enabled);
  EXPECT_FALSE(form.cboID3v2Version.Enabled);

  form.chkID3Click(true);
  EXPECT_TRUE(form.chkLyrics3.Enabled);
  form.chkLyrics3.Checked = true;
  form.chkID3Click(false);
  // TCheckState holds the checked flag and then the enabled flag, so unchecking ID3 both unchecks
  // and disables Lyrics3.
  EXPECT_EQ(form.chkLyrics3, (TCheckState{false, false}));

  form.chkID3v2Click(true);
  // TComboState holds index, text and enabled; checking ID3v2 selects the first entry of each of
  // its lists.
  EXPECT_EQ(form.cboID3v2Version, (TComboState{0, u"3.0", true}));
  EXPECT_EQ(form.cboID3v2Padding, (TComboState{0, u"256", true}));
  EXPECT_TRUE(form.chkId3v2Footer.Enabled);
  form.chkID3v2Click(false);
  EXPECT_EQ(form.cboID3v2Version, (TComboState{-1, u"", false}));
  EXPECT_FALSE(form.chkID3v2Unsync.Enabled);

  form.chkAPEClick(true);
  // APE selects its second entry, v2, rather than its first.
  EXPECT_EQ(form.cboAPEVersion, (TComboState{1, u"v2", true}));

  form.chkID3Click(true);
  form.chkLyrics3.Checked = true;
  form.chkID3v2Click(true);
  form.chkVorbisClick(true);
  for (const TCheckState *box : {&form.chkID3, &form.chkID3v2, &form.chkAPE})
    EXPECT_EQ(*box, (TCheckState{false, false}));
  EXPECT_FALSE(form.chkLyrics3.Checked);
  EXPECT_FALSE(form.cboAPEVersion.Enabled);
  // Unchecking Vorbis enables the three boxes again but leaves them unchecked.
  form.chkVorbisClick(false);
  for (const TCheckState *box : {&form.chkID3, &form.chkID3v2, &form.chkAPE})
    EXPECT_EQ(*box, (TCheckState{false, true}));
}

// A choice from a drop-down keeps its enabled state; a choice past the
// entries selects nothing.
TEST(FormTagExt, ChoosingAnEntry) {
  TComboState combo{-1, u"", true};
  // APEVersionEntries holds v1 and v2, so index 2 lies past the end.
  SelectComboEntry(combo, APEVersionEntries(), 0);
  EXPECT_EQ(combo, (TComboState{0, u"v1", true}));
  SelectComboEntry(combo, APEVersionEntries(), 2);
  EXPECT_EQ(combo, (TComboState{-1, u"", true}));
}

TEST(FormTagExt, RulesRoundTripThroughTheDialog) {
  TTagExt rule;
  rule.SetExtensions(u".mp3 .mp2");
  rule.WriteID3v1 = rule.WriteLyrics3 = rule.WriteID3v2 = rule.WriteAPE = true;
  rule.ID3v2Version = 4;
  rule.ID3v2Padding = 1024;
  rule.ID3v2AtEnd = rule.ID3v2OnlyIfNotFit = true;
  rule.APEVersion = 1000;
  TFormTagExt form;
  form.UpdateTags(rule);
  EXPECT_EQ(form.cboID3v2Version.Text, u"4.0");
  // A padding of 1024 is the third list entry, index 2.
  EXPECT_EQ(form.cboID3v2Padding, (TComboState{2, u"1024", true}));
  // An APEVersion of 1000 is shown as v1.
  EXPECT_EQ(form.cboAPEVersion.Text, u"v1");
  const TTagExt back = form.GetTags();
  // The rules are compared through their number form; MatchKey joins the extensions, each followed
  // by "|".
  EXPECT_EQ(RuleToNumber(back), RuleToNumber(rule));
  EXPECT_EQ(back.MatchKey, u".mp3|.mp2|");

  // Versions the lists lack show their defaults; no padding shows 256.
  TTagExt odd;
  odd.WriteID3v2 = odd.WriteAPE = true;
  odd.ID3v2Version = 7;
  odd.APEVersion = 3000;
  form.UpdateTags(odd);
  EXPECT_EQ(form.cboID3v2Version.Text, u"3.0");
  EXPECT_EQ(form.cboID3v2Padding.Text, u"256");
  EXPECT_EQ(form.cboAPEVersion.Text, u"v2");

  // A typed padding is stored rounded up to a power of two; text that is no
  // number gives 0; with nothing selected the versions stay 0.
  form.SetPaddingText(u"1000");
  // Typed text that matches no entry leaves the list with nothing selected.
  EXPECT_EQ(form.cboID3v2Padding.Index, -1);
  // The typed 1000 comes back as 1024, the next power of two, once it has passed through
  // RuleToNumber and RuleFromNumber.
  EXPECT_EQ(RuleFromNumber(RuleToNumber(form.GetTags())).ID3v2Padding, 1024);
  form.SetPaddingText(u"lots");
  EXPECT_EQ(form.GetTags().ID3v2Padding, 0);
  TFormTagExt empty;
  // The blanks around the extension are gone in the rule that GetTags returns.
  empty.editExt = u"  .ogg ";
  empty.chkVorbisClick(true);
  const TTagExt vorbis = empty.GetTags();
  EXPECT_EQ(vorbis.Extensions, u".ogg");
  EXPECT_EQ(vorbis.ID3v2Version, 0);
  EXPECT_EQ(vorbis.APEVersion, 0);
  // With only Vorbis checked, the rule's text is just "Vorbis".
  EXPECT_EQ(RuleToText(vorbis), u"Vorbis");
}

} // namespace
} // namespace tunbrix
