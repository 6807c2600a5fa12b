// The language's texts reach the controls the table names, whatever kind of
// control carries them.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include "gui/language_apply.h"
#include "gui/qt_text.h"
#include "support/test_support.h"

using namespace tunbrix;

namespace {

// Creates a control of type T as a child of window and gives it the object name that ApplyLanguage
// matches against the table. The window must already have a layout, because layout() is
// dereferenced without a check; each test creates a QVBoxLayout first for this reason.
template <typename T> T *Add(QWidget &window, const char *name) {
  auto *widget = new T(&window);
  widget->setObjectName(QString::fromLatin1(name));
  window.layout()->addWidget(widget);
  return widget;
}

// Writes the ini text into a fresh temporary folder and loads it through the path overload of
// ApplyLanguage. The load happens inside this scope, while dir and the file written into it still
// exist.
TLanguageTexts Texts(const std::string &ini) {
  test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "lang.ini", ini);
  return ApplyLanguage(dir.File("lang.ini"));
}

} // namespace

class LanguageApplyTest : public QObject {
  Q_OBJECT
private slots:
  // One file section reaches several kinds of control: a tool button's text, a hint that fills
  // both the tooltip and the status tip, an editable combo's placeholder, and a menu action in the
  // Popup section.
  void mainWindowTexts() {
    QWidget window;
    window.setObjectName("MainForm");
    new QVBoxLayout(&window);
    auto *settings = Add<QToolButton>(window, "btnSettings");
    auto *dest = Add<QComboBox>(window, "cboDestDir");
    // Without an editable combo, lineEdit() gives no line edit, and the placeholder check below
    // could not run.
    dest->setEditable(true);
    auto *band = Add<QLabel>(window, "bandDestDir");
    auto *menu = new QMenu(&window);
    QAction *open = menu->addAction("&Open");
    open->setObjectName("mnuOpen");

    ApplyLanguage(window, "MainForm",
                  Texts("[MainForm.Toolbar]\nSettings=Optionen\nSettings.Hint=Einstellungen\n"
                        "DestDirEdit=<< Quelle >>\n[MainForm.Popup]\nOpen=Offnen\n"));
    QCOMPARE(settings->text(), "Optionen");
    QCOMPARE(settings->toolTip(), "Einstellungen");
    QCOMPARE(settings->statusTip(), "Einstellungen");
    QCOMPARE(dest->lineEdit()->placeholderText(), "<< Quelle >>");
    QCOMPARE(open->text(), "Offnen");
    // A key the file lacks gives the built-in text, not the designed one.
    QCOMPARE(band->text(), "Output Directory: ");
    // The other window's texts stay where they are.
    QVERIFY(window.windowTitle().isEmpty());
  }

  // The window is named TFormOptions, but its texts come from the "Settings" sections, so the
  // second argument picks the sections, not the object name.
  void settingsWindowTexts() {
    QWidget window;
    window.setObjectName("TFormOptions");
    new QVBoxLayout(&window);
    auto *tabs = Add<QTabWidget>(window, "pages");
    auto *general = new QWidget;
    general->setObjectName("tabGeneral");
    tabs->addTab(general, "x");
    auto *languageLabel = Add<QLabel>(window, "lblLanguage");
    auto *language = Add<QComboBox>(window, "cboLanguage");
    languageLabel->setBuddy(language);
    // Three header columns, of which the file names only Path, so columns 0 and 2 must come out
    // with their built-in headers.
    auto *programs = Add<QTreeWidget>(window, "lvPrograms");
    programs->setColumnCount(3);
    auto *check = Add<QCheckBox>(window, "chkPreserveDates");

    ApplyLanguage(window, "Settings",
                  Texts("[Settings]\nFormCaption=Optionen\n[Settings.Tabs]\nGeneral=Allgemein\n"
                        "[Settings.General]\nLanguage=Sprache:\nPreserveDates=Datum\n"
                        "[Settings.ExtProgs]\nPath=Pfad\n"));
    QCOMPARE(window.windowTitle(), "Optionen");
    QCOMPARE(tabs->tabText(0), "Allgemein");
    QCOMPARE(languageLabel->text(), "Sprache:");
    QCOMPARE(check->text(), "Datum");
    QCOMPARE(programs->headerItem()->text(0), "Executable");
    QCOMPARE(programs->headerItem()->text(1), "Pfad");
    QCOMPARE(programs->headerItem()->text(2), "Type");
    // A list without a label keeps its caption as its title.
    QCOMPARE(programs->windowTitle(), "Program paths, aliases:");
  }

  // The same ExtProgs key reaches a table view through its model's header data: column 2 becomes
  // "Art".
  void itemViewHeaders() {
    QWidget window;
    window.setObjectName("TFormOptions");
    new QVBoxLayout(&window);
    auto *view = Add<QTableView>(window, "lvPrograms");
    QStandardItemModel model(0, 3);
    view->setModel(&model);
    ApplyLanguage(window, "Settings", Texts("[Settings.ExtProgs]\nType=Art\n"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), "Art");
  }

  // settings and other share one object name, so only the registration through
  // RegisterLanguageWindow decides which window ApplyLanguageToAll reaches.
  void reachesEveryRegisteredWindow() {
    QWidget main, settings, other;
    main.setObjectName("MainForm");
    settings.setObjectName("TFormOptions");
    other.setObjectName("TFormOptions");
    new QVBoxLayout(&main);
    auto *abort = Add<QToolButton>(main, "btnAbort");
    RegisterLanguageWindow(main, "MainForm");
    RegisterLanguageWindow(settings, "Settings");
    ApplyLanguageToAll(
        Texts("[MainForm.Toolbar]\nAbort=Stopp\n[Settings]\nFormCaption=Optionen\n"));
    QCOMPARE(abort->text(), "Stopp");
    QCOMPARE(settings.windowTitle(), "Optionen");
    // A window that did not register is left alone.
    QVERIFY(other.windowTitle().isEmpty());
  }

  // The text "Abort!" set here is replaced by the built-in "Abort", because a file that cannot be
  // read still yields the built-in texts.
  void missingFileGivesBuiltInTexts() {
    QWidget window;
    window.setObjectName("MainForm");
    new QVBoxLayout(&window);
    auto *abort = Add<QToolButton>(window, "btnAbort");
    abort->setText("Abort!");
    ApplyLanguage(window, "MainForm", ApplyLanguage(u"/nonexistent/lang.ini"));
    QCOMPARE(abort->text(), "Abort");
  }
};

QTEST_MAIN(LanguageApplyTest)
#include "language_apply_test.moc"
