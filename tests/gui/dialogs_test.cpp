// The small dialogs: what they show, and how OK, Cancel, Escape and Enter
// end them; the bug report with this machine's facts.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "foundation/unicode_winapi.h"
#include "gui/about.h"
#include "gui/addform.h"
#include "gui/bugform.h"
#include "gui/columnform.h"
#include "gui/extform.h"
#include "gui/qt_dialogs.h"
#include "gui/qt_text.h"
#include "gui/tagform.h"
#include "gui_test_support.h"
#include "settings/small_dialogs.h"

using namespace tunbrix;

namespace {

// Looks up a child control by object name and stops the whole test run with qFatal when it is
// absent, so callers can chain calls on the result without a null check.
template <class Widget> Widget *Find(QWidget &window, const char *name) {
  auto *widget = window.findChild<Widget *>(QString::fromLatin1(name));
  if (!widget) qFatal("no control %s", name);
  return widget;
}

// A click on a check box's or radio button's mark.
void Tick(QAbstractButton *box) {
  // The click lands six pixels from the left edge, halfway down, where the mark is drawn; QTest's
  // default point is the widget's centre, which can fall on the caption instead of the mark.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Shows the dialog without a modal loop, so that the test can press keys.
void Open(QDialog &dialog) {
  // show() returns at once, unlike exec(), so the dialog stays open while the test sends keys and
  // clicks; waiting for exposure makes sure it is on screen and can take them.
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
}

std::string FileText(const char *path) {
  // Reads the whole file through its stream buffer in one insertion; used for the /proc files that
  // the bug report is checked against.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Answers the next modal dialog as a person would: the function gets it
// once it is shown.
void WhenModal(std::function<void(QWidget &)> answer) {
  // A zero-delay timer fires on the next pass of the event loop, which is the loop run by the
  // modal dialog that the caller opens next; WhenModal must therefore be called before the
  // blocking call, and the answer then runs inside that dialog's loop.
  QTimer::singleShot(0, [answer] {
    QWidget *dialog = QApplication::activeModalWidget();
    if (!dialog) qFatal("no modal dialog to answer");
    answer(*dialog);
  });
}

} // namespace

// QtTest runs the private slots one by one in the order they are declared, each on dialogs it
// builds itself, so no slot depends on state left behind by another.
class DialogsTest : public QObject {
  Q_OBJECT
private slots:
  void modifyTagValue();
  void modifyTagValueKeys();
  void wordReplacer();
  void column();
  void tagExt();
  void about();
  void aboutWithoutAddresses();
  void bugReportOnThisMachine();
  void bugReportCopyAndSend();
  void bugReportWithoutContact();
  void modalThroughTheInterface();
};

void DialogsTest::modifyTagValue() {
  TFormModTag edit(false);
  QCOMPARE(edit.windowTitle(), QStringLiteral("Modify Tag Value"));
  TFormModTag add(true);
  QCOMPARE(add.windowTitle(), QStringLiteral("Add New Tag Value"));
  // Reads the name suggestions from the "add" dialog; later checks use the same pointer to show
  // that filling the "edit" dialog leaves this one alone.
  auto *names = Find<QComboBox>(add, "cboName");
  QStringList suggestions;
  for (int i = 0; i < names->count(); ++i)
    suggestions << names->itemText(i);
  QCOMPARE(suggestions,
           QStringList({"Artist", "Title", "Album", "Track", "Year", "Genre", "Comment"}));
  // The caller's pair is shown as it is and read back edited, lines and all.
  edit.SetItem(u"MOOD", u"calm\nquiet");
  Open(edit);
  QCOMPARE(names->currentText(), QString()); // the other dialog's box is untouched
  QCOMPARE(Find<QComboBox>(edit, "cboName")->currentText(), QStringLiteral("MOOD"));
  QVERIFY(!test::SaveScreenshot(edit, "dialog-modifytag").isEmpty());
  Find<QPlainTextEdit>(edit, "memoValue")->setFocus();
  // Ctrl+End puts the cursor after "quiet", so the value becomes "calm\nquietx\n": plain Return
  // only adds the newline, and Ctrl+Return is what accepts the dialog.
  QTest::keyClick(Find<QPlainTextEdit>(edit, "memoValue"), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(Find<QPlainTextEdit>(edit, "memoValue"), "x");
  QTest::keyClick(Find<QPlainTextEdit>(edit, "memoValue"), Qt::Key_Return);
  QVERIFY(edit.isVisible()); // Enter makes a new line in the value
  QTest::keyClick(Find<QPlainTextEdit>(edit, "memoValue"), Qt::Key_Return, Qt::ControlModifier);
  QCOMPARE(edit.result(), int(QDialog::Accepted));
  QVERIFY(!edit.isVisible());
  QCOMPARE(edit.ItemName(), u"MOOD");
  QVERIFY(edit.ItemValue().starts_with(u"calm\nquiet"));
  QVERIFY(edit.ItemValue().ends_with(u"\n"));
}

// Enter in the name box is OK; Escape and Cancel are not.
void DialogsTest::modifyTagValueKeys() {
  // Each case opens a fresh dialog, types "Genre" into the name box, then ends it one way and
  // expects the given QDialog result.
  struct Case {
    const char *name;
    std::function<void(TFormModTag &)> act;
    int result;
  };
  const Case cases[] = {
      {"enter",
       [](TFormModTag &d) { QTest::keyClick(Find<QComboBox>(d, "cboName"), Qt::Key_Return); },
       QDialog::Accepted},
      {"escape",
       [](TFormModTag &d) { QTest::keyClick(Find<QComboBox>(d, "cboName"), Qt::Key_Escape); },
       QDialog::Rejected},
      {"ok",
       [](TFormModTag &d) { QTest::mouseClick(Find<QPushButton>(d, "btnOK"), Qt::LeftButton); },
       QDialog::Accepted},
      {"cancel",
       [](TFormModTag &d) { QTest::mouseClick(Find<QPushButton>(d, "btnCancel"), Qt::LeftButton); },
       QDialog::Rejected},
  };
  for (const Case &c : cases) {
    TFormModTag dialog(true);
    // Empty strings clear the name box, so the typed "Genre" is its whole text.
    dialog.SetItem(u"", u"");
    Open(dialog);
    Find<QComboBox>(dialog, "cboName")->setFocus();
    QTest::keyClicks(Find<QComboBox>(dialog, "cboName"), "Genre");
    c.act(dialog);
    QVERIFY2(!dialog.isVisible(), c.name);
    QVERIFY2(dialog.result() == c.result, c.name);
    // The typed name can be read back whatever the result, Rejected included.
    QCOMPARE(dialog.ItemName(), u"Genre");
  }
}

void DialogsTest::wordReplacer() {
  // Return and the keypad's Enter must both accept, and Escape rejects; each key gets a new dialog
  // loaded with the pair "feat." and "".
  for (const auto &[key, result] :
       {std::pair{Qt::Key_Return, QDialog::Accepted}, std::pair{Qt::Key_Enter, QDialog::Accepted},
        std::pair{Qt::Key_Escape, QDialog::Rejected}}) {
    TformAdd dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("formAdd"));
    dialog.SetPair(u"feat.", u"");
    Open(dialog);
    // Only one pass saves the screenshot, so the file is written once.
    if (key == Qt::Key_Return)
      QVERIFY(!test::SaveScreenshot(dialog, "dialog-wordreplacer").isEmpty());
    auto *newBox = Find<QLineEdit>(dialog, "editNew");
    newBox->setFocus();
    QTest::keyClicks(newBox, "featuring");
    QTest::keyClick(newBox, key);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(result));
    QCOMPARE(dialog.OldWord(), u"feat.");
    QCOMPARE(dialog.NewWord(), u"featuring");
  }
  // The Cancel button gets a separate dialog, because the loop above only tries keys.
  TformAdd dialog;
  Open(dialog);
  QTest::mouseClick(Find<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void DialogsTest::column() {
  TColumnSetting column{u"Bitrate", 25, 1, false, 80, u""};
  TFormColumn state;
  state.LoadFromColumn(column);
  // A copy taken before the dialog opens, to prove afterwards that Escape wrote nothing back into
  // state.
  const TFormColumn loaded = state;
  {
    // The inner scope destroys the dialog before state is checked, so nothing the dialog holds can
    // change the check.
    TColumnDialog dialog(state);
    Open(dialog);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Modify Column"));
    auto *type = Find<QComboBox>(dialog, "cboType");
    QCOMPARE(type->count(), 44);
    QCOMPARE(type->currentText(), QStringLiteral("Input: Bitrate"));
    QCOMPARE(Find<QComboBox>(dialog, "cboAlign")->currentText(), QStringLiteral("Right"));
    QVERIFY(Find<QRadioButton>(dialog, "rbFixedSize")->isChecked());
    QCOMPARE(Find<QLineEdit>(dialog, "editFixedSize")->text(), QStringLiteral("80"));
    QVERIFY(!test::SaveScreenshot(dialog, "dialog-column").isEmpty());
    // The user's choice of a type brings its caption; Escape keeps nothing.
    type->setCurrentIndex(20 + 8); // Output: Length
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice; emitting
    // it by hand runs the dialog's handler that fills in the caption.
    emit type->activated(20 + 8);
    QCOMPARE(Find<QLineEdit>(dialog, "editCaption")->text(), QStringLiteral("Out:Length"));
    QTest::keyClick(type, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }
  QVERIFY(state.TypeIndex == loaded.TypeIndex && state.ColumnCaption == loaded.ColumnCaption);
  // Enter stores every control into the column.
  TFormColumn fresh = TFormColumn::ForNewColumn();
  // A new column starts with automatic size, so the fixed-size edit is disabled until its radio
  // button is ticked.
  TColumnDialog dialog(fresh);
  Open(dialog);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Add New Column"));
  QVERIFY(Find<QRadioButton>(dialog, "rbAutoSize")->isChecked());
  QVERIFY(!Find<QLineEdit>(dialog, "editFixedSize")->isEnabled());
  auto *type = Find<QComboBox>(dialog, "cboType");
  type->setCurrentIndex(40);
  // Choosing index 40 must store TypeID 200 with the name "Status", as the checks below require.
  emit type->activated(40);
  Tick(Find<QRadioButton>(dialog, "rbFixedSize"));
  auto *size = Find<QLineEdit>(dialog, "editFixedSize");
  QVERIFY(size->isEnabled());
  QTest::keyClicks(size, "120");
  QTest::keyClick(size, Qt::Key_Return);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  TColumnSetting stored;
  // The dialog writes into fresh only on accept; StoreToColumn then copies that state into a
  // column setting for the checks.
  fresh.StoreToColumn(stored);
  QCOMPARE(stored.TypeID, 200);
  QCOMPARE(stored.Name, u"Status");
  QVERIFY(!stored.AutoSize);
  QCOMPARE(stored.FixedSize, 120);
}

void DialogsTest::tagExt() {
  TTagExt rule;
  rule.SetExtensions(u".mp3 .mp2");
  rule.WriteID3v1 = rule.WriteID3v2 = true;
  rule.ID3v2Version = 4;
  rule.ID3v2Padding = 1024;
  TFormTagExt state;
  // UpdateTags loads the rule into the dialog state; that state is the only thing the dialogs
  // below read and write.
  state.UpdateTags(rule);
  {
    TTagExtDialog dialog(state);
    Open(dialog);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Modify Tag Type for Extension"));
    QCOMPARE(Find<QLineEdit>(dialog, "editExt")->text(), QStringLiteral(".mp3 .mp2"));
    QCOMPARE(Find<QComboBox>(dialog, "cboID3v2Version")->currentText(), QStringLiteral("4.0"));
    QCOMPARE(Find<QComboBox>(dialog, "cboID3v2Padding")->currentText(), QStringLiteral("1024"));
    QVERIFY(Find<QCheckBox>(dialog, "chkLyrics3")->isEnabled());
    QVERIFY(!Find<QComboBox>(dialog, "cboAPEVersion")->isEnabled());
    QVERIFY(!test::SaveScreenshot(dialog, "dialog-tagext").isEmpty());
    // Vorbis excludes the others at once; Cancel keeps the rule.
    Tick(Find<QCheckBox>(dialog, "chkVorbis"));
    QVERIFY(Find<QCheckBox>(dialog, "chkVorbis")->isChecked());
    for (const char *name : {"chkID3", "chkID3v2", "chkAPE", "chkLyrics3"}) {
      QVERIFY2(!Find<QCheckBox>(dialog, name)->isChecked(), name);
      QVERIFY2(!Find<QCheckBox>(dialog, name)->isEnabled(), name);
    }
    QVERIFY(!Find<QComboBox>(dialog, "cboID3v2Version")->isEnabled());
    QTest::mouseClick(Find<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
  }
  // After Cancel the state still holds the rule as loaded: ID3v2 on, Vorbis off.
  QVERIFY(state.GetTags().WriteID3v2 && !state.GetTags().WriteVorbis);
  // Typed text survives the rule clicks; Enter stores the rule.
  TTagExtDialog dialog(state);
  Open(dialog);
  auto *ext = Find<QLineEdit>(dialog, "editExt");
  // Selecting all first makes the typed ".mpc" replace ".mp3 .mp2"; the check further down shows
  // the later ticks leave the text as typed.
  ext->selectAll();
  QTest::keyClicks(ext, ".mpc");
  Tick(Find<QCheckBox>(dialog, "chkID3v2")); // off
  Tick(Find<QCheckBox>(dialog, "chkAPE"));
  // Turning APE on selects "v2", which is stored as APEVersion 2000.
  QCOMPARE(Find<QComboBox>(dialog, "cboAPEVersion")->currentText(), QStringLiteral("v2"));
  Tick(Find<QCheckBox>(dialog, "chkLyrics3"));
  QCOMPARE(ext->text(), QStringLiteral(".mpc"));
  QTest::keyClick(ext, Qt::Key_Return);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  const TTagExt stored = state.GetTags();
  QCOMPARE(stored.Extensions, u".mpc");
  QVERIFY(stored.WriteID3v1 && stored.WriteLyrics3 && !stored.WriteID3v2 && stored.WriteAPE);
  QCOMPARE(stored.APEVersion, 2000);
  // With ID3v2 turned off, the stored ID3v2 version is 0 rather than the 4 it was loaded with.
  QCOMPARE(stored.ID3v2Version, 0);
}

// A build that names its web page and contact address; the addresses are
// the test's own.
const TProductLinks kNamedLinks{"https://www.example.net/tunbrix/", "reports@example.net"};

void DialogsTest::about() {
  CRecordingDesktop desktop;
  QStringList lucky;
  // Two dialogs are built, so that the lucky numbers of two instances can be compared; the first
  // ends by Escape, the second by Return on OK.
  for (int i = 0; i < 2; ++i) {
    TFormAbout dialog(desktop, nullptr, kNamedLinks);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About..."));
    Open(dialog);
    auto *ok = Find<QPushButton>(dialog, "btnOK");
    QVERIFY(ok->text().startsWith(QStringLiteral("Your lucky number: ")));
    lucky << ok->text();
    QCOMPARE(Find<QLabel>(dialog, "lblTitle")->text(), QStringLiteral("Tunbrix v.0.92 beta2"));
    QVERIFY(Find<QLabel>(dialog, "lblTitle")->font().bold());
    QCOMPARE(Find<QLabel>(dialog, "lblCompiled")->text(),
             QStringLiteral("(Compiled on 21 Sep 2003)"));
    if (i == 0) {
      QCOMPARE(Find<QLabel>(dialog, "lblLink")->text(),
               QStringLiteral("https://www.example.net/tunbrix/"));
      // Each click on a link label must reach the desktop once: the web page as an "open" call,
      // and the contact address as a mailto text.
      QTest::mouseClick(Find<QLabel>(dialog, "lblLink"), Qt::LeftButton);
      QTest::mouseClick(Find<QLabel>(dialog, "lblContact"), Qt::LeftButton);
      QTest::keyClick(&dialog, Qt::Key_Escape);
      QCOMPARE(dialog.result(), int(QDialog::Rejected));
    } else {
      QTest::keyClick(ok, Qt::Key_Return);
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QVERIFY(!dialog.isVisible());
  }
  QVERIFY(lucky[0] != lucky[1]);
  QCOMPARE(desktop.calls.size(), size_t(2));
  QCOMPARE(desktop.calls[0].title, u"open");
  QCOMPARE(desktop.calls[0].text, u"https://www.example.net/tunbrix/");
  QCOMPARE(desktop.calls[1].text, u"mailto:reports@example.net");
}

// A build without addresses offers none to click.
void DialogsTest::aboutWithoutAddresses() {
  CRecordingDesktop desktop;
  // Empty links must leave out the link and contact labels entirely rather than show them blank.
  TFormAbout dialog(desktop, nullptr, TProductLinks{"", ""});
  Open(dialog);
  QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("lblLink")));
  QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("lblContact")));
  QCOMPARE(Find<QLabel>(dialog, "lblReadme")->text(),
           QStringLiteral("Please read the readme and FAQ before asking for any help!"));
  // Built with only the desktop; Escape alone must not reach the desktop at all.
  TFormAbout built(desktop);
  Open(built);
  QVERIFY(!test::SaveScreenshot(built, "dialog-about").isEmpty());
  QTest::keyClick(&built, Qt::Key_Escape);
  QVERIFY(desktop.calls.empty());
}

// The report's lines agree with what this machine's own files say.
void DialogsTest::bugReportOnThisMachine() {
  CRecordingDesktop desktop;
  // The first screen's size is checked against the "Desktop:" line further down.
  const std::vector<TScreenInfo> screens = QtScreens();
  QVERIFY(!screens.empty());
  TformBug dialog(QueryBugReportFacts(screens), desktop);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Bugreport"));
  Open(dialog);
  QVERIFY(!test::SaveScreenshot(dialog, "dialog-bugreport").isEmpty());
  const std::vector<std::string> &lines = dialog.Lines();
  const auto has = [&](const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  const auto startsWith = [&](const std::string &prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
  };
  QVERIFY(has("Version:     Tunbrix v.0.92 beta2"));
  QVERIFY(has("CompileDate: 21 Sep 2003"));
  const std::string cpuinfo = FileText("/proc/cpuinfo");
  size_t processors = 0;
  // Counts each line that begins with "processor": every "\nprocessor" found, advancing past each
  // match, plus one more if the file itself starts with that word; e.g. four entries give 3 + 1 =
  // 4.
  for (size_t at = 0; (at = cpuinfo.find("\nprocessor", at)) != std::string::npos; ++at)
    ++processors;
  if (cpuinfo.rfind("processor", 0) == 0) ++processors;
  // On failure, the report's fifth line is printed as the message.
  QVERIFY2(has("NumberOfProcessors: " + std::to_string(processors)), lines[4].c_str());
  const std::string meminfo = FileText("/proc/meminfo");
  // Takes the number after the first colon of /proc/meminfo; stoull skips the leading spaces and
  // stops at " kB".
  const uint64_t kb = std::stoull(meminfo.substr(meminfo.find(':') + 1));
  // Converts kB to whole MB and adds one: 16384000 kB gives 16384000 * 1024 / 1048576 = 16000,
  // then "16001 MB".
  QVERIFY(has("TotalPhys:          " + std::to_string(kb * 1024 / 1048576 + 1) + " MB"));
  // Either the measured speed or the error line is accepted, since measuring the speed can fail on
  // some machines.
  QVERIFY(startsWith("CPUSpeed:          ~") || has("Error: GetCpuSpeed() failed!"));
  if (cpuinfo.find("GenuineIntel") != std::string::npos)
    QVERIFY(has("CPUID:              GenuineIntel"));
  if (cpuinfo.find("AuthenticAMD") != std::string::npos)
    QVERIFY(has("CPUID:              AuthenticAMD"));
  QVERIFY(startsWith("Version ") && startsWith("PlatformID: "));
  const TScreenInfo &screen = screens.front();
  QVERIFY(startsWith("Desktop: " + std::to_string(screen.width) + " x " +
                     std::to_string(screen.height)));
  // The text box shows exactly the lines joined by BugReportText, so Copy and Send carry the same
  // text the user sees.
  QCOMPARE(Find<QPlainTextEdit>(dialog, "memoInfo")->toPlainText(), ToQt(BugReportText(lines)));
  QTest::mouseClick(Find<QPushButton>(dialog, "btnClose"), Qt::LeftButton);
  QVERIFY(!dialog.isVisible());
  QVERIFY(desktop.calls.empty()); // nothing leaves the machine by itself
}

void DialogsTest::bugReportCopyAndSend() {
  TBugReportFacts facts;
  facts.processor.count = 4;
  // 536870912 bytes give 536870912 / 1048576 = 512, plus one, so "513 MB"; with no CPU speed
  // given, the error line comes just before TotalPhys.
  facts.physicalMemory = 536870912;
  facts.screens = {{1920, 1080, 24}};
  CRecordingDesktop desktop;
  TformBug dialog(facts, desktop, nullptr, kNamedLinks);
  Open(dialog);
  const QString whole = ToQt(BugReportText(dialog.Lines()));
  QVERIFY(whole.contains(QStringLiteral("TotalPhys:          513 MB\n")));
  QVERIFY(whole.contains(QStringLiteral("Error: GetCpuSpeed() failed!\nTotalPhys:")));
  QVERIFY(whole.contains(QStringLiteral("Desktop: 1920 x 1080 x 24\n")));
  // Clearing first makes sure the text compared below was put there by this button and not left
  // from before.
  QApplication::clipboard()->clear();
  QTest::mouseClick(Find<QPushButton>(dialog, "btnCopy"), Qt::LeftButton);
  QCOMPARE(QApplication::clipboard()->text(), whole);
  // Send hands a new message to the mail program; without one the text goes
  // to the clipboard and the user is told.
  QTest::mouseClick(Find<QPushButton>(dialog, "btnSend"), Qt::LeftButton);
  QCOMPARE(desktop.calls.size(), size_t(1));
  QCOMPARE(desktop.calls[0].text,
           Utf8ToWide(*BugReportMailUrl(dialog.Lines(), kNamedLinks.contact)));
  QApplication::clipboard()->clear();
  // A failed open makes Send fall back: the calls grow from 1 to 3, the failed open and then a
  // MessageBox, and the report goes to the clipboard.
  desktop.operationResult = false;
  QTest::mouseClick(Find<QPushButton>(dialog, "btnSend"), Qt::LeftButton);
  QCOMPARE(desktop.calls.size(), size_t(3));
  QCOMPARE(desktop.calls[2].operation, std::string("MessageBox"));
  QCOMPARE(QApplication::clipboard()->text(), whole);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  QVERIFY(!dialog.isVisible());
}

// Without a contact address Send writes to nobody: the report goes to the
// clipboard and the user is told so.
void DialogsTest::bugReportWithoutContact() {
  TBugReportFacts facts;
  facts.processor.count = 2;
  CRecordingDesktop desktop;
  // Empty links mean there is no contact address, so Send must not try to open a mail link at all.
  TformBug dialog(facts, desktop, nullptr, TProductLinks{"", ""});
  Open(dialog);
  QApplication::clipboard()->clear();
  QTest::mouseClick(Find<QPushButton>(dialog, "btnSend"), Qt::LeftButton);
  // One call only, the MessageBox, whose text is what BugReportCopiedText gives for an empty
  // address.
  QCOMPARE(desktop.calls.size(), size_t(1));
  QCOMPARE(desktop.calls[0].operation, std::string("MessageBox"));
  QCOMPARE(desktop.calls[0].text, BugReportCopiedText(""));
  QCOMPARE(QApplication::clipboard()->text(), ToQt(BugReportText(dialog.Lines())));
}

// The windows' way in: modal dialogs answered as a person would.
void DialogsTest::modalThroughTheInterface() {
  CRecordingDesktop desktop;
  CQtDialogs dialogs(desktop);
  WideString name = u"Mood", value = u"calm";
  // Each answer is armed before the call that opens the dialog, and runs inside that dialog's
  // modal loop.
  WhenModal([](QWidget &d) {
    QCOMPARE(d.windowTitle(), QStringLiteral("Modify Tag Value"));
    auto *memo = Find<QPlainTextEdit>(d, "memoValue");
    memo->selectAll();
    QTest::keyClicks(memo, "quiet");
    QTest::mouseClick(Find<QPushButton>(d, "btnOK"), Qt::LeftButton);
  });
  // OK makes EditTagValue return true and write the edited value back into the caller's variables.
  QVERIFY(dialogs.EditTagValue(nullptr, false, name, value));
  QCOMPARE(name, u"Mood");
  QCOMPARE(value, u"quiet");
  WhenModal([](QWidget &d) { QTest::keyClick(&d, Qt::Key_Escape); });
  // Escape makes it return false and leaves value as it was.
  QVERIFY(!dialogs.EditTagValue(nullptr, true, name, value));
  QCOMPARE(value, u"quiet");

  WideString oldWord = u"a", newWord = u"b";
  WhenModal([](QWidget &d) { QTest::keyClick(Find<QLineEdit>(d, "editNew"), Qt::Key_Return); });
  QVERIFY(dialogs.EditWordReplacement(nullptr, oldWord, newWord));
  WhenModal([](QWidget &d) { QTest::keyClick(&d, Qt::Key_Escape); });
  TFormColumn column = TFormColumn::ForNewColumn();
  // Escape cancels the column dialog, so EditColumn reports false.
  QVERIFY(!dialogs.EditColumn(nullptr, column));
  WhenModal([](QWidget &d) { QTest::keyClick(Find<QLineEdit>(d, "editExt"), Qt::Key_Return); });
  TFormTagExt ext;
  QVERIFY(dialogs.EditTagExt(nullptr, ext));
  WhenModal([](QWidget &d) { QTest::keyClick(&d, Qt::Key_Escape); });
  // ShowAbout returns nothing, so the test only needs the dialog closed by Escape for the call to
  // return.
  dialogs.ShowAbout(nullptr);
  WhenModal([](QWidget &d) {
    QCOMPARE(d.windowTitle(), QStringLiteral("Bugreport"));
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  dialogs.ShowBugReport(nullptr);
  // Once every dialog has closed, no modal window and no override cursor may remain.
  QVERIFY(QApplication::activeModalWidget() == nullptr);
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

// QTEST_MAIN supplies main, creates the QApplication the widgets need, and runs the slots of
// DialogsTest.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
