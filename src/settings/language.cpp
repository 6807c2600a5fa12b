/*
 * Reads language files into TLanguageTexts and builds the list of language files offered in the
 * settings. LanguageKeys maps each section and key to one member of TLanguageTexts. ApplyLanguage
 * walks that table and uses each member's built-in text as the default for a missing key.
 * ListLanguages reads the [Language] Long name of each *.ini file beside the executable and builds
 * entry texts. LanguageSettingFromEntry later parses such a text back into a path.
 */
#include "settings/language.h"

#include <algorithm>
#include <exception>

#include "foundation/fastini.h"
#include "foundation/file_io.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"

namespace tunbrix {

namespace {

using T = TLanguageTexts;

// Between the display name and the file name of a list entry.
constexpr std::u16string_view kEntrySeparator = u"         (";

// Alphabetical, as the settings window's sorted list shows them.
bool EntryLess(const TLanguageEntry &a, const TLanguageEntry &b) {
  // Texts are compared without case first, and ties are broken by the exact text, so "english" and
  // "English" still sort in a fixed order.
  const WideString la = LowerCaseW(a.text), lb = LowerCaseW(b.text);
  return la != lb ? la < lb : a.text < b.text;
}

// The display name of a language file, or nullopt when the file is none.
std::optional<WideString> LanguageName(const WideString &path, const DebugLog &log) {
  // A fault inside goes to log and yields nullopt, so that one file simply gets no entry.
  return Guarded("LanguageName", log, std::nullopt, [&]() -> std::optional<WideString> {
    TFastini store;
    // A file that does not load or has no [Language] section is not treated as a language file.
    if (!store.LoadFromFile(path) || !store.FindSection("Language")) return std::nullopt;
    // The Long value is 8-bit system text. A missing key gives an empty name, and the file is
    // still listed.
    return SysToWide(store.ReadString("Long", ""));
  });
}

} // namespace

const std::vector<TLanguageKey> &LanguageKeys() {
  static const std::vector<TLanguageKey> keys = {
      {"MainForm.Toolbar", "Settings", &T::ToolbarSettings},
      {"MainForm.Toolbar", "Abort", &T::ToolbarAbort},
      {"MainForm.Toolbar", "AddFiles", &T::ToolbarAddFiles},
      {"MainForm.Toolbar", "AddFolder", &T::ToolbarAddFolder},
      {"MainForm.Toolbar", "RemoveFiles", &T::ToolbarRemoveFiles},
      {"MainForm.Toolbar", "ClearList", &T::ToolbarClearList},
      {"MainForm.Toolbar", "DestDir", &T::ToolbarDestDir},
      {"MainForm.Toolbar", "DestDirEdit", &T::ToolbarDestDirEdit},
      {"MainForm.Toolbar", "Progress", &T::ToolbarProgress},
      {"MainForm.Toolbar", "Mode.Hint", &T::ToolbarModeHint},
      {"MainForm.Toolbar", "Settings.Hint", &T::ToolbarSettingsHint},
      {"MainForm.Toolbar", "Abort.Hint", &T::ToolbarAbortHint},
      {"MainForm.Toolbar", "AddFiles.Hint", &T::ToolbarAddFilesHint},
      {"MainForm.Toolbar", "AddFolder.Hint", &T::ToolbarAddFolderHint},
      {"MainForm.Toolbar", "RemoveFiles.Hint", &T::ToolbarRemoveFilesHint},
      {"MainForm.Toolbar", "ClearList.Hint", &T::ToolbarClearListHint},
      {"MainForm.Toolbar", "Trackbar.Hint", &T::ToolbarTrackbarHint},
      {"MainForm.Popup", "Open", &T::PopupOpen},
      {"MainForm.Popup", "EnqueueWinamp", &T::PopupEnqueueWinamp},
      {"MainForm.Popup", "ViewEditTags", &T::PopupViewEditTags},
      {"MainForm.Popup", "Properties", &T::PopupProperties},
      {"Settings", "FormCaption", &T::SettingsFormCaption},
      {"Settings.Tabs", "General", &T::TabGeneral},
      {"Settings.Tabs", "Tagging", &T::TabTagging},
      {"Settings.Tabs", "ExtProgs", &T::TabExtProgs},
      {"Settings.General", "PreserveDates", &T::GeneralPreserveDates},
      {"Settings.General", "DeleteInput", &T::GeneralDeleteInput},
      {"Settings.General", "Language", &T::GeneralLanguage},
      {"Settings.Tagging", "TagFiles", &T::TaggingTagFiles},
      {"Settings.Tagging", "PreserveTags", &T::TaggingPreserveTags},
      {"Settings.Tagging", "TaggingFormat", &T::TaggingTaggingFormat},
      {"Settings.Tagging", "LeaveFields", &T::TaggingLeaveFields},
      {"Settings.ExtProgs", "StartAs", &T::ExtProgsStartAs},
      {"Settings.ExtProgs", "Priority", &T::ExtProgsPriority},
      {"Settings.ExtProgs", "Programs", &T::ExtProgsPrograms},
      {"Settings.ExtProgs", "WarnNotFound", &T::ExtProgsWarnNotFound},
      {"Settings.ExtProgs", "Executable", &T::ExtProgsExecutable},
      {"Settings.ExtProgs", "Path", &T::ExtProgsPath},
      {"Settings.ExtProgs", "Type", &T::ExtProgsType},
  };
  return keys;
}

TLanguageTexts ApplyLanguage(IFileSystem &fs, const WideString &path, const DebugLog &log) {
  // A file that cannot be read leaves the built-in texts.
  return Guarded("ApplyLanguage", log, TLanguageTexts(), [&] {
    TLanguageTexts texts;
    TFastini store;
    if (!store.LoadFromFile(fs, path)) return texts;
    for (const TLanguageKey &entry : LanguageKeys()) {
      store.FindSection(entry.section); // a missing section reads every default
      // The member pointer selects the field of texts that this table row fills.
      WideString &text = texts.*entry.text;
      // The field's current built-in text serves as the default. A missing key therefore keeps
      // that text, after a round trip through the system code page.
      text = SysToWide(store.ReadString(entry.key, WideToSys(text)));
    }
    return texts;
  });
}

TLanguageTexts ApplyLanguage(const WideString &path, const DebugLog &log) {
  RealFileSystem fs;
  return ApplyLanguage(fs, path, log);
}

TLanguageList ListLanguages(const WideString &exeDir, const WideString &currentLanguage,
                            const DebugLog &log) {
  TLanguageList list;
  const WideString dir = IncludeTrailingBackslashW(exeDir);
  TWin32FindDataW found;
  auto search = FindFirstFileW(dir + u"*.ini", found);
  // A null search handle means nothing matched. The loop ends when FindNextFileW reports no
  // further file.
  for (bool more = search != nullptr; more; more = FindNextFileW(*search, found)) {
    // A folder whose name ends in .ini is skipped.
    if (found.dwFileAttributes & kAttrDirectory) continue;
    const auto name = LanguageName(dir + found.cFileName, log);
    if (!name) continue;
    // The entry text looks like "English (UK)         (english.ini)". The bare file name is kept
    // separately so it can be matched against the setting.
    list.entries.push_back(
        {*name + WideString(kEntrySeparator) + found.cFileName + u")", found.cFileName});
  }
  // The list is sorted before the selection is found, so selected indexes the sorted entries.
  std::sort(list.entries.begin(), list.entries.end(), EntryLess);
  for (size_t i = 0; i < list.entries.size(); ++i)
    if (list.entries[i].fileName == currentLanguage) list.selected = static_cast<int>(i);
  return list;
}

std::optional<WideString> LanguageSettingFromEntry(const WideString &entryText,
                                                   const WideString &exeDir) {
  // The file name follows the last separator, so that a display name with
  // its own parentheses, such as "English (UK)", still gives the file.
  size_t start = entryText.rfind(kEntrySeparator);
  if (start != WideString::npos) {
    start += kEntrySeparator.size();
  } else {
    // Without the wide separator, the file name is taken after the first '(', so a text like "Name
    // (file.ini)" also works.
    start = entryText.find(u'(');
    if (start == WideString::npos) return std::nullopt;
    ++start;
  }
  // At least one character and the closing ')' must follow start. For example, "Name ()" gives
  // nullopt.
  if (entryText.size() < start + 2 || entryText.back() != u')') return std::nullopt;
  // The closing parenthesis is dropped: "X         (a.ini)" yields exeDir plus a backslash plus
  // "a.ini".
  return IncludeTrailingBackslashW(exeDir) + entryText.substr(start, entryText.size() - start - 1);
}

} // namespace tunbrix
