/*
 * Puts a language table's texts onto the controls of Qt windows. ApplyLanguage scans every table
 * entry for the given window name, finds each control by object name, and sends the text to one of
 * the four setters by the entry's property kind. The kind of Qt object decides which text is set.
 * RegisterLanguageWindow stores the window's table name as a dynamic property on the widget.
 * ApplyLanguageToAll reads that property back from each top-level widget, so only registered
 * windows are reached.
 */
#include "gui/language_apply.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

#include "gui/qt_text.h"
#include "settings/language_targets.h"

namespace tunbrix {

namespace {

// The dynamic property that names a window's part of the language table.
constexpr const char *kLanguageWindow = "tunbrixLanguageWindow";

// The tab widget whose page this widget is, or nullptr.
QTabWidget *TabOwner(QWidget &page) {
  // A QTabWidget holds its pages in an inner QStackedWidget, so a page's parent is that stack and
  // the tab widget is the stack's parent.
  auto *stack = qobject_cast<QStackedWidget *>(page.parentWidget());
  return stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
}

// Labels whose buddy is control: they carry its caption.
bool SetBuddyLabels(QWidget &window, QWidget &control, const QString &text) {
  bool found = false;
  for (QLabel *label : window.findChildren<QLabel *>())
    if (label->buddy() == &control) {
      label->setText(text);
      found = true;
    }
  return found;
}

// The order of the checks matters. An action is not a widget, so it is tested first. A QMenu is a
// popup and so counts as a window, so it must be caught before the isWindow test, or its title
// would go to the window title.
void SetCaption(QWidget &window, QObject &target, const QString &text) {
  if (auto *action = qobject_cast<QAction *>(&target)) return action->setText(text);
  auto *widget = qobject_cast<QWidget *>(&target);
  if (!widget) return;
  if (auto *menu = qobject_cast<QMenu *>(widget)) return menu->setTitle(text);
  if (widget->isWindow()) return widget->setWindowTitle(text);
  if (auto *button = qobject_cast<QAbstractButton *>(widget)) return button->setText(text);
  if (auto *label = qobject_cast<QLabel *>(widget)) return label->setText(text);
  if (auto *group = qobject_cast<QGroupBox *>(widget)) return group->setTitle(text);
  // This line does not return, so a tab page also reaches the buddy step below. Without a buddy
  // label, the page's window title takes the text too.
  if (QTabWidget *tabs = TabOwner(*widget)) tabs->setTabText(tabs->indexOf(widget), text);
  if (!SetBuddyLabels(window, *widget, text)) widget->setWindowTitle(text);
}

void SetHint(QObject &target, const QString &text) {
  if (auto *action = qobject_cast<QAction *>(&target)) {
    action->setToolTip(text);
    action->setStatusTip(text);
  } else if (auto *widget = qobject_cast<QWidget *>(&target)) {
    widget->setToolTip(text);
    widget->setStatusTip(text);
  }
}

// An editable drop-down shows its placeholder in its line edit. A non-editable one uses the combo
// box's own placeholder, which appears while no item is current.
void SetPlaceholder(QObject &target, const QString &text) {
  if (auto *edit = qobject_cast<QLineEdit *>(&target)) return edit->setPlaceholderText(text);
  auto *combo = qobject_cast<QComboBox *>(&target);
  if (!combo) return;
  if (combo->lineEdit())
    combo->lineEdit()->setPlaceholderText(text);
  else
    combo->setPlaceholderText(text);
}

void SetColumnCaption(QObject &target, int column, const QString &text) {
  if (column < 0) return;
  if (auto *tree = qobject_cast<QTreeWidget *>(&target)) {
    // The column count grows so the header slot exists. For example, column 3 on a two-column tree
    // sets the count to 4 before the text is written.
    if (column >= tree->columnCount()) tree->setColumnCount(column + 1);
    tree->headerItem()->setText(column, text);
  } else if (auto *table = qobject_cast<QTableWidget *>(&target)) {
    if (column >= table->columnCount()) table->setColumnCount(column + 1);
    QTableWidgetItem *item = table->horizontalHeaderItem(column);
    if (item)
      item->setText(text);
    else
      table->setHorizontalHeaderItem(column, new QTableWidgetItem(text));
  } else if (auto *view = qobject_cast<QAbstractItemView *>(&target)) {
    // A generic view's model is never widened: a column outside the model's range, or a view with
    // no model, is left alone.
    if (view->model() && column < view->model()->columnCount())
      view->model()->setHeaderData(column, Qt::Horizontal, text);
  }
}

// The window itself when it bears the name, else every child of that name.
QList<QObject *> Targets(QWidget &window, const QString &name) {
  // findChildren searches recursively, so every descendant with that name gets the text, not just
  // the first.
  if (window.objectName() == name) return {&window};
  return window.findChildren<QObject *>(name);
}

} // namespace

void ApplyLanguage(QWidget &window, std::string_view windowName, const TLanguageTexts &texts) {
  for (const TLanguageTarget &target : LanguageTargets()) {
    if (windowName != target.window) continue;
    // target.text is a pointer to a member of TLanguageTexts, so each entry picks its own field of
    // the given texts.
    const QString text = ToQt(texts.*target.text);
    for (QObject *object : Targets(window, QString::fromLatin1(target.control))) {
      switch (target.property) {
      case TTextProperty::Caption: SetCaption(window, *object, text); break;
      case TTextProperty::Hint: SetHint(*object, text); break;
      case TTextProperty::Placeholder: SetPlaceholder(*object, text); break;
      case TTextProperty::ColumnCaption: SetColumnCaption(*object, target.column, text); break;
      }
    }
  }
}

void RegisterLanguageWindow(QWidget &window, std::string_view windowName) {
  // The explicit size means windowName need not be null-terminated.
  window.setProperty(kLanguageWindow,
                     QString::fromLatin1(windowName.data(), qsizetype(windowName.size())));
}

void ApplyLanguageToAll(const TLanguageTexts &texts) {
  for (QWidget *window : QApplication::topLevelWidgets()) {
    // A window never registered has no property, reads as an empty string, and is skipped.
    const QString name = window->property(kLanguageWindow).toString();
    if (!name.isEmpty()) ApplyLanguage(*window, name.toStdString(), texts);
  }
}

} // namespace tunbrix
