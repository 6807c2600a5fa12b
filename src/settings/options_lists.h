// The list editors of the settings window as operations on the settings
// record: the additional tag items, the word replacer, the tag rules per
// extension and the column set. Each list's rows are in the order the window
// shows them; a row number is an index into Rows().
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "foundation/codepages.h"
#include "settings/settings.h"
#include "tags/tagext.h"

namespace tunbrix {

// Rows as (first column, second column) texts.
using TListRows = std::vector<std::pair<WideString, WideString>>;

// "Additional tag items:" over settings.TaggingItems, sorted by item name.
class TTagItemsEditor {
public:
  explicit TTagItemsEditor(TSettings &settings) : settings_(settings) { Refresh(); }
  // Items with an empty value become removed; the others are the rows.
  void Refresh();
  const TListRows &Rows() const { return rows_; }
  // "Modify Tag Value" on a row: with a non-empty name the item takes both.
  bool EditRow(size_t row, const std::string &name, const WideString &value);
  // "Add New Tag Value": appended when name and value are not empty.
  bool Add(const std::string &name, const WideString &value);
  void DeleteRows(const std::vector<size_t> &rows);

private:
  TSettings &settings_;
  TListRows rows_;
  std::vector<size_t> items_; // the item of each row
};

// "Word replacer:" over settings.WordReplace, which it keeps sorted by Old.
class TWordReplaceEditor {
public:
  explicit TWordReplaceEditor(TSettings &settings);
  TListRows Rows() const;
  // An empty Old text changes nothing.
  bool EditRow(size_t row, const WideString &oldText, const WideString &newText);
  bool Add(const WideString &oldText, const WideString &newText);
  void DeleteRows(const std::vector<size_t> &rows);

private:
  void Sort();
  TSettings &settings_;
};

// The rule list over settings.TaggingAdv, kept sorted by extensions; the
// second column is the rule's display text.
class TTagRulesEditor {
public:
  explicit TTagRulesEditor(TSettings &settings);
  TListRows Rows() const;
  // The rule a row holds, for the dialog's UpdateTags.
  TTagExt Rule(size_t row) const;
  // The dialog's GetTags on a row: empty extensions delete the rule.
  void EditRow(size_t row, const TTagExt &rule);
  // A new rule, when its extensions are not empty.
  bool Add(const TTagExt &rule);
  void DeleteRows(const std::vector<size_t> &rows);

private:
  void Sort();
  TSettings &settings_;
};

// "Columns:" over settings.Columns, in set order, with the selection that
// follows moved columns.
class TColumnsEditor {
public:
  explicit TColumnsEditor(TSettings &settings) : settings_(settings) {}
  // The captions in set order.
  std::vector<WideString> Rows() const;
  std::vector<bool> Selected; // per row; resized to the rows by every call

  void EditRow(size_t row, const TColumnSetting &column);
  void Add(const TColumnSetting &column);
  // The selected columns, from the top down, each one place up; they stay
  // selected. The row to scroll into view: the last selected one (-1: none).
  int MoveUp();
  // The selected columns, from the bottom up, each one place down.
  int MoveDown();
  int LastSelected() const;
  void DeleteSelected();

private:
  void FitSelection();
  TSettings &settings_;
};

} // namespace tunbrix
