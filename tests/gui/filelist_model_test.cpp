// The file list's model and view: real files shown in the configured
// columns, sorting, rows appended, changed and removed, and the selection
// shared with the core's commands.
#include <QHeaderView>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>
#include <filesystem>

#include "filelist/addfiles.h"
#include "foundation/file_io.h"
#include "gui/filelist_model.h"
#include "gui/filelist_view.h"
#include "gui/gui_test_support.h"
#include "gui/qt_text.h"
#include "support/tones.h"

using namespace tunbrix;

namespace {

// One row of the column table; FillColumns copies each field into a CColumnItem. Alignment 0 is
// checked as left and 1 as right, fixedSize 220 and 140 come back as section widths, and autoSize
// true gives the header's own size hint.
struct TColumnDef {
  const char16_t *caption;
  int32_t type;
  int32_t alignment;
  bool autoSize;
  int32_t fixedSize;
};

// The columns a user typically shows.
const TColumnDef kDefaultColumns[] = {
    {u"Filename", kColFilename, 0, false, 220}, {u"Filesize", kColFilesize, 1, false, 80},
    {u"Length", kColLength, 1, true, 0},        {u"Samplerate", kColSamplerate, 1, false, 90},
    {u"Bitrate", kColBitrate, 1, false, 85},    {u"Format", kColFormat, 0, false, 140},
    {u"Tags", kColTags, 0, false, 90},          {u"Status", kColStatus, 0, false, 0},
};

// Appends the eight columns in table order, so model column N is table row N: 0 is the file name,
// 1 the size, 2 the length and 7 the status. The tests index columns by these positions.
void FillColumns(CColumnItems &columns) {
  for (const TColumnDef &def : kDefaultColumns) {
    CColumnItem &c = columns.Add();
    c.Caption = def.caption;
    c.TypeID = def.type;
    c.Alignment = def.alignment;
    c.AutoSize = def.autoSize;
    c.FixedSize = def.fixedSize;
  }
}

// An entry with a name and a size and nothing else.
void AddNamed(CFileList &list, const std::string &name, int64_t bytes) {
  // AddRow alone reaches the model: the append test counts one rowsInserted for each call. The
  // "/music/" prefix is what the file path column later shows as "/music/".
  CFileListItem &e = list.AddRow();
  e.Source.FileName = Utf8ToWide("/music/" + name);
  e.Source.FileSize = bytes;
}

// Reads the default display role, which is the text the view paints.
QString Text(const QAbstractItemModel &model, int row, int column) {
  return model.data(model.index(row, column)).toString();
}

// Walks rows in model order, which follows the core list after a sort.
QStringList ColumnTexts(const QAbstractItemModel &model, int column) {
  QStringList texts;
  for (int row = 0; row < model.rowCount(); ++row)
    texts << Text(model, row, column);
  return texts;
}

// selectedRows() reports only rows with every column selected, so a partly selected row is not
// counted. The result is sorted because the selection model keeps the order in which rows were
// selected.
QList<int> SelectedRows(const QTreeView &view) {
  QList<int> rows;
  for (const QModelIndex &index : view.selectionModel()->selectedRows())
    rows << index.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Reads the core's own selection flags, independent of any view.
std::vector<size_t> CoreSelected(const CFileList &list) {
  std::vector<size_t> rows;
  for (size_t row = 0; row < list.Count(); ++row)
    if (list.Selected(row)) rows.push_back(row);
  return rows;
}

} // namespace

// QTEST_MAIN runs each private slot below as one test case, in declaration order.
class FileListModelTest : public QObject {
  Q_OBJECT
private slots:
  void realFilesInTheDefaultColumns();
  void headerClickSortsAscendingEveryTime();
  void appendedChangedAndRemovedRowsReachTheView();
  void bulkAppendIsOneInsertion();
  void selectionIsSharedWithTheCore();
  void columnsChangedRereadsHeaderAndRows();
};

void FileListModelTest::realFilesInTheDefaultColumns() {
  // Skips when any tool needed to generate one of the three tone files is not installed.
  for (const char *name : {"tone.mp3", "tone.flac", "tone.ogg"})
    for (const std::string &tool : test::ToneTools(name))
      if (test::FindTool(tool).empty()) QSKIP(("missing tool: " + tool).c_str());
  test::TempDir scratch;
  test::TTone tone;
  // A 2.6 second tone shows as "0:03" in the length column, so the length is rounded rather than
  // truncated to whole seconds.
  tone.seconds = "2.6";
  // The mp3 is encoded at 128 kbit/s, which the bitrate column then shows for row 0.
  const std::vector<std::filesystem::path> files = {
      test::MakeTone(scratch, "tone.mp3", tone, {"-b", "128"}),
      test::MakeTone(scratch, "tone.flac", tone), test::MakeTone(scratch, "tone.ogg", tone)};

  RealFileSystem fs;
  CFileList list;
  CColumnItems columns;
  FillColumns(columns);
  CFileListModel model(list, columns);
  QTreeView view;
  ConfigureListView(view, model);
  // Each file goes through the same path the list uses: size and attributes from disk,
  // SetEntryFile to read it, then RowChanged so the model refreshes that row.
  for (const auto &file : files) {
    TWin32FindDataW entry;
    const WideString name = FromNativePath(file.string());
    QVERIFY(GetFileAttrSize(name, entry));
    CFileListItem &item = list.AddRow();
    SetEntryFile(fs, item, name, entry);
    list.RowChanged(list.Count() - 1);
  }
  // The statuses are set after the rows are read and without RowChanged, yet the status column
  // shows them. Row 0 keeps its default status and shows an empty text; row 2 joins "Error: " with
  // its detail.
  list.Item(1).Status = kStatusOK;
  list.Item(2).Status = kStatusError;
  list.Item(2).StatusDetail = u"exit code 2";

  QCOMPARE(model.rowCount(), 3);
  // Eight columns, one for each table row.
  QCOMPARE(model.columnCount(), 8);
  QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Filesize"));
  QCOMPARE(ColumnTexts(model, 0),
           QStringList({QStringLiteral("tone.mp3"), QStringLiteral("tone.flac"),
                        QStringLiteral("tone.ogg")}));
  QCOMPARE(ColumnTexts(model, 2), QStringList({"0:03", "0:03", "0:03"}));
  QCOMPARE(ColumnTexts(model, 3), QStringList({"44100 Hz", "44100 Hz", "44100 Hz"}));
  QCOMPARE(Text(model, 0, 4), QStringLiteral("128 kbit/s"));
  QCOMPARE(Text(model, 0, 5), QStringLiteral("MPEG 1.0 Layer 3"));
  QCOMPARE(Text(model, 1, 5), QStringLiteral("FLAC"));
  QCOMPARE(Text(model, 2, 5), QStringLiteral("Ogg Vorbis"));
  QCOMPARE(Text(model, 2, 6), QStringLiteral("Vorbis"));
  QCOMPARE(ColumnTexts(model, 7), QStringList({"", "OK", "Error: exit code 2"}));
  // Even a short tone is shown in MB, as "0.50 MB" is in the sort test.
  QVERIFY(Text(model, 0, 1).endsWith(QStringLiteral(" MB")));
  // The values are the core's, never computed a second time.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 8; ++column)
      QCOMPARE(Text(model, row, column),
               ToQt(ColumnValue(list.Item(size_t(row)), columns[size_t(column)])));

  // Reads TextAlignmentRole for row 0 of the given column.
  const auto alignment = [&](int column) {
    return model.data(model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
  };
  QVERIFY(alignment(0) & Qt::AlignLeft);
  QVERIFY(alignment(1) & Qt::AlignRight);
  QVERIFY(model.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
          Qt::AlignRight);
  // The status image in the first column only, one per status.
  const QIcon plain = model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>();
  // Rows 0 and 1 have different statuses. Because QIcon offers no comparison, the icons are
  // compared as rendered 16-pixel images.
  const QIcon ok = model.data(model.index(1, 0), Qt::DecorationRole).value<QIcon>();
  QVERIFY(!plain.isNull() && !ok.isNull());
  QVERIFY(plain.pixmap(16).toImage() != ok.pixmap(16).toImage());
  // Only the first column has a decoration.
  QVERIFY(model.data(model.index(0, 1), Qt::DecorationRole).isNull());
  // The list is read-only, and its cells cannot be edited in place.
  QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));

  // Widths: fixed, sized to the header, or the view's choice.
  QHeaderView &header = *view.header();
  // A fixed column width is applied as is, an auto-sized column gets the header's size hint, and
  // the other widths are left to the view.
  QCOMPARE(header.sectionSize(0), 220);
  QCOMPARE(header.sectionSize(2), header.sectionSizeHint(2));
  QCOMPARE(header.sectionSize(5), 140);
  // The view is shown and exposed before the grab, so the screenshot is a painted window.
  view.resize(1000, 260);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  // Writes filelist-view.png under the build folder for a person to inspect; the returned path is
  // not checked here.
  test::SaveScreenshot(view, QStringLiteral("filelist-view"));
}

void FileListModelTest::headerClickSortsAscendingEveryTime() {
  CFileList list;
  CColumnItems columns;
  FillColumns(columns);
  CFileListModel model(list, columns);
  QTreeView view;
  ConfigureListView(view, model);
  // The sizes show as "9.00 MB", "10.00 MB" and "0.50 MB" (512 KiB); the two a.mp3 rows differ
  // only in size.
  AddNamed(list, "b.mp3", 9 * 1048576);
  AddNamed(list, "C.mp3", 10 * 1048576);
  AddNamed(list, "a.mp3", 512 * 1024);
  AddNamed(list, "a.mp3", 9 * 1048576);
  // Holds the address of the b.mp3 entry, so the test can show later that sorting moves the core's
  // own entries rather than a view-side copy.
  const CFileListItem *bEntry = &list.Item(0);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  // Row 0 (b.mp3) is selected and current before sorting, to show both follow the entry.
  view.selectionModel()->select(model.index(0, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view.setCurrentIndex(model.index(0, 0));

  QHeaderView &header = *view.header();
  // Clicks the middle of a header section in viewport coordinates, as a user would.
  const auto click = [&](int column) {
    const QPoint at(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                    header.height() / 2);
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, at);
  };
  // The second click on the same column gives the same ascending order again; it does not switch
  // to descending.
  for (int round = 0; round < 2; ++round) {
    click(0);
    // By code point: capitals first; equal names keep their order.
    QCOMPARE(ColumnTexts(model, 0), QStringList({"C.mp3", "a.mp3", "a.mp3", "b.mp3"}));
    // Row 1 is the 512 KiB a.mp3, so the sort is stable: it keeps the two a.mp3 rows in their
    // earlier order.
    QCOMPARE(Text(model, 1, 1), QStringLiteral("0.50 MB"));
  }
  // The selected entry stays selected and keeps the focus.
  QCOMPARE(SelectedRows(view), QList<int>({3}));
  QCOMPARE(&list.Item(3), bEntry);
  QCOMPARE(view.currentIndex().row(), 3);
  // Starting from C, a(0.50), a(9.00), b(9.00), the texts compare character by character. "0.50"
  // sorts before "10.00", and '1' sorts before '9'. The stable sort keeps a before b among the two
  // "9.00 MB" rows.
  for (int round = 0; round < 2; ++round) {
    click(1);
    // Sizes sort as text: "10.00 MB" before "9.00 MB".
    QCOMPARE(ColumnTexts(model, 1), QStringList({"0.50 MB", "10.00 MB", "9.00 MB", "9.00 MB"}));
    QCOMPARE(ColumnTexts(model, 0), QStringList({"a.mp3", "C.mp3", "a.mp3", "b.mp3"}));
  }
  QCOMPARE(SelectedRows(view), QList<int>({3}));
  // No indicator is shown, because the order never turns descending.
  QVERIFY(!header.isSortIndicatorShown());
}

void FileListModelTest::appendedChangedAndRemovedRowsReachTheView() {
  CFileList list;
  CColumnItems columns;
  FillColumns(columns);
  CFileListModel model(list, columns);
  QTreeView view;
  ConfigureListView(view, model);
  view.resize(800, 300);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  // The spies record the model's signals from this point on.
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  // Each append is announced by itself, which gives four rowsInserted signals.
  for (const char *name : {"one.mp3", "two.mp3", "three.mp3", "four.mp3"})
    AddNamed(list, name, 1000);
  QCOMPARE(inserted.count(), 4);
  QCOMPARE(view.model()->rowCount(), 4);
  // The new rows are laid out, and a point inside row 2's rectangle maps back to row 2.
  QVERIFY(view.visualRect(model.index(3, 0)).isValid());
  QCOMPARE(view.indexAt(view.visualRect(model.index(2, 0)).center()).row(), 2);

  // The row's icon before its status changes, kept for the comparison below.
  const QImage before =
      model.data(model.index(1, 0), Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
  // SetStatusOfSelected acts on the core flags, so row 1 is flagged first. It raises one
  // dataChanged that spans row 1 from its first column to column 7, which also covers the changed
  // status icon in column 0.
  list.SetSelected(1, true);
  SetStatusOfSelected(list, kStatusSkipped);
  QCOMPARE(changed.count(), 1);
  QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
  QCOMPARE(changed.first().at(1).value<QModelIndex>().column(), 7);
  QCOMPARE(Text(model, 1, 7), QStringLiteral("Skipped"));
  QVERIFY(model.data(model.index(1, 0), Qt::DecorationRole).value<QIcon>().pixmap(16).toImage() !=
          before);

  // Removing through the view's selection, as the Remove button does.
  view.selectionModel()->select(QItemSelection(model.index(0, 0), model.index(0, 7)),
                                QItemSelectionModel::ClearAndSelect);
  view.selectionModel()->select(model.index(2, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Pushing the selection replaces the core flags, including the row 1 flag set above.
  // DeleteSelected therefore removes only "one" and "three", which leaves "two" and "four".
  model.PushSelection(*view.selectionModel());
  QCOMPARE(list.DeleteSelected(), size_t(2));
  QCOMPARE(view.model()->rowCount(), 2);
  QCOMPARE(ColumnTexts(model, 0), QStringList({"two.mp3", "four.mp3"}));
  QVERIFY(!model.index(2, 0).isValid());
  // After Clear, the model has no rows, and data() on the resulting invalid index returns an empty
  // QVariant.
  list.Clear();
  QCOMPARE(view.model()->rowCount(), 0);
  QVERIFY(!model.data(model.index(0, 0)).isValid());
}

void FileListModelTest::bulkAppendIsOneInsertion() {
  CFileList list;
  CColumnItems columns;
  FillColumns(columns);
  CFileListModel model(list, columns);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  {
    // The bulk changes nest. Appends stay unannounced until the outer one ends, so the view still
    // sees zero rows inside the block.
    TBulkListChange outer(model);
    TBulkListChange inner(model);
    for (int i = 0; i < 1000; ++i)
      AddNamed(list, "f" + std::to_string(i) + ".mp3", i);
    QCOMPARE(model.rowCount(), 0);
    // A row not yet announced is not there for the view.
    list.RowChanged(5);
  }
  // The whole batch is a single rowsInserted, with first row 0 and last row 999.
  QCOMPARE(inserted.count(), 1);
  QCOMPARE(inserted.first().at(1).toInt(), 0);
  QCOMPARE(inserted.first().at(2).toInt(), 999);
  QCOMPARE(model.rowCount(), 1000);
  QCOMPARE(Text(model, 999, 0), QStringLiteral("f999.mp3"));
}

void FileListModelTest::selectionIsSharedWithTheCore() {
  CFileList list;
  CColumnItems columns;
  FillColumns(columns);
  CFileListModel model(list, columns);
  QTreeView view;
  ConfigureListView(view, model);
  for (int i = 0; i < 8; ++i)
    AddNamed(list, "f" + std::to_string(i) + ".mp3", i);

  QItemSelectionModel &selection = *view.selectionModel();
  // Each row is selected through a column 2 index; the Rows flag widens it to the whole row.
  for (int row : {1, 3, 4, 7})
    selection.select(model.index(row, 2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  list.SetSelected(0, true); // a stale flag is cleared
  // Pushing makes the core flags match the view's selected rows exactly: row 0's flag is dropped
  // and rows 1, 3, 4 and 7 are set.
  model.PushSelection(selection);
  QCOMPARE(CoreSelected(list), std::vector<size_t>({1, 3, 4, 7}));

  // What the core selects, the view shows, as whole rows.
  list.SelectAll(false);
  for (size_t row : {0, 1, 2, 6})
    list.SetSelected(row, true);
  // Pulling makes the view's selection match the core flags as full rows, which is why column 7 of
  // row 6 counts as selected.
  model.PullSelection(selection);
  QCOMPARE(SelectedRows(view), QList<int>({0, 1, 2, 6}));
  QVERIFY(selection.isSelected(model.index(6, 7)));
  // An empty core selection pulls through as no selection at all.
  list.SelectAll(false);
  model.PullSelection(selection);
  QVERIFY(!selection.hasSelection());

  // Ctrl+A in the view reaches every entry.
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  // The key goes to the shown, focused view, which handles Ctrl+A itself. Pushing afterwards flags
  // all eight entries.
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  model.PushSelection(selection);
  QCOMPARE(list.SelectedCount(), size_t(8));
}

void FileListModelTest::columnsChangedRereadsHeaderAndRows() {
  CFileList list;
  CColumnItems columns;
  FillColumns(columns);
  CFileListModel model(list, columns);
  QTreeView view;
  ConfigureListView(view, model);
  AddNamed(list, "x.mp3", 2 * 1048576);
  // Counts resets from here, so only the reset caused by ColumnsChanged is seen.
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

  // Removing the file name column and appending a path column keeps eight columns but shifts them:
  // the size is now column 0 and "Where" is column 7.
  columns.Delete(&columns[0]);
  CColumnItem &path = columns.Add();
  path.Caption = u"Where";
  path.TypeID = kColFilepath;
  path.FixedSize = 333;
  // ColumnsChanged resets the model, and ApplyColumnWidths then sets the header widths, here 333
  // for the new column.
  model.ColumnsChanged();
  ApplyColumnWidths(view, model);
  QCOMPARE(reset.count(), 1);
  QCOMPARE(model.columnCount(), 8);
  QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Filesize"));
  QCOMPARE(model.headerData(7, Qt::Horizontal).toString(), QStringLiteral("Where"));
  // 2 MiB shows as "2.00 MB". The path column shows the folder of "/music/x.mp3", which is
  // "/music/".
  QCOMPARE(Text(model, 0, 0), QStringLiteral("2.00 MB"));
  QCOMPARE(Text(model, 0, 7), QStringLiteral("/music/"));
  QCOMPARE(view.header()->sectionSize(7), 333);
  // Without columns there is nothing to show, and nothing breaks.
  columns.Clear();
  model.ColumnsChanged();
  QCOMPARE(model.columnCount(), 0);
  list.RowChanged(0);
  QCOMPARE(model.rowCount(), 1);
}

// Builds the main() that creates the application object and runs every test slot.
QTEST_MAIN(FileListModelTest)
#include "filelist_model_test.moc"
