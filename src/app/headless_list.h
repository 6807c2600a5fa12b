// The headless list commands: "list add", "list show", "list export-m3u" and
// "list clear", on the same saved list as the desktop program.
#pragma once

#include <string>
#include <vector>

#include "app/headless.h"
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
};

// args are the words after "list". Returns 0 done, 1 failed, 2 usage error.
int RunListCommand(const std::vector<std::string> &args, THeadlessStreams streams,
                   const TListCommandEnvironment &environment);
// The same with the program's own files, scripts and configuration.
int RunListCommand(const std::vector<std::string> &args, THeadlessStreams streams);

// The configured columns as the list takes them.
void ColumnsFromSettings(const std::vector<TColumnSetting> &stored, CColumnItems &columns);

} // namespace tunbrix
