/*
 * Builds the settings window's pages as Qt widgets and returns them together with a name-to-widget
 * map of their controls. Each page function drives a TPageBuilder, which creates controls whose
 * object names are entries of the settings control table; their captions, choices and maxima are
 * read from that table. Each control is recorded in the shared TOptionsPages map, and each page is
 * stacked top to bottom in its own vertical layout. BuildOptionsPages calls the page functions in
 * page order, and each builder appends its page at construction, so a page's index in the vector
 * is its page number.
 */
#include "gui/options_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/assertions.h"
#include "gui/qt_text.h"
#include "settings/options.h"

namespace tunbrix {

namespace {

// Left margin in pixels for options that belong under the box above them.
constexpr int kIndent = 20;
constexpr int kMaxVisibleShowModes = 16;
// Width of the short edit boxes in digit widths; see Small.
constexpr int kSmallBoxChars = 8;

// A width of 0 leaves the column at the header's default size; the last column fills the rest
// either way (see List).
struct TColumn {
  const char *caption;
  int width; // pixels; 0 stretches
};

// Makes the controls of one page and lays them out top to bottom.
class TPageBuilder {
public:
  // The page is appended to pages.pages as soon as the builder exists, before any control is
  // added, so construction order fixes the page numbering.
  TPageBuilder(TOptionsPages &pages, int page) : pages_(pages), page_(new QWidget) {
    page_->setObjectName(QString::fromLatin1(OptionsPageObjectName(page)));
    layout_ = new QVBoxLayout(page_);
    pages_.pages.push_back(page_);
  }

  QCheckBox *Check(const char *name) {
    auto *box = new QCheckBox(ToQt(Control(name).caption));
    return Named(box, name);
  }
  QLineEdit *Edit(const char *name) { return Named(new QLineEdit, name); }
  // NoInsert keeps text typed into an editable box from being added as a new entry; the box's list
  // holds only the table's choices.
  QComboBox *Combo(const char *name, bool editable) {
    auto *combo = new QComboBox;
    combo->setEditable(editable);
    if (editable) combo->setInsertPolicy(QComboBox::NoInsert);
    for (const WideString &choice : Control(name).choices)
      combo->addItem(ToQt(choice));
    return Named(combo, name);
  }
  // The range runs from 0 to the table's maximum for this control.
  QSpinBox *Spin(const char *name) {
    auto *spin = new QSpinBox;
    spin->setRange(0, Control(name).maximum);
    return Named(spin, name);
  }
  // With multi false the list allows no marking at all, not single marking.
  QTreeWidget *List(const char *name, std::initializer_list<TColumn> columns, bool multi = true) {
    auto *list = new QTreeWidget;
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList captions;
    for (const TColumn &column : columns)
      captions << QString::fromUtf8(column.caption);
    // The labels set the column count, so the widths below must come after them.
    list->setHeaderLabels(captions);
    int i = 0;
    for (const TColumn &column : columns) {
      if (column.width > 0) list->setColumnWidth(i, column.width);
      ++i;
    }
    list->header()->setStretchLastSection(true);
    return Named(list, name);
  }
  QPushButton *Button(const char *name, const char *caption) {
    return Named(new QPushButton(QString::fromUtf8(caption)), name);
  }
  // The label that carries a control's caption (language texts reach it
  // through its buddy).
  QLabel *Caption(QWidget *control) {
    // The caption is looked up by the control's object name, so the control must come from one of
    // the named makers above.
    const std::string name = control->objectName().toStdString();
    auto *label = new QLabel(ToQt(Control(name.c_str()).caption));
    // The label is named after its control with "lbl_" in front, but it is not entered into the
    // controls map.
    label->setObjectName(QStringLiteral("lbl_") + control->objectName());
    label->setBuddy(control);
    return label;
  }
  QLabel *Text(const char *text) { return new QLabel(QString::fromUtf8(text)); }
  QFrame *Separator() {
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
  }

  void Add(QWidget *widget, int indent = 0) {
    // An indented widget goes through Row, whose trailing stretch keeps it at its natural width
    // instead of filling the page.
    if (indent == 0) return layout_->addWidget(widget);
    Row({widget}, indent);
  }
  void Add(QLayout *layout, int stretch = 0) { layout_->addLayout(layout, stretch); }
  // Widgets side by side; the ones marked stretch take the rest.
  QHBoxLayout *Row(std::initializer_list<QWidget *> widgets, int indent = 0,
                   QWidget *stretch = nullptr) {
    auto *row = new QHBoxLayout;
    // The indent becomes the row's left margin in pixels.
    row->setContentsMargins(indent, 0, 0, 0);
    for (QWidget *widget : widgets)
      row->addWidget(widget, widget == stretch ? 1 : 0);
    if (!stretch) row->addStretch(1);
    layout_->addLayout(row);
    return row;
  }
  // Factor 1 lets a list take the page's spare height, whereas End puts that height below the last
  // control.
  void Expand(QWidget *widget) { layout_->addWidget(widget, 1); }
  void End() { layout_->addStretch(1); }

private:
  const TSettingControl &Control(const char *name) {
    const TSettingControl *control = FindSettingControl(name);
    // A name missing from the control table fails this check, so every name used by the page
    // functions must exist there.
    TB_CHECK(control != nullptr, "TPageBuilder: control != nullptr");
    return *control;
  }
  template <typename W> W *Named(W *widget, const char *name) {
    widget->setObjectName(QString::fromLatin1(name));
    // The map is keyed by name; reusing a name would replace the earlier widget in it.
    pages_.controls[name] = widget;
    return widget;
  }

  TOptionsPages &pages_;
  QWidget *page_;
  QVBoxLayout *layout_;
};

QLineEdit *Small(QLineEdit *edit) {
  // The width is the advance of '0' times kSmallBoxChars plus 16 pixels; for example, a 7-pixel
  // digit gives 7 * 8 + 16 = 72.
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * kSmallBoxChars +
                        16);
  return edit;
}

void General(TPageBuilder &b) {
  b.Add(b.Check("chkKeepFileList"));
  b.Add(b.Check("chkSaveListEveryFile"), kIndent);
  b.Add(b.Check("chkLoadFileInfo"));
  b.Add(b.Check("chkRedirectStdErr"));
  QLineEdit *stdErrFile = b.Edit("editRedirectStdErrFile");
  b.Row({stdErrFile}, kIndent, stdErrFile);
  b.Add(b.Check("chkSaveDebugRunPrgList"));
  b.Add(b.Separator());
  b.Add(b.Text("External programs:"));
  b.Add(b.Check("chkWarnNotFound"));
  auto *grid = new QGridLayout;
  QComboBox *startAs = b.Combo("cboStartProgAs", false);
  startAs->setMaxVisibleItems(kMaxVisibleShowModes);
  QComboBox *priority = b.Combo("cboPriority", false);
  grid->addWidget(b.Caption(startAs), 0, 0);
  grid->addWidget(startAs, 0, 1);
  grid->addWidget(b.Caption(priority), 1, 0);
  grid->addWidget(priority, 1, 1);
  QSpinBox *jobs = b.Spin("spnParallelJobs");
  // 0 runs one file per processor core.
  jobs->setSpecialValueText(QStringLiteral("0 (one per core)"));
  grid->addWidget(b.Caption(jobs), 2, 0);
  // AlignLeft keeps the spin box at its own width, and the stretch on column 2 absorbs the rest of
  // the row.
  grid->addWidget(jobs, 2, 1, Qt::AlignLeft);
  grid->setColumnStretch(2, 1);
  b.Add(grid);
  b.Add(b.Separator());
  b.Add(b.Check("chkSkipAlreadyProcessed"));
  b.Add(b.Check("chkShowHintABR"));
  QLineEdit *size = Small(b.Edit("editShowHintABRSize"));
  b.Row({b.Caption(size), size});
  b.End();
}

void Tagging(TPageBuilder &b) {
  b.Add(b.Check("chkTagOutput"));
  b.Add(b.Check("chkPreserveTags"));
  QComboBox *pattern = b.Combo("cboTaggingFormat", true);
  b.Add(b.Caption(pattern));
  b.Add(pattern);
  b.Add(b.Text("Use %tagname%, for example %Artist%"));
  QTreeWidget *items = b.List("lvTagItems", {{"Item", 100}, {"Value", 250}});
  b.Add(b.Caption(items));
  b.Expand(items);
}

void Output(TPageBuilder &b) {
  QComboBox *exists = b.Combo("cboOutExists", false);
  b.Row({b.Caption(exists), exists});
  b.Add(b.Separator());
  b.Add(b.Text("After a file is completed:"));
  b.Add(b.Check("chkPreserveDates"), kIndent);
  b.Add(b.Check("chkDeleteInput"), kIndent);
  b.Add(b.Separator());
  b.Add(b.Text("When all files are successfully completed:"));
  QLineEdit *sound = b.Edit("editPlaySoundFile");
  b.Row({b.Check("chkPlaySound"), sound}, kIndent, sound);
  QComboBox *doThis = b.Combo("cboDoWhenCompleted", false);
  b.Row({b.Caption(doThis), doThis}, kIndent);
  b.End();
}

void UserInterface(TPageBuilder &b) {
  QPushButton *font = b.Button("btnFontName", "Change Font...");
  // The label is empty at first and is found by its object name lblFontName, since it is not in
  // the controls map.
  auto *fontName = b.Text("");
  fontName->setObjectName(QStringLiteral("lblFontName"));
  QComboBox *language = b.Combo("cboLanguage", false);
  auto *grid = new QGridLayout;
  grid->addWidget(font, 0, 0, 1, 2);
  grid->addWidget(fontName, 0, 2);
  grid->addWidget(b.Caption(language), 1, 0);
  grid->addWidget(language, 1, 1, 1, 2);
  grid->setColumnStretch(2, 1);
  b.Add(grid);
  b.Add(b.Text("Toolbars:"));
  auto *toolbars = new QGridLayout;
  toolbars->setContentsMargins(kIndent, 0, 0, 0);
  const char *boxes[] = {"chkToolbarFlat", "chkToolbarShowCaptions", "chkToolbarList",
                         "chkToolbarWrapable", "chkToolbarLargeIcons"};
  // The five boxes fill rows of three: index i goes to row i / 3 and column i % 3, so index 3
  // lands at row 1, column 0.
  for (int i = 0; i < 5; ++i)
    toolbars->addWidget(b.Check(boxes[i]), i / 3, i % 3);
  // The stretch on the empty fourth column keeps the three box columns packed to the left.
  toolbars->setColumnStretch(3, 1);
  b.Add(toolbars);
  QTreeWidget *columns = b.List("lvColumns", {{"Type", 195}});
  // The marked block stays plainly marked while a button has the focus.
  QPalette palette = columns->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  columns->setPalette(palette);
  b.Add(b.Caption(columns));
  auto *row = new QHBoxLayout;
  row->addWidget(columns, 1);
  auto *buttons = new QVBoxLayout;
  buttons->addWidget(b.Button("btnMoveUp", "Move Up"));
  buttons->addWidget(b.Button("btnMoveDown", "Move Down"));
  buttons->addWidget(b.Button("btnUpdate", "Update"));
  buttons->addStretch(1);
  row->addLayout(buttons);
  b.Add(row, 1); // the list takes the rest of the page
}

void Programs(TPageBuilder &b) {
  // The program list is built with multi false, so its rows cannot be marked.
  QTreeWidget *programs =
      b.List("lvPrograms", {{"Executable", 120}, {"Path", 200}, {"Type", 0}}, false);
  b.Add(b.Caption(programs));
  b.Expand(programs);
}

void TagsFromFilenames(TPageBuilder &b) {
  b.Add(b.Text("When constructing tags from filenames:"));
  b.Add(b.Check("chkUnderscoreToSpace"));
  b.Add(b.Check("chkTagsLowercase"));
  b.Add(b.Check("chkCapitalize"));
  QLineEdit *keep = b.Edit("editKeepLowercase");
  b.Row({b.Check("chkKeepLowercaseEnable"), keep}, kIndent, keep);
  b.Add(b.Check("chkWordReplaceEnable"));
  b.Add(b.Check("chkIgnoreCase"), kIndent);
  b.Expand(b.List("lvWordReplace", {{"Old", 150}, {"New", 150}}));
}

void OutputFilenames(TPageBuilder &b) {
  b.Add(b.Text("When saving new files:"));
  QComboBox *format = b.Combo("cboTagFormat", true);
  b.Row({b.Check("chkTagToFilename"), format}, 0, format);
  b.Add(b.Check("chkSpaceToUnderscore"));
  b.Add(b.Check("chkConvertAAO"));
  b.Add(b.Check("chkSavingLowercase"));
  QLineEdit *allowed = b.Edit("editAllowedChars");
  b.Row({b.Check("chkAllowedCharsEnable"), allowed}, 0, allowed);
  b.Add(b.Text("Other characters will be removed"), kIndent);
  b.Row({b.Check("chkMaxLengthEnable"), Small(b.Edit("editMaxLength"))});
  b.Add(b.Check("chkUseTempFileName"));
  b.End();
}

void TagRules(TPageBuilder &b) {
  // Two columns of equal width: the first two lists on the left, the other
  // two on the right.
  auto *grid = new QGridLayout;
  const char *lists[] = {"cboOtherTagFormat", "cboDiffTagVersion", "cboFixTagNames",
                         "cboSortTagNames"};
  // Combo i takes column i / 2, with its caption at row (i % 2) * 2 and the combo just below it;
  // for example, i = 3 gives column 1 with the caption at row 2 and the combo at row 3.
  for (int i = 0; i < 4; ++i) {
    QComboBox *combo = b.Combo(lists[i], false);
    grid->addWidget(b.Caption(combo), (i % 2) * 2, i / 2);
    grid->addWidget(combo, (i % 2) * 2 + 1, i / 2);
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  b.Add(grid);
  b.Expand(b.List("lvTagRules", {{"Extensions", 100}, {"Tags to write", 200}}));
}

} // namespace

const char *OptionsPageObjectName(int page) {
  static const char *names[] = {"tabGeneral",   "tabTagging",        "tabOutput",
                                "tabInterface", "tabExtProgs",       "tabTagsFromFilenames",
                                "tabFilenames", "tabTagWritingRules"};
  // A page outside 0 to kSettingsPageCount - 1 gives an empty name rather than an index into the
  // array.
  return page >= 0 && page < kSettingsPageCount ? names[page] : "";
}

TOptionsPages BuildOptionsPages() {
  using Build = void (*)(TPageBuilder &);
  // The position in this array is the page number, matching the order of names in
  // OptionsPageObjectName.
  static const Build builders[] = {General,  Tagging,           Output,          UserInterface,
                                   Programs, TagsFromFilenames, OutputFilenames, TagRules};
  TOptionsPages pages;
  for (int page = 0; page < kSettingsPageCount; ++page) {
    // Each builder lives for one page only; everything it makes is kept through pages, which is
    // returned by value.
    TPageBuilder builder(pages, page);
    builders[page](builder);
  }
  return pages;
}

} // namespace tunbrix
