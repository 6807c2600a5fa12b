// The tag editor window on real files of every format the tag layer writes:
// what it shows, what Save and Remove leave in the file (read back by
// mutagen), Guess, the "More" list, Previous and Next over the main list.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <optional>

#include "filelist/tunbrix_types.h"
#include "foundation/WinExc32.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "gui/dialogs.h"
#include "gui/id3edit.h"
#include "gui/qt_text.h"
#include "gui_test_support.h"
#include "settings/settings.h"
#include "support/mutagen_tags.h"
#include "support/test_support.h"
#include "support/tones.h"

using namespace tunbrix;
namespace fs = std::filesystem;

namespace {

// Answers "Modify Tag Value" with a preset pair, or Cancel when none is set.
class FakeDialogs final : public IDialogs {
public:
  // Records one call's arguments as they arrived, before the preset answer overwrites them.
  struct TAsked {
    bool adding;
    WideString name, value;
  };
  // Each call is logged first. With no preset answer, it returns false, as Cancel does; otherwise
  // it writes the pair back and accepts.
  bool EditTagValue(QWidget *, bool adding, WideString &name, WideString &value) override {
    asked.push_back({adding, name, value});
    if (!answer) return false;
    name = answer->first;
    value = answer->second;
    return true;
  }
  // The remaining dialogs are not used by the tag editor tests: each is declined or does nothing.
  bool EditWordReplacement(QWidget *, WideString &, WideString &) override { return false; }
  bool EditColumn(QWidget *, TFormColumn &) override { return false; }
  bool EditTagExt(QWidget *, TFormTagExt &) override { return false; }
  void ShowAbout(QWidget *) override {}
  void ShowBugReport(QWidget *) override {}

  // The calls in order. The answer stays in force for every later call until it is reset.
  std::vector<TAsked> asked;
  std::optional<std::pair<WideString, WideString>> answer;
};

// A tag editor over the main list, with the rules a fresh installation has.
struct Editor {
  // The tag rules are set before the form is constructed over the members below.
  Editor() {
    settings.TaggingAdv = DefaultTagRules();
    form = std::make_unique<TFormID3edit>(disk, settings, desktop, dialogs, list, &runner);
  }
  // qFatal stops the run at once when a control name is wrong, instead of dereferencing a null
  // pointer later.
  template <class Widget> Widget *Find(const char *name) {
    auto *widget = form->findChild<Widget *>(QString::fromLatin1(name));
    if (!widget) qFatal("no control %s", name);
    return widget;
  }
  QString Text(const char *name) { return Find<QLineEdit>(name)->text(); }
  // Looks the control up as QAbstractButton, so push buttons and tool buttons are clicked alike.
  void Click(const char *name) {
    QTest::mouseClick(form->findChild<QAbstractButton *>(QString::fromLatin1(name)),
                      Qt::LeftButton);
  }
  // Clears the box and then types key by key, so the editor gets the same edit events as from a
  // user. Typing an empty text leaves the box empty.
  void Type(const char *name, const QString &text) {
    auto *box = Find<QLineEdit>(name);
    box->selectAll();
    box->del();
    QTest::keyClicks(box, text);
  }
  // Opens the editor on row of the main list, as the main window does.
  void ShowRow(size_t row) {
    // The form is shown before the row is loaded, as the main window does.
    form->show();
    form->LoadRow(row);
  }
  // Returns the new row's index, ready for ShowRow.
  size_t AddToList(const fs::path &file) {
    list.AddRow().Source.FileName = FromNativePath(file.string());
    return list.Count() - 1;
  }
  QTreeWidget *More() { return Find<QTreeWidget>("lstMore"); }
  // Gives one "name=value" string per row. Names are lowercased so comparisons do not depend on
  // how a format cases its keys.
  QStringList MoreRows() {
    QStringList rows;
    for (int i = 0; i < More()->topLevelItemCount(); ++i)
      rows << More()->topLevelItem(i)->text(0).toLower() + "=" + More()->topLevelItem(i)->text(1);
    return rows;
  }
  // With a row, clicks the centre of that item. Without one, clicks 20 pixels in and 4 above the
  // viewport's bottom, below the few rows these tests have. The page is switched first so the list
  // is visible.
  void DoubleClickMore(std::optional<int> row) {
    QTabWidget *pages = Find<QTabWidget>("pageControl");
    pages->setCurrentWidget(More());
    More()->doItemsLayout(); // the rows have their places before the click
    const QPoint at = row ? More()->visualItemRect(More()->topLevelItem(*row)).center()
                          : QPoint(20, More()->viewport()->height() - 4);
    // A double click begins with a click, which selects the row or none.
    QTest::mouseClick(More()->viewport(), Qt::LeftButton, {}, at);
    // The click above has already set or cleared the current row.
    QTest::mouseDClick(More()->viewport(), Qt::LeftButton, {}, at);
  }
  // The tab for the page may be hidden without removing the page itself.
  bool TabShown(QWidget *page) {
    QTabWidget *pages = Find<QTabWidget>("pageControl");
    return pages->isTabVisible(pages->indexOf(page));
  }

  // Members are built in declaration order, so runner can refer to control and desktop. The form
  // is declared last, so it is built after everything it uses and destroyed first.
  RealFileSystem disk;
  TSettings settings;
  CRecordingDesktop desktop;
  CUninterruptedRun control;
  TRunContext runner{u"", control, desktop, u""};
  FakeDialogs dialogs;
  CFileList list;
  std::unique_ptr<TFormID3edit> form;
};

// Skips the running test when a tool for the tone file or mutagen is missing.
#define REQUIRE_TONE_AND_MUTAGEN(name)                                                             \
  do {                                                                                             \
    for (const std::string &tool : test::ToneTools(name))                                          \
      if (test::FindTool(tool).empty()) QSKIP(("missing tool: " + tool).c_str());                  \
    if (!test::HaveMutagen()) QSKIP("missing tool: python3-mutagen");                              \
  } while (0)

// WavPack and Musepack files carry APE tags, which are written and read back with the APE helpers,
// and their track key is "track" rather than "tracknumber".
bool IsApe(const std::string &name) { return name.ends_with(".wv") || name.ends_with(".mpc"); }

} // namespace

class TagEditorTest : public QObject {
  Q_OBJECT
private slots:
  void everyFormat_data();
  void everyFormat();
  void moreList();
  void removeTags();
  void guessFromFileName();
  void previousAndNext();
  void cancelAndEscapeWriteNothing();
  void placeIsKept();
  void fileDeletedWhileShown();
};

// Each row gives a file name and the text the file info must start with.
void TagEditorTest::everyFormat_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("infoStart");
  QTest::newRow("mp3") << "a.mp3"
                       << "MPEG";
  QTest::newRow("flac") << "a.flac"
                        << "FLAC, Vendor: reference libFLAC";
  QTest::newRow("ogg") << "a.ogg"
                       << "Ogg Vorbis, Vendor: ";
  QTest::newRow("wv") << "a.wv"
                      << "WavPack";
  QTest::newRow("mpc") << "a.mpc"
                       << "MusePack StreamVersion";
}

void TagEditorTest::everyFormat() {
  QFETCH(QString, name);
  QFETCH(QString, infoStart);
  const std::string file_name = name.toStdString();
  REQUIRE_TONE_AND_MUTAGEN(file_name);
  test::TempDir dir;
  const fs::path file = test::MakeTone(dir, file_name);
  QVERIFY(fs::exists(file));
  // The mp3 gets a bpm tag instead of mood as its one extra field.
  const bool mp3 = file_name.ends_with(".mp3");
  // APE keys are capitalised, while the other formats use lower-case keys.
  if (IsApe(file_name))
    test::MutagenSetApe(file, "Title=Old Title;Artist=Someone;Track=7/12;Mood=calm");
  else
    test::MutagenSet(file, std::string("title=Old Title;artist=Someone;tracknumber=7/12;") +
                               (mp3 ? "bpm=120" : "mood=calm"));

  Editor e;
  e.ShowRow(e.AddToList(file));
  QCOMPARE(e.Find<QLabel>("lblStatus")->text(), QStringLiteral("Tag loaded from file."));
  QVERIFY(e.Text("editFileName").endsWith(name));
  QCOMPARE(e.Find<QLineEdit>("editFileName")->cursorPosition(), e.Text("editFileName").size());
  QCOMPARE(e.Text("editTitle"), QStringLiteral("Old Title"));
  QCOMPARE(e.Text("editArtist"), QStringLiteral("Someone"));
  // The stored "7/12" is split between the track and total boxes.
  QCOMPARE(e.Text("editTrack"), QStringLiteral("7"));
  QCOMPARE(e.Text("editTotal"), QStringLiteral("12"));
  // Only the tag with no box of its own lands in the "More" list.
  QCOMPARE(e.MoreRows(), QStringList(mp3 ? "bpm=120" : "mood=calm"));
  const QString info = e.Find<QPlainTextEdit>("memoInfo")->toPlainText();
  QVERIFY2(info.startsWith(infoStart), qPrintable(info));
  QVERIFY2(info.contains(QStringLiteral("\nFilesize: ")), qPrintable(info));
  QVERIFY2(info.contains(QStringLiteral("\n\n-------- Tags --------\n")), qPrintable(info));
  // The tag header depends on the format. The APE tag holds 4 items because four pairs were
  // written.
  QVERIFY2(info.contains(IsApe(file_name) ? "APE Tag v2 (4 items, size: "
                         : mp3            ? "ID3 v2.4.0 Tag ("
                                          : "Vorbis ("),
           qPrintable(info));
  auto *lame = e.Find<QTreeWidget>("lstLame");
  // The LAME tab is visible only for the mp3.
  QCOMPARE(e.TabShown(lame), mp3);
  if (mp3) {
    QCOMPARE(lame->topLevelItem(0)->text(0), QStringLiteral("Version String"));
    QVERIFY(lame->topLevelItem(0)->text(1).startsWith(QStringLiteral("LAME")));
    QCOMPARE(lame->topLevelItem(lame->topLevelItemCount() - 1)->text(0),
             QStringLiteral("MusicLength"));
    QVERIFY2(info.contains(QStringLiteral("\nEncoder: Lame")), qPrintable(info));
    QTabWidget *pages = e.Find<QTabWidget>("pageControl");
    // Saves one screenshot for each of the four pages, then returns to the first page.
    for (const auto &[page, shot] : {std::pair<int, const char *>{0, "tageditor-tag"},
                                     {1, "tageditor-more"},
                                     {2, "tageditor-fileinfo"},
                                     {3, "tageditor-lametag"}}) {
      pages->setCurrentIndex(page);
      QVERIFY(!test::SaveScreenshot(*e.form, shot).isEmpty());
    }
    pages->setCurrentIndex(0);
  }

  // The leading and trailing spaces are gone on save ("New Title"). Emptying the total leaves a
  // track number of plain "3". The non-ASCII album reads back unchanged.
  e.Type("editTitle", QStringLiteral("  New Title "));
  e.Type("editTrack", QStringLiteral("3"));
  e.Type("editTotal", QString());
  e.Find<QLineEdit>("editAlbum")->setText(QStringLiteral("Ålbum"));
  e.Click("cmdSave");
  // Save closes the window and shows no message through the desktop.
  QVERIFY(!e.form->isVisible());
  QCOMPARE(e.Find<QLabel>("lblStatus")->text(), QStringLiteral("Done."));
  QVERIFY(e.desktop.calls.empty());
  const auto tags = IsApe(file_name) ? test::MutagenApe(file) : test::MutagenTags(file);
  QCOMPARE(tags.at("title"), std::string("New Title"));
  QCOMPARE(tags.at("album"), std::string("Ålbum"));
  // The untouched artist is written back unchanged.
  QCOMPARE(tags.at("artist"), std::string("Someone"));
  QCOMPARE(tags.at(IsApe(file_name) ? "track" : "tracknumber"), std::string("3"));
}

// Edit, add and delete through the "More" list; the typed fields survive.
void TagEditorTest::moreList() {
  REQUIRE_TONE_AND_MUTAGEN("a.flac");
  test::TempDir dir;
  const fs::path file = test::MakeTone(dir, "a.flac");
  // The title has its own box, so only mood and organization appear in "More".
  test::MutagenSet(file, "title=T;mood=calm;organization=Label");
  Editor e;
  e.ShowRow(e.AddToList(file));
  QCOMPARE(e.MoreRows().size(), 2);
  // A typed title that the "More" edits must not lose.
  e.Type("editTitle", QStringLiteral("Typed"));

  // A row: the dialog gets its pair; an emptied value takes the row away.
  const int mood = e.MoreRows().indexOf(QRegularExpression("mood=.*"));
  QVERIFY(mood >= 0);
  // The dialog receives the row's current pair and is not in adding mode. Answering with an empty
  // value deletes the row.
  e.dialogs.answer = {u"mood", u""};
  e.DoubleClickMore(mood);
  QCOMPARE(e.dialogs.asked.size(), size_t(1));
  QVERIFY(!e.dialogs.asked[0].adding);
  QCOMPARE(e.dialogs.asked[0].value, u"calm");
  QCOMPARE(e.MoreRows().size(), 1);
  // No row: "Add New Tag Value"; Cancel and an empty value add nothing.
  e.dialogs.answer.reset();
  e.DoubleClickMore(std::nullopt);
  e.dialogs.answer = {u"Extra", u""};
  e.DoubleClickMore(std::nullopt);
  QCOMPARE(e.MoreRows().size(), 1);
  e.dialogs.answer = {u"Extra", u"x"};
  e.DoubleClickMore(std::nullopt);
  QCOMPARE(e.dialogs.asked.size(), size_t(4));
  QVERIFY(e.dialogs.asked[3].adding && e.dialogs.asked[3].name.empty());
  QCOMPARE(e.MoreRows().size(), 2);
  // The Delete key on the selected row.
  const int label = e.MoreRows().indexOf(QRegularExpression(".*=Label"));
  QVERIFY(label >= 0);
  // The Delete key removes the current row, which leaves only the added tag.
  e.More()->setCurrentItem(e.More()->topLevelItem(label));
  QTest::keyClick(e.More(), Qt::Key_Delete);
  QCOMPARE(e.MoreRows(), QStringList("extra=x"));
  QCOMPARE(e.Text("editTitle"), QStringLiteral("Typed"));

  // Deleted rows are dropped from the file and added ones are written, along with the typed title.
  e.Click("cmdSave");
  const auto tags = test::MutagenTags(file);
  QCOMPARE(tags.count("mood"), size_t(0));
  QCOMPARE(tags.count("organization"), size_t(0));
  QCOMPARE(tags.at("title"), std::string("Typed"));
  QCOMPARE(tags.at("extra"), std::string("x"));
}

void TagEditorTest::removeTags() {
  REQUIRE_TONE_AND_MUTAGEN("a.mp3");
  test::TempDir dir;
  const fs::path file = test::MakeTone(dir, "a.mp3");
  test::MutagenSet(file, "title=T;artist=A");
  Editor e;
  e.ShowRow(e.AddToList(file));
  // The unsaved typing is discarded. Remove strips every tag from the file and closes the window.
  e.Type("editTitle", QStringLiteral("unsaved"));
  e.Click("cmdRemove");
  QVERIFY(!e.form->isVisible());
  QVERIFY(test::MutagenTags(file).empty());
  // Reopening reads the file again, which now has no tag at all.
  e.ShowRow(0);
  QCOMPARE(e.Find<QLabel>("lblStatus")->text(), QStringLiteral("File doesn't have any tag."));
  QCOMPARE(e.Text("editTitle"), QString());
  QVERIFY(e.Find<QPlainTextEdit>("memoInfo")->toPlainText().endsWith("(no tags)"));
}

void TagEditorTest::guessFromFileName() {
  REQUIRE_TONE_AND_MUTAGEN("a.mp3");
  test::TempDir dir;
  // With the pattern "%Artist% - %Title%", "some_artist - my_title" guesses as "Some Artist" and
  // "My Title": the default rules turn underscores into spaces and capitalise each word.
  const fs::path file = dir.Path() / "some_artist - my_title.mp3";
  fs::rename(test::MakeTone(dir, "a.mp3"), file);
  const std::string before = test::ReadFileBytes(file);
  Editor e;
  e.settings.TaggingFormatCurrent = u"%Artist% - %Title%";
  e.ShowRow(e.AddToList(file));
  e.Click("btnGuess");
  QCOMPARE(e.Text("editArtist"), QStringLiteral("Some Artist"));
  QCOMPARE(e.Text("editTitle"), QStringLiteral("My Title"));
  QCOMPARE(e.Find<QLabel>("lblStatus")->text(), QStringLiteral("Tag guessed from filename."));
  // Guessing only fills the boxes; the file's bytes stay the same until Save.
  QVERIFY(test::ReadFileBytes(file) == before);
  // Reload discards the guess, and the file has no artist to show.
  e.Click("btnReload");
  QCOMPARE(e.Text("editArtist"), QString());
  e.Click("btnGuess");
  e.Click("cmdSave");
  QCOMPARE(test::MutagenTags(file).at("artist"), std::string("Some Artist"));
}

void TagEditorTest::previousAndNext() {
  REQUIRE_TONE_AND_MUTAGEN("a.mp3");
  test::TempDir dir;
  const fs::path a = test::MakeTone(dir, "a.mp3");
  Editor e;
  // Three copies of one tone, each titled with its own name, become rows 0 to 2.
  for (const char *name : {"a.mp3", "b.mp3", "c.mp3"}) {
    if (a.filename() != name) fs::copy_file(a, dir.Path() / name);
    test::MutagenSet(dir.Path() / name, std::string("title=") + name);
    e.AddToList(dir.Path() / name);
  }
  e.ShowRow(2);
  QCOMPARE(e.Text("editTitle"), QStringLiteral("c.mp3"));
  // Starting at row 2, Next wraps to row 0 (a). Prev wraps back to row 2 (c), steps to row 1 (b),
  // and Next returns to row 2 (c).
  for (const auto &[button, title] : {std::pair{"btnNext", "a.mp3"},
                                      {"btnPrev", "c.mp3"},
                                      {"btnPrev", "b.mp3"},
                                      {"btnNext", "c.mp3"}}) {
    e.Click(button);
    QCOMPARE(e.Text("editTitle"), QString::fromLatin1(title));
    QVERIFY(e.Text("editFileName").endsWith(QString::fromLatin1(title)));
  }
  // A file opened with "..." has no place in the list to step from.
  e.desktop.filesAnswer = std::vector<WideString>{dir.File("a.mp3")};
  e.Click("btnOpen");
  QCOMPARE(e.desktop.calls.back().operation, std::string("OpenFileDialog"));
  QVERIFY(e.desktop.calls.back().parameters.starts_with(u"Supported types|*.mp3;*.mpc;"));
  QCOMPARE(e.Text("editTitle"), QStringLiteral("a.mp3"));
  // A file opened this way disables Next, and a programmatic click on the disabled button changes
  // nothing.
  QVERIFY(!e.Find<QToolButton>("btnNext")->isEnabled());
  e.form->findChild<QToolButton *>("btnNext")->click();
  QCOMPARE(e.Text("editTitle"), QStringLiteral("a.mp3"));
}

void TagEditorTest::cancelAndEscapeWriteNothing() {
  REQUIRE_TONE_AND_MUTAGEN("a.mp3");
  test::TempDir dir;
  const fs::path file = test::MakeTone(dir, "a.mp3");
  test::MutagenSet(file, "title=T");
  const std::string before = test::ReadFileBytes(file);
  Editor e;
  e.AddToList(file);
  // The same check runs twice: once through the Cancel button and once through Escape. Page 2 is
  // chosen first to show that reopening resets to "Tag".
  for (bool escape : {false, true}) {
    e.ShowRow(0);
    QVERIFY(QTest::qWaitForWindowExposed(e.form.get()));
    auto *pages = e.Find<QTabWidget>("pageControl");
    pages->setCurrentIndex(2);
    e.Type("editTitle", QStringLiteral("dropped"));
    if (escape)
      QTest::keyClick(e.form.get(), Qt::Key_Escape);
    else
      e.Click("cmdCancel");
    QVERIFY(!e.form->isVisible());
    QCOMPARE(pages->currentIndex(), 0); // the next opening starts on "Tag"
    QVERIFY(test::ReadFileBytes(file) == before);
  }
}

// The window opens where the settings say and keeps where it was left.
void TagEditorTest::placeIsKept() {
  Editor e;
  // The window's first geometry comes from these four settings. Closing stores the moved geometry
  // back, and the next show uses it.
  e.settings.GUI.ID3EditFormLeft = 30;
  e.settings.GUI.ID3EditFormTop = 40;
  e.settings.GUI.ID3EditFormWidth = 500;
  e.settings.GUI.ID3EditFormHeight = 420;
  e.form->show();
  QCOMPARE(e.form->geometry(), QRect(30, 40, 500, 420));
  e.form->setGeometry(50, 60, 520, 440);
  e.form->close();
  QCOMPARE(e.settings.GUI.ID3EditFormLeft, 50);
  QCOMPARE(e.settings.GUI.ID3EditFormHeight, 440);
  e.form->show();
  QCOMPARE(e.form->geometry(), QRect(50, 60, 520, 440));
}

void TagEditorTest::fileDeletedWhileShown() {
  REQUIRE_TONE_AND_MUTAGEN("a.mp3");
  test::TempDir dir;
  const fs::path file = test::MakeTone(dir, "a.mp3");
  Editor e;
  e.ShowRow(e.AddToList(file));
  // The file vanishes after loading. Save then reports one error through the desktop, closes the
  // window and does not recreate the file.
  fs::remove(file);
  e.Type("editTitle", QStringLiteral("x"));
  e.Click("cmdSave");
  QVERIFY(!e.form->isVisible());
  QCOMPARE(e.desktop.calls.size(), size_t(1));
  QCOMPARE(e.desktop.calls[0].text, u"Saving Tags Failed!");
  QCOMPARE(e.desktop.calls[0].title, u"Error");
  QVERIFY(!fs::exists(file));
  // Shown again, it has only its size; Remove fails and creates nothing.
  e.ShowRow(0);
  QCOMPARE(e.Find<QPlainTextEdit>("memoInfo")->toPlainText().section('\n', 0, 0),
           QStringLiteral("Filesize: 0 bytes"));
  QCOMPARE(e.Text("editTitle"), QString());
  e.Click("cmdRemove");
  QCOMPARE(e.desktop.calls.size(), size_t(1));
  QVERIFY(!fs::exists(file));
}

// Builds the main() that creates the application object and runs every tag editor test slot.
QTEST_MAIN(TagEditorTest)
#include "id3edit_test.moc"
