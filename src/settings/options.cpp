/*
 * Describes every control of the settings window as data. Each entry holds its page, name,
 * designed caption, ini section and key, kind, choices and designed value, plus a load and a save
 * function. These move the control's value between TSettings and a TControlValue. MakeControls
 * builds the list through helpers that bind a control to one field of one settings group.
 * SettingControls caches the list, FindSettingControl finds a control by name, and ControlCaption
 * prefers a language's text over the designed caption. OptionsTree and OptionsPageName describe
 * the page tree and the page names by page index.
 */
#include "settings/options.h"

#include "settings/language_targets.h"

#include <type_traits>

#include "foundation/assertions.h"

namespace tunbrix {

namespace {

using C = TSettingControl;
using K = TControlKind;
using S = TSettings;

// Fills only the descriptive fields. Load and save stay empty until Bound, ListControl or the
// caller sets them.
C Make(int page, const char *name, const char16_t *caption, const char *section, const char *key,
       K kind, std::vector<WideString> choices, TControlValue designed) {
  C c;
  c.page = page;
  c.name = name;
  c.caption = caption;
  c.section = section;
  c.key = key;
  c.kind = kind;
  c.choices = std::move(choices);
  c.designed = std::move(designed);
  return c;
}

// A control over field F of the settings group G.
template <auto G, auto F> C Bound(C control) {
  using T = std::remove_cvref_t<decltype(std::declval<S>().*G.*F)>;
  // G points to a group member of TSettings and F to a field of that group, so s.*G.*F reaches,
  // for example, s.General.KeepFileList. T is that field's type without const or reference.
  control.load = [](const S &s) -> TControlValue {
    const T &value = s.*G.*F;
    // The field type picks the variant alternative at compile time. bool and WideString pass
    // through, std::string is converted from the system code page, and any other type, such as an
    // int or enum, goes out as int32_t.
    if constexpr (std::is_same_v<T, bool>)
      return value;
    else if constexpr (std::is_same_v<T, WideString>)
      return value;
    else if constexpr (std::is_same_v<T, std::string>)
      return SysToWide(value);
    else
      return int32_t(value);
  };
  // Save mirrors load and reads the same alternative that load produces. std::get throws
  // std::bad_variant_access if the value holds another alternative, for example a WideString
  // handed to a bool field.
  control.save = [](S &s, const TControlValue &v) {
    T &value = s.*G.*F;
    if constexpr (std::is_same_v<T, bool>)
      value = std::get<bool>(v);
    else if constexpr (std::is_same_v<T, WideString>)
      value = std::get<WideString>(v);
    else if constexpr (std::is_same_v<T, std::string>)
      value = WideToSys(std::get<WideString>(v));
    else
      value = T(std::get<int32_t>(v));
  };
  return control;
}

template <auto G, auto F>
C Check(int page, const char *name, const char16_t *caption, const char *section, const char *key) {
  // A check box's designed value is false and it has no choices.
  return Bound<G, F>(Make(page, name, caption, section, key, K::Check, {}, false));
}

template <auto G, auto F>
C Text(int page, const char *name, const char16_t *caption, const char *section, const char *key,
       const char16_t *designed = u"") {
  // The designed text defaults to empty. ShowHintABRSize is the one caller here that passes "64".
  return Bound<G, F>(Make(page, name, caption, section, key, K::Text, {}, WideString(designed)));
}

template <auto G, auto F>
C Choice(int page, const char *name, const char16_t *caption, const char *section, const char *key,
         std::vector<WideString> choices, int32_t designed) {
  return Bound<G, F>(
      Make(page, name, caption, section, key, K::Choice, std::move(choices), designed));
}

template <auto G, auto F>
C Spin(int page, const char *name, const char16_t *caption, const char *section, const char *key,
       int32_t maximum, int32_t designed) {
  // Only spin controls carry a maximum. It is set before Bound, which keeps it in the returned
  // copy.
  C control = Make(page, name, caption, section, key, K::Spin, {}, designed);
  control.maximum = maximum;
  return Bound<G, F>(control);
}

C ListControl(int page, const char *name, const char16_t *caption, const char *section) {
  // A list control binds no field and has an empty key. Its load always gives false and its save
  // does nothing.
  C control = Make(page, name, caption, section, "", K::List, {}, false);
  control.load = [](const S &) -> TControlValue { return false; };
  control.save = [](S &, const TControlValue &) {};
  return control;
}

std::vector<C> MakeControls() {
  // These are shorthands for the group member pointers passed as G.
  constexpr auto Gen = &S::General;
  constexpr auto Ext = &S::External;
  constexpr auto Tag = &S::Tagging;
  constexpr auto Gui = &S::GUI;
  constexpr auto FnT = &S::FilenamesTags;
  constexpr auto FnS = &S::FilenamesSaving;
  using G = TGeneralSettings;
  using FT = TFilenameTagSettings;
  using FS = TFilenameSavingSettings;
  using TG = TTaggingSettings;
  using GU = TGuiSettings;

  // Controls are pushed page by page from 0 to 7. SettingControls keeps this order, and
  // FindSettingControl returns the first control with a given name.
  std::vector<C> c;
  // Page 0, General
  c.push_back(Check<Gen, &G::KeepFileList>(0, "chkKeepFileList", u"Keep filelist", "General",
                                           "KeepFileList"));
  c.push_back(Check<Gen, &G::SaveListEveryFile>(
      0, "chkSaveListEveryFile", u"Save list after each file processed (useful in case of crash)",
      "General", "SaveListEveryFile"));
  c.push_back(Check<Gen, &G::LoadFileInfo>(0, "chkLoadFileInfo",
                                           u"Load file info (bitrate/length/tags/etc)", "General",
                                           "LoadFileInfo"));
  c.push_back(Check<Gen, &G::RedirectStdErr>(0, "chkRedirectStdErr", u"Redirect stderr to file:",
                                             "General", "RedirectStdErr"));
  c.push_back(Text<Gen, &G::RedirectStdErrFile>(0, "editRedirectStdErrFile", u"", "General",
                                                "RedirectStdErrFile"));
  c.push_back(Check<Gen, &G::SaveDebugRunPrgList>(
      0, "chkSaveDebugRunPrgList", u"Save each program run in Debug - RunPrgList.txt", "General",
      "SaveDebugRunPrgList"));
  c.push_back(Check<Gen, &G::WarnNotFound>(0, "chkWarnNotFound", u"Warn if executable is not found",
                                           "General", "WarnNotFound"));
  // A choice value is the index into its list, stored in the field as int32_t. Here designed 0 is
  // "Hide".
  c.push_back(Choice<Ext, &TExternalSettings::StartProgAs>(
      0, "cboStartProgAs", u"Start programs as:", "External", "StartProgAs",
      {u"Hide", u"Normal", u"ShowMinimized", u"ShowMaximized", u"ShowNoActivate", u"Show",
       u"Minimize", u"ShowMinNoActive", u"ShowNA", u"Restore", u"ShowDefault"},
      0));
  // Designed index 1 selects "Idle".
  c.push_back(Choice<Ext, &TExternalSettings::Priority>(
      0, "cboPriority", u"Priority:", "External", "Priority", {u"Normal", u"Idle", u"High"}, 1));
  // Designed as 1 job, with the spin limited to kMaxParallelJobs.
  c.push_back(Spin<Gen, &G::ParallelJobs>(0, "spnParallelJobs", u"Parallel jobs", "General",
                                          "ParallelJobs", kMaxParallelJobs, 1));
  c.push_back(Check<Gen, &G::SkipAlreadyProcessed>(0, "chkSkipAlreadyProcessed",
                                                   u"Skip files that are already processed",
                                                   "General", "SkipAlreadyProcessed"));
  c.push_back(Check<Gen, &G::ShowHintABR>(0, "chkShowHintABR", u"Show hint for ABR in statusbar",
                                          "General", "ShowHintABR"));
  // The ABR size is kept as text with "64" as its designed value.
  c.push_back(Text<Gen, &G::ShowHintABRSize>(0, "editShowHintABRSize", u"Fit to space (MB):",
                                             "General", "ShowHintABRSize", u"64"));
  // Page 1, Tagging
  c.push_back(
      Check<Tag, &TG::TagOutput>(1, "chkTagOutput", u"Tag output files", "Tagging", "TagOutput"));
  c.push_back(Check<Tag, &TG::PreserveTags>(1, "chkPreserveTags", u"Use tags from source",
                                            "Tagging", "PreserveTags"));
  {
    // This control is not bound through Bound. It reads and writes TaggingFormatCurrent directly,
    // under section Tagging.Format with an empty key.
    C pattern = Make(1, "cboTaggingFormat", u"Tagging format based on filename:", "Tagging.Format",
                     "", K::Text, {}, WideString());
    // Load and save both use the WideString alternative, matching the Text kind.
    pattern.load = [](const S &s) -> TControlValue { return s.TaggingFormatCurrent; };
    pattern.save = [](S &s, const TControlValue &v) {
      s.TaggingFormatCurrent = std::get<WideString>(v);
    };
    c.push_back(pattern);
  }
  // The tag item table is kept under its own section, Tagging.Items.
  c.push_back(ListControl(1, "lvTagItems", u"Additional tag items:", "Tagging.Items"));
  // Page 2, Output
  c.push_back(Choice<Gen, &G::OutExists>(
      2, "cboOutExists", u"If output file exists:", "General", "OutExists",
      {u"Don't care / external prog decides", u"Skip", u"Rename", u"Delete (caution!)"}, -1));
  // OutExists is designed as -1, so no entry is selected until the setting gives one.
  c.push_back(Check<Gen, &G::PreserveDates>(2, "chkPreserveDates",
                                            u"Use source file's time stamp for new file", "General",
                                            "PreserveDates"));
  c.push_back(Check<Gen, &G::DeleteInput>(2, "chkDeleteInput", u"Delete source file (caution!)",
                                          "General", "DeleteInput"));
  c.push_back(Check<Gen, &G::PlaySound>(2, "chkPlaySound", u"Play sound:", "General", "PlaySound"));
  c.push_back(
      Text<Gen, &G::PlaySoundFile>(2, "editPlaySoundFile", u"", "General", "PlaySoundFile"));
  // Designed 0 is "(nothing)".
  c.push_back(Choice<Gen, &G::DoWhenCompleted>(
      2, "cboDoWhenCompleted", u"Do this:", "General", "DoWhenCompleted",
      {u"(nothing)", u"Close", u"Logoff", u"Reboot", u"Hibernate", u"Shutdown"}, 0));
  // Page 3, User Interface
  {
    // Both font controls share the "Change Font..." caption. The name is bound as text and the
    // size as a number.
    C font =
        Make(3, "btnFontName", u"Change Font...", "GUI", "Font.Name", K::Text, {}, WideString());
    c.push_back(Bound<Gui, &GU::FontName>(font));
    // The size uses kind Number with designed 0, so load gives the field as int32_t.
    C size =
        Make(3, "btnFontSize", u"Change Font...", "GUI", "Font.Size", K::Number, {}, int32_t(0));
    c.push_back(Bound<Gui, &GU::FontSize>(size));
  }
  {
    // The language has a kind of its own but is still bound like text to General.Language.
    C language =
        Make(3, "cboLanguage", u"Language:", "General", "Language", K::Language, {}, WideString());
    c.push_back(Bound<Gen, &G::Language>(language));
  }
  c.push_back(Check<Gui, &GU::ToolbarFlat>(3, "chkToolbarFlat", u"Flat", "GUI", "Toolbar.Flat"));
  c.push_back(Check<Gui, &GU::ToolbarShowCaptions>(3, "chkToolbarShowCaptions", u"Show Captions",
                                                   "GUI", "Toolbar.ShowCaptions"));
  c.push_back(Check<Gui, &GU::ToolbarList>(3, "chkToolbarList", u"List", "GUI", "Toolbar.List"));
  c.push_back(Check<Gui, &GU::ToolbarWrapable>(3, "chkToolbarWrapable", u"Wrapable", "GUI",
                                               "Toolbar.Wrapable"));
  c.push_back(Check<Gui, &GU::ToolbarLargeIcons>(3, "chkToolbarLargeIcons", u"Large Icons", "GUI",
                                                 "Toolbar.LargeIcons"));
  // The column table is its own section, GUI.Columns.
  c.push_back(ListControl(3, "lvColumns", u"Columns:", "GUI.Columns"));
  // Page 4, External Programs: shown, never filled.
  c.push_back(ListControl(4, "lvPrograms", u"Program paths, aliases:", ""));
  // Page 5, tags from file names
  c.push_back(Check<FnT, &FT::UnderscoreToSpace>(5, "chkUnderscoreToSpace",
                                                 u"Convert underscores to spaces", "Filenames.Tags",
                                                 "UnderscoreToSpace"));
  c.push_back(Check<FnT, &FT::Lowercase>(5, "chkTagsLowercase", u"lowercase all first",
                                         "Filenames.Tags", "Lowercase"));
  c.push_back(Check<FnT, &FT::Capitalize>(5, "chkCapitalize", u"Capitalize Beginning Of Each Word",
                                          "Filenames.Tags", "Capitalize"));
  c.push_back(Check<FnT, &FT::KeepLowercaseEnable>(5, "chkKeepLowercaseEnable", u"keep lowercase:",
                                                   "Filenames.Tags", "KeepLowercaseEnable"));
  c.push_back(Text<FnT, &FT::KeepLowercase>(5, "editKeepLowercase", u"", "Filenames.Tags",
                                            "KeepLowercase"));
  c.push_back(Check<FnT, &FT::WordReplaceEnable>(5, "chkWordReplaceEnable", u"Word replacer:",
                                                 "Filenames.Tags", "WordReplaceEnable"));
  c.push_back(Check<FnT, &FT::IgnoreCase>(5, "chkIgnoreCase", u"Ignore case", "Filenames.Tags",
                                          "IgnoreCase"));
  // The word replacer table has no caption and its own section, WordReplace.
  c.push_back(ListControl(5, "lvWordReplace", u"", "WordReplace"));
  // Page 6, output file names
  c.push_back(Check<FnS, &FS::TagToFilename>(6, "chkTagToFilename", u"Construct filename from tag:",
                                             "Filenames.Saving", "TagToFilename"));
  // cboTagFormat is bound as free text, so any typed format is saved as typed.
  c.push_back(Text<FnS, &FS::TagFormat>(6, "cboTagFormat", u"", "Filenames.Saving", "TagFormat"));
  c.push_back(Check<FnS, &FS::SpaceToUnderscore>(6, "chkSpaceToUnderscore",
                                                 u"Convert_spaces_to_underscores",
                                                 "Filenames.Saving", "SpaceToUnderscore"));
  c.push_back(Check<FnS, &FS::ConvertAAO>(6, "chkConvertAAO", u"Convert åäöÅÄÖ -> aaoAAO",
                                          "Filenames.Saving", "ConvertAAO"));
  c.push_back(Check<FnS, &FS::Lowercase>(6, "chkSavingLowercase", u"lowercase", "Filenames.Saving",
                                         "Lowercase"));
  c.push_back(Check<FnS, &FS::AllowedCharsEnable>(6, "chkAllowedCharsEnable", u"Allowed chars:",
                                                  "Filenames.Saving", "AllowedCharsEnable"));
  c.push_back(
      Text<FnS, &FS::AllowedChars>(6, "editAllowedChars", u"", "Filenames.Saving", "AllowedChars"));
  c.push_back(Check<FnS, &FS::MaxLengthEnable>(6, "chkMaxLengthEnable", u"Max length:",
                                               "Filenames.Saving", "MaxLengthEnable"));
  // The length limit is edited as text. Its load and save still follow the field's own type, as
  // chosen in Bound.
  c.push_back(Text<FnS, &FS::MaxLength>(6, "editMaxLength", u"", "Filenames.Saving", "MaxLength"));
  c.push_back(Check<FnS, &FS::UseTempFileName>(6, "chkUseTempFileName", u"Use temporary filename",
                                               "Filenames.Saving", "UseTempFileName"));
  // Page 7, tag writing rules
  c.push_back(Choice<Tag, &TG::OtherTagFormat>(
      7, "cboOtherTagFormat", u"If file has other tags:", "Tagging", "OtherTagFormat",
      {u"Update Tags", u"Do Not Update Tags", u"Update Old Tags Only", u"Remove Tags"}, 0));
  // The tag rule choices on this page are designed as index 0, the first entry of each list.
  c.push_back(Choice<Tag, &TG::DiffTagVersion>(
      7, "cboDiffTagVersion", u"If file has different tag version:", "Tagging", "DiffTagVersion",
      {u"Use Old Version", u"Use New Version"}, 0));
  c.push_back(Choice<Tag, &TG::FixTagNames>(
      7, "cboFixTagNames", u"Tag names:", "Tagging", "FixTagNames",
      {u"(no change)", u"lowercase", u"UPPERCASE", u"Capitalize"}, 0));
  c.push_back(Choice<Tag, &TG::SortTagNames>(
      7, "cboSortTagNames", u"Sort tag names:", "Tagging", "SortTagNames",
      {u"(no sorting)", u"Alphabetically", u"By size (smallest first)"}, 0));
  // The rule table has no caption and is stored under Tagging.Adv.
  c.push_back(ListControl(7, "lvTagRules", u"", "Tagging.Adv"));
  return c;
}

} // namespace

// A page outside 0 to kSettingsPageCount - 1 gives "" instead of indexing past the names.
const char *OptionsPageName(int page) {
  // Indexed by page number: for example, 4 is "programs" and 5 is "filenames".
  static const char *names[] = {"general",  "tagging",   "output",      "userinterface",
                                "programs", "filenames", "outputnames", "tagrules"};
  return page >= 0 && page < kSettingsPageCount ? names[page] : "";
}

const std::vector<TOptionsNode> &OptionsTree() {
  // Each node holds its text, the index of its parent in this same vector (-1 for a top node), an
  // icon index or kNoIcon, and its page. The two "Filenames" nodes differ by parent: index 1 is
  // Tagging and index 5 is Output.
  static const std::vector<TOptionsNode> nodes = {
      {u"General", -1, 18, kPageGeneral},
      {u"Tagging", -1, 21, kPageTagging},
      {u"Filenames", 1, kNoIcon, kPageTagsFromFilenames},
      {u"Advanced", 1, 19, kPageTagRules},
      {u"User Interface", -1, 17, kPageUserInterface},
      {u"Output", -1, kNoIcon, kPageOutput},
      {u"Filenames", 5, kNoIcon, kPageOutputFilenames},
  };
  return nodes;
}

const std::vector<TSettingControl> &SettingControls() {
  // Built on the first call only. Every later call returns the same vector, so pointers from
  // FindSettingControl remain valid.
  static const std::vector<TSettingControl> controls = MakeControls();
  return controls;
}

const TSettingControl *FindSettingControl(const std::string &name) {
  // A linear search by exact name. An unknown name gives nullptr.
  for (const auto &control : SettingControls())
    if (name == control.name) return &control;
  return nullptr;
}

WideString ControlCaption(const TSettingControl &control, const TLanguageTexts &texts) {
  // Looks up the Settings window's Caption with column -1. A control that LanguageTargets does not
  // list, such as chkKeepFileList, keeps its designed caption.
  const WideString *text = LanguageTextFor(texts, "Settings", control.name, TTextProperty::Caption);
  return text ? *text : control.caption;
}

} // namespace tunbrix
