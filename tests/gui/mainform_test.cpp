// The main window over real sidecar files: start-up with and without the
// shipped data, the crash warning, choosing a script, drops of folders and
// playlists, the status-bar totals, a real batch with its progress and every
// abort variant, and closing. Every question is answered by a fake.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app/desktop_session.h"
#include "app/manual_file.h"
#include "engine/clock.h"
#include "foundation/fastini.h"
#include "foundation/file_io.h"
#include "gui/dialogs.h"
#include "gui/filelist_model.h"
#include "gui/gui_test_support.h"
#include "gui/mainform.h"
#include "gui/media_player.h"
#include "gui/qt_text.h"
#include "support/recording_batch_window.h"
#include "support/tones.h"

using namespace tunbrix;
namespace stdfs = std::filesystem;

namespace {

// Logs each window request as one line in calls, so a test can check the last request or the order
// of requests. ChoosePlaylistName returns whatever playlist holds, which is empty unless a test
// sets it.
class CRecordingWindows final : public IMainFormWindows {
public:
  void ShowSettings(int page) override { calls << QStringLiteral("settings %1").arg(page); }
  void ShowTagEditor(size_t row) override { calls << QStringLiteral("tags %1").arg(row); }
  void CloseEditingWindows() override { calls << QStringLiteral("close editors"); }
  std::optional<WideString> ChoosePlaylistName() override { return playlist; }
  void SettingRewritten(const char *name) override {
    calls << QStringLiteral("rewritten %1").arg(QLatin1String(name));
  }
  QStringList calls;
  std::optional<WideString> playlist;
};

// Each edit dialog reports false, as if the user cancelled it; About and BugReport only log their
// names.
class CRecordingDialogs final : public IDialogs {
public:
  bool EditTagValue(QWidget *, bool, WideString &, WideString &) override { return false; }
  bool EditWordReplacement(QWidget *, WideString &, WideString &) override { return false; }
  bool EditColumn(QWidget *, TFormColumn &) override { return false; }
  bool EditTagExt(QWidget *, TFormTagExt &) override { return false; }
  void ShowAbout(QWidget *) override { calls << QStringLiteral("about"); }
  void ShowBugReport(QWidget *) override { calls << QStringLiteral("bugreport"); }
  QStringList calls;
};

// Records the files it was asked to enqueue and returns name. The default empty name is what makes
// the form report that no player was found.
class CFakePlayer final : public IMediaPlayer {
public:
  std::optional<WideString> Enqueue(const std::vector<WideString> &files) override {
    enqueued = files;
    return name;
  }
  std::optional<WideString> name;
  std::vector<WideString> enqueued;
};

// The columns a user typically shows, as a configuration file holds them.
constexpr const char *kColumnsConfig =
    "[GUI.Columns]\n"
    "n0Name=Filename\nn0TypeID=1\nn0FixedSize=220\nn0AutoSize=0\n"
    "n1Name=Filesize\nn1TypeID=5\nn1Alignment=1\nn1FixedSize=90\nn1AutoSize=0\n"
    "n2Name=Length\nn2TypeID=21\nn2Alignment=1\n"
    "n3Name=Samplerate\nn3TypeID=22\nn3Alignment=1\n"
    "n4Name=Bitrate\nn4TypeID=25\nn4Alignment=1\nn4FixedSize=90\nn4AutoSize=0\n"
    "n5Name=Format\nn5TypeID=20\nn5FixedSize=140\nn5AutoSize=0\n"
    "n6Name=Status\nn6TypeID=200\nn6FixedSize=180\nn6AutoSize=0\n";

// One program folder with its sidecar files, and a window over it.
struct TProgram {
  // Members are destroyed in reverse order, so form goes before session and before the fakes that
  // it refers to.
  test::TempDir dir;
  RealFileSystem disk;
  CRecordingDesktop desktop;
  CRecordingWindows windows;
  CRecordingDialogs dialogs;
  CFakePlayer player;
  // Answers Closed to an abort question until a test assigns another answer.
  test::CAnsweringConfirmation confirmation{TAbortAnswer::Closed};
  CSteadyClock clock;
  std::unique_ptr<CDesktopSession> session;
  std::unique_ptr<TForm1> form;

  // With shipped set, the data file from the build folder is copied beside the program. A
  // configuration file is written only when config is non-empty; the temporary stream flushes and
  // closes at the end of the statement.
  explicit TProgram(bool shipped, const std::string &config = {}) {
    if (shipped)
      stdfs::copy_file(stdfs::path(TUNBRIX_BINARY_DIR) / "tunbrix.dat", dir.Path() / "tunbrix.dat");
    if (!config.empty()) std::ofstream(dir.Path() / "tunbrix_cfg.ini") << config;
  }
  // The session is given this path, and the sidecar files appear in dir, where ConfigValue and the
  // file checks look for them.
  WideString Exe() const { return dir.File("tunbrix"); }
  // The session is built first because the form takes a reference to it. processEvents lets the
  // work queued while showing the form run before the test inspects it.
  TForm1 &Start() {
    session = std::make_unique<CDesktopSession>(disk, Exe());
    form = std::make_unique<TForm1>(
        TMainFormServices{*session, desktop, dialogs, windows, player, confirmation, clock});
    form->show();
    QCoreApplication::processEvents();
    return *form;
  }
  // close() runs the form's closing handling while the session still exists; that handling is what
  // writes CleanExit=1 and the saved list.
  void Close() {
    form->close();
    form.reset();
    session.reset();
  }
  // desktop lives as long as the TProgram, so this count spans every Start of the same program.
  // That is how the tests tell a second warning from the first.
  int WarningsShown() const {
    int count = 0;
    for (const auto &call : desktop.calls)
      if (call.operation == "MessageBox" && call.text == kNotCleanExitText) ++count;
    return count;
  }
  bool EndSessionAsked() const {
    for (const auto &call : desktop.calls)
      if (call.operation == "EndSession") return true;
    return false;
  }
  std::string ConfigValue(const char *section, const char *key) const {
    TFastini ini;
    ini.LoadFromFile(dir.File("tunbrix_cfg.ini"));
    ini.FindSection(section);
    return ini.ReadString(key, "<none>");
  }
};

// Returns null when no tool button has that name; the tests dereference the result directly.
QToolButton *Button(QWidget &form, const char *name) {
  return form.findChild<QToolButton *>(QString::fromLatin1(name));
}

QAction *Action(QWidget &form, const QString &name) { return form.findChild<QAction *>(name); }

std::vector<int32_t> Statuses(const CFileList &list) {
  std::vector<int32_t> statuses;
  for (size_t row = 0; row < list.Count(); ++row)
    statuses.push_back(list.Item(row).Status);
  return statuses;
}

// True only when every tool is found; the tests that run real conversions skip otherwise.
bool HaveTools(std::initializer_list<const char *> tools) {
  for (const char *tool : tools)
    if (test::FindTool(tool).empty()) return false;
  return true;
}

} // namespace

class MainFormTest : public QObject {
  Q_OBJECT
private slots:
  void startWithoutSidecarFiles();
  void startWithShippedDataAndCleanExit();
  void scriptChoiceDropsAndTotals();
  void listCommandsAndPlayer();
  void realBatchWithProgress();
  // Each row gives the way of aborting, the expected status of row 0, the expected status of rows
  // 1 and 2, and whether the completion action is expected to run.
  void abortVariants_data();
  void abortVariants();
  void closingSavesEverything();
  void languageTexts();
  void helpOpensTheShippedManual();
};

// Without a data file or a configuration, the script menu is empty and the start warns once.
// CleanExit reads 0 while the program runs and 1 after Close.
void MainFormTest::startWithoutSidecarFiles() {
  TProgram program(false);
  TForm1 &form = program.Start();
  QCOMPARE(Button(form, "btnMode")->text(), QStringLiteral("(empty)"));
  QVERIFY(form.findChild<QMenu *>(QStringLiteral("mnuScripts"))->actions().isEmpty());
  QCOMPARE(form.PanelText(1), ToQt(WideString(kStartupTip)));
  QCOMPARE(form.windowTitle(), QStringLiteral("Tunbrix v.0.92 beta2"));
  QCOMPARE(program.WarningsShown(), 1); // no configuration: no clean exit known
  QCOMPARE(program.ConfigValue("General", "CleanExit"), std::string("0"));
  // Idle: Abort and the progress bar are off, the rest usable.
  QVERIFY(!Button(form, "btnAbort")->isEnabled());
  QVERIFY(!form.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"))->isEnabled());
  QVERIFY(Button(form, "btnAddFiles")->isEnabled());
  // Without a script nothing is added and the totals stay.
  form.DropPaths({program.dir.Wide()});
  QCOMPARE(program.session->List().Count(), size_t{0});
  QCOMPARE(form.PanelText(1), ToQt(WideString(kStartupTip)));
  QVERIFY(!test::SaveScreenshot(form, QStringLiteral("main-empty")).isEmpty());
  program.Close();
  QCOMPARE(program.ConfigValue("General", "CleanExit"), std::string("1"));
}

// The first start warns because no clean exit is recorded. The second start, after a proper Close,
// adds no warning. The third start follows resets without close(), so CleanExit stays 0 and a
// second warning appears.
void MainFormTest::startWithShippedDataAndCleanExit() {
  TProgram program(true);
  {
    TForm1 &form = program.Start();
    QCOMPARE(program.WarningsShown(), 1);
    QVERIFY(Action(form, QStringLiteral("script:flac")));
    QVERIFY(Action(form, QStringLiteral("script:mp3_lame_vbr")));
    // The scripts sit in the submenus their menu paths name.
    const QMenu *scripts = form.findChild<QMenu *>(QStringLiteral("mnuScripts"));
    QVERIFY(!scripts->findChildren<QMenu *>().isEmpty());
    program.Close();
  }
  TForm1 &form = program.Start();
  QCOMPARE(program.WarningsShown(), 1); // still the one of the first start
  // A run that does not close cleanly warns next time.
  program.form.reset();
  program.session.reset();
  program.Start();
  QCOMPARE(program.WarningsShown(), 2);
  // form is not touched after the resets; Q_UNUSED only keeps the unused variable quiet.
  Q_UNUSED(form);
}

void MainFormTest::scriptChoiceDropsAndTotals() {
  if (!HaveTools({"sox", "flac"})) QSKIP("missing tool: sox or flac");
  // "64,5" uses a decimal comma; the session rewrites it as "64.5" and tells the windows through
  // SettingRewritten, as checked below.
  TProgram program(true, std::string(kColumnsConfig) + "[General]\nShowHintABR=1\n"
                                                       "ShowHintABRSize=64,5\n");
  test::TempDir scratch, music;
  stdfs::create_directories(music.Path() / "album" / "cd2");
  test::TTone tone;
  tone.seconds = "2";
  const stdfs::path flac = test::MakeTone(scratch, "a.flac", tone);
  const stdfs::path wav = test::MakeWav(scratch, "b.wav", tone);
  stdfs::copy_file(flac, music.Path() / "album" / "a.flac");
  stdfs::copy_file(wav, music.Path() / "album" / "b.wav");
  stdfs::copy_file(flac, music.Path() / "album" / "cd2" / "c.flac");
  stdfs::copy_file(wav, music.Path() / "single.wav");
  // The text file must not be taken and the playlist names a file that does not exist. That leaves
  // four entries: a.flac, b.wav, cd2/c.flac, then single.wav from the playlist.
  std::ofstream(music.Path() / "album" / "notes.txt") << "not audio";
  std::ofstream(music.Path() / "list.m3u") << "single.wav\r\nmissing.wav\r\n";

  TForm1 &form = program.Start();
  CDesktopSession &session = *program.session;
  form.ClickScript(session.Scripts().FindScript("flac"));
  QCOMPARE(Button(form, "btnMode")->text(), QStringLiteral("FLAC"));
  QCOMPARE(form.PanelText(1), QStringLiteral("0 Files, 0.00 MB"));
  form.DropPaths({music.Wide() + u"album", music.Wide() + u"list.m3u"});
  // The folder's files the script takes, its sub-folder, then the playlist's.
  QCOMPARE(session.List().Count(), size_t{4});
  QCOMPARE(session.List().Item(3).Source.FileName, music.Wide() + u"single.wav");
  // Two .flac through the default converter, two .wav directly: all taken.
  for (int32_t status : Statuses(session.List()))
    QCOMPARE(status, kStatusNone);
  const TListTotals totals = SumListTotals(session.List());
  // Four entries of two seconds each give 8000 ms.
  QCOMPARE(totals.lengthMs, int64_t{8000});
  QVERIFY(form.PanelText(1).startsWith(QStringLiteral("4 Files, ")));
  QVERIFY(form.PanelText(1).endsWith(QStringLiteral(", 0:00:08, Use ABR: 66048.0 kbps")));
  QCOMPARE(session.Settings().General.ShowHintABRSize, std::string("64.5"));
  QVERIFY(program.windows.calls.contains(QStringLiteral("rewritten editShowHintABRSize")));
  QCOMPARE(form.PanelText(3), QString()); // no measured speed yet

  // A script that takes only WAV marks the FLAC files; the totals count all.
  TScript *lame = session.Scripts().FindScript("mp3_lame_cbr");
  lame->trackbar.Time = 1000;
  form.ClickScript(lame);
  const std::vector<int32_t> marked = Statuses(session.List());
  // Rows 1 and 3 are the WAV files, which this script takes without a mark.
  QCOMPARE(marked[1], kStatusNone);
  QCOMPARE(marked[3], kStatusNone);
  QVERIFY(form.PanelText(3).startsWith(QStringLiteral("Estimated time: ")));
  // A null script clears the choice, and the mode button shows "(empty)" again.
  form.ClickScript(nullptr);
  QCOMPARE(Button(form, "btnMode")->text(), QStringLiteral("(empty)"));

  form.ClickScript(session.Scripts().FindScript("flac"));
  QVERIFY(!test::SaveScreenshot(form, QStringLiteral("main-list")).isEmpty());
}

// The rows are added straight to the list with paths that do not exist; row 1, /m/b.wav, is the
// one selected for every command.
void MainFormTest::listCommandsAndPlayer() {
  TProgram program(true, kColumnsConfig);
  TForm1 &form = program.Start();
  CFileList &list = program.session->List();
  for (const char16_t *name : {u"/m/a.wav", u"/m/b.wav", u"/m/c.wav"})
    list.AddRow().Source.FileName = name;
  form.ClickScript(program.session->Scripts().FindScript("flac"));
  QTreeView &view = form.ListView();
  view.setFocus();
  view.selectionModel()->select(form.Model().index(1, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Open, Enqueue without a player, with one, and the tag editor.
  Action(form, QStringLiteral("mnuOpen"))->trigger();
  QCOMPARE(program.desktop.calls.back().operation, std::string("ShellExecute"));
  QCOMPARE(program.desktop.calls.back().text, WideString(u"/m/b.wav"));
  // player.name is still empty here, so Enqueue counts as no player and the panel shows the error.
  Action(form, QStringLiteral("mnuEnqueueWinamp"))->trigger();
  QCOMPARE(form.PanelText(1), QStringLiteral("Error: Winamp not found."));
  program.player.name = u"VLC media player";
  Action(form, QStringLiteral("mnuEnqueueWinamp"))->trigger();
  QCOMPARE(program.player.enqueued, std::vector<WideString>{u"/m/b.wav"});
  QCOMPARE(form.PanelText(1), QStringLiteral("Enqueued in VLC media player"));
  Button(form, "btnInfo")->click();
  QCOMPARE(program.windows.calls.back(), QStringLiteral("tags 1"));
  // Delete removes the selection; F5 drops the entries whose files are gone.
  QTest::keyClick(&view, Qt::Key_Delete);
  QCOMPARE(list.Count(), size_t{2});
  QCOMPARE(form.PanelText(1), QStringLiteral("2 Files, 0.00 MB"));
  QTest::keyClick(&view, Qt::Key_F5);
  QCOMPARE(list.Count(), size_t{0});
  Action(form, QStringLiteral("mnuAbout"))->trigger();
  QCOMPARE(program.dialogs.calls, QStringList{QStringLiteral("about")});
}

namespace {

// A batch over WAV files long enough that the abort meets a running
// program; flac writes beside the sources.
struct TBatchFixture {
  // The completion action set in the configuration is what shows up as an EndSession call on the
  // fake desktop when a batch finishes.
  TProgram program;
  test::TempDir music;
  explicit TBatchFixture(int files, const std::string &general)
      : program(true, std::string(kColumnsConfig) + "[General]\nDoWhenCompleted=5\n" + general) {
    test::TTone tone;
    // Twenty-second tones keep each conversion running long enough for the 2 ms poll in
    // WhenRunning to see it.
    tone.seconds = "20";
    for (int i = 0; i < files; ++i)
      test::MakeTone(music, "t" + std::to_string(i) + ".wav", tone);
  }
  TForm1 &Start() {
    TForm1 &form = program.Start();
    form.ClickScript(program.session->Scripts().FindScript("flac"));
    form.DropPaths({music.Wide()});
    return form;
  }
};

// Runs action once, as soon as the program of the entry in row runs.
void WhenRunning(TForm1 &form, const CFileList &list, size_t row, std::function<void()> action) {
  auto *timer = new QTimer(&form);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, &list, row, action] {
    // The count check keeps Item from being read past the end while the list is still short.
    if (list.Count() <= row || list.Item(row).Status != kStatusRunning) return;
    // Stopping before the action matters because the action may wait and process events; a running
    // timer would then fire again and run the action twice.
    timer->stop();
    action();
    timer->deleteLater();
  });
  timer->start(2);
}

} // namespace

// during collects, in order: row 0's status name, the title after a tick in row 0, then the title
// and the application title after a tick in row 1.
void MainFormTest::realBatchWithProgress() {
  if (!HaveTools({"sox", "flac"})) QSKIP("missing tool: sox or flac");
  TBatchFixture batch(3, "");
  TForm1 &form = batch.Start();
  const CFileList &list = batch.program.session->List();
  QCOMPARE(list.Count(), size_t{3});
  // Slow the first file down enough for a progress tick to be seen.
  QStringList during;
  bool controlsLocked = false;
  WhenRunning(form, list, 0, [&] {
    controlsLocked = !Button(form, "btnMode")->isEnabled() &&
                     !Button(form, "btnAddFiles")->isEnabled() &&
                     Button(form, "btnAbort")->isEnabled() && !form.ListView().isEnabled();
    during << ToQt(StatusName(list.Item(0).Status));
    QTest::qWait(1100); // one tick of the progress timer
    during << form.windowTitle();
  });
  // With a file done the tick can tell the share and the time left.
  int progress = -1;
  WhenRunning(form, list, 1, [&] {
    QTest::qWait(1100);
    during << form.windowTitle() << form.ApplicationTitle();
    progress = form.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"))->value();
    test::SaveScreenshot(form, QStringLiteral("main-batch"));
  });
  // Runs the batch to its end; the WhenRunning actions fire inside this call.
  form.btnGoClick();
  QVERIFY(controlsLocked);
  QCOMPARE(during.value(0), QStringLiteral("Running"));
  QVERIFY2(during.value(1).startsWith(QStringLiteral("Elapsed: 00:00:0")),
           qPrintable(during.value(1)));
  QVERIFY2(during.value(2).contains(QStringLiteral(" - Time left: ")), qPrintable(during.value(2)));
  QVERIFY2(during.value(3).contains(QStringLiteral("% ")), qPrintable(during.value(3)));
  // While the middle file runs, the bar must be strictly between empty and full.
  QVERIFY(progress > 0 && progress < kProgressBarMax);
  QCOMPARE(Statuses(list), (std::vector<int32_t>{kStatusOK, kStatusOK, kStatusOK}));
  for (int i = 0; i < 3; ++i)
    QVERIFY(stdfs::exists(batch.music.Path() / ("t" + std::to_string(i) + ".flac")));
  // Idle again, the completion action asked of the fake desktop only.
  QCOMPARE(form.windowTitle(), QStringLiteral("Tunbrix v.0.92 beta2"));
  QCOMPARE(form.TrayImageIndex(), kTrayIdleImage);
  QCOMPARE(form.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"))->value(), 0);
  QVERIFY(Button(form, "btnMode")->isEnabled());
  QVERIFY(!Button(form, "btnAbort")->isEnabled());
  // The completion action reached only the fake desktop, so it is safe to assert on.
  QVERIFY(batch.program.EndSessionAsked());
  QVERIFY(batch.program.session->Selection().Current()->trackbar.Time > 0);
  QVERIFY(form.PanelText(3).startsWith(QStringLiteral("Estimated time: ")));
  QVERIFY(!test::SaveScreenshot(form, QStringLiteral("main-done")).isEmpty());
}

void MainFormTest::abortVariants_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<int>("first");
  QTest::addColumn<int>("rest");
  QTest::addColumn<bool>("completion");
  // Abort confirmed in the box stops the running file and leaves the others queued, with no
  // completion action.
  QTest::newRow("box Abort") << "box Abort" << kStatusAborted << kStatusQueued << false;
  QTest::newRow("menu Abort All") << "AbortAll1" << kStatusAborted << kStatusQueued << false;
  // Skipping only the current file aborts row 0, converts the rest, and still runs the completion
  // action.
  QTest::newRow("menu Abort & Skip")
      << "Abortandskipcurrentonly1" << kStatusAborted << kStatusOK << true;
  // OK in the box lets the current file finish and then stops, so row 0 ends OK and the rest stay
  // queued.
  QTest::newRow("box OK waits") << "box Ok" << kStatusOK << kStatusQueued << true;
  QTest::newRow("menu wait") << "mnuWaitThenAbort" << kStatusOK << kStatusQueued << true;
  // Cancel in the box withdraws the pending wait, so the whole batch completes.
  QTest::newRow("box Cancel withdraws") << "wait, box Cancel" << kStatusOK << kStatusOK << true;
}

void MainFormTest::abortVariants() {
  if (!HaveTools({"sox", "flac"})) QSKIP("missing tool: sox or flac");
  QFETCH(QString, how);
  QFETCH(int, first);
  QFETCH(int, rest);
  QFETCH(bool, completion);
  TBatchFixture batch(3, "");
  TForm1 &form = batch.Start();
  TProgram &program = batch.program;
  const CFileList &list = program.session->List();
  // The confirmation answer is replaced before the click, so the form's question gets the answer
  // that this row needs.
  WhenRunning(form, list, 0, [&] {
    if (how == QStringLiteral("box Abort")) {
      program.confirmation = test::CAnsweringConfirmation(TAbortAnswer::Abort);
      Button(form, "btnAbort")->click();
      QVERIFY(!Button(form, "btnAbort")->isEnabled());
    } else if (how == QStringLiteral("box Ok")) {
      program.confirmation = test::CAnsweringConfirmation(TAbortAnswer::Ok);
      Button(form, "btnAbort")->click();
    } else if (how == QStringLiteral("wait, box Cancel")) {
      Action(form, QStringLiteral("mnuWaitThenAbort"))->trigger();
      program.confirmation = test::CAnsweringConfirmation(TAbortAnswer::Cancel);
      Button(form, "btnAbort")->click();
      // After Cancel, the wait-then-abort option must no longer be checked.
      QVERIFY(!Action(form, QStringLiteral("mnuWaitThenAbort"))->isChecked());
    } else {
      // For the menu rows, how is the object name of the action to trigger.
      Action(form, how)->trigger();
    }
  });
  form.btnGoClick();
  const std::vector<int32_t> statuses = Statuses(list);
  QCOMPARE(statuses[0], first);
  QCOMPARE(statuses[1], rest);
  QCOMPARE(statuses[2], rest);
  QCOMPARE(program.EndSessionAsked(), completion);
  QVERIFY(!Button(form, "btnAbort")->isEnabled());
  QVERIFY(Button(form, "btnMode")->isEnabled());
}

void MainFormTest::closingSavesEverything() {
  // KeepFileList=1 makes closing save the list beside the program, in both the list file and the
  // .m3u form.
  TProgram program(true, "[General]\nKeepFileList=1\n");
  TForm1 &form = program.Start();
  form.ClickScript(program.session->Scripts().FindScript("flac"));
  program.session->List().AddRow().Source.FileName = program.dir.File("x.wav");
  QSlider *slider = form.findChild<QSlider *>(QStringLiteral("trackbar"));
  // The slider value is stored with the script's user settings and must come back on the next
  // start.
  slider->setValue(7);
  program.Close();
  QVERIFY(stdfs::exists(program.dir.Path() / "tunbrix_filelist"));
  QVERIFY(stdfs::exists(program.dir.Path() / "tunbrix_filelist.m3u"));
  QVERIFY(stdfs::exists(program.dir.Path() / "tunbrix_script_user.ini"));
  QCOMPARE(program.ConfigValue("General", "CleanExit"), std::string("1"));
  // The next start has the list, the script and its slider back.
  TForm1 &again = program.Start();
  QCOMPARE(program.session->List().Count(), size_t{1});
  QCOMPARE(Button(again, "btnMode")->text(), QStringLiteral("FLAC"));
  QCOMPARE(again.findChild<QSlider *>(QStringLiteral("trackbar"))->value(), 7);
}

// The language file beside the program is read at start. Spaces around "=" are trimmed, and the
// quotes keep the trailing space of "Zielordner: ".
void MainFormTest::languageTexts() {
  TProgram program(false);
  std::ofstream(program.dir.Path() / "tunbrix_language.ini")
      << "[Language]\nLong = Deutsch\n[MainForm.Toolbar]\nSettings = Einstellungen\n"
         "DestDir = \"Zielordner: \"\nDestDirEdit = << wie Quelle >>\n"
         "RemoveFiles.Hint = Entfernt nur aus der Liste\n[MainForm.Popup]\nOpen = Oeffnen\n";
  TForm1 &form = program.Start();
  QCOMPARE(Button(form, "btnSettings")->text(), QStringLiteral("Einstellungen"));
  QCOMPARE(Button(form, "btnRemoveFiles")->toolTip(), QStringLiteral("Entfernt nur aus der Liste"));
  QCOMPARE(Action(form, QStringLiteral("mnuOpen"))->text(), QStringLiteral("Oeffnen"));
  QCOMPARE(form.findChild<QComboBox *>(QStringLiteral("cboDestDir"))->lineEdit()->placeholderText(),
           QStringLiteral("<< wie Quelle >>"));
  // The band's caption shows in the band.
  bool captionShown = false;
  for (const QLabel *label : form.findChildren<QLabel *>())
    captionShown = captionShown || label->text() == QStringLiteral("Zielordner: ");
  QVERIFY(captionShown);
}

// helpOpensTheShippedManual is declared in the class, so moc registers it even though its body
// follows the macro.
QTEST_MAIN(MainFormTest)
// Help opens the manual that lies beside the program; without one it says
// where it looked and opens nothing.
void MainFormTest::helpOpensTheShippedManual() {
  TProgram program(false);
  TForm1 &form = program.Start();
  // Clearing the startup calls, which include the warning box, leaves only the calls that Help
  // makes.
  program.desktop.calls.clear();
  Action(form, QStringLiteral("mnuManual"))->trigger();
  QCOMPARE(program.desktop.calls.size(), size_t(1));
  QCOMPARE(program.desktop.calls[0].operation, std::string("MessageBox"));
  // Without a manual beside the program, a message box names the path it looked at, on a line of
  // its own.
  QVERIFY(program.desktop.calls[0].text.find(u"\n" + program.dir.File("manual.html")) !=
          WideString::npos);
  stdfs::copy_file(stdfs::path(TUNBRIX_BINARY_DIR) / "manual.html",
                   program.dir.Path() / "manual.html");
  program.desktop.calls.clear();
  // The Help button opens the manual just as the menu entry does.
  Button(form, "btnHelp")->click();
  QCOMPARE(program.desktop.calls.size(), size_t(1));
  QCOMPARE(program.desktop.calls[0].operation, std::string("ShellExecute"));
  QCOMPARE(program.desktop.calls[0].title, u"open");
  QCOMPARE(program.desktop.calls[0].text, program.dir.File("manual.html"));
  // A desktop that cannot show it says so.
  program.desktop.calls.clear();
  // With the desktop operation failing, the open attempt comes first and the message box second.
  // operationResult is then restored so that closing runs normally.
  program.desktop.operationResult = false;
  Action(form, QStringLiteral("mnuManual"))->trigger();
  QCOMPARE(program.desktop.calls.size(), size_t(2));
  QCOMPARE(program.desktop.calls[1].operation, std::string("MessageBox"));
  QCOMPARE(program.desktop.calls[1].text, ManualNotOpenedText(program.dir.File("manual.html")));
  program.desktop.operationResult = true;
  program.Close();
}

#include "mainform_test.moc"
