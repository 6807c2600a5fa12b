// The behaviour the settings window's list editors share: a double click on
// a selected row edits it, a double click with no row selected adds one, the
// Delete key removes the selected rows and F5 refreshes. Enter and Insert do
// what the double clicks do, for the keyboard.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

#include "settings/options_lists.h"

class QTreeWidget;

namespace tunbrix {

struct TListActions {
  std::function<void(size_t row)> edit;
  std::function<void()> add;
  std::function<void(const std::vector<size_t> &rows)> remove;
  std::function<void()> refresh;
};

class TListEditorView : public QObject {
public:
  TListEditorView(QTreeWidget &list, TListActions actions);

  // The selected rows, top to bottom.
  static std::vector<size_t> SelectedRows(const QTreeWidget &list);
  // Replaces the rows, keeping none selected.
  static void Fill(QTreeWidget &list, const TListRows &rows);
  static void Fill(QTreeWidget &list, const std::vector<WideString> &rows);

  // What a double click does: edit the first selected row, else add.
  void Activate();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool Key(int key);
  QTreeWidget &list_;
  QObject *viewport_; // owned by the list
  TListActions actions_;
};

} // namespace tunbrix
