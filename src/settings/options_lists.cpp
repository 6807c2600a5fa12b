/*
 * Edits four lists of the settings record in place through a reference each editor holds, so a
 * change lands in TSettings at once. The tag items are sorted only in a row-to-item index that
 * Refresh rebuilds, while the word replacer and the tag rules reorder the settings vectors
 * themselves with a stable case-insensitive sort, so a row number there is a vector index. The
 * column editor keeps set order and moves a selection mask with the columns.
 */
#include "settings/options_lists.h"

#include <algorithm>

#include "foundation/text_types.h"

namespace tunbrix {

namespace {

// Lists sort their texts case-insensitively, as the window's sorted lists do.
bool TextBefore(const WideString &a, const WideString &b) { return LowerCaseW(a) < LowerCaseW(b); }

// Erases the given indexes of v (any order, repeats allowed).
template <typename T> void EraseIndexes(std::vector<T> &v, std::vector<size_t> indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  // Sorting and dropping repeats first, then erasing from the highest index down, keeps lower
  // indexes pointing at the same elements; for {3, 1, 3} it erases 3, then 1, and skips indexes
  // past the end.
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
    if (*it < v.size()) v.erase(v.begin() + std::ptrdiff_t(*it));
}

} // namespace

// ---- additional tag items

void TTagItemsEditor::Refresh() {
  // Rebuilds rows and their item indexes from scratch, so row numbers taken before an edit are
  // stale after it.
  rows_.clear();
  items_.clear();
  auto &items = settings_.TaggingItems;
  for (size_t i = 0; i < items.size(); ++i) {
    // This writes into the settings: an item with an empty value stays in the vector, marked
    // removed, and never becomes a row.
    if (items[i].Value.empty()) items[i].Removed = true;
    if (!items[i].Removed) items_.push_back(i);
  }
  std::stable_sort(items_.begin(), items_.end(), [&](size_t a, size_t b) {
    return TextBefore(SysToWide(items[a].Name), SysToWide(items[b].Name));
  });
  for (size_t i : items_)
    rows_.emplace_back(SysToWide(items[i].Name), items[i].Value);
}

// An empty value is accepted here; the Refresh below marks the item removed, so editing a value to
// nothing deletes the row.
bool TTagItemsEditor::EditRow(size_t row, const std::string &name, const WideString &value) {
  if (row >= items_.size() || name.empty()) return false;
  TTagItemSetting &item = settings_.TaggingItems[items_[row]];
  item.Name = name;
  item.Value = value;
  Refresh();
  return true;
}

bool TTagItemsEditor::Add(const std::string &name, const WideString &value) {
  if (name.empty() || value.empty()) return false;
  settings_.TaggingItems.push_back({name, value, false});
  Refresh();
  return true;
}

void TTagItemsEditor::DeleteRows(const std::vector<size_t> &rows) {
  // Every row is resolved through items_ before the single Refresh, so all numbers refer to the
  // rows as they were shown; out-of-range rows are skipped.
  for (size_t row : rows) {
    if (row >= items_.size()) continue;
    TTagItemSetting &item = settings_.TaggingItems[items_[row]];
    item.Removed = true;
    item.Value.clear();
  }
  Refresh();
}

// ---- word replacer

TWordReplaceEditor::TWordReplaceEditor(TSettings &settings) : settings_(settings) { Sort(); }

// Run after each change so the Rows() order and the vector order stay the same.
void TWordReplaceEditor::Sort() {
  std::stable_sort(settings_.WordReplace.begin(), settings_.WordReplace.end(),
                   [](const TWordReplacement &a, const TWordReplacement &b) {
                     return TextBefore(a.Old, b.Old);
                   });
}

TListRows TWordReplaceEditor::Rows() const {
  TListRows rows;
  for (const auto &pair : settings_.WordReplace)
    rows.emplace_back(pair.Old, pair.New);
  return rows;
}

bool TWordReplaceEditor::EditRow(size_t row, const WideString &oldText, const WideString &newText) {
  // After the Sort the edited pair may sit at another row.
  if (row >= settings_.WordReplace.size() || oldText.empty()) return false;
  settings_.WordReplace[row] = {oldText, newText};
  Sort();
  return true;
}

bool TWordReplaceEditor::Add(const WideString &oldText, const WideString &newText) {
  if (oldText.empty()) return false;
  settings_.WordReplace.push_back({oldText, newText});
  Sort();
  return true;
}

void TWordReplaceEditor::DeleteRows(const std::vector<size_t> &rows) {
  EraseIndexes(settings_.WordReplace, rows);
}

// ---- tag rules

TTagRulesEditor::TTagRulesEditor(TSettings &settings) : settings_(settings) { Sort(); }

void TTagRulesEditor::Sort() {
  std::stable_sort(
      settings_.TaggingAdv.begin(), settings_.TaggingAdv.end(),
      [](const TTagRuleSetting &a, const TTagRuleSetting &b) { return TextBefore(a.Ext, b.Ext); });
}

TListRows TTagRulesEditor::Rows() const {
  TListRows rows;
  for (size_t i = 0; i < settings_.TaggingAdv.size(); ++i)
    rows.emplace_back(settings_.TaggingAdv[i].Ext, RuleToText(Rule(i)));
  return rows;
}

TTagExt TTagRulesEditor::Rule(size_t row) const {
  // at() throws std::out_of_range for a row past the end, where the other row calls ignore such a
  // row.
  const TTagRuleSetting &stored = settings_.TaggingAdv.at(row);
  return RuleFromStored(stored.Ext, stored.Tags);
}

void TTagRulesEditor::EditRow(size_t row, const TTagExt &rule) {
  if (row >= settings_.TaggingAdv.size()) return;
  // Extensions that are empty after trimming delete the row, since saving would skip such a rule.
  if (TrimW(rule.Extensions).empty()) {
    DeleteRows({row});
    return;
  }
  settings_.TaggingAdv[row] = {TrimW(rule.Extensions), RuleToNumber(rule)};
  Sort();
}

bool TTagRulesEditor::Add(const TTagExt &rule) {
  if (TrimW(rule.Extensions).empty()) return false;
  settings_.TaggingAdv.push_back({TrimW(rule.Extensions), RuleToNumber(rule)});
  Sort();
  return true;
}

void TTagRulesEditor::DeleteRows(const std::vector<size_t> &rows) {
  EraseIndexes(settings_.TaggingAdv, rows);
}

// ---- columns

void TColumnsEditor::FitSelection() { Selected.resize(settings_.Columns.size(), false); }

std::vector<WideString> TColumnsEditor::Rows() const {
  std::vector<WideString> rows;
  for (const auto &column : settings_.Columns)
    rows.push_back(column.Name);
  return rows;
}

void TColumnsEditor::EditRow(size_t row, const TColumnSetting &column) {
  // A row past the end is ignored, and the selection is left alone because the row count does not
  // change.
  if (row < settings_.Columns.size()) settings_.Columns[row] = column;
}

void TColumnsEditor::Add(const TColumnSetting &column) {
  settings_.Columns.push_back(column);
  FitSelection();
}

int TColumnsEditor::LastSelected() const {
  for (size_t i = Selected.size(); i-- > 0;)
    if (Selected[i]) return int(i);
  return -1;
}

int TColumnsEditor::MoveUp() {
  FitSelection();
  auto &columns = settings_.Columns;
  // Scanning top down moves a block as one: with B and C selected in A, B, C, i = 1 gives B, A, C
  // and i = 2 gives B, C, A, selection [T, T, F].
  for (size_t i = 1; i < columns.size(); ++i) {
    // A block that reached the top stays in its order.
    if (!Selected[i] || Selected[i - 1]) continue;
    std::swap(columns[i], columns[i - 1]);
    // std::vector<bool> hands out proxy references, so its static swap is what exchanges the two
    // flags.
    std::vector<bool>::swap(Selected[i], Selected[i - 1]);
  }
  return LastSelected();
}

int TColumnsEditor::MoveDown() {
  FitSelection();
  auto &columns = settings_.Columns;
  // The first i-- turns size - 1 into size - 2, so the scan starts at the second-to-last row; the
  // min keeps an empty list from wrapping below zero.
  for (size_t i = columns.size() - std::min<size_t>(columns.size(), 1); i-- > 0;) {
    if (!Selected[i] || Selected[i + 1]) continue;
    std::swap(columns[i], columns[i + 1]);
    std::vector<bool>::swap(Selected[i], Selected[i + 1]);
  }
  return LastSelected();
}

void TColumnsEditor::DeleteSelected() {
  FitSelection();
  std::vector<size_t> rows;
  for (size_t i = 0; i < Selected.size(); ++i)
    if (Selected[i]) rows.push_back(i);
  EraseIndexes(settings_.Columns, rows);
  // Cleared because the old positions no longer match the remaining columns.
  Selected.assign(settings_.Columns.size(), false);
}

} // namespace tunbrix
