// The tag editor window: one file's tags in fixed fields and a list of the
// other items, its stream facts and LAME settings, and the commands of the
// editor core (Save, Remove, Guess, Reload, Open, Previous and Next over the
// main list). Not modal; created once and shown for each file.
#pragma once

#include <QWidget>
#include <memory>

#include "foundation/codepages.h"
#include "tagops/id3edit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace tunbrix {

class CFileList;
class IDesktop;
class IDialogs;
class IFileSystem;
class TBusyCursor;
struct TRunContext;
struct TSettings;

class TFormID3edit final : public QWidget, private ITagEditorWindow {
  Q_OBJECT
public:
  // mainList is the main window's list that Previous and Next step through;
  // settings the live record, read at each command, where the window also
  // keeps its place; desktop answers the open-file dialog and the failure
  // message; dialogs "Modify Tag Value".
  TFormID3edit(IFileSystem &fs, TSettings &settings, IDesktop &desktop, IDialogs &dialogs,
               const CFileList &mainList, const TRunContext *runner, QWidget *parent = nullptr);
  ~TFormID3edit() override;

  // The file of a row of the main list; Previous and Next step on from it.
  void LoadRow(size_t row);
  // A file on its own: Previous and Next do nothing.
  void LoadFile(const WideString &fileName);

  const TTagEditor &Editor() const { return *editor_; }

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // ITagEditorWindow
  void StatusChanged() override;
  void SetBusyCursor(bool busy) override;
  void CloseWindow() override;

  void BuildTopBar(QWidget &bar);
  QWidget *BuildTagPage();
  QWidget *BuildMorePage();
  void BuildBottomBar(QWidget &bar);

  // The controls from the editor, and the fields back into it.
  void ShowAll();
  void ShowFields();
  void ShowButtons();
  void ReadFields();

  void btnReloadClick();
  void btnGuessClick();
  void btnOpenClick();
  void btnPrevClick();
  void btnNextClick();
  void cmdSaveClick();
  void cmdRemoveClick();
  void lstMoreDblClick();
  void lstMoreDelete();
  void lstMoreRefresh();

  // The place kept in the settings, taken on the first showing (the
  // settings are loaded after the window is made) and kept on each closing.
  void RestorePlace();
  void KeepPlace();

  TSettings &settings_;
  bool placed_ = false;
  IDesktop &desktop_;
  IDialogs &dialogs_;
  const CFileList &mainList_;
  std::unique_ptr<TTagEditor> editor_;
  std::unique_ptr<TBusyCursor> busy_;

  QToolButton *btnReload_, *btnGuess_, *btnOpen_, *btnPrev_, *btnNext_;
  QLineEdit *editFileName_;
  QTabWidget *pages_;
  QWidget *tabTag_, *tabMore_, *tabInfo_, *tabLame_;
  QLineEdit *editTitle_, *editArtist_, *editAlbum_, *editTrack_, *editTotal_, *editDate_;
  QComboBox *cboGenre_;
  QPlainTextEdit *memoComment_;
  QTreeWidget *lstMore_;
  QPlainTextEdit *memoInfo_;
  QTreeWidget *lstLame_;
  QPushButton *cmdSave_, *cmdCancel_, *cmdRemove_;
  QLabel *lblStatus_;
};

} // namespace tunbrix
