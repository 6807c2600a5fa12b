// The settings window: a navigation tree on the left, the page it selects on
// the right. Its controls edit the settings record directly, so every change
// is seen by the next operation that reads the record; the configuration file
// is written at the program's save points.
#pragma once

#include <QFont>
#include <QIcon>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "settings/language.h"
#include "settings/options.h"
#include "settings/options_lists.h"
#include "settings/settings.h"

class QComboBox;
class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace tunbrix {

class IDialogs;
class TListEditorView;

// What the settings window asks of the rest of the program.
class IOptionsHost {
public:
  virtual ~IOptionsHost() = default;
  // The main window's image for a tree node's icon index.
  virtual QIcon NodeIcon(int index) = 0;
  // A tool bar box was clicked: the main tool bar takes the settings' look.
  virtual void ToolbarChanged(const TGuiSettings &gui) = 0;
  // The font dialog, opened with the current font; nullopt on Cancel.
  virtual std::optional<QFont> ChooseFont(QWidget *parent, const QFont &current) = 0;
  // The font changed (it is the application's already): re-lay out.
  virtual void FontChanged() = 0;
  // "Update": the main list's columns are rebuilt from the column set.
  virtual void RebuildColumns() = 0;
  // The window was closed (hidden): the Settings button is released.
  virtual void SettingsClosed() = 0;
};

// The font dialog of the desktop, for hosts.
std::optional<QFont> AskFont(QWidget *parent, const QFont &current);

// The pages' built-in captions in page order ("General" ... ).
const char *OptionsPageCaption(int page);

class TFormOptions : public QWidget {
  Q_OBJECT
public:
  TFormOptions(TSettings &settings, const TSettingsPaths &paths, IDialogs &dialogs,
               IOptionsHost &host, QWidget *parent = nullptr);
  ~TFormOptions() override;

  // Every control, list and the geometry from the record, as after loading
  // the configuration (also the language list).
  void LoadFromSettings();
  // Shows the window on a page (the main window's Settings menu).
  void ShowOnPage(int page);
  void SelectPage(int page);
  int ActivePage() const;
  QWidget *Page(int page) const;
  // The tree node that shows the page, or nullptr (page 4 has none).
  QTreeWidgetItem *NodeOfPage(int page) const;

  // The value a bound control shows, and putting one into it as a user would.
  TControlValue ControlValue(const TSettingControl &control) const;
  void SetControlValue(const TSettingControl &control, const TControlValue &value);
  // The control shows the record's value again after someone else changed it.
  void ReloadControl(const std::string &name);

protected:
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void BuildWindow();
  void BindControls();
  void StoreControl(const TSettingControl &control);
  void StoreGeometry();
  void ApplyGeometry();
  void FillLanguages();
  void FillPatternHistory();
  void cboLanguageChange(int index);
  void btnFontClick();
  void ShowFont();
  void tvNavigationChange();

  // The list editors.
  void BindLists();
  void RefreshTagItems();
  void RefreshWordReplace();
  void RefreshTagRules();
  void RefreshColumns(int scrollTo = -1);
  void EditTagItem(std::optional<size_t> row);
  void EditWordReplacement(std::optional<size_t> row);
  void EditTagRule(std::optional<size_t> row);
  void EditColumn(std::optional<size_t> row);
  void SyncColumnSelection();
  void btnMoveUpClick();
  void btnMoveDownClick();

  TSettings &settings_;
  TSettingsPaths paths_;
  IDialogs &dialogs_;
  IOptionsHost &host_;
  bool loading_ = false;

  QTreeWidget *tree_ = nullptr;
  QStackedWidget *pages_ = nullptr;
  std::map<std::string, QWidget *> controls_; // by the table's name
  QLabel *fontLabel_ = nullptr;
  TLanguageList languages_;
  WideString unlistedLanguage_; // the setting while no entry is chosen

  std::unique_ptr<TTagItemsEditor> tagItems_;
  std::unique_ptr<TWordReplaceEditor> wordReplace_;
  std::unique_ptr<TTagRulesEditor> tagRules_;
  std::unique_ptr<TColumnsEditor> columns_;
};

} // namespace tunbrix
