// The headless list commands: "list add", "list show", "list export-m3u" and
// "list clear", on the same saved list as the desktop program.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/headless.h"
#include "filelist/addfiles.h"
#include "foundation/codepages.h"
#include "settings/settings.h"

namespace tunbrix {

class CColumnItems;
class CScript;
class IFileSystem;

// What the list commands work with.
struct TListCommandEnvironment {
  IFileSystem &fs;
  const TSettings &settings;
  const CScript &scripts;
  WideString listFile;         // the saved list used without --list
  WideString pathListFile;     // the path list beside it
  WideString workingDirectory; // relative paths are taken from here, with its "/"
  bool progress = false;       // a one-line progress display on err
  TWorkerPlan analysisWorkers; // who analyses the files added
};

// args are the words after "list". Returns 0 done, 1 failed, 2 usage error.
int RunListCommand(const std::vector<std::string> &args, THeadlessStreams streams,
                   const TListCommandEnvironment &environment);
// The same with the program's own files, scripts and configuration.
int RunListCommand(const std::vector<std::string> &args, THeadlessStreams streams);

// A path from the command line, absolute and without "." or ".." steps.
WideString ResolveCommandPath(const std::string &arg, const WideString &workingDirectory);

// Adding files on a terminal: the count and the file being added on one
// line that is redrawn in place, when enabled.
class CTerminalAddReport final : public IAddFilesReport {
public:
  CTerminalAddReport(std::ostream &err, bool enabled) : err_(err), enabled_(enabled) {}
  ~CTerminalAddReport() override {
    if (shown_) err_ << "\r\x1b[K" << std::flush;
  }
  void ShowAddedCount(size_t count) override { count_ = count; }
  void ShowDirectory(const WideString &) override {}
  void ShowFile(const WideString &name) override {
    if (!enabled_) return;
    std::string line = std::to_string(count_) + " added: " + WideToSys(name);
    if (line.size() > 76) line = line.substr(0, 73) + "...";
    err_ << "\r\x1b[K" << line << std::flush;
    shown_ = true;
  }
  void ShowStatusText(const WideString &) override {}
  void ProcessPendingEvents() override {}
  bool AbortRequested() override { return false; }
  bool ApplicationClosing() override { return false; }

private:
  std::ostream &err_;
  bool enabled_;
  bool shown_ = false;
  size_t count_ = 0;
};

// The configured columns as the list takes them.
void ColumnsFromSettings(const std::vector<TColumnSetting> &stored, CColumnItems &columns);

} // namespace tunbrix
