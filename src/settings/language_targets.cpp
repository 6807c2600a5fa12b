/*
 * Binds each text of TLanguageTexts to the control property that shows it, and looks a text up by
 * window, control, property and column. The table is built once on first use. The lookup scans it
 * in order and returns a pointer into the texts object passed in, so that pointer is only usable
 * while that object lives.
 */
#include "settings/language_targets.h"

namespace tunbrix {

namespace {

using T = TLanguageTexts;
using P = TTextProperty;

} // namespace

// Returns a static table built on the first call. The reference stays valid for the rest of the
// program.
const std::vector<TLanguageTarget> &LanguageTargets() {
  // One control may have several rows. btnSettings has a Caption and a Hint, and lvPrograms has a
  // Caption plus one ColumnCaption for each of columns 0 to 2. The window names here differ from
  // the language file's section names; the two tables are joined only through the shared member
  // pointers.
  static const std::vector<TLanguageTarget> targets = {
      {"MainForm", "btnSettings", P::Caption, -1, &T::ToolbarSettings},
      {"MainForm", "btnAbort", P::Caption, -1, &T::ToolbarAbort},
      {"MainForm", "btnAddFiles", P::Caption, -1, &T::ToolbarAddFiles},
      {"MainForm", "btnAddFolder", P::Caption, -1, &T::ToolbarAddFolder},
      {"MainForm", "btnRemoveFiles", P::Caption, -1, &T::ToolbarRemoveFiles},
      {"MainForm", "btnClearList", P::Caption, -1, &T::ToolbarClearList},
      {"MainForm", "bandDestDir", P::Caption, -1, &T::ToolbarDestDir},
      {"MainForm", "cboDestDir", P::Placeholder, -1, &T::ToolbarDestDirEdit},
      {"MainForm", "bandProgress", P::Caption, -1, &T::ToolbarProgress},
      {"MainForm", "btnMode", P::Hint, -1, &T::ToolbarModeHint},
      {"MainForm", "btnSettings", P::Hint, -1, &T::ToolbarSettingsHint},
      {"MainForm", "btnAbort", P::Hint, -1, &T::ToolbarAbortHint},
      {"MainForm", "btnAddFiles", P::Hint, -1, &T::ToolbarAddFilesHint},
      {"MainForm", "btnAddFolder", P::Hint, -1, &T::ToolbarAddFolderHint},
      {"MainForm", "btnRemoveFiles", P::Hint, -1, &T::ToolbarRemoveFilesHint},
      {"MainForm", "btnClearList", P::Hint, -1, &T::ToolbarClearListHint},
      {"MainForm", "trackbar", P::Hint, -1, &T::ToolbarTrackbarHint},
      {"MainForm", "mnuOpen", P::Caption, -1, &T::PopupOpen},
      {"MainForm", "mnuEnqueueWinamp", P::Caption, -1, &T::PopupEnqueueWinamp},
      {"MainForm", "mnuViewEditTags", P::Caption, -1, &T::PopupViewEditTags},
      {"MainForm", "mnuProperties", P::Caption, -1, &T::PopupProperties},
      {"Settings", "TFormOptions", P::Caption, -1, &T::SettingsFormCaption},
      {"Settings", "tabGeneral", P::Caption, -1, &T::TabGeneral},
      {"Settings", "tabTagging", P::Caption, -1, &T::TabTagging},
      {"Settings", "tabExtProgs", P::Caption, -1, &T::TabExtProgs},
      {"Settings", "chkPreserveDates", P::Caption, -1, &T::GeneralPreserveDates},
      {"Settings", "chkDeleteInput", P::Caption, -1, &T::GeneralDeleteInput},
      {"Settings", "cboLanguage", P::Caption, -1, &T::GeneralLanguage},
      {"Settings", "chkTagOutput", P::Caption, -1, &T::TaggingTagFiles},
      {"Settings", "chkPreserveTags", P::Caption, -1, &T::TaggingPreserveTags},
      {"Settings", "cboTaggingFormat", P::Caption, -1, &T::TaggingTaggingFormat},
      {"Settings", "lvTagItems", P::Caption, -1, &T::TaggingLeaveFields},
      {"Settings", "cboStartProgAs", P::Caption, -1, &T::ExtProgsStartAs},
      {"Settings", "cboPriority", P::Caption, -1, &T::ExtProgsPriority},
      {"Settings", "lvPrograms", P::Caption, -1, &T::ExtProgsPrograms},
      {"Settings", "chkWarnNotFound", P::Caption, -1, &T::ExtProgsWarnNotFound},
      {"Settings", "lvPrograms", P::ColumnCaption, 0, &T::ExtProgsExecutable},
      {"Settings", "lvPrograms", P::ColumnCaption, 1, &T::ExtProgsPath},
      {"Settings", "lvPrograms", P::ColumnCaption, 2, &T::ExtProgsType},
  };
  return targets;
}

const WideString *LanguageTextFor(const TLanguageTexts &texts, std::string_view window,
                                  std::string_view control, TTextProperty property, int column) {
  // All four parts must match. A non-column property must be asked for with column -1, so a
  // Caption query with column 0 finds nothing. The first matching row is returned.
  for (const TLanguageTarget &t : LanguageTargets())
    if (window == t.window && control == t.control && t.property == property && t.column == column)
      return &(texts.*t.text);
  // No row covers this combination, for example a control this table does not list.
  return nullptr;
}

} // namespace tunbrix
