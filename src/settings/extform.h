// The "Modify Tag Type for Extension" dialog's controls as state: what each
// box holds, which are enabled, and the rules between them.
#pragma once

#include <vector>

#include "foundation/codepages.h"
#include "tags/tagext.h"

namespace tunbrix {

struct TCheckState {
  bool Checked = false;
  bool Enabled = true;
  bool operator==(const TCheckState &) const = default;
};

// A drop-down: the selected entry (-1 none) and, for an editable one, its text.
struct TComboState {
  int Index = -1;
  WideString Text;
  bool Enabled = false;
  bool operator==(const TComboState &) const = default;
};

const std::vector<WideString> &ID3v2VersionEntries(); // "3.0", "4.0"
const std::vector<WideString> &ID3v2PaddingEntries(); // "256" ... "4096"
const std::vector<WideString> &APEVersionEntries();   // "v1", "v2"

// Selects entry index of a drop-down filled with entries (-1, or an index
// past them, selects nothing), its text with it.
void SelectComboEntry(TComboState &combo, const std::vector<WideString> &entries, int index);

struct TFormTagExt {
  WideString editExt;
  TCheckState chkID3, chkLyrics3{false, false}, chkID3v2, chkAPE, chkVorbis;
  TComboState cboID3v2Version, cboID3v2Padding, cboAPEVersion;
  TCheckState chkID3v2Unsync{false, false}, chkId3v2Footer{false, false},
      chkid3v2_onlynotfitid3{false, false};

  // The click handlers take the box's new checked state.
  void chkID3Click(bool checked);
  void chkID3v2Click(bool checked);
  void chkAPEClick(bool checked);
  void chkVorbisClick(bool checked);
  // The padding box's text as typed or chosen.
  void SetPaddingText(const WideString &text);

  void UpdateTags(const TTagExt &rule);
  TTagExt GetTags() const;
};

} // namespace tunbrix
