/*
 * Keeps the tag-type dialog's boxes consistent as they are clicked, and converts between this
 * state and a TTagExt rule. The click handlers hold the rules between the boxes: Lyrics3 depends
 * on ID3v1, the ID3v2 options depend on ID3v2, and Vorbis clears and disables the other three
 * formats. UpdateTags goes through the same handlers, so a loaded rule passes those rules before
 * its detailed values are set.
 */
#include "settings/extform.h"

#include <string>

#include "foundation/text_types.h"
#include "tags/tagcommon.h"

namespace tunbrix {

const std::vector<WideString> &ID3v2VersionEntries() {
  static const std::vector<WideString> entries = {u"3.0", u"4.0"};
  return entries;
}

const std::vector<WideString> &ID3v2PaddingEntries() {
  static const std::vector<WideString> entries = {u"256", u"512", u"1024", u"2048", u"4096"};
  return entries;
}

const std::vector<WideString> &APEVersionEntries() {
  static const std::vector<WideString> entries = {u"v1", u"v2"};
  return entries;
}

void SelectComboEntry(TComboState &combo, const std::vector<WideString> &entries, int index) {
  // The sign is checked before the cast, so -1 never becomes a huge unsigned index.
  const bool valid = index >= 0 && size_t(index) < entries.size();
  combo.Index = valid ? index : -1;
  combo.Text = valid ? entries[size_t(index)] : WideString();
}

void TFormTagExt::chkID3Click(bool checked) {
  chkID3.Checked = checked;
  chkLyrics3.Enabled = checked;
  // Unchecking ID3v1 also clears Lyrics3, so Lyrics3 is never left checked without ID3v1.
  if (!checked) chkLyrics3.Checked = false;
}

void TFormTagExt::chkID3v2Click(bool checked) {
  chkID3v2.Checked = checked;
  // Checking selects the first entries, "3.0" and "256". Unchecking empties both boxes.
  SelectComboEntry(cboID3v2Version, ID3v2VersionEntries(), checked ? 0 : -1);
  SelectComboEntry(cboID3v2Padding, ID3v2PaddingEntries(), checked ? 0 : -1);
  for (TComboState *combo : {&cboID3v2Version, &cboID3v2Padding})
    combo->Enabled = checked;
  for (TCheckState *box : {&chkID3v2Unsync, &chkId3v2Footer, &chkid3v2_onlynotfitid3})
    box->Enabled = checked;
}

void TFormTagExt::chkAPEClick(bool checked) {
  chkAPE.Checked = checked;
  // Checking selects "v2" (index 1) as the default APE version.
  SelectComboEntry(cboAPEVersion, APEVersionEntries(), checked ? 1 : -1);
  cboAPEVersion.Enabled = checked;
}

void TFormTagExt::chkVorbisClick(bool checked) {
  chkVorbis.Checked = checked;
  // Vorbis goes through the other handlers, so their dependent options are cleared too and not
  // only their check boxes.
  if (checked) {
    chkID3Click(false);
    chkID3v2Click(false);
    chkAPEClick(false);
  }
  for (TCheckState *box : {&chkID3, &chkID3v2, &chkAPE})
    box->Enabled = !checked;
}

void TFormTagExt::SetPaddingText(const WideString &text) {
  const auto &entries = ID3v2PaddingEntries();
  cboID3v2Padding.Text = text;
  cboID3v2Padding.Index = -1;
  // Text that matches no entry, such as "300", keeps its text with Index -1, which is how a typed
  // value is held.
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == text) cboID3v2Padding.Index = int(i);
}

void TFormTagExt::UpdateTags(const TTagExt &rule) {
  editExt = rule.Extensions;
  // Vorbis is applied first because, when set, it clears ID3v1, ID3v2 and APE. The calls after it
  // set the rule's own flags but leave those boxes disabled.
  chkVorbisClick(rule.WriteVorbis);
  chkID3Click(rule.WriteID3v1);
  // This is set again after chkID3Click, which only enables the box. The && keeps it off whenever
  // ID3v1 is off.
  chkLyrics3.Checked = rule.WriteLyrics3 && rule.WriteID3v1;
  chkID3v2Click(rule.WriteID3v2);
  if (rule.WriteID3v2) {
    SelectComboEntry(cboID3v2Version, ID3v2VersionEntries(), rule.ID3v2Version == 4 ? 1 : 0);
    // A padding of 0 or less shows the first entry, 256. Any other value is shown as text and
    // selects an entry only if it matches one exactly.
    if (rule.ID3v2Padding <= 0)
      SelectComboEntry(cboID3v2Padding, ID3v2PaddingEntries(), 0);
    else
      SetPaddingText(Utf8ToWide(std::to_string(rule.ID3v2Padding)));
    chkID3v2Unsync.Checked = rule.ID3v2Unsync;
    chkId3v2Footer.Checked = rule.ID3v2AtEnd;
    chkid3v2_onlynotfitid3.Checked = rule.ID3v2OnlyIfNotFit;
  }
  chkAPEClick(rule.WriteAPE);
  if (rule.WriteAPE)
    SelectComboEntry(cboAPEVersion, APEVersionEntries(), rule.APEVersion == 1000 ? 0 : 1);
}

TTagExt TFormTagExt::GetTags() const {
  TTagExt rule;
  rule.SetExtensions(editExt);
  rule.WriteID3v1 = chkID3.Checked;
  rule.WriteLyrics3 = chkLyrics3.Checked;
  rule.WriteID3v2 = chkID3v2.Checked;
  rule.WriteAPE = chkAPE.Checked;
  rule.WriteVorbis = chkVorbis.Checked;
  // With no version selected, the rule keeps the version it was constructed with.
  if (cboID3v2Version.Index >= 0) rule.ID3v2Version = cboID3v2Version.Index == 0 ? 3 : 4;
  int padding = 0;
  // Padding text that fails to parse after trimming stores 0.
  rule.ID3v2Padding = ParseDecimal(TrimW(cboID3v2Padding.Text), padding) ? padding : 0;
  rule.ID3v2Unsync = chkID3v2Unsync.Checked;
  rule.ID3v2AtEnd = chkId3v2Footer.Checked;
  rule.ID3v2OnlyIfNotFit = chkid3v2_onlynotfitid3.Checked;
  if (cboAPEVersion.Index >= 0) rule.APEVersion = cboAPEVersion.Index == 0 ? 1000 : 2000;
  return rule;
}

} // namespace tunbrix
