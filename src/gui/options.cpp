/*
 * Runs the settings window: a navigation tree on the left picks a page in a stack of built pages,
 * and each control on a page is bound to one setting. Changing a control writes its value into the
 * settings at once, except while loading_ is set, which happens whenever the code itself fills
 * controls. The constructor builds the window, sets the controls to their designed states, wires
 * the list editors and then loads the stored settings. The four list pages edit through editor
 * objects that LoadFromSettings creates, and their widgets are refilled after every change. The
 * window's position, size and active page are written back as the user changes them.
 */
#include "gui/options.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "gui/dialogs.h"
#include "gui/font_apply.h"
#include "gui/language_apply.h"
#include "gui/list_editor_view.h"
#include "gui/options_pages.h"
#include "gui/qt_text.h"

namespace tunbrix {

namespace {

// The size used on first build and whenever no GUI settings were loaded.
constexpr int kDesignedWidth = 653;
constexpr int kDesignedHeight = 484;
constexpr int kTreeWidth = 160;
// Each tree item carries the index of its page under this role in column 0.
constexpr int kPageRole = Qt::UserRole;

// Returns null when the widget is not of type W.
template <typename W> W *As(QWidget *widget) { return qobject_cast<W *>(widget); }

} // namespace

// nullopt when the user cancels the font dialog.
std::optional<QFont> AskFont(QWidget *parent, const QFont &current) {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, current, parent);
  if (!ok) return std::nullopt;
  return font;
}

const char *OptionsPageCaption(int page) {
  static const char *captions[] = {"General",           "Tagging",           "Output",
                                   "User Interface",    "External Programs", "Filenames",
                                   "Output File Names", "Tag Writing Rules"};
  // Example: page 3 gives "User Interface"; a page outside 0 ... kSettingsPageCount - 1 gives an
  // empty string.
  return page >= 0 && page < kSettingsPageCount ? captions[page] : "";
}

TFormOptions::TFormOptions(TSettings &settings, const TSettingsPaths &paths, IDialogs &dialogs,
                           IOptionsHost &host, QWidget *parent)
    : QWidget(parent, Qt::Tool), settings_(settings), paths_(paths), dialogs_(dialogs),
      host_(host) {
  setObjectName(QStringLiteral("TFormOptions"));
  setWindowTitle(QStringLiteral("Settings"));
  RegisterLanguageWindow(*this, "Settings");
  BuildWindow();
  loading_ = true; // the designed states are not settings
  BindControls();
  loading_ = false;
  // BindLists only stores callbacks; the editor objects they use are created by LoadFromSettings,
  // which has to run before any list is clicked.
  BindLists();
  LoadFromSettings();
}

TFormOptions::~TFormOptions() = default;

void TFormOptions::BuildWindow() {
  tree_ = new QTreeWidget;
  tree_->setObjectName(QStringLiteral("tvNavigation"));
  tree_->setHeaderHidden(true);
  tree_->setFixedWidth(kTreeWidth);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // nodes runs parallel to OptionsTree(), so a node's parent index has to name an earlier node;
  // nodes.at throws otherwise.
  std::vector<QTreeWidgetItem *> nodes;
  // A transparent pixmap the size of a small icon stands in for nodes without an image.
  const int side = tree_->style()->pixelMetric(QStyle::PM_SmallIconSize);
  QPixmap empty(side, side);
  empty.fill(Qt::transparent);
  const QIcon blank(empty);
  for (const TOptionsNode &node : OptionsTree()) {
    auto *item = node.parent < 0 ? new QTreeWidgetItem(tree_)
                                 : new QTreeWidgetItem(nodes.at(size_t(node.parent)));
    item->setText(0, ToQt(node.caption));
    item->setData(0, kPageRole, node.page);
    // A node without an image keeps the image's room, so the texts line up.
    item->setIcon(0, node.icon != kNoIcon ? host_.NodeIcon(node.icon) : blank);
    nodes.push_back(item);
  }
  tree_->expandAll();

  pages_ = new QStackedWidget;
  pages_->setObjectName(QStringLiteral("pcPages"));
  TOptionsPages built = BuildOptionsPages();
  // A page's index in the stack is its position in built.pages, which is the number the tree nodes
  // and OptionsPageCaption use.
  for (size_t i = 0; i < built.pages.size(); ++i) {
    built.pages[i]->setWindowTitle(QString::fromUtf8(OptionsPageCaption(int(i))));
    pages_->addWidget(built.pages[i]);
  }
  controls_ = std::move(built.controls);

  auto *body = new QHBoxLayout;
  body->addWidget(tree_);
  body->addWidget(pages_, 1);
  auto *status = new QStatusBar;
  status->setObjectName(QStringLiteral("StatusBar1"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addLayout(body, 1);
  layout->addWidget(status);
  // May be null when no page holds that label; ShowFont checks for this.
  fontLabel_ = findChild<QLabel *>(QStringLiteral("lblFontName"));

  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { tvNavigationChange(); });
  resize(kDesignedWidth, kDesignedHeight);
}

// ---- pages

void TFormOptions::tvNavigationChange() {
  const QList<QTreeWidgetItem *> selected = tree_->selectedItems();
  if (selected.isEmpty()) return;
  // Runs for every selection change, so selecting a node is the way the page changes.
  pages_->setCurrentIndex(selected.front()->data(0, kPageRole).toInt());
  // Only a choice by the user is stored, so the page restored in LoadFromSettings is not written
  // back.
  if (!loading_) settings_.GUI.SettingsFormActivePage = pages_->currentIndex();
}

QTreeWidgetItem *TFormOptions::NodeOfPage(int page) const {
  // Returns the first node in tree order that shows the page.
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if ((*it)->data(0, kPageRole).toInt() == page) return *it;
  return nullptr;
}

void TFormOptions::SelectPage(int page) {
  // A stored page that is negative or past the last one, -1 for example, falls back to General.
  if (page < 0 || page >= pages_->count()) page = kPageGeneral;
  if (QTreeWidgetItem *node = NodeOfPage(page)) {
    // Setting the current item selects it, which fires itemSelectionChanged and lets
    // tvNavigationChange switch the page.
    tree_->setCurrentItem(node);
  } else {
    // With no node for the page, the selection is cleared, which tvNavigationChange ignores, and
    // the stack is switched directly.
    tree_->clearSelection();
    pages_->setCurrentIndex(page);
  }
}

void TFormOptions::ShowOnPage(int page) {
  SelectPage(page);
  show();
  // raise and activateWindow bring forward a window that is already open.
  raise();
  activateWindow();
}

int TFormOptions::ActivePage() const { return pages_->currentIndex(); }

QWidget *TFormOptions::Page(int page) const { return pages_->widget(page); }

// ---- controls bound to settings

TControlValue TFormOptions::ControlValue(const TSettingControl &control) const {
  const std::string name = control.name;
  // The font is held by the record itself; the button only opens the dialog.
  if (name == "btnFontName" || name == "btnFontSize") return control.load(settings_);
  QWidget *widget = controls_.at(name);
  switch (control.kind) {
  case TControlKind::Check: return As<QCheckBox>(widget)->isChecked();
  case TControlKind::Text:
    // A Text setting may sit in an editable combo box or a line edit; the combo's current text is
    // used.
    if (auto *combo = As<QComboBox>(widget)) return FromQt(combo->currentText());
    return FromQt(As<QLineEdit>(widget)->text());
  case TControlKind::Choice: return int32_t(As<QComboBox>(widget)->currentIndex());
  case TControlKind::Spin: return int32_t(As<QSpinBox>(widget)->value());
  case TControlKind::Language: {
    const int index = As<QComboBox>(widget)->currentIndex();
    // With nothing selected (index -1) or an index past the list, the value last loaded from the
    // settings is kept.
    if (index < 0 || size_t(index) >= languages_.entries.size()) return unlistedLanguage_;
    const auto chosen =
        LanguageSettingFromEntry(languages_.entries[size_t(index)].text, paths_.exeDir);
    return chosen ? *chosen : unlistedLanguage_;
  }
  case TControlKind::Number:
  case TControlKind::List: break;
  }
  return false;
}

void TFormOptions::SetControlValue(const TSettingControl &control, const TControlValue &value) {
  const std::string name = control.name;
  if (name == "btnFontName" || name == "btnFontSize") {
    // The font value goes straight into the settings, and only the label shows it.
    control.save(settings_, value);
    return ShowFont();
  }
  QWidget *widget = controls_.at(name);
  switch (control.kind) {
  case TControlKind::Check: As<QCheckBox>(widget)->setChecked(std::get<bool>(value)); break;
  case TControlKind::Text:
    if (auto *combo = As<QComboBox>(widget)) {
      combo->setEditText(ToQt(std::get<WideString>(value)));
      combo->lineEdit()->setCursorPosition(0); // show the text's start
    } else {
      As<QLineEdit>(widget)->setText(ToQt(std::get<WideString>(value)));
      As<QLineEdit>(widget)->setCursorPosition(0);
    }
    break;
  case TControlKind::Choice:
    As<QComboBox>(widget)->setCurrentIndex(std::get<int32_t>(value));
    break;
  case TControlKind::Spin: As<QSpinBox>(widget)->setValue(std::get<int32_t>(value)); break;
  case TControlKind::Language:
    // The loaded value is remembered first, because FillLanguages builds the list around it and
    // falls back to it.
    unlistedLanguage_ = std::get<WideString>(value);
    FillLanguages();
    break;
  case TControlKind::Number:
  case TControlKind::List: break;
  }
}

void TFormOptions::ReloadControl(const std::string &name) {
  const TSettingControl *control = FindSettingControl(name);
  // Names without a setting entry or without a control on the pages are ignored.
  if (!control || !controls_.count(name)) return;
  const TControlValue value = control->load(settings_);
  // Unchanged: the user's cursor stays where it is.
  if (value == ControlValue(*control)) return;
  // Keeps the signals of SetControlValue from saving the same value back. exchange restores the
  // earlier flag, so a call made during a load leaves loading_ set.
  const bool wasLoading = std::exchange(loading_, true);
  SetControlValue(*control, value);
  loading_ = wasLoading;
}

void TFormOptions::StoreControl(const TSettingControl &control) {
  if (loading_) return;
  control.save(settings_, ControlValue(control));
}

void TFormOptions::BindControls() {
  for (const TSettingControl &control : SettingControls()) {
    auto found = controls_.find(control.name);
    if (found == controls_.end()) continue;
    QWidget *widget = found->second;
    // The connection keeps a pointer into the list SettingControls() returns, so that entry has to
    // stay in place as long as the window.
    const TSettingControl *bound = &control;
    auto store = [this, bound] { StoreControl(*bound); };
    if (auto *check = As<QCheckBox>(widget)) {
      connect(check, &QCheckBox::toggled, this, store);
    } else if (auto *edit = As<QLineEdit>(widget)) {
      connect(edit, &QLineEdit::textChanged, this, store);
    } else if (auto *spin = As<QSpinBox>(widget)) {
      connect(spin, &QSpinBox::valueChanged, this, store);
    } else if (auto *combo = As<QComboBox>(widget)) {
      // activated fires only for a choice made by the user, so refilling the list in FillLanguages
      // never applies a language.
      if (control.kind == TControlKind::Language)
        connect(combo, &QComboBox::activated, this,
                [this](int index) { cboLanguageChange(index); });
      else if (combo->isEditable())
        connect(combo, &QComboBox::editTextChanged, this, store);
      else
        connect(combo, &QComboBox::currentIndexChanged, this, store);
    }
    // Shows the designed state. loading_ is set by the constructor here, so the store connections
    // just made save nothing.
    if (control.kind != TControlKind::List && control.kind != TControlKind::Language &&
        control.kind != TControlKind::Number && std::string(control.name) != "btnFontName")
      SetControlValue(control, control.designed);
  }
  // A click on a tool bar box shows the new look on the main tool bar at once.
  for (const char *name : {"chkToolbarFlat", "chkToolbarShowCaptions", "chkToolbarList",
                           "chkToolbarWrapable", "chkToolbarLargeIcons"})
    connect(As<QCheckBox>(controls_.at(name)), &QCheckBox::toggled, this, [this] {
      if (!loading_) host_.ToolbarChanged(settings_.GUI);
    });
  // The font button opens the font dialog instead of being bound like the other controls.
  connect(As<QPushButton>(controls_.at("btnFontName")), &QPushButton::clicked, this,
          [this] { btnFontClick(); });
}

void TFormOptions::LoadFromSettings() {
  // loading_ covers the whole load, so filling controls writes nothing back to the settings.
  loading_ = true;
  for (const TSettingControl &control : SettingControls())
    if (control.kind != TControlKind::List && controls_.count(control.name))
      SetControlValue(control, control.load(settings_));
  ShowFont();
  FillPatternHistory();
  // The name format box holds the current format as its only entry.
  auto *nameFormat = As<QComboBox>(controls_.at("cboTagFormat"));
  nameFormat->clear();
  nameFormat->addItem(ToQt(settings_.FilenamesSaving.TagFormat));
  // The editors are made again on every load, so they start from the settings as they are now.
  tagItems_ = std::make_unique<TTagItemsEditor>(settings_);
  wordReplace_ = std::make_unique<TWordReplaceEditor>(settings_);
  tagRules_ = std::make_unique<TTagRulesEditor>(settings_);
  columns_ = std::make_unique<TColumnsEditor>(settings_);
  RefreshTagItems();
  RefreshWordReplace();
  RefreshTagRules();
  RefreshColumns();
  ApplyGeometry();
  // Done while loading_ is set, so the restored page is shown without being stored again.
  SelectPage(settings_.GUI.SettingsFormActivePage);
  ApplyLanguage(*this, "Settings",
                ApplyLanguage(ResolveLanguagePath(settings_.General.Language, paths_.exeDir)));
  loading_ = false;
}

void TFormOptions::FillPatternHistory() {
  // The drop-down lists the history; its text is the current pattern.
  auto *pattern = As<QComboBox>(controls_.at("cboTaggingFormat"));
  // Without the blocker, clear and addItem would fire editTextChanged, and StoreControl would save
  // an empty or wrong current pattern.
  const QSignalBlocker quiet(pattern);
  pattern->clear();
  for (const WideString &entry : settings_.TaggingFormat)
    pattern->addItem(ToQt(entry));
  // Set after the items, because adding to an empty combo box makes its first entry current.
  pattern->setEditText(ToQt(settings_.TaggingFormatCurrent));
}

void TFormOptions::showEvent(QShowEvent *event) {
  // A batch run adds to the pattern history and the main window may change
  // the column set while this window is hidden.
  FillPatternHistory();
  RefreshColumns();
  QWidget::showEvent(event);
}

// ---- language

void TFormOptions::FillLanguages() {
  auto *combo = As<QComboBox>(controls_.at("cboLanguage"));
  languages_ = ListLanguages(paths_.exeDir, unlistedLanguage_);
  // Refilling the list sends no signals, so neither the language nor a setting changes.
  const QSignalBlocker quiet(combo);
  combo->clear();
  for (const TLanguageEntry &entry : languages_.entries)
    combo->addItem(ToQt(entry.text));
  combo->setCurrentIndex(languages_.selected);
  // The list is usable whenever there is something to choose.
  combo->setEnabled(!languages_.entries.empty());
}

void TFormOptions::cboLanguageChange(int index) {
  if (index < 0 || size_t(index) >= languages_.entries.size()) return;
  const auto chosen =
      LanguageSettingFromEntry(languages_.entries[size_t(index)].text, paths_.exeDir);
  // An entry that gives no setting leaves the language unchanged.
  if (!chosen) return;
  settings_.General.Language = *chosen;
  // The new language goes to every registered window, not only this one.
  ApplyLanguageToAll(ApplyLanguage(ResolveLanguagePath(*chosen, paths_.exeDir)));
}

// ---- font

void TFormOptions::ShowFont() {
  if (!fontLabel_) return;
  // Example: FontName "Sans" and FontSize 10 show as "Sans, 10 pt".
  fontLabel_->setText(
      QStringLiteral("%1, %2 pt").arg(ToQt(settings_.GUI.FontName)).arg(settings_.GUI.FontSize));
}

void TFormOptions::btnFontClick() {
  // The host asks for the font; nullopt means the dialog was cancelled and nothing changes.
  const std::optional<QFont> chosen = host_.ChooseFont(this, FontFromSettings(settings_.GUI));
  if (!chosen) return;
  // The settings are updated first, then the font is applied, the label shown and the host told.
  StoreFont(*chosen, settings_.GUI);
  ApplyFont(settings_.GUI);
  ShowFont();
  host_.FontChanged();
}

// ---- geometry

void TFormOptions::ApplyGeometry() {
  const TGuiSettings &gui = settings_.GUI;
  // Example: on a screen whose available area is 1920 x 1040 at the origin, the centre is (959,
  // 519). The rect centre of 653 x 484 is (326, 241), so the window moves to (633, 278).
  if (!settings_.guiLoaded) {
    resize(kDesignedWidth, kDesignedHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
    return;
  }
  resize(gui.SettingsFormWidth, gui.SettingsFormHeight);
  move(gui.SettingsFormLeft, gui.SettingsFormTop);
}

void TFormOptions::StoreGeometry() {
  // Skipped while loading, when resize and move come from ApplyGeometry, and while hidden,
  // minimized or maximized, so that only the normal bounds are kept.
  if (loading_ || !isVisible() || isMinimized() || isMaximized()) return;
  settings_.GUI.SettingsFormLeft = pos().x();
  settings_.GUI.SettingsFormTop = pos().y();
  settings_.GUI.SettingsFormWidth = width();
  settings_.GUI.SettingsFormHeight = height();
}

void TFormOptions::moveEvent(QMoveEvent *event) {
  QWidget::moveEvent(event);
  StoreGeometry();
}

void TFormOptions::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  StoreGeometry();
}

void TFormOptions::closeEvent(QCloseEvent *event) {
  StoreGeometry();
  event->accept(); // a top-level window without delete-on-close only hides
  // The host is told after the final geometry has been stored.
  host_.SettingsClosed();
}

void TFormOptions::keyPressEvent(QKeyEvent *event) {
  // A bare Escape closes the window through closeEvent, just like the close button; Escape with a
  // modifier is passed on.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- list editors

void TFormOptions::BindLists() {
  auto *items = As<QTreeWidget>(controls_.at("lvTagItems"));
  // Each list gets callbacks for editing a row, adding a row, deleting rows and refreshing. The
  // word and rule lists pass no refresh callback.
  new TListEditorView(*items, {[this](size_t row) { EditTagItem(row); },
                               [this] { EditTagItem(std::nullopt); },
                               [this](const std::vector<size_t> &rows) {
                                 tagItems_->DeleteRows(rows);
                                 RefreshTagItems();
                               },
                               [this] {
                                 tagItems_->Refresh();
                                 RefreshTagItems();
                               }});
  auto *words = As<QTreeWidget>(controls_.at("lvWordReplace"));
  new TListEditorView(*words, {[this](size_t row) { EditWordReplacement(row); },
                               [this] { EditWordReplacement(std::nullopt); },
                               [this](const std::vector<size_t> &rows) {
                                 wordReplace_->DeleteRows(rows);
                                 RefreshWordReplace();
                               },
                               {}});
  auto *rules = As<QTreeWidget>(controls_.at("lvTagRules"));
  new TListEditorView(*rules, {[this](size_t row) { EditTagRule(row); },
                               [this] { EditTagRule(std::nullopt); },
                               [this](const std::vector<size_t> &rows) {
                                 tagRules_->DeleteRows(rows);
                                 RefreshTagRules();
                               },
                               {}});
  auto *columns = As<QTreeWidget>(controls_.at("lvColumns"));
  new TListEditorView(*columns, {[this](size_t row) { EditColumn(row); },
                                 [this] { EditColumn(std::nullopt); },
                                 [this](const std::vector<size_t> &) {
                                   SyncColumnSelection();
                                   columns_->DeleteSelected();
                                   RefreshColumns();
                                 },
                                 [this] { RefreshColumns(); }});
  connect(As<QPushButton>(controls_.at("btnMoveUp")), &QPushButton::clicked, this,
          [this] { btnMoveUpClick(); });
  connect(As<QPushButton>(controls_.at("btnMoveDown")), &QPushButton::clicked, this,
          [this] { btnMoveDownClick(); });
  connect(As<QPushButton>(controls_.at("btnUpdate")), &QPushButton::clicked, this,
          [this] { host_.RebuildColumns(); });
}

void TFormOptions::RefreshTagItems() {
  TListEditorView::Fill(*As<QTreeWidget>(controls_.at("lvTagItems")), tagItems_->Rows());
}

void TFormOptions::RefreshWordReplace() {
  TListEditorView::Fill(*As<QTreeWidget>(controls_.at("lvWordReplace")), wordReplace_->Rows());
}

void TFormOptions::RefreshTagRules() {
  TListEditorView::Fill(*As<QTreeWidget>(controls_.at("lvTagRules")), tagRules_->Rows());
}

void TFormOptions::RefreshColumns(int scrollTo) {
  auto *list = As<QTreeWidget>(controls_.at("lvColumns"));
  TListEditorView::Fill(*list, columns_->Rows());
  // New rows get an unselected flag, and every row's selection is restored after the refill wipes
  // it.
  columns_->Selected.resize(size_t(list->topLevelItemCount()), false);
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    list->topLevelItem(i)->setSelected(columns_->Selected[size_t(i)]);
  // A negative or out-of-range index scrolls nowhere.
  if (scrollTo >= 0 && scrollTo < list->topLevelItemCount())
    list->scrollToItem(list->topLevelItem(scrollTo));
}

void TFormOptions::SyncColumnSelection() {
  auto *list = As<QTreeWidget>(controls_.at("lvColumns"));
  // The editor's Selected flags are rebuilt from the widget, since MoveUp, MoveDown,
  // DeleteSelected and the refill read them.
  columns_->Selected.assign(size_t(list->topLevelItemCount()), false);
  for (size_t row : TListEditorView::SelectedRows(*list))
    columns_->Selected[row] = true;
}

void TFormOptions::btnMoveUpClick() {
  SyncColumnSelection();
  // MoveUp returns the row that is scrolled into view.
  RefreshColumns(columns_->MoveUp());
}

void TFormOptions::btnMoveDownClick() {
  SyncColumnSelection();
  RefreshColumns(columns_->MoveDown());
}

void TFormOptions::EditTagItem(std::optional<size_t> row) {
  WideString name, value;
  // An existing row fills the dialog; a new entry starts with both texts empty.
  if (row) std::tie(name, value) = tagItems_->Rows().at(*row);
  // The flag tells the dialog whether the entry is new.
  if (!dialogs_.EditTagValue(this, !row, name, value)) return;
  if (row)
    tagItems_->EditRow(*row, WideToSys(name), value);
  else
    tagItems_->Add(WideToSys(name), value);
  RefreshTagItems();
}

void TFormOptions::EditWordReplacement(std::optional<size_t> row) {
  WideString oldWord, newWord;
  if (row) std::tie(oldWord, newWord) = wordReplace_->Rows().at(*row);
  if (!dialogs_.EditWordReplacement(this, oldWord, newWord)) return;
  if (row)
    wordReplace_->EditRow(*row, oldWord, newWord);
  else
    wordReplace_->Add(oldWord, newWord);
  RefreshWordReplace();
}

void TFormOptions::EditTagRule(std::optional<size_t> row) {
  TFormTagExt form;
  if (row) form.UpdateTags(tagRules_->Rule(*row));
  if (!dialogs_.EditTagExt(this, form)) return;
  if (row)
    tagRules_->EditRow(*row, form.GetTags());
  else
    tagRules_->Add(form.GetTags());
  RefreshTagRules();
}

void TFormOptions::EditColumn(std::optional<size_t> row) {
  // A new column starts from ForNewColumn; an existing one is loaded from its setting.
  TFormColumn form = row ? TFormColumn() : TFormColumn::ForNewColumn();
  if (row) form.LoadFromColumn(settings_.Columns.at(*row));
  if (!dialogs_.EditColumn(this, form)) return;
  // Read before the list is refilled, so the user's selection survives the edit.
  SyncColumnSelection();
  if (row) {
    // Starts from a copy of the stored column, so fields the form does not store keep their
    // values.
    TColumnSetting column = settings_.Columns.at(*row);
    form.StoreToColumn(column);
    columns_->EditRow(*row, column);
  } else {
    TColumnSetting column;
    form.StoreToColumn(column);
    columns_->Add(column);
  }
  RefreshColumns();
}

} // namespace tunbrix
