#include "gui/list_editor_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTreeWidget>

#include "gui/dialog_parts.h"
#include "gui/qt_text.h"

namespace tunbrix {

TListEditorView::TListEditorView(QTreeWidget &list, TListActions actions)
    : QObject(&list), list_(list), viewport_(list.viewport()), actions_(std::move(actions)) {
  list_.installEventFilter(this);
  viewport_->installEventFilter(this);
}

std::vector<size_t> TListEditorView::SelectedRows(const QTreeWidget &list) {
  std::vector<size_t> rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    if (list.topLevelItem(i)->isSelected()) rows.push_back(size_t(i));
  return rows;
}

void TListEditorView::Fill(QTreeWidget &list, const TListRows &rows) {
  list.clear();
  for (const auto &[first, second] : rows) {
    auto *item = new QTreeWidgetItem(QStringList{ToQt(first), ToQt(second)});
    // A narrow column cuts its text; the tip shows all of it.
    item->setToolTip(0, item->text(0));
    item->setToolTip(1, item->text(1));
    list.addTopLevelItem(item);
  }
}

void TListEditorView::Fill(QTreeWidget &list, const std::vector<WideString> &rows) {
  list.clear();
  for (const WideString &row : rows)
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{ToQt(row)}));
}

void TListEditorView::Activate() {
  const std::vector<size_t> rows = SelectedRows(list_);
  if (!rows.empty()) {
    if (actions_.edit) actions_.edit(rows.front());
  } else if (actions_.add) {
    actions_.add();
  }
}

bool TListEditorView::Key(int key) {
  switch (key) {
  case Qt::Key_Delete:
    if (actions_.remove) actions_.remove(SelectedRows(list_));
    return true;
  case Qt::Key_F5:
    if (actions_.refresh) {
      TBusyCursor busy;
      actions_.refresh();
    }
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter: Activate(); return true;
  case Qt::Key_Insert:
    if (actions_.add) actions_.add();
    return true;
  default: return false;
  }
}

bool TListEditorView::eventFilter(QObject *watched, QEvent *event) {
  // The press before a double click has already set the selection: on an
  // empty spot it is cleared, on a row that row is selected.
  // Compared by the pointer kept: the list may be half destroyed here.
  if (watched == viewport_ && event->type() == QEvent::MouseButtonDblClick) {
    if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton) return false;
    Activate();
    return true;
  }
  if (watched == &list_ && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~(Qt::KeypadModifier)) return false;
    return Key(key->key());
  }
  return false;
}

} // namespace tunbrix
