// The main window: four movable tool bars (commands, script parameters,
// destination, progress), the file list and four status panels. It shows
// what the desktop session computes and runs the core's commands; a batch
// runs in it through the engine's window interface.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/batch_window.h"
#include "scripts/parselib.h"
#include "tagops/tag_commands.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QSlider;
class QSystemTrayIcon;
class QCheckBox;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;

namespace tunbrix {

class CDesktopSession;
class CFileListModel;
class IClock;
class IDesktop;
class IDialogs;
class IMediaPlayer;
class TFormAddFiles;
struct TGuiSettings;
struct TScriptView;
struct TTotalsPanels;

// The other long-lived windows, as the main window opens them.
class IMainFormWindows {
public:
  virtual ~IMainFormWindows() = default;
  // The settings window, not modal; page -1 keeps the page it shows.
  virtual void ShowSettings(int page) = 0;
  // The tag editor, not modal, on the entry of that row.
  virtual void ShowTagEditor(size_t row) = 0;
  // A batch starts: the windows that would change what it reads close.
  virtual void CloseEditingWindows() = 0;
  // "Save list as" > "m3u...": the playlist's name, or nullopt.
  virtual std::optional<WideString> ChoosePlaylistName() = 0;
  // The window rewrote the setting behind that settings-window control (the
  // "Fit to space" size): an open settings window shows the new value.
  virtual void SettingRewritten(const char *controlName) = 0;
};

// Everything the window borrows; all of it outlives the window.
struct TMainFormServices {
  CDesktopSession &session;
  IDesktop &desktop;
  IDialogs &dialogs;
  IMainFormWindows &windows;
  IMediaPlayer &player;
  IAbortConfirmation &abortConfirmation;
  IClock &clock;
};

class TForm1 : public QMainWindow, public IBatchWindow, public ITagCommandWindow {
  Q_OBJECT
public:
  explicit TForm1(TMainFormServices services, QWidget *parent = nullptr);
  ~TForm1() override;

  CFileListModel &Model() { return *model_; }
  QTreeView &ListView() { return *listView_; }
  // The texts of the four status panels, 0 ... 3.
  QString PanelText(int panel) const;
  int TrayImageIndex() const { return trayImage_; }
  const QString &ApplicationTitle() const { return applicationTitle_; }

  // Commands, named after the controls that run them.
  void btnGoClick();
  void ClickScript(TScript *script);
  void UpdateTotals();
  // A drop: the paths as the shell gave them.
  void DropPaths(const std::vector<WideString> &paths);
  // "Add Folder" and the "Recent" entries.
  void AddFolder(const WideString &folder);
  void RemoveSelected();
  void RefreshListClick();
  void btnStopClick();
  // Hands over the script's choice of a running batch; the window closes
  // itself once the batch has returned.
  void RequestClose();
  // The settings window changed the tool bar's look or the column set.
  void ApplyToolbarLook(const TGuiSettings &gui);
  void ColumnsChanged();

  // IBatchWindow and ITagCommandWindow
  void RefreshRow(size_t row, const CFileListItem &entry) override;
  void MakeRowVisible(size_t row) override;
  void SetCaption(const WideString &text) override;
  void SetApplicationTitle(const WideString &text) override;
  void SetTray(const WideString &tip, int image) override;
  void SetProgressBar(int value) override;
  void SetStatusPanel(const WideString &text) override;
  void SetBusyCursor(bool busy) override;
  void EnableControl(TBatchControl control, bool enabled) override;
  void CloseEditingWindows() override;
  void CloseMainWindow() override;
  void StartProgressTimer(std::function<void()> tick) override;
  void StopProgressTimer() override;
  CAbortMode &Abort() override { return abort_; }
  int AbortMode() override;
  bool ApplicationTerminating() override { return closing_; }
  void ProcessPendingEvents() override;

protected:
  bool event(QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildCommandBand();
  void BuildScriptBand();
  void BuildDestinationBand();
  void BuildProgressBand();
  void BuildList();
  void BuildStatusBar();
  void BuildTray();
  QToolBar *NewBand(const char *name, const QString &caption);
  QToolButton *NewButton(QToolBar *band, const char *name, const QString &text, const QIcon &icon);
  QAction *NewAction(QMenu *menu, const char *name, const QString &text,
                     std::function<void()> triggered);
  QMenu *BuildSettingsMenu();
  QMenu *BuildAbortMenu();
  QMenu *BuildAddFolderMenu();
  QMenu *BuildRemoveMenu();
  QMenu *BuildInfoMenu();
  QMenu *BuildHelpMenu();
  void BuildListMenu();
  void BuildScriptMenu();
  void FillScriptMenu(QMenu &menu, const TScriptMenuItem &item);
  void FillRecentMenu();
  void ApplyTexts();
  void RestoreGeometry();
  void StoreGeometry();

  void FormShow();
  void FormCloseQuery();
  void ShowScriptView(const TScriptView &view);
  void ShowSliderLabel();
  void ShowDestination();
  void ShowTotals(const TTotalsPanels &panels);
  void ShowAbortState();
  void SetPanel(int panel, const WideString &text);

  // The selected rows, as the core's commands read them; the first one.
  void PushSelection();
  std::optional<size_t> FirstSelectedRow();
  // An add operation around work, with the list's painting suspended:
  // refused while one is open, and without a script when it needs one.
  void RunAdding(bool needsScript, const std::function<void(TFormAddFiles &)> &work);
  void AddFilesClick();
  void AddFolderClick();
  void RemoveWhere(const std::function<size_t()> &remove);
  void SetStatusClick(int32_t status);
  void RunTagCommandClick(TTagCommand command);
  void OpenClick();
  void PropertiesClick();
  void EnqueueClick();
  void TagEditorClick();
  void ExportM3UClick();
  void cmdDestBrowseClick();
  void OpenAddress(const WideString &address, int showMode);
  // Help's manual: the shipped copy, or a message that says where it was looked for.
  void OpenManual();
  void RestoreFromTray();
  // Closes once the batch or add operation under way has returned.
  void CloseWhenIdle();

  TMainFormServices services_;
  CDesktopSession &session_;
  std::unique_ptr<CFileListModel> model_;
  TFormAddFiles *addForm_ = nullptr;
  CAbortMode abort_;

  QToolBar *bandCommands_ = nullptr;
  QToolBar *bandScript_ = nullptr;
  QToolBar *bandDest_ = nullptr;
  QToolBar *bandProgress_ = nullptr;
  QToolButton *btnMode_ = nullptr;
  QToolButton *btnSettings_ = nullptr;
  QToolButton *btnAbort_ = nullptr;
  QToolButton *btnAddFiles_ = nullptr;
  QToolButton *btnAddFolder_ = nullptr;
  QToolButton *btnRemove_ = nullptr;
  QToolButton *btnClear_ = nullptr;
  QToolButton *btnInfo_ = nullptr;
  QToolButton *btnHelp_ = nullptr;
  QMenu *scriptMenu_ = nullptr;
  QMenu *recentMenu_ = nullptr;
  QMenu *listMenu_ = nullptr;
  QAction *mnuWaitThenAbort_ = nullptr;
  QAction *mnuRecursive_ = nullptr;
  QSlider *trackbar_ = nullptr;
  QLabel *lblDesc_ = nullptr;
  QLabel *lblTrackbar_ = nullptr;
  QLabel *lblCustom_ = nullptr;
  QComboBox *cboCustom_ = nullptr;
  QLabel *lblDestCaption_ = nullptr;
  QComboBox *cboDest_ = nullptr;
  QToolButton *cmdDestBrowse_ = nullptr;
  QCheckBox *chkPreserveDir_ = nullptr;
  QLabel *lblProgressCaption_ = nullptr;
  QProgressBar *progressBar_ = nullptr;
  QTreeView *listView_ = nullptr;
  std::vector<QLabel *> panels_;
  QSystemTrayIcon *tray_ = nullptr;
  QTimer *progressTimer_ = nullptr;
  std::function<void()> tick_;
  QIcon defaultScriptIcon_;
  QIcon fileIcon_;
  QIcon folderIcon_;

  QString applicationTitle_;
  int trayImage_ = kTrayIdleImage;
  bool shown_ = false;
  bool busyCursor_ = false;
  int busy_ = 0;         // a batch or an add operation runs
  bool closing_ = false; // the window was asked to close
  bool closed_ = false;  // the closing sequence ran
};

} // namespace tunbrix
