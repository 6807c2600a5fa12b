/*
 * Builds the program's main window and connects its controls to the session and the desktop
 * services. The constructor creates toolbar bands, the file list view over a model of the
 * session's list, the status bar panels and the tray icon. It then applies the language texts and
 * restores the saved geometry. Clicks go to session_ operations, and RefreshList, UpdateTotals or
 * ShowScriptView then bring the controls up to date. busy_ counts running batch and add
 * operations, and closing_ defers a requested close until busy_ is back to zero. The form passes
 * itself into the batch environment and tag commands. Its later methods, such as SetProgressBar,
 * EnableControl, SetTray and StartProgressTimer, are the window side of that work.
 */
#include "gui/mainform.h"

#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/desktop_session.h"
#include "app/headless_list.h"
#include "app/manual_file.h"
#include "engine/batch_driver.h"
#include "filelist/addfiles.h"
#include "filelist/saved_list.h"
#include "foundation/build_links.h"
#include "foundation/text_types.h"
#include "foundation/version.h"
#include "gui/addfiles_form.h"
#include "gui/dialogs.h"
#include "gui/drop_paths.h"
#include "gui/filelist_model.h"
#include "gui/filelist_view.h"
#include "gui/language_apply.h"
#include "gui/media_player.h"
#include "gui/qt_text.h"
#include "gui/tray_images.h"
#include "scripts/templates.h"

namespace tunbrix {

namespace {

// The status panels' widths; the last one takes what is left.
constexpr int kPanelWidths[] = {90, 320, 160, 50};
// The large toolbar icon size. ApplyToolbarLook halves it for small icons.
constexpr QSize kToolIconSize(32, 32);
constexpr int kShowNoActivate = 4;
constexpr int kShowNormal = 1;
constexpr int kShowShow = 5;
// The window's size on a first start, before anything was remembered.
constexpr QSize kDesignedSize(900, 560);

// A bitmap of the pack with fuchsia as its transparent colour; empty when
// the pack has none.
QIcon PackBitmap(const std::optional<Bytes> &bytes) {
  if (!bytes) return {};
  QPixmap pixmap;
  // A missing file and an unreadable image both give a null icon. Callers test for that with
  // isNull.
  if (!pixmap.loadFromData(bytes->data(), static_cast<uint>(bytes->size()), "BMP")) return {};
  pixmap.setMask(pixmap.createMaskFromColor(QColor(0xFF, 0x00, 0xFF)));
  return QIcon(pixmap);
}

QIcon ScriptIcon(const TScriptIcon &icon, const QIcon &fallback) {
  const QIcon loaded = PackBitmap(icon.bitmap);
  // Each script icon falls back to the given icon, so a script without a bitmap still shows one.
  return loaded.isNull() ? fallback : loaded;
}

// Menu captions take "&" as a mnemonic; a path shows it as it is.
QString MenuText(const WideString &text) {
  // For example, a folder "Rock & Roll" becomes "Rock && Roll", which the menu draws with one
  // ampersand and no mnemonic.
  return ToQt(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The status tip is what panel 2 shows, through event().
void SetHint(QWidget *widget, const QString &hint) {
  widget->setToolTip(hint);
  widget->setStatusTip(hint);
}

} // namespace

// The build order matters. The pack icons must exist before the bands and the script menu use
// them. model_ must exist before BuildList configures the view on it. panels_ must be filled
// before the add form's sink writes to panel 3. Every named control must exist before ApplyTexts
// looks them up by object name.
TForm1::TForm1(TMainFormServices services, QWidget *parent)
    : QMainWindow(parent), services_(services), session_(services.session) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(ToQt(kProductVersion));
  applicationTitle_ = ToQt(kProductVersion);
  setAcceptDrops(true);
  CDataPak &pack = session_.Pack();
  fileIcon_ = PackBitmap(pack.ReadFile("file16.bmp"));
  folderIcon_ = PackBitmap(pack.ReadFile("folder16.bmp"));
  defaultScriptIcon_ = PackBitmap(pack.ReadFile("file32.bmp"));
  // Without a file32.bmp in the pack, the style's file icon stands in, so the mode button is never
  // iconless.
  if (defaultScriptIcon_.isNull()) defaultScriptIcon_ = style()->standardIcon(QStyle::SP_FileIcon);

  model_ = std::make_unique<CFileListModel>(session_.List(), session_.Columns());
  BuildCommandBand();
  BuildScriptBand();
  BuildDestinationBand();
  BuildProgressBand();
  BuildList();
  BuildStatusBar();
  BuildTray();
  addForm_ =
      new TFormAddFiles(session_.Fs(), session_.List(), this, {}, session_.AnalysisWorkers());
  // Progress text from the add form goes to status panel 3.
  addForm_->SetStatusTextSink([this](const WideString &text) { SetPanel(3, text); });

  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(1000);
  // Fires once a second while running. Between StopProgressTimer and the next StartProgressTimer,
  // tick_ is empty and a tick does nothing.
  connect(progressTimer_, &QTimer::timeout, this, [this] {
    if (tick_) tick_();
  });

  SetBatchState(*this, false);
  // Needs btnAbort_ and mnuWaitThenAbort_, which BuildCommandBand has already created.
  ShowAbortState();
  ShowScriptView(session_.Selection().View());
  ShowDestination();
  ApplyTexts();
  ApplyToolbarLook(session_.Settings().GUI);
  SetPanel(1, kStartupTip);
  RestoreGeometry();
}

void TForm1::ApplyToolbarLook(const TGuiSettings &gui) {
  // Large icons give 32 pixels and small ones 16. With captions off, the style is icon only. With
  // captions on, the text goes beside the icon in list mode and under it otherwise.
  const int side = gui.ToolbarLargeIcons ? kToolIconSize.width() : kToolIconSize.width() / 2;
  const Qt::ToolButtonStyle style = !gui.ToolbarShowCaptions ? Qt::ToolButtonIconOnly
                                    : gui.ToolbarList        ? Qt::ToolButtonTextBesideIcon
                                                             : Qt::ToolButtonTextUnderIcon;
  bandCommands_->setIconSize(QSize(side, side));
  // The search is recursive over the band, so every tool button on it, not only those made by
  // NewButton, gets the size, style and flat look.
  for (QToolButton *button : bandCommands_->findChildren<QToolButton *>()) {
    button->setIconSize(QSize(side, side));
    button->setToolButtonStyle(style);
    button->setAutoRaise(gui.ToolbarFlat);
  }
}

void TForm1::ColumnsChanged() {
  // The session's column set is rebuilt first, then the model is told, then the widths are
  // applied. The widths read the model's new columns.
  ColumnsFromSettings(session_.Settings().Columns, session_.Columns());
  model_->ColumnsChanged();
  ApplyColumnWidths(*listView_, *model_);
}

TForm1::~TForm1() {
  // Hiding the tray icon here keeps it from lingering after the window is gone.
  if (tray_) tray_->hide();
  // Pops the override cursor if a busy cursor is still pushed, so none outlives the window.
  SetBusyCursor(false);
}

// ---- building

QToolBar *TForm1::NewBand(const char *name, const QString &caption) {
  auto *band = new QToolBar(caption, this);
  band->setObjectName(QString::fromLatin1(name));
  band->setMovable(true);
  band->setFloatable(false);
  band->setAllowedAreas(Qt::TopToolBarArea);
  band->setIconSize(kToolIconSize);
  // The new band is already a direct child when counted. The first band gives 1 and no break, and
  // the second gives 2 and gets a break, so each band after the first starts its own toolbar row.
  if (findChildren<QToolBar *>(Qt::FindDirectChildrenOnly).size() > 1)
    addToolBarBreak(Qt::TopToolBarArea);
  addToolBar(Qt::TopToolBarArea, band);
  return band;
}

QToolButton *TForm1::NewButton(QToolBar *band, const char *name, const QString &text,
                               const QIcon &icon) {
  auto *button = new QToolButton(band);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(text);
  button->setIcon(icon);
  button->setIconSize(kToolIconSize);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setMinimumWidth(58);
  // The hint repeats the caption until the language table gives a separate hint.
  SetHint(button, text);
  band->addWidget(button);
  return button;
}

QAction *TForm1::NewAction(QMenu *menu, const char *name, const QString &text,
                           std::function<void()> triggered) {
  QAction *action = menu->addAction(text);
  action->setObjectName(QString::fromLatin1(name));
  // With no handler, nothing is connected. The disabled placeholder items (sfv, rename, remove
  // tags) are built this way.
  if (triggered) connect(action, &QAction::triggered, this, std::move(triggered));
  return action;
}

void TForm1::BuildCommandBand() {
  bandCommands_ = NewBand("bandToolbar", QStringLiteral("Toolbar"));
  QStyle *s = style();
  // "(empty)" shows only until ShowScriptView sets the mode caption. Clicking the button body
  // starts the batch, and the arrow opens the script menu.
  btnMode_ = NewButton(bandCommands_, "btnMode", QStringLiteral("(empty)"), defaultScriptIcon_);
  btnMode_->setPopupMode(QToolButton::MenuButtonPopup);
  scriptMenu_ = new QMenu(btnMode_);
  scriptMenu_->setObjectName(QStringLiteral("mnuScripts"));
  btnMode_->setMenu(scriptMenu_);
  BuildScriptMenu();
  connect(btnMode_, &QToolButton::clicked, this, [this] { btnGoClick(); });

  btnSettings_ = NewButton(bandCommands_, "btnSettings", QStringLiteral("Settings"),
                           s->standardIcon(QStyle::SP_FileDialogDetailedView));
  btnSettings_->setPopupMode(QToolButton::MenuButtonPopup);
  btnSettings_->setMenu(BuildSettingsMenu());
  connect(btnSettings_, &QToolButton::clicked, this,
          [this] { services_.windows.ShowSettings(-1); });

  btnAbort_ = NewButton(bandCommands_, "btnAbort", QStringLiteral("Abort"),
                        s->standardIcon(QStyle::SP_BrowserStop));
  btnAbort_->setPopupMode(QToolButton::MenuButtonPopup);
  btnAbort_->setMenu(BuildAbortMenu());
  connect(btnAbort_, &QToolButton::clicked, this, [this] { btnStopClick(); });
  bandCommands_->addSeparator();

  btnAddFiles_ = NewButton(bandCommands_, "btnAddFiles", QStringLiteral("Add Files"),
                           s->standardIcon(QStyle::SP_FileIcon));
  btnAddFiles_->setShortcut(QKeySequence::Open);
  connect(btnAddFiles_, &QToolButton::clicked, this, [this] { AddFilesClick(); });
  btnAddFolder_ = NewButton(bandCommands_, "btnAddFolder", QStringLiteral("Add Folder"),
                            s->standardIcon(QStyle::SP_DirIcon));
  btnAddFolder_->setPopupMode(QToolButton::MenuButtonPopup);
  btnAddFolder_->setMenu(BuildAddFolderMenu());
  connect(btnAddFolder_, &QToolButton::clicked, this, [this] { AddFolderClick(); });
  btnRemove_ = NewButton(bandCommands_, "btnRemoveFiles", QStringLiteral("Remove"),
                         s->standardIcon(QStyle::SP_TrashIcon));
  btnRemove_->setPopupMode(QToolButton::MenuButtonPopup);
  btnRemove_->setMenu(BuildRemoveMenu());
  connect(btnRemove_, &QToolButton::clicked, this, [this] { RemoveSelected(); });
  btnClear_ = NewButton(bandCommands_, "btnClearList", QStringLiteral("Clear List"),
                        s->standardIcon(QStyle::SP_DialogResetButton));
  connect(btnClear_, &QToolButton::clicked, this, [this] {
    // The lambda returns the count before clearing, to keep the size_t shape RemoveWhere takes.
    RemoveWhere([this] {
      const size_t count = session_.List().Count();
      session_.List().Clear();
      return count;
    });
  });
  bandCommands_->addSeparator();

  btnInfo_ = NewButton(bandCommands_, "btnInfo", QStringLiteral("Info"),
                       s->standardIcon(QStyle::SP_MessageBoxInformation));
  btnInfo_->setPopupMode(QToolButton::MenuButtonPopup);
  btnInfo_->setMenu(BuildInfoMenu());
  connect(btnInfo_, &QToolButton::clicked, this, [this] { TagEditorClick(); });
  bandCommands_->addSeparator();
  btnHelp_ = NewButton(bandCommands_, "btnHelp", QStringLiteral("Help"),
                       s->standardIcon(QStyle::SP_DialogHelpButton));
  btnHelp_->setPopupMode(QToolButton::MenuButtonPopup);
  btnHelp_->setMenu(BuildHelpMenu());
  connect(btnHelp_, &QToolButton::clicked, this, [this] { OpenManual(); });
}

QMenu *TForm1::BuildSettingsMenu() {
  auto *menu = new QMenu(this);
  // Pages 0, 1, 3 and 2: the order the menu lists them in.
  const std::pair<const char *, int> pages[] = {
      {"General...", 0}, {"Tagging...", 1}, {"User Interface...", 3}, {"Output...", 2}};
  for (const auto &[caption, page] : pages) {
    // Structured bindings cannot be captured by a lambda before C++20, so the page number is
    // copied into a plain variable first. The same pattern appears for the tag commands and
    // statuses below.
    const int shown = page;
    NewAction(menu, "mnuSettingsPage", QString::fromLatin1(caption),
              [this, shown] { services_.windows.ShowSettings(shown); });
  }
  return menu;
}

QMenu *TForm1::BuildAbortMenu() {
  auto *menu = new QMenu(this);
  NewAction(menu, "AbortAll1", QStringLiteral("Abort All"), [this] {
    abort_.AbortAll1Click();
    ShowAbortState();
  });
  // The doubled ampersand displays as one "&" in the menu caption.
  NewAction(menu, "Abortandskipcurrentonly1", QStringLiteral("Abort && Skip Current"), [this] {
    abort_.Abortandskipcurrentonly1Click();
    ShowAbortState();
  });
  mnuWaitThenAbort_ = NewAction(menu, "mnuWaitThenAbort",
                                QStringLiteral("Wait until current finished then abort"), [this] {
                                  abort_.mnuWaitThenAbortClick();
                                  ShowAbortState();
                                });
  // The check mark is never left to the click alone: each handler and ShowAbortState set it back
  // from abort_.WaitChecked().
  mnuWaitThenAbort_->setCheckable(true);
  return menu;
}

QMenu *TForm1::BuildAddFolderMenu() {
  auto *menu = new QMenu(this);
  recentMenu_ = menu->addMenu(QStringLiteral("Recent"));
  recentMenu_->setObjectName(QStringLiteral("mnuRecent"));
  FillRecentMenu();
  mnuRecursive_ = NewAction(menu, "mnuRecursive", QStringLiteral("Recursive"), [this] {
    // A checkable action toggles before triggered is emitted, so isChecked already gives the new
    // state here.
    session_.Settings().General.Recursive = mnuRecursive_->isChecked();
  });
  mnuRecursive_->setCheckable(true);
  mnuRecursive_->setChecked(session_.Settings().General.Recursive);
  return menu;
}

QMenu *TForm1::BuildRemoveMenu() {
  auto *menu = new QMenu(this);
  NewAction(menu, "mnuRemoveNonSupported", QStringLiteral("Remove non-supported"), [this] {
    // When the session gives no acceptance, nothing is removed and the totals are left as they
    // were.
    if (const auto acceptance = session_.Acceptance())
      RemoveWhere([&] { return RemoveNonSupported(session_.List(), *acceptance); });
  });
  NewAction(menu, "mnuRemoveNeedConversion",
            QStringLiteral("Remove files that need to be converted"), [this] {
              if (const auto acceptance = session_.Acceptance())
                RemoveWhere(
                    [&] { return RemoveFilesNeedingConversion(session_.List(), *acceptance); });
            });
  NewAction(menu, "mnuRemoveOK", QStringLiteral("Remove files marked OK"), [this] {
    RemoveWhere([this] { return RemoveFilesWithStatus(session_.List(), kStatusOK); });
  });
  NewAction(menu, "mnuRemoveSkipped", QStringLiteral("Remove files marked SKIPPED"), [this] {
    RemoveWhere([this] { return RemoveFilesWithStatus(session_.List(), kStatusSkipped); });
  });
  return menu;
}

QMenu *TForm1::BuildInfoMenu() {
  auto *menu = new QMenu(this);
  QMenu *saveAs = menu->addMenu(QStringLiteral("Save list as"));
  NewAction(saveAs, "mnuSaveM3U", QStringLiteral("m3u..."), [this] { ExportM3UClick(); });
  NewAction(saveAs, "mnuSaveSFV", QStringLiteral("sfv..."), {})->setEnabled(false);
  QAction *refresh =
      NewAction(menu, "mnuRefresh", QStringLiteral("Refresh"), [this] { RefreshListClick(); });
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  // With this context, the F5 shortcut is live only while focus is inside the menu that holds the
  // action. F5 in the list itself is caught in eventFilter.
  refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  QAction *rename = NewAction(menu, "mnuRenameFiles", QStringLiteral("Rename File(s)..."), {});
  rename->setShortcut(QKeySequence(Qt::Key_F2));
  rename->setEnabled(false);
  NewAction(menu, "mnuRemoveTags", QStringLiteral("Remove Tag(s) from File(s)"), {})
      ->setEnabled(false);
  return menu;
}

QMenu *TForm1::BuildHelpMenu() {
  auto *menu = new QMenu(this);
  NewAction(menu, "mnuManual", QStringLiteral("Manual"), [this] { OpenManual(); });
  QMenu *sites = menu->addMenu(QStringLiteral("Recommended Sites"));
  sites->setObjectName(QStringLiteral("mnuWebLinks"));
  for (const TWebLink &link : session_.WebLinks()) {
    // The address is copied per link so each lambda owns its own string after the loop ends.
    const WideString address = link.address;
    QAction *action = NewAction(sites, "mnuWebLink", MenuText(link.caption),
                                [this, address] { OpenAddress(address, kShowShow); });
    action->setIcon(folderIcon_);
  }
  menu->addSeparator();
  NewAction(menu, "mnuBugreport", QStringLiteral("Bugreport..."),
            [this] { services_.dialogs.ShowBugReport(this); });
  QAction *about = NewAction(menu, "mnuAbout", QStringLiteral("About..."),
                             [this] { services_.dialogs.ShowAbout(this); });
  // The About role lets platforms with an application menu move this item there.
  about->setMenuRole(QAction::AboutRole);
  return menu;
}

void TForm1::BuildListMenu() {
  listMenu_ = new QMenu(this);
  QAction *open = NewAction(listMenu_, "mnuOpen", QStringLiteral("&Open"), [this] { OpenClick(); });
  listMenu_->setDefaultAction(open);
  NewAction(listMenu_, "mnuEnqueueWinamp", QStringLiteral("&Enqueue in Winamp"),
            [this] { EnqueueClick(); });
  QAction *tags = NewAction(listMenu_, "mnuViewEditTags", QStringLiteral("&View / Edit Tags..."),
                            [this] { TagEditorClick(); });
  tags->setShortcut(QKeySequence(Qt::ALT | Qt::Key_3));
  tags->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Adding the action to the list view makes Alt+3 work while the list has focus, not only while
  // the menu is open.
  listView_->addAction(tags);
  QMenu *tagging = listMenu_->addMenu(QStringLiteral("&Tagging"));
  const std::pair<const char *, TTagCommand> commands[] = {
      {"&Write Tags Based On Filename", TTagCommand::FromFileName},
      {"&Rename File(s) Based On Tag", TTagCommand::Rename},
      {"&Convert/Update Tag Format", TTagCommand::Convert},
      {"&Remove All Tags", TTagCommand::RemoveAll}};
  for (const auto &[caption, command] : commands) {
    const TTagCommand run = command;
    NewAction(tagging, "mnuTagCommand", QString::fromLatin1(caption),
              [this, run] { RunTagCommandClick(run); });
  }
  QMenu *status = listMenu_->addMenu(QStringLiteral("Change &Status"));
  const std::pair<const char *, int32_t> statuses[] = {
      {"(Clear)", kStatusNone}, {"OK", kStatusOK}, {"SKIPPED", kStatusSkipped}};
  for (const auto &[caption, code] : statuses) {
    const int32_t set = code;
    NewAction(status, "mnuSetStatus", QString::fromLatin1(caption),
              [this, set] { SetStatusClick(set); });
  }
  listMenu_->addSeparator();
  NewAction(listMenu_, "mnuAddOutput", QStringLiteral("Add Output To List"), [this] {
    // The view's selection is pushed before the list is touched, because these operations act on
    // the file list's own selected rows.
    PushSelection();
    RunAdding(false, [](TFormAddFiles &adding) { adding.AddOutputToList(); });
  });
  NewAction(listMenu_, "mnuSwapInOut", QStringLiteral("Swap Input <> Output"), [this] {
    PushSelection();
    SwapInputOutputOfSelected(session_.List());
    UpdateTotals();
  });
  listMenu_->addSeparator();
  NewAction(listMenu_, "mnuProperties", QStringLiteral("&Properties"),
            [this] { PropertiesClick(); });
}

void TForm1::BuildScriptMenu() {
  scriptMenu_->clear();
  // The namespace qualifier reaches the free function of the same name, which this member would
  // otherwise hide.
  FillScriptMenu(*scriptMenu_, tunbrix::BuildScriptMenu(session_.Scripts()));
}

void TForm1::FillScriptMenu(QMenu &menu, const TScriptMenuItem &item) {
  for (const TScriptMenuItem &child : item.children) {
    if (child.separatorBefore) menu.addSeparator();
    // An item without a script is a folder. It becomes a submenu filled by the same recursion.
    if (!child.script) {
      QMenu *sub = menu.addMenu(folderIcon_, ToQt(child.caption));
      FillScriptMenu(*sub, child);
      continue;
    }
    // The pointer is looked up once here and captured, so a click passes that TScript straight to
    // ClickScript.
    TScript *script = session_.Scripts().FindScript(child.script->sectionName);
    QAction *action =
        menu.addAction(ScriptIcon(child.script->IconSmall, fileIcon_), ToQt(child.caption));
    // The section name makes each script action's object name distinct.
    action->setObjectName(QStringLiteral("script:") + ToQt(child.script->sectionName));
    action->setStatusTip(ToQt(child.hint));
    action->setToolTip(ToQt(child.hint));
    action->setEnabled(child.enabled);
    connect(action, &QAction::triggered, this, [this, script] { ClickScript(script); });
  }
}

void TForm1::FillRecentMenu() {
  recentMenu_->clear();
  for (const WideString &folder : session_.RecentFolders().Entries()) {
    QAction *action = recentMenu_->addAction(folderIcon_, MenuText(folder));
    connect(action, &QAction::triggered, this, [this, folder] {
      // An empty entry is ignored rather than added as a folder.
      if (!folder.empty()) AddFolder(folder);
    });
  }
}

void TForm1::BuildScriptBand() {
  bandScript_ = NewBand("bandScript", QStringLiteral("Script"));
  auto *splitter = new QSplitter(Qt::Horizontal, bandScript_);
  splitter->setObjectName(QStringLiteral("splitterScript"));
  splitter->setChildrenCollapsible(false);
  trackbar_ = new QSlider(Qt::Horizontal, splitter);
  trackbar_->setObjectName(QStringLiteral("trackbar"));
  trackbar_->setPageStep(10);
  connect(trackbar_, &QSlider::valueChanged, this, [this] { ShowSliderLabel(); });

  auto *middle = new QWidget(splitter);
  auto *middleLayout = new QVBoxLayout(middle);
  middleLayout->setContentsMargins(4, 2, 4, 2);
  middleLayout->setSpacing(2);
  lblDesc_ = new QLabel(middle);
  lblDesc_->setObjectName(QStringLiteral("lblDesc"));
  lblTrackbar_ = new QLabel(middle);
  lblTrackbar_->setObjectName(QStringLiteral("lblTrackbar"));
  middleLayout->addWidget(lblDesc_);
  middleLayout->addWidget(lblTrackbar_);

  auto *right = new QWidget(splitter);
  auto *rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(4, 2, 4, 2);
  rightLayout->setSpacing(2);
  lblCustom_ = new QLabel(right);
  lblCustom_->setObjectName(QStringLiteral("lblCustom"));
  cboCustom_ = new QComboBox(right);
  cboCustom_->setObjectName(QStringLiteral("cboCustom"));
  cboCustom_->setEditable(true);
  cboCustom_->setInsertPolicy(QComboBox::NoInsert);
  rightLayout->addWidget(lblCustom_);
  rightLayout->addWidget(cboCustom_);

  const TGuiSettings &gui = session_.Settings().GUI;
  // The two saved widths size the first panes. The third starts at 300 and, with stretch factor 1,
  // takes any extra width. Moving a handle writes the first two sizes back to the GUI settings.
  splitter->setSizes({gui.TrackbarWidth, gui.DescWidth, 300});
  splitter->setStretchFactor(2, 1);
  connect(splitter, &QSplitter::splitterMoved, this, [this, splitter] {
    const QList<int> sizes = splitter->sizes();
    session_.Settings().GUI.TrackbarWidth = sizes.value(0);
    session_.Settings().GUI.DescWidth = sizes.value(1);
  });
  splitter->setMinimumHeight(38);
  bandScript_->addWidget(splitter);
}

void TForm1::BuildDestinationBand() {
  bandDest_ = NewBand("bandDestDir", QStringLiteral("Output Directory: "));
  auto *holder = new QWidget(bandDest_);
  auto *layout = new QHBoxLayout(holder);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(8);
  lblDestCaption_ = new QLabel(bandDest_->windowTitle(), holder);
  // The language table sets the band's window title, and this connection carries it to the visible
  // caption label.
  connect(bandDest_, &QWidget::windowTitleChanged, lblDestCaption_, &QLabel::setText);
  cboDest_ = new QComboBox(holder);
  cboDest_->setObjectName(QStringLiteral("cboDestDir"));
  cboDest_->setEditable(true);
  cboDest_->setInsertPolicy(QComboBox::NoInsert);
  cboDest_->setMaxVisibleItems(12);
  cboDest_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Focus in and out of the edit box are handled in eventFilter, which calls the destination's
  // Enter and Exit.
  cboDest_->lineEdit()->installEventFilter(this);
  // textEdited fires only for typing, not for setEditText, so ShowDestination's own writes do not
  // loop back into SetText.
  connect(cboDest_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString &text) { session_.Destination().SetText(FromQt(text)); });
  connect(cboDest_, &QComboBox::textActivated, this,
          [this](const QString &text) { session_.Destination().SetText(FromQt(text)); });
  cmdDestBrowse_ = new QToolButton(holder);
  cmdDestBrowse_->setObjectName(QStringLiteral("cmdDestBrowse"));
  cmdDestBrowse_->setText(QStringLiteral("..."));
  cmdDestBrowse_->setAutoRaise(true);
  connect(cmdDestBrowse_, &QToolButton::clicked, this, [this] { cmdDestBrowseClick(); });
  chkPreserveDir_ = new QCheckBox(QStringLiteral("Preserve Dir Structure"), holder);
  chkPreserveDir_->setObjectName(QStringLiteral("chkPreserveDir"));
  chkPreserveDir_->setChecked(session_.Settings().General.PreserveDirStructure);
  connect(chkPreserveDir_, &QCheckBox::toggled, this,
          [this](bool on) { session_.Settings().General.PreserveDirStructure = on; });
  layout->addWidget(lblDestCaption_);
  layout->addWidget(cboDest_, 1);
  layout->addWidget(cmdDestBrowse_);
  layout->addWidget(chkPreserveDir_);
  holder->setMinimumHeight(27);
  bandDest_->addWidget(holder);
}

void TForm1::BuildProgressBand() {
  bandProgress_ = NewBand("bandProgress", QStringLiteral("Progress: "));
  auto *holder = new QWidget(bandProgress_);
  auto *layout = new QHBoxLayout(holder);
  layout->setContentsMargins(4, 2, 4, 2);
  lblProgressCaption_ = new QLabel(bandProgress_->windowTitle(), holder);
  connect(bandProgress_, &QWidget::windowTitleChanged, lblProgressCaption_, &QLabel::setText);
  progressBar_ = new QProgressBar(holder);
  progressBar_->setObjectName(QStringLiteral("ProgressBar1"));
  progressBar_->setRange(0, kProgressBarMax);
  progressBar_->setTextVisible(false);
  layout->addWidget(lblProgressCaption_);
  layout->addWidget(progressBar_, 1);
  bandProgress_->addWidget(holder);
}

void TForm1::BuildList() {
  listView_ = new QTreeView(this);
  listView_->setObjectName(QStringLiteral("ListView1"));
  ConfigureListView(*listView_, *model_);
  listView_->setContextMenuPolicy(Qt::CustomContextMenu);
  listView_->installEventFilter(this);
  BuildListMenu();
  connect(listView_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &at) { listMenu_->popup(listView_->viewport()->mapToGlobal(at)); });
  connect(listView_, &QAbstractItemView::doubleClicked, this, [this] { OpenClick(); });
  setCentralWidget(listView_);
}

void TForm1::BuildStatusBar() {
  QStatusBar *bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  // With widths 90, 320, 160 and 50, panels 0 and 2 are fixed. Panel 1 has a minimum of 320, and
  // the last has a minimum of 50 plus stretch 1.
  for (size_t i = 0; i < std::size(kPanelWidths); ++i) {
    auto *panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("panel%1").arg(i));
    // Panel 1 widens for a text longer than it (the start-up tip); the last
    // one takes what is left.
    const bool last = i + 1 == std::size(kPanelWidths);
    if (last || i == 1)
      panel->setMinimumWidth(kPanelWidths[i]);
    else
      panel->setFixedWidth(kPanelWidths[i]);
    bar->addWidget(panel, last ? 1 : 0);
    panels_.push_back(panel);
  }
}

void TForm1::BuildTray() {
  tray_ = new QSystemTrayIcon(TrayImage(kTrayIdleImage), this);
  tray_->setToolTip(ToQt(kProductVersion));
  auto *menu = new QMenu(this);
  NewAction(menu, "mnuTrayRestore", QStringLiteral("Restore"), [this] { RestoreFromTray(); });
  NewAction(menu, "mnuTrayClose", QStringLiteral("Close"), [this] { close(); });
  tray_->setContextMenu(menu);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) RestoreFromTray();
  });
  // Without a system tray the icon stays hidden, and changeEvent then never hides the minimised
  // window.
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();
}

void TForm1::ApplyTexts() {
  // Registering first lets a later ApplyLanguageToAll reach this window too.
  RegisterLanguageWindow(*this, "MainForm");
  ApplyLanguage(*this, "MainForm", session_.Texts());
}

void TForm1::RestoreGeometry() {
  const TSettings &settings = session_.Settings();
  if (!settings.guiLoaded) {
    resize(kDesignedSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
    return;
  }
  const TGuiSettings &gui = settings.GUI;
  // Saved sizes below 400x300 are raised to that. Only state 2 restores as maximised, and a saved
  // minimised state opens normal.
  setGeometry(gui.MainFormLeft, gui.MainFormTop, std::max(gui.MainFormWidth, 400),
              std::max(gui.MainFormHeight, 300));
  if (gui.MainFormState == 2) setWindowState(Qt::WindowMaximized);
}

void TForm1::StoreGeometry() {
  TGuiSettings &gui = session_.Settings().GUI;
  // normalGeometry keeps the un-maximised frame, so a window closed maximised still reopens with
  // its normal size behind the maximise.
  const QRect frame = normalGeometry();
  gui.MainFormLeft = frame.left();
  gui.MainFormTop = frame.top();
  gui.MainFormWidth = frame.width();
  gui.MainFormHeight = frame.height();
  gui.MainFormState = isMaximized() ? 2 : isMinimized() ? 1 : 0;
}

// ---- start and close

void TForm1::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // FormShow runs on the first show only. Later shows, such as restoring from the tray, skip it.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TForm1::FormShow() {
  TFirstShow first;
  {
    // The bulk scope ends before UpdateTotals, so the totals see the model after the whole
    // first-show change.
    TBulkListChange bulk(*model_);
    first = session_.FirstShow();
  }
  UpdateTotals();
  if (!first.warnNotCleanExit) return;
  // After the window is on the screen, so the box has its owner to sit on.
  QTimer::singleShot(0, this, [this] {
    services_.desktop.MessageBox(kNotCleanExitText, kNotCleanExitCaption, kMbOk | kMbIconWarning);
  });
}

void TForm1::closeEvent(QCloseEvent *event) {
  // While a batch or add runs, the close is refused. The busy operation sees closing_ when it
  // finishes and calls CloseWhenIdle, which closes the window again once busy_ is zero.
  if (busy_ > 0) {
    // The batch or the add operation ends first; then the window closes.
    closing_ = true;
    addForm_->SetApplicationClosing(true);
    event->ignore();
    return;
  }
  FormCloseQuery();
  event->accept();
}

void TForm1::FormCloseQuery() {
  // closed_ makes the saving and session close run once, even if close is requested again.
  if (closed_) return;
  closed_ = true;
  closing_ = true;
  StopProgressTimer();
  StoreGeometry();
  session_.Close(trackbar_->value(), FromQt(cboCustom_->currentText()));
  if (tray_) tray_->hide();
}

void TForm1::RequestClose() { CloseWhenIdle(); }

void TForm1::CloseWhenIdle() {
  closing_ = true;
  // The close is posted to the event loop, so it happens after the current handler returns. With
  // busy_ above zero, closing_ alone is set and the busy operation closes later.
  if (busy_ == 0) QTimer::singleShot(0, this, &QWidget::close);
}

// ---- script

void TForm1::ClickScript(TScript *script) {
  const TScriptView view =
      session_.ClickScript(script, trackbar_->value(), FromQt(cboCustom_->currentText()));
  ShowScriptView(view);
  UpdateTotals();
}

void TForm1::ShowScriptView(const TScriptView &view) {
  const TScript *script = session_.Selection().Current();
  btnMode_->setText(ToQt(view.modeCaption));
  btnMode_->setIcon(script ? ScriptIcon(script->IconLarge, defaultScriptIcon_)
                           : defaultScriptIcon_);
  if (!script) SetPanel(0, {});
  lblDesc_->setText(ToQt(view.description));
  // The blocker keeps setRange and setValue from firing valueChanged. ShowSliderLabel is called
  // once, explicitly, at the end.
  const QSignalBlocker block(trackbar_);
  trackbar_->setRange(view.sliderMin, view.sliderMax);
  trackbar_->setValue(view.sliderPosition);
  trackbar_->setVisible(view.sliderVisible);
  trackbar_->setEnabled(view.sliderVisible);
  lblCustom_->setText(ToQt(view.customCaption));
  lblCustom_->setVisible(view.customVisible);
  cboCustom_->setVisible(view.customVisible);
  cboCustom_->clear();
  for (const WideString &item : view.customItems)
    cboCustom_->addItem(ToQt(item));
  cboCustom_->setEditText(ToQt(view.customText));
  ShowSliderLabel();
}

void TForm1::ShowSliderLabel() {
  const TScript *script = session_.Selection().Current();
  lblTrackbar_->setText(script ? ToQt(SliderLabel(trackbar_->value(), script->trackbar, '.'))
                               : QString());
}

// ---- status bar

void TForm1::SetPanel(int panel, const WideString &text) {
  // The index is 0 to 3, one per entry of kPanelWidths.
  panels_[static_cast<size_t>(panel)]->setText(ToQt(text));
}

QString TForm1::PanelText(int panel) const {
  return panels_.at(static_cast<size_t>(panel))->text();
}

void TForm1::UpdateTotals() {
  const std::optional<TTotalsPanels> panels = session_.UpdateTotals();
  // No panels means the session had nothing to report, and the status bar is left as it was.
  if (!panels) return;
  ShowTotals(*panels);
  // When the totals were fitted to space, the settings window is told that this setting was
  // rewritten.
  if (panels->fitToSpace) services_.windows.SettingRewritten("editShowHintABRSize");
}

void TForm1::ShowTotals(const TTotalsPanels &panels) {
  SetPanel(1, panels.panel1);
  if (panels.panel3) SetPanel(3, *panels.panel3);
}

bool TForm1::event(QEvent *event) {
  // Every hint of the application goes to panel 2.
  if (event->type() == QEvent::StatusTip) {
    // A status tip from any widget travels up to this window. Returning true keeps QMainWindow
    // from also showing it as the status bar's temporary message.
    panels_[2]->setText(static_cast<QStatusTipEvent *>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

// ---- destination box

void TForm1::ShowDestination() {
  const CDestinationBox &box = session_.Destination();
  const QSignalBlocker block(cboDest_);
  cboDest_->clear();
  for (const WideString &folder : box.History())
    cboDest_->addItem(ToQt(folder));
  // While the box shows its placeholder, the edit is left empty. The base colour follows the box's
  // colour, using the palette's button colour for ButtonFace.
  cboDest_->setEditText(box.ShowsPlaceholder() ? QString() : ToQt(box.Text()));
  QPalette palette = cboDest_->lineEdit()->palette();
  palette.setColor(QPalette::Base, box.Colour() == BoxColour::ButtonFace
                                       ? QApplication::palette().color(QPalette::Button)
                                       : QApplication::palette().color(QPalette::Base));
  cboDest_->lineEdit()->setPalette(palette);
}

void TForm1::cmdDestBrowseClick() {
  CDestinationBox &box = session_.Destination();
  std::optional<WideString> firstSource;
  // The first listed file's name is a starting hint for the folder browser. With an empty list,
  // none is given.
  if (!session_.List().Empty()) firstSource = session_.List().Item(0).Source.FileName;
  const std::optional<WideString> folder =
      services_.desktop.BrowseForFolder(u"Output Directory", box.BrowseStart(firstSource));
  if (!folder) return;
  box.Browsed(*folder);
  ShowDestination();
  cboDest_->setFocus();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
  // Focus events are not consumed. They fall through to the base filter after the destination is
  // updated.
  if (watched == cboDest_->lineEdit()) {
    if (event->type() == QEvent::FocusIn) {
      session_.Destination().Enter();
      ShowDestination();
    } else if (event->type() == QEvent::FocusOut) {
      session_.Destination().SetText(FromQt(cboDest_->currentText()));
      session_.Destination().Exit();
      ShowDestination();
    }
  } else if (watched == listView_ && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    // Delete removes only without modifiers. F5 refreshes with any modifier.
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
      RemoveSelected();
      return true;
    }
    if (key->key() == Qt::Key_F5) {
      RefreshListClick();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- the list

void TForm1::PushSelection() { model_->PushSelection(*listView_->selectionModel()); }

std::optional<size_t> TForm1::FirstSelectedRow() {
  PushSelection();
  const CFileList &list = session_.List();
  for (size_t row = 0; row < list.Count(); ++row)
    if (list.Selected(row)) return row;
  return std::nullopt;
}

void TForm1::RunAdding(bool needsScript, const std::function<void(TFormAddFiles &)> &work) {
  // Adding needs a current script only when needsScript is set. BeginAdding may refuse, and then
  // nothing is counted or changed.
  if (needsScript && !session_.Selection().Current()) return;
  if (!addForm_->BeginAdding()) return;
  // busy_ goes up so a close arriving meanwhile is deferred. It comes down only after updates are
  // back on and the totals are shown.
  ++busy_;
  SetBusyCursor(true);
  listView_->setUpdatesEnabled(false);
  {
    TBulkListChange bulk(*model_);
    // EndAdding runs inside the bulk scope, so its changes are in the same batch of model updates.
    work(*addForm_);
    addForm_->EndAdding();
  }
  listView_->setUpdatesEnabled(true);
  UpdateTotals();
  SetBusyCursor(false);
  --busy_;
  if (closing_) CloseWhenIdle();
}

void TForm1::DropPaths(const std::vector<WideString> &paths) {
  const std::optional<TAcceptance> acceptance = session_.Acceptance();
  if (!acceptance) return;
  const bool recursive = session_.Settings().General.Recursive;
  // Capturing by reference is enough because RunAdding calls the work before DropPaths returns.
  RunAdding(true, [&](TFormAddFiles &adding) { adding.AddPaths(paths, *acceptance, recursive); });
}

void TForm1::AddFolder(const WideString &folder) {
  const std::optional<TAcceptance> acceptance = session_.Acceptance();
  if (!acceptance || folder.empty()) return;
  // The Recursive check mark is read directly. Its handler keeps the settings value equal to it.
  const bool recursive = mnuRecursive_->isChecked();
  RunAdding(true, [&](TFormAddFiles &adding) {
    adding.AddFolder(IncludeTrailingBackslashW(folder), *acceptance, recursive);
  });
  session_.RecentFolders().Add(folder);
  FillRecentMenu();
}

void TForm1::AddFilesClick() {
  const TScript *script = session_.Selection().Current();
  if (!script) return;
  const TScript *converter = session_.Scripts().DefaultConverter();
  const WideString mask = Utf8ToWide(script->acceptMask);
  const WideString converterMask = converter ? Utf8ToWide(converter->acceptMask) : WideString();
  TOpenFileRequest request;
  request.title = u"Add Files";
  // With a script mask "*.mp3", the first filter reads "Supported types (*.mp3)". The last filter
  // accepts every file.
  request.filters = {{u"Supported types (" + mask + u")", mask},
                     {u"Support thru conversion (" + converterMask + u")", converterMask},
                     {u"All files (*.*)", u"*"}};
  request.multiSelect = true;
  const std::optional<std::vector<WideString>> files = services_.desktop.OpenFileDialog(request);
  if (!files) return;
  RunAdding(true, [&](TFormAddFiles &adding) { adding.AddDialogResult(*files); });
}

void TForm1::AddFolderClick() {
  if (!session_.Selection().Current()) return;
  WideString start;
  // The browser starts at the folder of the first listed file. With an empty list, the start is
  // empty.
  if (!session_.List().Empty()) start = ExtractFilePathW(session_.List().Item(0).Source.FileName);
  const std::optional<WideString> folder = services_.desktop.BrowseForFolder(u"Add Folder", start);
  if (folder) AddFolder(*folder);
}

void TForm1::RemoveWhere(const std::function<size_t()> &remove) {
  PushSelection();
  // The view's selection is pushed first, because removals read the file list's own selected rows.
  remove();
  UpdateTotals();
}

void TForm1::RemoveSelected() {
  RemoveWhere([this] { return session_.List().DeleteSelected(); });
}

void TForm1::RefreshListClick() {
  SetBusyCursor(true);
  RefreshList(session_.Fs(), session_.List());
  SetBusyCursor(false);
  UpdateTotals();
}

void TForm1::SetStatusClick(int32_t status) {
  PushSelection();
  SetStatusOfSelected(session_.List(), status);
}

void TForm1::RunTagCommandClick(TTagCommand command) {
  PushSelection();
  CUninterruptedRun control;
  const TRunContext runner{
      session_.Names().exeDir, control, services_.desktop,
      session_.Settings().General.SaveDebugRunPrgList ? session_.Names().RunLog() : WideString()};
  // The form is passed as the object the tag command reports back through.
  RunTagCommand(command, session_.List(), {session_.Fs(), session_.Settings(), *this, &runner});
  UpdateTotals();
}

void TForm1::OpenClick() {
  if (const std::optional<size_t> row = FirstSelectedRow())
    services_.desktop.ShellExecute(u"open", session_.List().Item(*row).Source.FileName, u"", u"",
                                   kShowNoActivate);
}

void TForm1::PropertiesClick() {
  if (const std::optional<size_t> row = FirstSelectedRow())
    services_.desktop.ShellExecute(u"properties", session_.List().Item(*row).Source.FileName, u"",
                                   u"", kShowNormal);
}

void TForm1::TagEditorClick() {
  if (const std::optional<size_t> row = FirstSelectedRow()) services_.windows.ShowTagEditor(*row);
}

void TForm1::EnqueueClick() {
  PushSelection();
  std::vector<WideString> files;
  const CFileList &list = session_.List();
  for (size_t row = 0; row < list.Count(); ++row)
    if (list.Selected(row)) files.push_back(list.Item(row).Source.FileName);
  SetBusyCursor(true);
  const std::optional<WideString> player = services_.player.Enqueue(files);
  SetBusyCursor(false);
  // The player's name, when one took the files, goes into the panel text. Otherwise the not-found
  // text is shown.
  SetPanel(1, player ? EnqueuedText(*player) : WideString(kPlayerNotFound));
}

void TForm1::ExportM3UClick() {
  const std::optional<WideString> chosen = services_.windows.ChoosePlaylistName();
  if (!chosen) return;
  ExportM3U(session_.Fs(), PlaylistExportName(*chosen), session_.List());
}

void TForm1::OpenAddress(const WideString &address, int showMode) {
  if (!address.empty()) services_.desktop.ShellExecute(u"open", address, u"", u"", showMode);
}

void TForm1::OpenManual() {
  const TManualLookup manual =
      FindManual(session_.Fs(), session_.Names().exeDir, Utf8ToWide(kInstalledDocDir));
  if (!manual.file) {
    services_.desktop.MessageBox(ManualMissingText(manual.places), u"Manual",
                                 kMbOk | kMbIconWarning);
    return;
  }
  // ShellExecute reports failure as false, and that gives a separate message from the one for a
  // missing manual.
  if (!services_.desktop.ShellExecute(u"open", *manual.file, u"", u"", kShowNormal))
    services_.desktop.MessageBox(ManualNotOpenedText(*manual.file), u"Manual",
                                 kMbOk | kMbIconWarning);
}

// ---- drops and the tray

void TForm1::dragEnterEvent(QDragEnterEvent *event) {
  // Only drags that carry URLs are accepted. Anything else shows the no-drop cursor.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event) {
  const std::vector<WideString> paths = LocalPathsOfDrop(*event->mimeData());
  event->acceptProposedAction();
  // The drop ends before the files are added, so the file manager is free.
  QTimer::singleShot(0, this, [this, paths] { DropPaths(paths); });
}

void TForm1::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  // Minimised, only the tray icon remains, where there is a tray to hold it.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_->isVisible())
    QTimer::singleShot(0, this, &QWidget::hide);
}

void TForm1::RestoreFromTray() {
  showNormal();
  raise();
  activateWindow();
}

// ---- the batch

void TForm1::btnGoClick() {
  // The busy_ guard refuses a second start. ProcessPendingEvents lets clicks arrive while RunBatch
  // is still running.
  if (busy_ > 0 || !session_.Selection().Current()) return;
  ++busy_;
  TBatchEnvironment environment =
      session_.BatchEnvironment(*this, services_.clock, services_.desktop, trackbar_->value(),
                                FromQt(cboCustom_->currentText()));
  // The destination is shown before and after the run, as the session's batch environment and the
  // run leave it.
  ShowDestination();
  RunBatch(environment);
  --busy_;
  ShowDestination();
  ShowScriptView(session_.Selection().View());
  UpdateTotals();
  // A close requested during the run is carried out now that busy_ is back to zero.
  if (closing_) CloseWhenIdle();
}

void TForm1::btnStopClick() {
  abort_.btnStopClick(services_.abortConfirmation);
  ShowAbortState();
}

void TForm1::ShowAbortState() {
  btnAbort_->setEnabled(abort_.AbortButtonEnabled());
  mnuWaitThenAbort_->setChecked(abort_.WaitChecked());
}

int TForm1::AbortMode() { return abort_.Mode(); }

// The item argument is unused. The model re-reads the row itself.
void TForm1::RefreshRow(size_t row, const CFileListItem &) { model_->RowChanged(row); }

void TForm1::MakeRowVisible(size_t row) {
  listView_->scrollTo(model_->index(static_cast<int>(row), 0));
}

void TForm1::SetCaption(const WideString &text) { setWindowTitle(ToQt(text)); }

void TForm1::SetApplicationTitle(const WideString &text) {
  // What the task bar shows for the minimised window.
  applicationTitle_ = ToQt(text);
  // This sets only the icon text. The window title keeps whatever SetCaption last set.
  setWindowIconText(applicationTitle_);
}

void TForm1::SetTray(const WideString &tip, int image) {
  trayImage_ = image;
  tray_->setToolTip(ToQt(tip));
  tray_->setIcon(TrayImage(image));
}

void TForm1::SetProgressBar(int value) { progressBar_->setValue(value); }

void TForm1::SetStatusPanel(const WideString &text) { SetPanel(1, text); }

void TForm1::SetBusyCursor(bool busy) {
  // The flag keeps the override cursor pushed at most once, so one false always restores it,
  // however many trues came before.
  if (busy == busyCursor_) return;
  busyCursor_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TForm1::EnableControl(TBatchControl control, bool enabled) {
  QWidget *widget = nullptr;
  switch (control) {
  // The abort button also re-syncs the wait-then-abort check mark with abort_.
  case TBatchControl::AbortButton:
    btnAbort_->setEnabled(enabled);
    mnuWaitThenAbort_->setChecked(abort_.WaitChecked());
    return;
  case TBatchControl::ProgressBar: widget = progressBar_; break;
  case TBatchControl::ModeButton: widget = btnMode_; break;
  case TBatchControl::AddFiles: widget = btnAddFiles_; break;
  case TBatchControl::AddFolder: widget = btnAddFolder_; break;
  case TBatchControl::Remove: widget = btnRemove_; break;
  case TBatchControl::ClearList: widget = btnClear_; break;
  case TBatchControl::Slider: widget = trackbar_; break;
  case TBatchControl::DestinationBox: widget = cboDest_; break;
  case TBatchControl::DestinationBrowse: widget = cmdDestBrowse_; break;
  case TBatchControl::SettingsButton: widget = btnSettings_; break;
  case TBatchControl::InfoButton: widget = btnInfo_; break;
  case TBatchControl::FreeTextBox: widget = cboCustom_; break;
  case TBatchControl::PreserveDirStructure: widget = chkPreserveDir_; break;
  case TBatchControl::ListView: widget = listView_; break;
  }
  // For example, a script whose slider runs from 0 to 0 keeps it disabled even when the batch
  // enables controls.
  if (control == TBatchControl::Slider && enabled) {
    // Only a slider with a range is usable.
    enabled = trackbar_->minimum() != trackbar_->maximum();
  }
  if (widget) widget->setEnabled(enabled);
}

void TForm1::CloseEditingWindows() { services_.windows.CloseEditingWindows(); }

void TForm1::CloseMainWindow() { CloseWhenIdle(); }

void TForm1::StartProgressTimer(std::function<void()> tick) {
  // The tick is stored before the timer starts, so the first timeout already finds it.
  tick_ = std::move(tick);
  progressTimer_->start();
}

void TForm1::StopProgressTimer() {
  progressTimer_->stop();
  tick_ = nullptr;
}

// Lets the window repaint and receive clicks, such as Abort, while a batch runs on this thread.
void TForm1::ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

} // namespace tunbrix
