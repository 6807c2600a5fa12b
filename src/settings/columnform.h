// The "Modify Column" dialog's controls as state: the type list, the
// caption, the alignment, and the choice between automatic and fixed width.
#pragma once

#include <string>
#include <vector>

#include "foundation/codepages.h"
#include "settings/settings.h"

namespace tunbrix {

// The alignment list: "Left", "Right", "Center" (the column's 0, 1, 2).
const std::vector<WideString> &ColumnAlignmentEntries();
// The type list's 44 entries.
std::vector<WideString> ColumnTypeEntries();

struct TFormColumn {
  WideString Caption = u"Modify Column"; // "Add New Column" for a new one
  int TypeIndex = -1;                    // -1: nothing selected
  WideString ColumnCaption;
  int AlignmentIndex = 0;
  bool AutoSize = true;
  WideString FixedSizeText;

  // The dialog for a new column: first alignment and automatic width.
  static TFormColumn ForNewColumn();

  void LoadFromColumn(const TColumnSetting &column);
  void StoreToColumn(TColumnSetting &column) const;
  // The user chose a type: its default caption goes into the caption box.
  void cboTypeChange(int index);
};

} // namespace tunbrix
