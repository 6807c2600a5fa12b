/*
 * Builds the tag editor window's widgets and keeps them in step with a TTagEditor, which holds the
 * loaded file, its fields, its other items, its info and LAME rows, its status and which commands
 * are enabled. Each command calls the editor and then redraws from it: ShowAll for everything,
 * ShowFields for the fields and the list of other items, ShowButtons for the enabled states.
 * Before the editor writes, ReadFields copies the typed text into its Fields, so nothing typed is
 * lost by the redraw that follows. The window is also the editor's ITagEditorWindow, through which
 * the editor reports status, asks for a busy cursor and closes the window. Its place on screen is
 * read from the settings on the first showing and stored on each close.
 */
#include "gui/id3edit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "filelist/tunbrix_types.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"
#include "gui/dialog_parts.h"
#include "gui/dialogs.h"
#include "gui/qt_text.h"
#include "settings/settings.h"
#include "tagops/tag_info_text.h"

namespace tunbrix {

namespace {

// Each button gets an object name, a Latin-1 label and a tooltip; auto-raise off keeps its frame
// drawn at all times.
QToolButton *ToolButton(const char *text, const char *hint, const char *name, QWidget *parent) {
  auto *button = Named(new QToolButton(parent), name);
  button->setText(QString::fromLatin1(text));
  button->setToolTip(QString::fromLatin1(hint));
  button->setAutoRaise(false);
  return button;
}

// Right-aligned so the caption sits against its field; the buddy ties the label to the control it
// names.
QLabel *FieldLabel(const char *text, QWidget *buddy, QWidget *parent) {
  auto *label = new QLabel(QString::fromUtf8(text), parent);
  label->setBuddy(buddy);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// A report list of (item, value) rows.
QTreeWidget *ReportList(const char *name, int itemWidth, int valueWidth, QWidget *parent) {
  auto *list = Named(new QTreeWidget(parent), name);
  list->setColumnCount(2);
  list->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Value")});
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setColumnWidth(0, itemWidth);
  list->setColumnWidth(1, valueWidth);
  return list;
}

void SetText(QLineEdit &box, const WideString &text) { box.setText(ToQt(text)); }

} // namespace

// The editor receives this window as its ITagEditorWindow; that base is private, so the conversion
// can only be made inside the class.
TFormID3edit::TFormID3edit(IFileSystem &fs, TSettings &settings, IDesktop &desktop,
                           IDialogs &dialogs, const CFileList &mainList, const TRunContext *runner,
                           QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::Tool), settings_(settings), desktop_(desktop),
      dialogs_(dialogs), mainList_(mainList),
      editor_(std::make_unique<TTagEditor>(fs, settings, desktop,
                                           static_cast<ITagEditorWindow &>(*this), runner)) {
  setObjectName(QStringLiteral("FormID3edit"));
  setWindowTitle(QStringLiteral("Tag Editor"));

  auto *topBar = new QWidget(this);
  BuildTopBar(*topBar);
  pages_ = Named(new QTabWidget(this), "pageControl");
  tabTag_ = BuildTagPage();
  tabMore_ = BuildMorePage();
  memoInfo_ = Named(new QPlainTextEdit(this), "memoInfo");
  memoInfo_->setReadOnly(true);
  memoInfo_->setFrameShape(QFrame::NoFrame);
  memoInfo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The Info and LAME tabs are the text box and list themselves, with no page around them.
  tabInfo_ = memoInfo_;
  lstLame_ = ReportList("lstLame", 150, 200, this);
  tabLame_ = lstLame_;
  pages_->addTab(tabTag_, QStringLiteral("Tag"));
  pages_->addTab(tabMore_, QStringLiteral("More"));
  pages_->addTab(tabInfo_, QStringLiteral("File info"));
  pages_->addTab(tabLame_, QStringLiteral("Lame Tag"));
  // The LAME tab starts hidden; ShowAll shows it only when the editor's LameTagVisible is set.
  pages_->setTabVisible(pages_->indexOf(tabLame_), false);
  auto *bottomBar = new QWidget(this);
  BuildBottomBar(*bottomBar);
  lblStatus_ = Named(new QLabel(this), "lblStatus");

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addWidget(topBar);
  // Stretch 1 gives the tab pages all the window's spare height.
  layout->addWidget(pages_, 1);
  layout->addWidget(bottomBar);
  layout->addWidget(lblStatus_);

  // Escape closes like Cancel; the standard Save and Open keys run those commands; Alt+Left and
  // Alt+Right step through the main list.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &QWidget::close);
  connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
          &TFormID3edit::cmdSaveClick);
  connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this,
          &TFormID3edit::btnOpenClick);
  connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this), &QShortcut::activated, this,
          &TFormID3edit::btnPrevClick);
  connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this), &QShortcut::activated, this,
          &TFormID3edit::btnNextClick);
  resize(440, 400);
  // The buttons take the editor's starting state before any file has been loaded.
  ShowButtons();
}

TFormID3edit::~TFormID3edit() = default;

void TFormID3edit::BuildTopBar(QWidget &bar) {
  btnReload_ = ToolButton("R", "Reload Tag", "btnReload", &bar);
  btnGuess_ = ToolButton("*", "Guess Tag from filename", "btnGuess", &bar);
  editFileName_ = Named(new QLineEdit(&bar), "editFileName");
  editFileName_->setReadOnly(true);
  btnOpen_ = ToolButton("...", "Open another file", "btnOpen", &bar);
  btnPrev_ = ToolButton("<", "Previous file", "btnPrev", &bar);
  btnNext_ = ToolButton(">", "Next file", "btnNext", &bar);
  auto *row = new QHBoxLayout(&bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  // Only the file name box gets stretch 1, so it takes the bar's spare width.
  for (QWidget *control : std::initializer_list<QWidget *>{btnReload_, btnGuess_, editFileName_,
                                                           btnOpen_, btnPrev_, btnNext_})
    row->addWidget(control, control == editFileName_ ? 1 : 0);
  // The buttons are as high as the name box.
  for (QToolButton *button : {btnReload_, btnGuess_, btnOpen_, btnPrev_, btnNext_})
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  connect(btnReload_, &QToolButton::clicked, this, &TFormID3edit::btnReloadClick);
  connect(btnGuess_, &QToolButton::clicked, this, &TFormID3edit::btnGuessClick);
  connect(btnOpen_, &QToolButton::clicked, this, &TFormID3edit::btnOpenClick);
  connect(btnPrev_, &QToolButton::clicked, this, &TFormID3edit::btnPrevClick);
  connect(btnNext_, &QToolButton::clicked, this, &TFormID3edit::btnNextClick);
}

QWidget *TFormID3edit::BuildTagPage() {
  auto *page = new QWidget(this);
  editTitle_ = Named(new QLineEdit(page), "editTitle");
  editArtist_ = Named(new QLineEdit(page), "editArtist");
  editAlbum_ = Named(new QLineEdit(page), "editAlbum");
  editTrack_ = Named(new QLineEdit(page), "editTrack");
  editTotal_ = Named(new QLineEdit(page), "editTotal");
  editDate_ = Named(new QLineEdit(page), "editDate");
  cboGenre_ = Named(new QComboBox(page), "cboGenre");
  memoComment_ = Named(new QPlainTextEdit(page), "memoComment");
  memoComment_->setTabChangesFocus(true);

  // The track and total boxes are as wide as three digits plus room for the frame, while
  // kTrackBoxChars limits how much can be typed.
  const int digitWidth = editTrack_->fontMetrics().horizontalAdvance(QStringLiteral("000"));
  for (QLineEdit *box : {editTrack_, editTotal_}) {
    box->setMaxLength(int(kTrackBoxChars));
    box->setMinimumWidth(digitWidth + 12);
    box->setMaximumWidth(digitWidth + 16);
  }
  editDate_->setMaximumWidth(
      editDate_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 16);
  // Editable so a genre outside the list can be typed; NoInsert keeps typed text out of the
  // drop-down entries.
  cboGenre_->setEditable(true);
  cboGenre_->setInsertPolicy(QComboBox::NoInsert);
  cboGenre_->setMaxVisibleItems(24);
  for (const WideString &genre : GenreDropDownEntries())
    cboGenre_->addItem(ToQt(genre));

  auto *album = new QHBoxLayout;
  album->setSpacing(4);
  album->addWidget(editAlbum_, 1);
  album->addWidget(FieldLabel("Track", editTrack_, page));
  album->addWidget(editTrack_);
  album->addWidget(new QLabel(QStringLiteral("/"), page));
  album->addWidget(editTotal_);
  auto *date = new QHBoxLayout;
  date->setSpacing(4);
  date->addWidget(editDate_, 1);
  date->addWidget(FieldLabel("Genre", cboGenre_, page));
  date->addWidget(cboGenre_, 3);

  auto *grid = new QGridLayout(page);
  grid->setContentsMargins(4, 4, 4, 2);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(2);
  grid->addWidget(FieldLabel("Title", editTitle_, page), 0, 0);
  grid->addWidget(editTitle_, 0, 1);
  grid->addWidget(FieldLabel("Artist", editArtist_, page), 1, 0);
  grid->addWidget(editArtist_, 1, 1);
  grid->addWidget(FieldLabel("Album", editAlbum_, page), 2, 0);
  grid->addLayout(album, 2, 1);
  grid->addWidget(FieldLabel("Date", editDate_, page), 3, 0);
  grid->addLayout(date, 3, 1);
  auto *commentLabel = new QLabel(QStringLiteral("Comment(s):"), page);
  commentLabel->setBuddy(memoComment_);
  // The comment label and box span both grid columns; row 5 and column 1 take the spare space.
  grid->addWidget(commentLabel, 4, 0, 1, 2);
  grid->addWidget(memoComment_, 5, 0, 1, 2);
  grid->setRowStretch(5, 1);
  grid->setColumnStretch(1, 1);
  return page;
}

QWidget *TFormID3edit::BuildMorePage() {
  lstMore_ = ReportList("lstMore", 100, 250, this);
  lstMore_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Key presses reach the list widget, but mouse double clicks reach its viewport, so both get the
  // filter.
  lstMore_->installEventFilter(this);
  lstMore_->viewport()->installEventFilter(this);
  return lstMore_;
}

void TFormID3edit::BuildBottomBar(QWidget &bar) {
  cmdSave_ = Named(new QPushButton(QStringLiteral("Save Tag"), &bar), "cmdSave");
  cmdCancel_ = Named(new QPushButton(QStringLiteral("Cancel"), &bar), "cmdCancel");
  cmdRemove_ = Named(new QPushButton(QStringLiteral("Remove Tag"), &bar), "cmdRemove");
  auto *row = new QHBoxLayout(&bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(3);
  for (QPushButton *button : {cmdSave_, cmdCancel_, cmdRemove_})
    row->addWidget(button, 1);
  connect(cmdSave_, &QPushButton::clicked, this, &TFormID3edit::cmdSaveClick);
  connect(cmdCancel_, &QPushButton::clicked, this, &QWidget::close);
  connect(cmdRemove_, &QPushButton::clicked, this, &TFormID3edit::cmdRemoveClick);
}

// ---- loading and showing

void TFormID3edit::LoadRow(size_t row) {
  // A row past the list's end is ignored; passing the entry, unlike LoadFile's nullptr, is what
  // lets Previous and Next step on from it.
  if (row >= mainList_.Count()) return;
  const CFileListItem &entry = mainList_.Item(row);
  editor_->LoadFile(entry.Source.FileName, &entry);
  ShowAll();
}

void TFormID3edit::LoadFile(const WideString &fileName) {
  editor_->LoadFile(fileName, nullptr);
  ShowAll();
}

void TFormID3edit::ShowAll() {
  editFileName_->setText(ToQt(editor_->FileName));
  // The cursor goes to the end, so a narrow box shows the file's name rather than the start of its
  // folder.
  editFileName_->setCursorPosition(int(editFileName_->text().size()));
  memoInfo_->setPlainText(ToQt(JoinLines(editor_->InfoLines)));
  lstLame_->clear();
  for (const auto &[item, value] : editor_->LameRows)
    lstLame_->addTopLevelItem(new QTreeWidgetItem({ToQt(item), ToQt(value)}));
  pages_->setTabVisible(pages_->indexOf(tabLame_), editor_->LameTagVisible);
  lblStatus_->setText(ToQt(editor_->Status));
  ShowFields();
  ShowButtons();
}

void TFormID3edit::ShowFields() {
  const TTagFields &fields = editor_->Fields;
  SetText(*editTitle_, fields.Title);
  SetText(*editArtist_, fields.Artist);
  SetText(*editAlbum_, fields.Album);
  SetText(*editTrack_, fields.Track);
  SetText(*editTotal_, fields.Total);
  SetText(*editDate_, fields.Date);
  cboGenre_->setEditText(ToQt(fields.Genre));
  memoComment_->setPlainText(ToQt(fields.Comment));
  lstMore_->clear();
  for (size_t row = 0; row < editor_->More.size(); ++row) {
    const TMoreRow &more = editor_->More[row];
    auto *item = new QTreeWidgetItem({ToQt(more.Name), ToQt(more.Value)});
    // Each item keeps its index into editor_->More, which the edit and delete commands read back;
    // the indexes hold until the next ShowFields rebuilds the list.
    item->setData(0, Qt::UserRole, qulonglong(row));
    lstMore_->addTopLevelItem(item);
  }
}

void TFormID3edit::ShowButtons() {
  cmdSave_->setEnabled(editor_->SaveEnabled);
  cmdRemove_->setEnabled(editor_->RemoveEnabled);
  // Guess also needs a loaded tag, Reload a file name, and Previous and Next an entry of the main
  // list.
  btnGuess_->setEnabled(editor_->GuessEnabled && editor_->Tag());
  btnReload_->setEnabled(editor_->ReloadEnabled && !editor_->FileName.empty());
  const bool stepping = editor_->Entry != nullptr;
  btnPrev_->setEnabled(stepping);
  btnNext_->setEnabled(stepping);
}

// Called before every command that writes through the editor, so the typed text is in Fields
// before the controls are redrawn from it.
void TFormID3edit::ReadFields() {
  TTagFields &fields = editor_->Fields;
  fields.Title = FromQt(editTitle_->text());
  fields.Artist = FromQt(editArtist_->text());
  fields.Album = FromQt(editAlbum_->text());
  fields.Track = FromQt(editTrack_->text());
  fields.Total = FromQt(editTotal_->text());
  fields.Date = FromQt(editDate_->text());
  fields.Genre = FromQt(cboGenre_->currentText());
  fields.Comment = FromQt(memoComment_->toPlainText());
}

// ---- the editor's window

void TFormID3edit::StatusChanged() {
  lblStatus_->setText(ToQt(editor_->Status));
  // Let the step under way show; the user's input waits until it is done.
  lblStatus_->repaint();
  // Paint and timer events run, but clicks and keys wait, so no other command can start while the
  // editor works.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFormID3edit::SetBusyCursor(bool busy) {
  // Repeated busy calls keep the one busy cursor already held; false releases it.
  if (busy && !busy_) busy_ = std::make_unique<TBusyCursor>();
  if (!busy) busy_.reset();
}

void TFormID3edit::CloseWindow() { close(); }

void TFormID3edit::RestorePlace() {
  const TGuiSettings &gui = settings_.GUI;
  // Only a stored width and height above zero replace the starting 440 by 400 size; placed_ is set
  // either way, so this runs once.
  if (gui.ID3EditFormWidth > 0 && gui.ID3EditFormHeight > 0)
    setGeometry(gui.ID3EditFormLeft, gui.ID3EditFormTop, gui.ID3EditFormWidth,
                gui.ID3EditFormHeight);
  placed_ = true;
}

void TFormID3edit::KeepPlace() {
  const QRect place = geometry();
  TGuiSettings &gui = settings_.GUI;
  gui.ID3EditFormLeft = place.x();
  gui.ID3EditFormTop = place.y();
  gui.ID3EditFormWidth = place.width();
  gui.ID3EditFormHeight = place.height();
}

void TFormID3edit::showEvent(QShowEvent *event) {
  if (!placed_) RestorePlace();
  // Each showing starts on the Tag page with the focus in the title box.
  pages_->setCurrentWidget(tabTag_);
  editTitle_->setFocus();
  QWidget::showEvent(event);
}

void TFormID3edit::closeEvent(QCloseEvent *event) {
  // The place is stored only when the window is visible; then the editor closes its file and the
  // buttons show that state.
  if (isVisible()) KeepPlace();
  editor_->Close();
  pages_->setCurrentWidget(tabTag_);
  ShowButtons();
  QWidget::closeEvent(event);
}

bool TFormID3edit::eventFilter(QObject *watched, QEvent *event) {
  // A double click on the list's viewport edits the item; returning true keeps the event from the
  // list.
  if (watched == lstMore_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    lstMoreDblClick();
    return true;
  }
  if (watched == lstMore_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Delete: lstMoreDelete(); return true;
    case Qt::Key_F5: lstMoreRefresh(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: lstMoreDblClick(); return true;
    // Insert clears the selection, so lstMoreDblClick finds no item and opens the dialog for a new
    // one.
    case Qt::Key_Insert:
      lstMore_->clearSelection();
      lstMoreDblClick();
      return true;
    default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- commands

void TFormID3edit::btnReloadClick() {
  editor_->Reload();
  ShowAll();
  // The focus returns to the title only when the Tag page is showing.
  if (pages_->currentWidget() == tabTag_) editTitle_->setFocus();
}

void TFormID3edit::btnGuessClick() {
  editor_->Guess();
  ShowAll();
}

void TFormID3edit::btnOpenClick() {
  TOpenFileRequest request;
  request.title = u"Open another file";
  request.filters = TTagEditor::OpenFilters();
  request.initialDirectory = ExtractFilePathW(editor_->FileName);
  const auto chosen = desktop_.OpenFileDialog(request);
  // Cancelling or choosing nothing leaves the loaded file as it is; otherwise the first chosen
  // file is loaded.
  if (chosen && !chosen->empty()) LoadFile(chosen->front());
}

void TFormID3edit::btnPrevClick() {
  editor_->Previous(mainList_);
  ShowAll();
}

void TFormID3edit::btnNextClick() {
  editor_->Next(mainList_);
  ShowAll();
}

void TFormID3edit::cmdSaveClick() {
  // The Save shortcut fires even while the button is disabled, so the state is checked again here.
  if (!editor_->SaveEnabled || !editor_->Tag()) return;
  ReadFields();
  editor_->Save();
  ShowButtons();
}

void TFormID3edit::cmdRemoveClick() {
  // Checked again here, as for Save, before the tag is removed.
  if (!editor_->RemoveEnabled || !editor_->Tag()) return;
  editor_->Remove();
  ShowButtons();
}

void TFormID3edit::lstMoreDblClick() {
  if (!editor_->Tag()) return;
  QTreeWidgetItem *item = lstMore_->currentItem();
  // The current item counts only while selected; otherwise the first selected item is used, and
  // with none a new item is added.
  if (!item || !item->isSelected()) {
    const auto selected = lstMore_->selectedItems();
    item = selected.isEmpty() ? nullptr : selected.front();
  }
  WideString name, value;
  if (item) {
    const size_t row = size_t(item->data(0, Qt::UserRole).toULongLong());
    // Names are kept in UTF-8 in the editor and converted to wide text for the dialog and back
    // after it.
    name = Utf8ToWide(editor_->More[row].Name);
    value = editor_->More[row].Value;
    if (!dialogs_.EditTagValue(this, false, name, value)) return;
    // The fields are read before the edit, so the ShowFields redraw keeps what was typed.
    ReadFields();
    if (editor_->EditMoreRow(row, WideToUtf8(name), value)) ShowFields();
    return;
  }
  if (!dialogs_.EditTagValue(this, true, name, value)) return;
  ReadFields();
  if (editor_->AddMoreItem(WideToUtf8(name), value)) ShowFields();
}

void TFormID3edit::lstMoreDelete() {
  std::vector<size_t> rows;
  for (const QTreeWidgetItem *item : lstMore_->selectedItems())
    rows.push_back(size_t(item->data(0, Qt::UserRole).toULongLong()));
  if (rows.empty()) return;
  // The fields keep what the user typed: they go into the tag first.
  ReadFields();
  editor_->WriteFieldsBack();
  // The row indexes come from the list last drawn by ShowFields, which the editor's More still
  // matches.
  editor_->DeleteMoreRows(rows);
  ShowFields();
}

void TFormID3edit::lstMoreRefresh() {
  ReadFields();
  // As in lstMoreDelete, the typed fields go into the tag before RefreshMore reads the items
  // again.
  editor_->WriteFieldsBack();
  editor_->RefreshMore();
  ShowFields();
}

} // namespace tunbrix
