/*
 * Holds the desktop program's state from the main window's start-up to its close, without any
 * widget. The constructor loads the pack, scripts, settings, remembered script, language texts,
 * columns, destination box, recent folders and web links in dependency order. FirstShow loads the
 * kept list and tests the crash marker, and script clicks, totals and batch set-up all work
 * through the current selection. Close stores the controls and history, then writes the list, the
 * overrides and the configuration. The three save methods are also handed to batches as completion
 * callbacks.
 */
#include "app/desktop_session.h"

#include "app/headless_list.h"
#include "foundation/file_io.h"
#include "foundation/text_types.h"
#include "settings/recent_entries.h"

namespace tunbrix {

// paths_ is built from names_, which is declared before it and so is initialised first; reordering
// these members would break that.
CDesktopSession::CDesktopSession(IFileSystem &fs, const WideString &appFileName)
    : fs_(fs), names_(MakeSidecarNames(appFileName)), paths_{names_.exeDir, names_.base} {
  if (appFileName.empty()) ConsistencyFailed("AppFileNameW=\"\"", "mainform", __LINE__);
  // The pack comes first because the scripts hold a pointer to it, and the settings and web links
  // are read through it.
  pack_ = std::make_unique<CDataPak>(fs_, names_.DataPack());
  scripts_ = std::make_unique<CScript>(pack_.get());
  scripts_->LoadScripts(names_.ScriptFile());
  settings_ =
      StartUpSettings(*pack_, WideToUtf8(names_.ConfigRead()), paths_, fs_, names_.ConfigWrite());
  // The remembered script is selected only when a script with that section name still exists,
  // using its own stored slider position and custom line.
  if (settings_.ScriptLastUsed) {
    if (TScript *script = scripts_->FindScript(*settings_.ScriptLastUsed))
      selection_.ClickScript(script, script->trackbar.current, SysToWide(script->CustomLine));
  }
  // The settings must already be loaded here, since the language path comes from them.
  ReloadLanguage();
  ColumnsFromSettings(settings_.Columns, columns_);
  destination_ =
      std::make_unique<CDestinationBox>(texts_.ToolbarDestDirEdit, settings_.LastUsedDirs);
  destination_->Exit();
  recentFolders_.Load(settings_.RecentFolders);
  webLinks_ = LoadWebLinks(*pack_, settings_.General.WebLinksFile);
}

CDesktopSession::~CDesktopSession() = default;

void CDesktopSession::ReloadLanguage() {
  texts_ = ApplyLanguage(fs_, ResolveLanguagePath(settings_.General.Language, names_.exeDir));
}

TFirstShow CDesktopSession::FirstShow() {
  TFirstShow shown;
  // The list is emptied before the saved one is loaded, and it stays empty when the list is not
  // kept.
  list_.Clear();
  if (settings_.General.KeepFileList) {
    shown.listLoad = LoadFileListEx(fs_, names_.FileList(), list_);
    // When the saved list cannot be saved over, later SaveListFiles calls return false without
    // writing.
    maySaveList_ = shown.listLoad.MaySaveOver();
  }
  // The warning is due unless the stored marker is 1. Setting it to 0 here means a run that never
  // reaches Close leaves 0 for the next start to test.
  shown.warnNotCleanExit = settings_.crashMarker != 1;
  settings_.crashMarker = 0;
  return shown;
}

TScriptView CDesktopSession::ClickScript(TScript *script, int32_t sliderPosition,
                                         const WideString &customText) {
  TScriptView view = selection_.ClickScript(script, sliderPosition, customText);
  // Clicking with a null script also forgets the remembered section name.
  settings_.ScriptLastUsed =
      script ? std::optional<std::string>(script->sectionName) : std::nullopt;
  // Acceptance reads the new selection, so the entries are re-marked only after the click.
  if (const std::optional<TAcceptance> acceptance = Acceptance())
    MarkScriptAcceptance(list_, *acceptance, settings_.General.SkipAlreadyProcessed);
  return view;
}

std::optional<TAcceptance> CDesktopSession::Acceptance() const {
  const TScript *script = selection_.Current();
  if (!script) return std::nullopt;
  return AcceptanceOf(*script, scripts_->DefaultConverter());
}

std::optional<TTotalsPanels> CDesktopSession::UpdateTotals() {
  const TScript *script = selection_.Current();
  if (!script) return std::nullopt;
  TTotalsPanels panels =
      TotalsPanels(SumListTotals(list_), script->trackbar.Time, settings_.General.ShowHintABR,
                   settings_.General.ShowHintABRSize);
  // The panels may hand back a rewritten fit-to-space text, which replaces the setting.
  if (panels.fitToSpace) settings_.General.ShowHintABRSize = *panels.fitToSpace;
  return panels;
}

bool CDesktopSession::SaveListFiles() {
  if (!maySaveList_) return false;
  return tunbrix::SaveListFiles(fs_, names_.FileList(), names_.FileListPlaylist(), list_);
}

bool CDesktopSession::SaveUserOverrides() {
  return scripts_->SaveUserOverrides(fs_, names_.ScriptFileWrite());
}

bool CDesktopSession::SaveConfiguration() {
  // The destination box and the recent folders keep their own state, and copying it in first puts
  // their current values into the written file.
  settings_.LastUsedDirs = destination_->History();
  settings_.RecentFolders = recentFolders_.Save();
  return SaveSettings(settings_, paths_, fs_, names_.ConfigWrite());
}

TCompletionSaves CDesktopSession::CompletionSaves() {
  // Each lambda captures this, so the session must outlive whatever holds them; the save results
  // are discarded.
  return {[this] { SaveListFiles(); }, [this] { SaveUserOverrides(); },
          [this] { SaveConfiguration(); }};
}

TBatchEnvironment CDesktopSession::BatchEnvironment(IBatchWindow &window, IClock &clock,
                                                    IDesktop &desktop, int32_t sliderPosition,
                                                    const WideString &customText) {
  // The controls are stored into the current script before the environment refers to that script.
  StoreControls(sliderPosition, customText);
  TScript *script = selection_.Current();
  // Without a current script no destination is prepared, and the text stays empty.
  const WideString destination = script ? destination_->PrepareDestination(fs_) : WideString();
  // The run log name is passed only when SaveDebugRunPrgList is set; otherwise the name is empty.
  TBatchEnvironment environment{fs_,
                                settings_,
                                list_,
                                script,
                                scripts_->DefaultConverter(),
                                window,
                                clock,
                                desktop,
                                names_.exeDir,
                                settings_.General.SaveDebugRunPrgList ? names_.RunLog() : u""};
  environment.destinationText = destination;
  environment.sliderPosition = sliderPosition;
  environment.customText = customText;
  environment.saves = CompletionSaves();
  return environment;
}

void CDesktopSession::StoreControls(int32_t sliderPosition, const WideString &customText) {
  selection_.StoreControls(sliderPosition, customText);
}

void CDesktopSession::Close(int32_t sliderPosition, const WideString &customText) {
  StoreControls(sliderPosition, customText);
  AddRecentEntry(settings_.TaggingFormatCurrent, settings_.TaggingFormat);
  // Only scripts with a custom description keep a custom history, and it is created on first use.
  if (TScript *script = selection_.Current(); script && !script->CustomDesc.empty()) {
    if (!script->customHistory) script->customHistory.emplace();
    AddRecentEntry(customText, *script->customHistory);
  }
  if (settings_.General.KeepFileList) SaveListFiles();
  SaveUserOverrides();
  // The configuration is saved last, so the clean marker is written together with the history and
  // the stored controls.
  settings_.crashMarker = kCleanExitMarker;
  SaveConfiguration();
}

} // namespace tunbrix
