// What the desktop program holds for its whole run, without any widget: the
// sidecar files, the data pack, the scripts, the settings, the language
// texts, the columns, the file list, the current script, the destination box
// and the recent folders; and the steps of start-up, first show and closing
// that the main window runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/list_totals.h"
#include "app/recent_folders.h"
#include "app/sidecar.h"
#include "app/web_links.h"
#include "engine/batch_driver.h"
#include "engine/destination_box.h"
#include "filelist/columnHandler.h"
#include "filelist/saved_list.h"
#include "filelist/tunbrix_types.h"
#include "foundation/datapaklib.h"
#include "foundation/ordered_workers.h"
#include "scripts/parselib.h"
#include "settings/language.h"
#include "settings/settings.h"

namespace tunbrix {

class IClock;
class IDesktop;
class IFileSystem;

inline constexpr char16_t kStartupTip[] =
    u"Tip: You can drag files,directories and m3u-playlists from explorer and drop 'em here";
inline constexpr char16_t kNotCleanExitCaption[] = u"Warning";
inline constexpr char16_t kNotCleanExitText[] =
    u"Not Clean Exit\rCrash-Recovery not working yet...\r\rPlease report any bugs!";
inline constexpr char16_t kPlayerNotFound[] = u"Error: Winamp not found.";

struct TFirstShow {
  bool warnNotCleanExit = false;
  TListLoad listLoad; // Missing when the list is not kept
};

class CDesktopSession {
public:
  // The window's creation without its widgets: the pack, the scripts, the
  // configuration (written straight back with CleanExit 0), the remembered
  // script, the language texts, the columns, the recent folders and the web
  // links. Missing sidecar files leave their defaults.
  CDesktopSession(IFileSystem &fs, const WideString &appFileName);
  ~CDesktopSession();
  CDesktopSession(const CDesktopSession &) = delete;
  CDesktopSession &operator=(const CDesktopSession &) = delete;

  const TSidecarNames &Names() const { return names_; }
  IFileSystem &Fs() { return fs_; }
  CDataPak &Pack() { return *pack_; }
  CScript &Scripts() { return *scripts_; }
  TSettings &Settings() { return settings_; }
  const TLanguageTexts &Texts() const { return texts_; }
  CColumnItems &Columns() { return columns_; }
  CFileList &List() { return list_; }
  CScriptSelection &Selection() { return selection_; }
  CDestinationBox &Destination() { return *destination_; }
  CRecentFolders &RecentFolders() { return recentFolders_; }
  const std::vector<TWebLink> &WebLinks() const { return webLinks_; }
  // Who analyses the files being added: the calling thread through Fs()
  // unless the program sets workers over the disk.
  const TWorkerPlan &AnalysisWorkers() const { return analysisWorkers_; }
  void SetAnalysisWorkers(TWorkerPlan plan) { analysisWorkers_ = std::move(plan); }

  // The saved list when it is kept, and the crash marker test: the warning
  // is due unless the last run ended cleanly; the marker is 0 afterwards.
  TFirstShow FirstShow();

  // ClickScript and the entries re-marked by what the script takes.
  TScriptView ClickScript(TScript *script, int32_t sliderPosition, const WideString &customText);
  // What the current script takes; nullopt without one.
  std::optional<TAcceptance> Acceptance() const;
  // UpdateTotals: nullopt without a current script (the panels keep their
  // texts). The "Fit to space (MB):" setting is rewritten in its plain form.
  std::optional<TTotalsPanels> UpdateTotals();

  // The language file the settings name, read again.
  void ReloadLanguage();

  // The three sidecar saves; each false when its file could not be written.
  // The list is never saved over one that could not be read whole.
  bool SaveListFiles();
  bool SaveUserOverrides();
  bool SaveConfiguration();
  TCompletionSaves CompletionSaves();

  // A batch over the list with the current script: the window's controls
  // stored into the script, the destination prepared from the box.
  TBatchEnvironment BatchEnvironment(IBatchWindow &window, IClock &clock, IDesktop &desktop,
                                     int32_t sliderPosition, const WideString &customText);

  // FormCloseQuery without its widgets: the controls into the current
  // script, the history boxes, the list and its playlist (when kept), the
  // overrides, and the configuration with CleanExit 1.
  void Close(int32_t sliderPosition, const WideString &customText);

private:
  void StoreControls(int32_t sliderPosition, const WideString &customText);

  IFileSystem &fs_;
  TWorkerPlan analysisWorkers_;
  TSidecarNames names_;
  TSettingsPaths paths_;
  std::unique_ptr<CDataPak> pack_;
  std::unique_ptr<CScript> scripts_;
  TSettings settings_;
  TLanguageTexts texts_;
  CColumnItems columns_;
  CFileList list_;
  CScriptSelection selection_;
  std::unique_ptr<CDestinationBox> destination_;
  CRecentFolders recentFolders_;
  std::vector<TWebLink> webLinks_;
  bool maySaveList_ = true;
};

} // namespace tunbrix
