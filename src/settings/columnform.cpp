/*
 * Moves a column setting into the dialog's state and back. An index that falls outside its list is
 * read in as no selection, and an unselected type or alignment is written back as 0. Choosing a
 * type replaces the caption box with that type's default caption.
 */
#include "settings/columnform.h"

#include "filelist/columnHandler.h"
#include "foundation/text_types.h"
#include "tags/tagcommon.h"

namespace tunbrix {

const std::vector<WideString> &ColumnAlignmentEntries() {
  static const std::vector<WideString> entries = {u"Left", u"Right", u"Center"};
  return entries;
}

std::vector<WideString> ColumnTypeEntries() {
  std::vector<WideString> entries;
  for (int i = 0; i < kColumnTypeListSize; ++i)
    entries.push_back(ColumnTypeListEntry(i));
  return entries;
}

TFormColumn TFormColumn::ForNewColumn() {
  TFormColumn form;
  form.Caption = u"Add New Column";
  return form;
}

void TFormColumn::LoadFromColumn(const TColumnSetting &column) {
  TypeIndex = ListIndexOfColumnType(column.TypeID);
  ColumnCaption = column.Name;
  const int alignments = int(ColumnAlignmentEntries().size());
  // An alignment outside 0..2, for example 5, leaves nothing selected (-1) instead of pointing
  // past the three entries.
  AlignmentIndex = column.Alignment >= 0 && column.Alignment < alignments ? column.Alignment : -1;
  AutoSize = column.AutoSize;
  FixedSizeText = Utf8ToWide(std::to_string(column.FixedSize));
}

void TFormColumn::StoreToColumn(TColumnSetting &column) const {
  column.TypeID = TypeIndex >= 0 ? ColumnTypeOfListIndex(TypeIndex) : 0;
  column.Name = ColumnCaption;
  column.Alignment = AlignmentIndex >= 0 ? AlignmentIndex : 0;
  column.AutoSize = AutoSize;
  int size = 0;
  // The width text is trimmed first. Text that does not parse as a decimal, such as "abc" or an
  // empty box, stores a fixed size of 0.
  column.FixedSize = ParseDecimal(TrimW(FixedSizeText), size) ? size : 0;
}

void TFormColumn::cboTypeChange(int index) {
  TypeIndex = index >= 0 && index < kColumnTypeListSize ? index : -1;
  ColumnCaption = TypeIndex >= 0 ? DefaultColumnCaption(ColumnTypeOfListIndex(TypeIndex)) : u"";
}

} // namespace tunbrix
