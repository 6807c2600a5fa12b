// The settings window over a settings record: the tree and its pages, every
// control bound to its key, the list editors, the language and the font.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <set>

#include "foundation/datapaklib.h"
#include "foundation/fastini.h"
#include "gui/dialogs.h"
#include "gui/language_apply.h"
#include "gui/list_editor_view.h"
#include "gui/options.h"
#include "gui/qt_text.h"
#include "gui/status_icons.h"
#include "gui_test_support.h"
#include "settings/tag_settings.h"
#include "support/test_support.h"

using namespace tunbrix;
using tunbrix::test::W;

namespace {

// Answers the modal dialogs as the test says; without an answer, Cancel.
class RecordingDialogs : public IDialogs {
public:
  // Answer for the tag value dialog; the lambda may rewrite name and value, which the window then
  // reads back. Left empty, EditTagValue returns false, the same as a user pressing Cancel.
  std::function<bool(bool adding, WideString &name, WideString &value)> tagValue;
  std::function<bool(WideString &oldWord, WideString &newWord)> wordReplacement;
  std::function<bool(TFormColumn &)> column;
  std::function<bool(TFormTagExt &)> tagExt;
  // Counts every dialog request, cancelled ones and About or bug report included, so a test can
  // prove that an action opened no dialog at all.
  int calls = 0;

  // The count goes up before the answer is asked, and the && short-circuits, so an unset function
  // is never called and the dialog counts as cancelled.
  bool EditTagValue(QWidget *, bool adding, WideString &name, WideString &value) override {
    ++calls;
    return tagValue && tagValue(adding, name, value);
  }
  bool EditWordReplacement(QWidget *, WideString &oldWord, WideString &newWord) override {
    ++calls;
    return wordReplacement && wordReplacement(oldWord, newWord);
  }
  bool EditColumn(QWidget *, TFormColumn &state) override {
    ++calls;
    return column && column(state);
  }
  bool EditTagExt(QWidget *, TFormTagExt &state) override {
    ++calls;
    return tagExt && tagExt(state);
  }
  void ShowAbout(QWidget *) override { ++calls; }
  void ShowBugReport(QWidget *) override { ++calls; }
};

// Stands in for the main window: it records every request the settings window makes of its host
// and answers the font dialog from the test's choice.
class RecordingHost : public IOptionsHost {
public:
  // Every index NodeIcon was asked for, compared in the tree test with the set of indices the
  // nodes should use.
  std::set<int> icons;
  // One copy of the GUI record per ToolbarChanged call, so size() counts the notices and back()
  // holds the latest state.
  std::vector<TGuiSettings> toolbars;
  // Left empty, ChooseFont returns no font, which the window treats as a cancelled dialog.
  std::optional<QFont> font; // the font dialog's answer
  int fontsChanged = 0, rebuilds = 0, closes = 0;

  // The program's own images, so that each index the tree asks for has one.
  QIcon NodeIcon(int index) override {
    // The index is recorded before the image is fetched, so the tree test checks separately that
    // each recorded index yields a non-null icon.
    icons.insert(index);
    return images.Icon(index);
  }
  // Real program images, so an index with no image shows up as a null icon rather than going
  // unnoticed.
  CStatusIcons images;
  void ToolbarChanged(const TGuiSettings &gui) override { toolbars.push_back(gui); }
  std::optional<QFont> ChooseFont(QWidget *, const QFont &) override { return font; }
  void FontChanged() override { ++fontsChanged; }
  void RebuildColumns() override { ++rebuilds; }
  void SettingsClosed() override { ++closes; }
};

// A program folder with a configuration and language files beside the
// executable, and the settings window over its record.
struct Fixture {
  // Every file the tests write, the configuration and the language files, lives in this temporary
  // folder. The window is declared last, so it is destroyed first, before the record, dialogs and
  // host it was built over.
  test::TempDir dir;
  TSettingsPaths paths;
  TSettings settings;
  RecordingDialogs dialogs;
  RecordingHost host;
  std::unique_ptr<TFormOptions> window;

  Fixture() {
    paths = {dir.Wide(), dir.File("tunbrix")};
    // The record starts from the program defaults; tests change its fields before calling Open so
    // the window loads the changed record.
    settings = MakeDefaultSettings(paths);
  }
  // Each call builds a new window and destroys the earlier one, so a test that reloads the record
  // calls Open again to see what a fresh window shows.
  TFormOptions &Open() {
    window = std::make_unique<TFormOptions>(settings, paths, dialogs, host);
    return *window;
  }
  WideString ConfigPath() const { return dir.File("tunbrix_cfg.ini"); }
  bool Save(const TSettings &record) { return SaveSettings(record, paths, ConfigPath()); }
  // Reads the configuration back by its bare name through a data pack over the real file system,
  // the same way the program loads it, not by the full path Save used.
  TSettings Load() {
    RealFileSystem fs;
    CDataPak pak(fs, dir.File("tunbrix.dat"));
    return LoadSettings(pak, "tunbrix_cfg.ini", paths);
  }
  // Writes a language file into the program folder; a file with no [Language] section, such as
  // notes.ini in the language test, is not offered in the language list.
  void Language(const std::string &file, const std::string &text) {
    test::WriteFileBytes(dir.Path() / file, text);
  }
  // Looks the widget up by object name anywhere under the window; the control table uses these
  // object names, and a missing name or a widget of another type gives nullptr.
  template <typename T = QWidget> T *Find(const char *name) {
    return window->findChild<T *>(QString::fromLatin1(name));
  }
  QTreeWidget *List(const char *name) { return Find<QTreeWidget>(name); }
};

// The texts of one column of every top-level row in display order, which is how the tests see the
// editors' sorting.
QStringList Column(const QTreeWidget &list, int column) {
  QStringList texts;
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    texts << list.topLevelItem(i)->text(column);
  return texts;
}

// Replaces the selection with exactly the given rows; each row must exist in the list.
void Select(QTreeWidget &list, std::initializer_list<int> rows) {
  list.clearSelection();
  for (int row : rows)
    list.topLevelItem(row)->setSelected(true);
}

// A double click as the user makes it: on a row, or below the last one.
void DoubleClick(QTreeWidget &list, int row) {
  // Without a row the point is 5 pixels in and 3 above the viewport's bottom, which lies below the
  // last row of a short list. The single click first gives the same event order as a real double
  // click, so the row is current before the double click arrives.
  QPoint at(5, list.viewport()->height() - 3);
  if (row >= 0) at = list.visualItemRect(list.topLevelItem(row)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
}

// Turns a page caption into a file name part, e.g. "User Interface" becomes "user-interface".
QString Slug(const char *caption) {
  return QString::fromUtf8(caption).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

// A value the control does not hold now.
TControlValue Changed(const TSettingControl &control, const TControlValue &now,
                      const WideString &exeDir) {
  // Gives a value of the control's own kind that differs from the current one. For a Spin with
  // maximum 10 and value 9, (9 + 2) % 11 is 0, which stays within 0 to the maximum. For a Choice
  // with 3 entries, adding count keeps the sum positive: a value of -1 gives (-1 + 1 + 3) % 3 = 0.
  // The font name gets a fixed font because the font button, not typing, sets it.
  switch (control.kind) {
  case TControlKind::Check: return !std::get<bool>(now);
  case TControlKind::Number: return std::get<int32_t>(now) + 3;
  case TControlKind::Spin: return int32_t((std::get<int32_t>(now) + 2) % (control.maximum + 1));
  case TControlKind::Choice: {
    const int count = int(control.choices.size());
    return int32_t((std::get<int32_t>(now) + 1 + count) % count);
  }
  case TControlKind::Language: return exeDir + u"deutsch.ini";
  case TControlKind::Text:
    if (std::string(control.name) == "btnFontName") return WideString(u"DejaVu Serif");
    return std::get<WideString>(now) + u"x";
  case TControlKind::List: break;
  }
  return now;
}

// Compares the way the program reads the value: a language by the file.
bool Same(const TSettingControl &control, const TControlValue &a, const TControlValue &b,
          const WideString &exeDir) {
  // A language can be stored as a bare file name or as a full path, so both sides are resolved
  // against the program folder first; "deutsch.ini" and the folder path plus "deutsch.ini" then
  // compare equal. Every other kind compares by variant type and value.
  if (control.kind == TControlKind::Language)
    return ResolveLanguagePath(std::get<WideString>(a), exeDir) ==
           ResolveLanguagePath(std::get<WideString>(b), exeDir);
  return a == b;
}

// Renders a value for failure messages only.
QString Describe(const TControlValue &value) {
  if (auto *b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (auto *i = std::get_if<int32_t>(&value)) return QString::number(*i);
  return ToQt(std::get<WideString>(value));
}

TColumnSetting Col(const char16_t *name) {
  TColumnSetting column;
  column.Name = name;
  column.TypeID = 0;
  return column;
}

// Only List controls hold more than one value; the load and save tests cover every other control
// and leave the lists to their editor tests.
bool Bound(const TSettingControl &control) { return control.kind != TControlKind::List; }

} // namespace

class OptionsTest : public QObject {
  Q_OBJECT
private slots:
  void everyNodeShowsItsPageAndNoneThePrograms() {
    Fixture f;
    TFormOptions &window = f.Open();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *tree = f.Find<QTreeWidget>("tvNavigation");
    std::set<int> shown;
    int i = 0;
    // Walks every item depth-first in display order; the tree must follow the node table entry for
    // entry, and selecting each item must show that node's page.
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++i) {
      const TOptionsNode &node = OptionsTree().at(size_t(i));
      QCOMPARE((*it)->text(0), ToQt(node.caption));
      // Every node that has children is shown expanded.
      QVERIFY((*it)->isExpanded() || (*it)->childCount() == 0);
      tree->setCurrentItem(*it);
      QCOMPARE(window.ActivePage(), node.page);
      QVERIFY(window.Page(node.page)->isVisible());
      shown.insert(node.page);
    }
    QCOMPARE(i, int(OptionsTree().size()));
    // The pages reached by the tree skip one number, and the external programs page has no node at
    // all.
    QCOMPARE(shown, (std::set<int>{0, 1, 2, 3, 5, 6, 7}));
    // These are the icon indices the tree is expected to request, no more.
    QCOMPARE(f.host.icons, (std::set<int>{17, 18, 19, 21}));
    for (const int index : f.host.icons)
      QVERIFY(!f.host.images.Icon(index).isNull());
    QVERIFY(window.NodeOfPage(kPageExternalPrograms) == nullptr);
    // "Advanced" under "Tagging", and "Filenames" under "Output".
    QCOMPARE(window.NodeOfPage(kPageTagRules)->text(0), "Advanced");
    QCOMPARE(window.NodeOfPage(kPageTagRules)->parent()->text(0), "Tagging");
    QCOMPARE(window.NodeOfPage(kPageOutputFilenames)->parent()->text(0), "Output");
  }

  void screenshots() {
    Fixture f;
    f.settings.TaggingItems = {{"Comment", u"ripped by me", false}, {"Genre", u"Jazz", false}};
    f.settings.WordReplace = {{u"feat", u"feat."}, {u"ft", u"feat."}};
    for (const char16_t *name : {u"File name", u"Bitrate", u"Length", u"Status"})
      f.settings.Columns.push_back(Col(name));
    f.settings.TaggingFormat = {u"%Artist% - %Title%"};
    f.settings.TaggingFormatCurrent = u"%Artist% - %Title%";
    f.Language("tunbrix_language.ini", "[Language]\nLong=English\n");
    f.Language("deutsch.ini", "[Language]\nLong=Deutsch\n");
    f.settings.General.Language = u"tunbrix_language.ini";
    TFormOptions &window = f.Open();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // With no stored geometry in the default record, the window opens at this size.
    QCOMPARE(window.size(), QSize(653, 484));
    for (int page = 0; page < kSettingsPageCount; ++page) {
      window.SelectPage(page);
      QCOMPARE(window.ActivePage(), page);
      // An empty path returned by SaveScreenshot counts as a failure.
      QVERIFY(
          !test::SaveScreenshot(window, "settings-" + Slug(OptionsPageCaption(page))).isEmpty());
    }
  }

  // Every control shows what the configuration file holds under its key.
  void everyControlLoadsFromItsKey() {
    Fixture f;
    f.Language("deutsch.ini", "[Language]\nLong=Deutsch\n");
    TSettings stored = f.settings;
    std::map<std::string, TControlValue> expected;
    // Builds a stored record in which every bound control holds a value other than its default,
    // written through the control's own save function.
    for (const TSettingControl &control : SettingControls()) {
      if (!Bound(control)) continue;
      expected[control.name] = Changed(control, control.load(stored), f.paths.exeDir);
      control.save(stored, expected[control.name]);
    }
    // The pattern's history holds the current pattern, as every save point keeps it.
    stored.TaggingFormat = {stored.TaggingFormatCurrent};
    QVERIFY(f.Save(stored));
    TFastini file;
    // The saved file is parsed on its own so the test can check that every control's key was
    // really written.
    QVERIFY(file.LoadFromFile(f.ConfigPath()));

    f.settings = f.Load();
    TFormOptions &window = f.Open();
    for (const TSettingControl &control : SettingControls()) {
      if (!Bound(control)) continue;
      // Controls of section Tagging.Format are left out of the key check; only their shown value
      // is compared.
      if (std::string(control.section) != "Tagging.Format") {
        QVERIFY2(file.FindSection(control.section), control.name);
        // "\x01" comes back only when the key is absent, so any other answer proves the key was
        // written.
        QVERIFY2(file.ReadString(control.key, "\x01") != "\x01", control.name);
      }
      const TControlValue shown = window.ControlValue(control);
      QVERIFY2(Same(control, shown, expected[control.name], f.paths.exeDir),
               qPrintable(QString("%1 shows %2").arg(control.name, Describe(shown))));
    }
    // The language entry shows the language's long name, padding, then the file name in
    // parentheses.
    QCOMPARE(f.Find<QComboBox>("cboLanguage")->currentText(), "Deutsch         (deutsch.ini)");
  }

  // Every control changed as a user changes it reaches the record at once,
  // and through it the configuration file.
  void everyControlSavesToItsKey() {
    Fixture f;
    f.Language("deutsch.ini", "[Language]\nLong=Deutsch\n");
    // Set before the window opens so the font button gets an answer from the host instead of a
    // cancel.
    f.host.font = QFont("DejaVu Serif", 11);
    TFormOptions &window = f.Open();
    std::map<std::string, TControlValue> expected;
    for (const TSettingControl &control : SettingControls()) {
      if (!Bound(control)) continue;
      const TControlValue value = Changed(control, window.ControlValue(control), f.paths.exeDir);
      expected[control.name] = value;
      QWidget *widget = f.Find(control.name);
      // Each control is changed the way a user would change it: a click, typed text, or a list
      // choice. The names declared in the if conditions stay in scope in the later else branches,
      // which is why the language branch can use combo.
      if (auto *check = qobject_cast<QCheckBox *>(widget)) {
        check->click();
      } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        edit->selectAll();
        QTest::keyClicks(edit, ToQt(std::get<WideString>(value)));
      } else if (auto *combo = qobject_cast<QComboBox *>(widget); combo && combo->isEditable()) {
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), ToQt(std::get<WideString>(value)));
      } else if (control.kind == TControlKind::Language) {
        // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to act
        // like a user's choice.
        combo->setCurrentIndex(combo->findText("Deutsch", Qt::MatchStartsWith));
        emit combo->activated(combo->currentIndex());
      } else if (combo) {
        combo->setCurrentIndex(std::get<int32_t>(value));
      } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        spin->selectAll();
        QTest::keyClicks(spin, QString::number(std::get<int32_t>(value)));
      } else if (control.kind == TControlKind::Number) {
        expected[control.name] = int32_t(11); // the font dialog's answer
      }
      // The click asks the host for a font, and the answer sets both the font name and the size.
      if (std::string(control.name) == "btnFontName") qobject_cast<QPushButton *>(widget)->click();
    }
    // The record already holds every new value, with no Apply or close step in between.
    for (const TSettingControl &control : SettingControls())
      if (Bound(control))
        QVERIFY2(Same(control, control.load(f.settings), expected[control.name], f.paths.exeDir),
                 qPrintable(
                     QString("%1 holds %2").arg(control.name, Describe(control.load(f.settings)))));

    // The same pattern-history rule as in the load test, so the record that is saved matches what
    // every save point writes.
    f.settings.TaggingFormat = {f.settings.TaggingFormatCurrent};
    QVERIFY(f.Save(f.settings));
    const TSettings reloaded = f.Load();
    for (const TSettingControl &control : SettingControls())
      if (Bound(control))
        QVERIFY2(Same(control, control.load(reloaded), expected[control.name], f.paths.exeDir),
                 control.name);
  }

  void choiceListsAndValuesOutsideThem() {
    Fixture f;
    TFormOptions &window = f.Open();
    QCOMPARE(f.Find<QComboBox>("cboStartProgAs")->currentText(), "Hide");
    QCOMPARE(f.Find<QComboBox>("cboPriority")->currentText(), "Idle");
    // The start-as list has 11 entries and shows up to 16 at a time, so it opens without a scroll
    // bar.
    QCOMPARE(f.Find<QComboBox>("cboStartProgAs")->maxVisibleItems(), 16);
    QCOMPARE(f.Find<QComboBox>("cboStartProgAs")->count(), 11);
    QCOMPARE(f.Find<QLineEdit>("editShowHintABRSize")->text(), "64");
    // The main window rewrites this one; the open window shows the new value.
    f.settings.General.ShowHintABRSize = "64.5";
    // ReloadControl refreshes one control from the record while the window stays open.
    window.ReloadControl("editShowHintABRSize");
    QCOMPARE(f.Find<QLineEdit>("editShowHintABRSize")->text(), "64.5");
    // A stored value outside the list selects nothing and stays -1.
    f.settings.General.OutExists = -1;
    window.LoadFromSettings();
    QCOMPARE(f.Find<QComboBox>("cboOutExists")->currentIndex(), -1);
    // Loading does not write the combo's unselected state back into the record.
    QCOMPARE(f.settings.General.OutExists, -1);
  }

  void additionalTagItems() {
    Fixture f;
    f.settings.TaggingItems = {{"Genre", u"Jazz", false}, {"Comment", u"mine", false}};
    f.Open().show();
    QTreeWidget &list = *f.List("lvTagItems");
    // Rows are sorted by name, so Comment comes before Genre even though the record holds Genre
    // first.
    QCOMPARE(Column(list, 0), (QStringList{"Comment", "Genre"}));
    QCOMPARE(list.columnWidth(0), 100);

    // Editing an item to an empty value removes its row.
    bool adding = true;
    WideString shownName, shownValue;
    // Records what the dialog was opened with, then empties the value; an empty value deletes the
    // row being edited.
    f.dialogs.tagValue = [&](bool add, WideString &name, WideString &value) {
      adding = add;
      shownName = name;
      shownValue = value;
      value.clear();
      return true;
    };
    // Row 1 is Genre after sorting, and an existing row opens the dialog in edit mode.
    DoubleClick(list, 1);
    QVERIFY(!adding);
    QCOMPARE(ToQt(shownName), "Genre");
    QCOMPARE(ToQt(shownValue), "Jazz");
    QCOMPARE(Column(list, 0), (QStringList{"Comment"}));

    // Adding an item with an empty value adds nothing; with one it adds.
    f.dialogs.tagValue = [&](bool add, WideString &name, WideString &value) {
      adding = add;
      name = u"Year";
      value = u"";
      return true;
    };
    // A double click below the last row opens the dialog in add mode.
    DoubleClick(list, -1);
    QVERIFY(adding);
    QCOMPARE(list.topLevelItemCount(), 1);
    f.dialogs.tagValue = [&](bool, WideString &name, WideString &value) {
      name = u"Album";
      value = u"Blue";
      return true;
    };
    // Insert also adds a row, and the new row takes its sorted place ahead of Comment.
    QTest::keyClick(&list, Qt::Key_Insert);
    QCOMPARE(Column(list, 0), (QStringList{"Album", "Comment"}));
    QCOMPARE(Column(list, 1), (QStringList{"Blue", "mine"}));

    // Cancel changes nothing; Delete removes the selected rows.
    f.dialogs.tagValue = {};
    DoubleClick(list, 0);
    QCOMPARE(list.topLevelItemCount(), 2);
    Select(list, {0});
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(Column(list, 0), (QStringList{"Comment"}));
    // Only the item left reaches the configuration.
    QVERIFY(f.Save(f.settings));
    const TSettings reloaded = f.Load();
    QCOMPARE(reloaded.TaggingItems.size(), size_t(1));
    QCOMPARE(QString::fromStdString(reloaded.TaggingItems[0].Name), "Comment");
  }

  void wordReplacer() {
    Fixture f;
    f.settings.WordReplace = {{u"ft", u"feat."}, {u"Feat", u"feat."}};
    f.Open().show();
    QTreeWidget &list = *f.List("lvWordReplace");
    // The order is case-insensitive: "Feat" comes before "ft", and after the edit below "and"
    // comes before "Feat", which plain character codes would put the other way round.
    QCOMPARE(Column(list, 0), (QStringList{"Feat", "ft"}));
    // An emptied Old text changes nothing.
    f.dialogs.wordReplacement = [](WideString &oldWord, WideString &) {
      oldWord.clear();
      return true;
    };
    DoubleClick(list, 0);
    QCOMPARE(Column(list, 0), (QStringList{"Feat", "ft"}));
    // Editing re-sorts; adding an empty pair adds nothing.
    f.dialogs.wordReplacement = [](WideString &oldWord, WideString &newWord) {
      oldWord = u"and";
      newWord = u"&";
      return true;
    };
    // Row 1 is "ft"; it becomes "and" and the list is sorted again.
    DoubleClick(list, 1);
    QCOMPARE(Column(list, 0), (QStringList{"and", "Feat"}));
    QCOMPARE(Column(list, 1), (QStringList{"&", "feat."}));
    bool openedEmpty = false;
    // An added pair opens empty, and handing it back unchanged adds nothing.
    f.dialogs.wordReplacement = [&](WideString &oldWord, WideString &newWord) {
      openedEmpty = oldWord.empty() && newWord.empty();
      return true;
    };
    DoubleClick(list, -1);
    QVERIFY(openedEmpty);
    QCOMPARE(list.topLevelItemCount(), 2);
    Select(list, {0, 1});
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(list.topLevelItemCount(), 0);
    // Deleting every row empties the record's list as well.
    QVERIFY(f.settings.WordReplace.empty());
  }

  void tagRules() {
    Fixture f;
    f.Open().show();
    QTreeWidget &list = *f.List("lvTagRules");
    // The default record must hold more than one rule so that one can be deleted and the list
    // still checked.
    const int rules = int(f.settings.TaggingAdv.size());
    QVERIFY(rules > 1);
    QCOMPARE(list.topLevelItemCount(), rules);
    QCOMPARE(list.topLevelItem(0)->text(1),
             ToQt(RuleToText(TagRulesFromSettings(f.settings.TaggingAdv)[0])));
    // Emptying a rule's extensions deletes it.
    const QString first = list.topLevelItem(0)->text(0);
    QString opened;
    // Records the extensions the dialog opened with, then empties them; an emptied rule is
    // deleted.
    f.dialogs.tagExt = [&](TFormTagExt &form) {
      opened = ToQt(form.editExt);
      form.editExt.clear();
      return true;
    };
    DoubleClick(list, 0);
    QCOMPARE(opened, first);
    QCOMPARE(list.topLevelItemCount(), rules - 1);
    QVERIFY(!Column(list, 0).contains(first));
    // A new rule opens the dialog empty and is added in its sorted place.
    opened = "unset";
    f.dialogs.tagExt = [&](TFormTagExt &form) {
      opened = ToQt(form.editExt);
      // The surrounding spaces are trimmed, and ".aaa" sorts to the top. Checking ID3 makes the
      // rule's text in column 1 read "ID3".
      form.editExt = u" .aaa ";
      form.chkID3Click(true);
      return true;
    };
    DoubleClick(list, -1);
    QCOMPARE(opened, "");
    QCOMPARE(list.topLevelItem(0)->text(0), ".aaa");
    QCOMPARE(list.topLevelItem(0)->text(1), "ID3");
    // An empty new rule and a cancelled dialog add nothing.
    f.dialogs.tagExt = [](TFormTagExt &) { return true; };
    DoubleClick(list, -1);
    f.dialogs.tagExt = {};
    DoubleClick(list, -1);
    QCOMPARE(list.topLevelItemCount(), rules);
    Select(list, {0});
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(list.topLevelItemCount(), rules - 1);
    // The record's rule list follows the list's deletions.
    QCOMPARE(int(f.settings.TaggingAdv.size()), rules - 1);
  }

  void columnsMoveAsABlock() {
    Fixture f;
    f.settings.Columns.clear();
    for (const char16_t *name : {u"1", u"2", u"3", u"4", u"5"})
      f.settings.Columns.push_back(Col(name));
    f.Open().show();
    QTreeWidget &list = *f.List("lvColumns");
    QCOMPARE(list.headerItem()->text(0), "Type");
    QCOMPARE(list.columnWidth(0), 195);
    // Rows 1 and 2 hold "2" and "3"; Move Up shifts them as one block past "1", and the selection
    // moves with them to rows 0 and 1.
    Select(list, {1, 2});
    f.Find<QPushButton>("btnMoveUp")->click();
    QCOMPARE(Column(list, 0), (QStringList{"2", "3", "1", "4", "5"}));
    QCOMPARE(int(TListEditorView::SelectedRows(list).size()), 2);
    QVERIFY(list.topLevelItem(0)->isSelected() && list.topLevelItem(1)->isSelected());
    f.Find<QPushButton>("btnMoveDown")->click();
    QCOMPARE(Column(list, 0), (QStringList{"1", "2", "3", "4", "5"}));
    // The last column cannot move further down.
    Select(list, {4});
    f.Find<QPushButton>("btnMoveDown")->click();
    QCOMPARE(Column(list, 0), (QStringList{"1", "2", "3", "4", "5"}));
    QVERIFY(list.topLevelItem(4)->isSelected());
    // The record was not reordered either.
    QCOMPARE(f.settings.Columns[4].Name, u"5");
  }

  void columnsAddEditDeleteAndUpdate() {
    Fixture f;
    f.settings.Columns = {Col(u"Name")};
    f.Open().show();
    QTreeWidget &list = *f.List("lvColumns");
    // Adding changes the settings list at once, the main list only on Update.
    TFormColumn opened;
    // Keeps a copy of the dialog state it was opened with, then sets the type and the caption as a
    // user would.
    f.dialogs.column = [&](TFormColumn &form) {
      opened = form;
      form.cboTypeChange(3);
      form.ColumnCaption = u"Added";
      return true;
    };
    DoubleClick(list, -1);
    // An added column opens with the add caption, alignment index 0 and auto size on.
    QCOMPARE(ToQt(opened.Caption), "Add New Column");
    QCOMPARE(opened.AlignmentIndex, 0);
    QVERIFY(opened.AutoSize);
    QCOMPARE(Column(list, 0), (QStringList{"Name", "Added"}));
    QCOMPARE(f.settings.Columns.size(), size_t(2));
    // The main window's columns are rebuilt only when Update is pressed, not on each edit.
    QCOMPARE(f.host.rebuilds, 0);
    f.Find<QPushButton>("btnUpdate")->click();
    QCOMPARE(f.host.rebuilds, 1);
    f.dialogs.column = [&](TFormColumn &form) {
      opened = form;
      form.ColumnCaption = u"Renamed";
      form.AlignmentIndex = 1;
      return true;
    };
    // Row 1 is the added column; the dialog opens with its current caption and modify caption.
    DoubleClick(list, 1);
    QCOMPARE(ToQt(opened.Caption), "Modify Column");
    QCOMPARE(ToQt(opened.ColumnCaption), "Added");
    QCOMPARE(Column(list, 0), (QStringList{"Name", "Renamed"}));
    QCOMPARE(f.settings.Columns[1].Alignment, 1);
    Select(list, {0});
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(Column(list, 0), (QStringList{"Renamed"}));
  }

  void programsListOnlyHasCaptions() {
    Fixture f;
    f.Open();
    QTreeWidget &list = *f.List("lvPrograms");
    QCOMPARE(list.topLevelItemCount(), 0);
    QCOMPARE(list.headerItem()->text(0), "Executable");
    QCOMPARE(list.headerItem()->text(2), "Type");
    QCOMPARE(list.selectionMode(), QAbstractItemView::NoSelection);
    // The programs list has no rows and no selection, and a double click on it opens no dialog.
    DoubleClick(list, -1);
    QCOMPARE(f.dialogs.calls, 0);
  }

  void languageReachesEveryWindow() {
    Fixture f;
    // Each section holds the texts for one window or page; [MainForm.Toolbar] is meant for the
    // registered main window below.
    f.Language("deutsch.ini", "[Language]\nLong=Deutsch\n[Settings]\nFormCaption=Einstellungen\n"
                              "[Settings.General]\nPreserveDates=Datum behalten\n"
                              "Language=Sprache:\n[Settings.ExtProgs]\nExecutable=Programm\n"
                              "[MainForm.Toolbar]\nAbort=Abbrechen\n");
    f.Language("notes.ini", "[Other]\nx=1\n");
    QWidget main;
    main.setObjectName("MainForm");
    auto *abort = new QToolButton(&main);
    abort->setObjectName("btnAbort");
    // A window registered this way gets the new texts too, when the language is chosen in the
    // settings window.
    RegisterLanguageWindow(main, "MainForm");

    TFormOptions &window = f.Open();
    // The built-in texts win over the designed ones.
    QCOMPARE(f.Find<QCheckBox>("chkPreserveDates")->text(), "Preserve original filedate");
    auto *languages = f.Find<QComboBox>("cboLanguage");
    QVERIFY(languages->isEnabled());
    QCOMPARE(languages->count(), 1);
    QCOMPARE(languages->currentIndex(), -1); // the default path names no listed file
    languages->setCurrentIndex(0);
    // As in the save test, activated is emitted by hand because setCurrentIndex does not emit it.
    emit languages->activated(0);
    QCOMPARE(window.windowTitle(), "Einstellungen");
    QCOMPARE(f.Find<QCheckBox>("chkPreserveDates")->text(), "Datum behalten");
    QCOMPARE(f.Find<QLabel>("lbl_cboLanguage")->text(), "Sprache:");
    QCOMPARE(f.List("lvPrograms")->headerItem()->text(0), "Programm");
    QCOMPARE(abort->text(), "Abbrechen");
    // Right after the choice the record holds the full path in the program folder.
    QCOMPARE(f.settings.General.Language, f.paths.exeDir + u"deutsch.ini");
    // The next start finds the stored bare name and selects it.
    QVERIFY(f.Save(f.settings));
    f.settings = f.Load();
    // After saving and loading, the record holds only the bare file name.
    QCOMPARE(f.settings.General.Language, u"deutsch.ini");
    f.Open();
    // A fresh window finds the bare name in its list, selects it and shows its texts.
    QCOMPARE(f.Find<QComboBox>("cboLanguage")->currentIndex(), 0);
    QCOMPARE(f.window->windowTitle(), "Einstellungen");
  }

  void fontChangeReachesTheWindows() {
    // The chosen font is applied to the whole application, so the previous font is kept here and
    // restored at the end for the tests that follow.
    const QFont desktop = QApplication::font();
    Fixture f;
    TFormOptions &window = f.Open();
    QWidget other;
    auto *button = f.Find<QPushButton>("btnFontName");
    // host.font is still empty, so the dialog is cancelled and the record keeps its default font.
    button->click(); // the dialog is cancelled
    QCOMPARE(f.host.fontsChanged, 0);
    QCOMPARE(QString::fromStdString(f.settings.GUI.FontName), "Tahoma");
    f.host.font = QFont("DejaVu Serif", 17);
    button->click();
    // Lets pending events run so that every widget has the new font before the checks.
    QCoreApplication::processEvents();
    QCOMPARE(f.host.fontsChanged, 1);
    QCOMPARE(QString::fromStdString(f.settings.GUI.FontName), "DejaVu Serif");
    QCOMPARE(f.settings.GUI.FontSize, 17);
    QCOMPARE(window.font().pointSize(), 17);
    QCOMPARE(f.Find<QCheckBox>("chkKeepFileList")->font().pointSize(), 17);
    // A widget outside the settings window gets the new font as well.
    QCOMPARE(other.font().pointSize(), 17);
    QCOMPARE(f.Find<QLabel>("lblFontName")->text(), "DejaVu Serif, 17 pt");
    QApplication::setFont(desktop);
  }

  void toolbarBoxesActAtOnce() {
    Fixture f;
    f.Open();
    QVERIFY(f.host.toolbars.empty()); // loading is not a click
    // One click sends one notice, with the new state already in it; the box starts checked, since
    // one click turns it off.
    f.Find<QCheckBox>("chkToolbarLargeIcons")->click();
    QCOMPARE(f.host.toolbars.size(), size_t(1));
    QVERIFY(!f.host.toolbars.back().ToolbarLargeIcons);
    f.Find<QCheckBox>("chkToolbarFlat")->click();
    QVERIFY(!f.host.toolbars.back().ToolbarFlat);
    f.Find<QCheckBox>("chkToolbarFlat")->click();
    QVERIFY(f.host.toolbars.back().ToolbarFlat);
  }

  void showOnPageAndEscape() {
    Fixture f;
    TFormOptions &window = f.Open();
    // ShowOnPage both selects the page and shows the window.
    window.ShowOnPage(kPageUserInterface);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.ActivePage(), int(kPageUserInterface));
    QVERIFY(f.Find<QTreeWidget>("tvNavigation")->currentItem()->text(0) == "User Interface");
    // Escape hides the window and tells the host once.
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
    QCOMPARE(f.host.closes, 1);
    window.ShowOnPage(kPageOutput);
    QCOMPARE(window.ActivePage(), int(kPageOutput));
    QVERIFY(window.isVisible());
  }

  void geometryFromTheRecord() {
    Fixture f;
    // The stored geometry and page are used only when the record says its GUI part was loaded.
    f.settings.guiLoaded = true;
    f.settings.GUI.SettingsFormLeft = 30;
    f.settings.GUI.SettingsFormTop = 40;
    f.settings.GUI.SettingsFormWidth = 700;
    f.settings.GUI.SettingsFormHeight = 500;
    f.settings.GUI.SettingsFormActivePage = kPageTagRules;
    TFormOptions &window = f.Open();
    QCOMPARE(window.size(), QSize(700, 500));
    QCOMPARE(window.pos(), QPoint(30, 40));
    QCOMPARE(window.ActivePage(), int(kPageTagRules));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(720, 520);
    // A resize reaches the window through the event loop, so QTRY_COMPARE waits until the record
    // shows the new width.
    QTRY_COMPARE(f.settings.GUI.SettingsFormWidth, 720);
    QCOMPARE(f.settings.GUI.SettingsFormHeight, 520);
  }
};

QTEST_MAIN(OptionsTest)
#include "options_test.moc"
