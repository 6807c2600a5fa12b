// The "Adding files" window: folders, playlists and drops added through it
// while the list is shown, its labels, Abort and the application closing,
// with the answers given by timers as a user would give them.
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "filelist/addfiles.h"
#include "foundation/file_io.h"
#include "foundation/text_types.h"
#include "gui/addfiles_form.h"
#include "gui/drop_paths.h"
#include "gui/filelist_model.h"
#include "gui/filelist_view.h"
#include "gui/gui_test_support.h"
#include "gui/qt_text.h"
#include "scripts/parselib.h"
#include "support/tones.h"

using namespace tunbrix;
namespace stdfs = std::filesystem;

namespace {

TAcceptance Accepting(const std::string &extensions) {
  TScript script;
  script.acceptedExtensions = extensions;
  return AcceptanceOf(script, nullptr);
}

QString LabelText(const QWidget &form, const char *name) {
  const auto *label = form.findChild<QLabel *>(QString::fromLatin1(name));
  return label ? label->text() : QStringLiteral("<missing>");
}

// Calls f on every pass of the event loop until it returns true.
class CEveryEvent {
public:
  explicit CEveryEvent(std::function<bool()> f) : f_(std::move(f)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (f_()) timer_.stop();
    });
    timer_.start();
  }

private:
  std::function<bool()> f_;
  QTimer timer_;
};

} // namespace

class AddFilesFormTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void folderWithLabelsAndAbortAfterABlock();
  void applicationClosingStopsAtTheNextBlock();
  void playlistThroughTheWindow();
  void dropsOfUriLists();
  void oneOperationAtATimeAndEscapeAborts();

private:
  std::string SampleBytes() const { return test::ReadFileBytes(sample_); }
  // count copies of the sample as <folder>/t<NNN>.mp3, plus a file it does not take.
  void FillFolder(const stdfs::path &folder, int count) const {
    stdfs::create_directories(folder);
    const std::string bytes = SampleBytes();
    for (int i = 0; i < count; ++i)
      test::WriteFileBytes(folder / ("t" + std::to_string(100 + i) + ".mp3"), bytes);
    test::WriteFileBytes(folder / "notes.txt", "x");
  }

  test::TempDir samples_;
  stdfs::path sample_;
};

void AddFilesFormTest::initTestCase() {
  for (const std::string &tool : test::ToneTools("a.mp3"))
    if (test::FindTool(tool).empty()) QSKIP(("missing tool: " + tool).c_str());
  sample_ = test::MakeTone(samples_, "a.mp3");
  QVERIFY(stdfs::exists(sample_));
}

void AddFilesFormTest::folderWithLabelsAndAbortAfterABlock() {
  test::TempDir dir;
  FillFolder(dir.Path() / "Album", 25);
  FillFolder(dir.Path() / "Album" / "CD2", 5);
  RealFileSystem fs;
  CFileList list;
  CColumnItems columns;
  CColumnItem &name = columns.Add();
  name.Caption = u"Filename";
  name.TypeID = kColFilename;
  CFileListModel model(list, columns);
  QTreeView view;
  ConfigureListView(view, model);
  view.show();
  TFormAddFiles form(fs, list);
  const WideString album = dir.Wide() + u"Album/";

  // The whole tree: the files of a folder before those of its sub-folder.
  QVERIFY(form.BeginAdding());
  QVERIFY(form.isVisible());
  bool shot = false;
  CEveryEvent screenshot([&] {
    if (form.AddedCount() < 12) return false;
    shot = !test::SaveScreenshot(form, QStringLiteral("addfiles-progress")).isEmpty();
    return true;
  });
  form.AddFolder(album, Accepting(".mp3 "), true);
  QCOMPARE(LabelText(form, "lblAdded"), QStringLiteral("30"));
  QCOMPARE(LabelText(form, "lblPath"), ToQt(album + u"CD2/"));
  QCOMPARE(LabelText(form, "lblFile"), QStringLiteral("t104.mp3"));
  form.EndAdding();
  QVERIFY(!form.isVisible());
  QVERIFY(shot);
  QCOMPARE(list.Count(), size_t(30));
  QCOMPARE(view.model()->rowCount(), 30);
  QCOMPARE(ToQt(list.Item(25).Source.FileName), ToQt(album + u"CD2/t100.mp3"));
  QCOMPARE(list.Item(0).Source.FormatText, WideString(u"MPEG 1.0 Layer 3"));

  // "Abort" pressed while the first block runs: the block of 10 is finished,
  // the files added stay, and the next operation starts with empty labels.
  list.Clear();
  QVERIFY(form.BeginAdding());
  QCOMPARE(LabelText(form, "lblAdded"), QStringLiteral("0"));
  QCOMPARE(LabelText(form, "lblPath"), QString());
  auto *abort = form.findChild<QPushButton *>(QStringLiteral("cmdCancel"));
  QVERIFY(abort && abort->isEnabled());
  QCOMPARE(abort->text(), QStringLiteral("Abort"));
  CEveryEvent user([&] {
    if (form.AddedCount() == 0) return false;
    QTest::mouseClick(abort, Qt::LeftButton);
    return true;
  });
  form.AddFolder(album, Accepting(".mp3 "), true);
  QVERIFY(!abort->isEnabled());
  QVERIFY(form.AbortRequested());
  form.EndAdding();
  QCOMPARE(list.Count(), size_t(10));
  QCOMPARE(view.model()->rowCount(), 10);
  QCOMPARE(LabelText(form, "lblAdded"), QStringLiteral("10"));
}

void AddFilesFormTest::applicationClosingStopsAtTheNextBlock() {
  test::TempDir dir;
  FillFolder(dir.Path(), 35);
  RealFileSystem fs;
  CFileList list;
  TFormAddFiles form(fs, list);
  QVERIFY(form.BeginAdding());
  CEveryEvent owner([&] {
    if (form.AddedCount() < 11) return false;
    form.SetApplicationClosing(true);
    return true;
  });
  form.AddPaths({dir.Wide(), dir.File("t100.mp3")}, Accepting(".mp3 "), false);
  form.EndAdding();
  // The drop's second path is not started either.
  QCOMPARE(list.Count(), size_t(20));
  QVERIFY(form.ApplicationClosing());
}

void AddFilesFormTest::playlistThroughTheWindow() {
  test::TempDir dir;
  FillFolder(dir.Path() / "music", 3);
  const std::string playlist = "#EXTM3U\r\n"
                               "#EXTINF:1,first\r\n"
                               "music/t100.mp3\r\n"
                               "\r\n" +
                               (dir.Path() / "music" / "t101.mp3").string() +
                               "\n"
                               "music/missing.mp3\n"
                               "music/notes.txt\n"
                               "music/t102.mp3"; // no line break after the last line
  test::WriteFileBytes(dir.Path() / "list.m3u", playlist);
  RealFileSystem fs;
  CFileList list;
  TFormAddFiles form(fs, list);
  std::vector<WideString> statusTexts;
  form.SetStatusTextSink([&](const WideString &text) { statusTexts.push_back(text); });
  QVERIFY(form.BeginAdding());
  form.LoadM3U(dir.File("list.m3u"), Accepting(".mp3 "));
  form.EndAdding();
  QCOMPARE(list.Count(), size_t(3));
  for (size_t row = 0; row < 3; ++row)
    QCOMPARE(ToQt(list.Item(row).Source.FileName),
             ToQt(dir.Wide() + u"music/t10" + char16_t(u'0' + row) + u".mp3"));
  // Panel 3 shows each name the playlist names, also the missing one.
  QCOMPARE(statusTexts.size(), size_t(4));
  QCOMPARE(ToQt(statusTexts[2]), ToQt(dir.Wide() + u"music/missing.mp3"));
}

void AddFilesFormTest::dropsOfUriLists() {
  test::TempDir dir;
  FillFolder(dir.Path() / "dropped folder", 2);
  const std::string bytes = SampleBytes();
  test::WriteFileBytes(dir.Path() / "with space.mp3", bytes);
  test::WriteFileBytes(dir.Path() / "été.mp3", bytes);
  test::WriteFileBytes(dir.Path() / "caf\xE9.mp3", bytes); // not UTF-8
  test::WriteFileBytes(dir.Path() / "pl.m3u", "with space.mp3\n");
  const std::string root = QUrl::fromLocalFile(ToQt(dir.Path().string())).toEncoded().toStdString();

  // What a file manager sends: escaped names, a web link and a remote file.
  QMimeData mime;
  const std::string uris = root + "/dropped%20folder\r\n" + "# a comment\r\n" +
                           "http://example.com/x.mp3\r\n" + root + "/%C3%A9t%C3%A9.mp3\r\n" +
                           "file://elsewhere/share/y.mp3\r\n" + root + "/caf%E9.mp3\r\n" + root +
                           "/pl.m3u\r\n";
  mime.setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(uris));
  const std::vector<WideString> paths = LocalPathsOfDrop(mime);
  QCOMPARE(paths.size(), size_t(4));
  QCOMPARE(ToQt(paths[0]), ToQt(dir.Wide() + u"dropped folder"));
  QCOMPARE(paths[2], FromNativePath(dir.Path().string() + "/caf\xE9.mp3"));

  RealFileSystem fs;
  CFileList list;
  TFormAddFiles form(fs, list);
  QVERIFY(form.BeginAdding());
  form.AddPaths(paths, Accepting(".mp3 "), true);
  form.EndAdding();
  QStringList added;
  for (size_t row = 0; row < list.Count(); ++row)
    added << ToQt(ExtractFileNameW(list.Item(row).Source.FileName));
  QCOMPARE(added, QStringList({"t100.mp3", "t101.mp3", QString::fromUtf8("été.mp3"),
                               ToQt(FromNativePath("caf\xE9.mp3")), "with space.mp3"}));
  // The non-UTF-8 name was found and analysed under its own bytes.
  QCOMPARE(list.Item(3).Source.FormatText, WideString(u"MPEG 1.0 Layer 3"));

  // Qt's own encoding of local files gives the same paths back.
  QMimeData qtMime;
  qtMime.setUrls({QUrl::fromLocalFile(ToQt(dir.File("with space.mp3"))),
                  QUrl(QStringLiteral("https://example.com/a b.mp3"))});
  QCOMPARE(LocalPathsOfDrop(qtMime), std::vector<WideString>({dir.File("with space.mp3")}));
  QVERIFY(LocalPathsOfDrop(QMimeData()).empty());
}

void AddFilesFormTest::oneOperationAtATimeAndEscapeAborts() {
  test::TempDir dir;
  FillFolder(dir.Path(), 15);
  RealFileSystem fs;
  CFileList list;
  TFormAddFiles form(fs, list);
  QVERIFY(form.BeginAdding());
  QVERIFY(!form.BeginAdding());
  // Escape and the close button abort the operation; the window stays up
  // until it ends.
  CEveryEvent user([&] {
    if (form.AddedCount() == 0) return false;
    QTest::keyClick(&form, Qt::Key_Escape);
    form.close();
    return true;
  });
  form.AddFolder(dir.Wide(), Accepting(".mp3 "), false);
  QVERIFY(form.isVisible());
  form.EndAdding();
  QCOMPARE(list.Count(), size_t(10));
  QVERIFY(!form.isVisible());
  QVERIFY(form.BeginAdding());
  QVERIFY(!form.AbortRequested());
  form.EndAdding();
}

QTEST_MAIN(AddFilesFormTest)
#include "addfiles_form_test.moc"
