/*
 * Runs one script over the files named on the command line, without the window. RunBatchCommand
 * parses the options into TBatchArguments and loads the settings and scripts from beside the
 * executable. It lets the options override the settings in memory, adds the paths to a new file
 * list the way a drop does, and marks which entries the script accepts. Everything then goes to
 * RunBatch through a TBatchEnvironment, whose save callbacks write the configuration, the saved
 * file list and the scripts' user overrides; the list is saved only when the existing one was read
 * in full. Exit codes: 0 when all entries succeed, 1 otherwise, 2 for a usage problem.
 */
#include "app/headless_batch.h"

#include <cerrno>
#include <optional>
#include <ostream>

#include "app/headless_list.h"
#include "app/json_writer.h"
#include "app/sidecar.h"
#include "app/terminal_batch_window.h"
#include "engine/batch_driver.h"
#include "engine/clock.h"
#include "filelist/addfiles.h"
#include "filelist/saved_list.h"
#include "filelist/tunbrix_types.h"
#include "foundation/datapaklib.h"
#include "foundation/failure_text.h"
#include "foundation/file_io.h"
#include "foundation/interrupt.h"
#include "foundation/ordered_workers.h"
#include "foundation/unicode_winapi.h"
#include "scripts/parselib.h"
#include "settings/settings.h"

namespace tunbrix {
namespace {

constexpr const char *kBatchUsage =
    "usage: tunbrix batch --script NAME [--dest DIR] [--preserve-dirs|--no-preserve-dirs]\n"
    "                     [--recursive|--no-recursive] [--jobs N] [--dry-run] [--json] PATH...\n"
    "       a relative DIR is made beside each source, an absolute one holds every output\n"
    "       --jobs N converts up to N files at once, 0 one per processor core\n"
    "       (default: the Parallel jobs setting)\n";

// An empty optional means the option was not given and the stored setting applies; jobs unset
// leaves the Parallel jobs setting in force.
struct TBatchArguments {
  std::string script;
  std::optional<std::string> destination;
  std::optional<bool> preserveDirs;
  std::optional<bool> recursive;
  std::optional<int32_t> jobs;
  bool dryRun = false;
  bool json = false;
  std::vector<std::string> paths;
};

// Exit code 2, with the batch usage text rather than the program's full one.
int Usage(THeadlessStreams streams, const std::string &problem) {
  streams.err << "tunbrix: " << problem << "\n" << kBatchUsage;
  return 2;
}

// A count of files at once: digits only, at most kMaxParallelJobs.
std::optional<int32_t> JobCount(const std::string &text) {
  // At most four digits keeps std::stoi far from overflow, and a sign or space fails the digit
  // test: "8" gives 8, "0" gives 0 (one per core), while "-1", "" and "12345" give nullopt.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int32_t count = std::stoi(text);
  if (count > kMaxParallelJobs) return std::nullopt;
  return count;
}

// "" when the arguments are sound, else what is wrong with them.
std::string ParseArguments(const std::vector<std::string> &args, TBatchArguments &parsed) {
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Words that are empty, a lone "-", or not starting with '-' are paths, as is every word after
    // "--".
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      parsed.paths.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--script" || a == "--dest") {
      // The value is the next word whatever it looks like, so "--dest --x" sets the destination to
      // "--x"; a repeated option keeps its last value.
      if (i + 1 >= args.size()) return a + " needs a value.";
      (a == "--script" ? parsed.script : parsed.destination.emplace()) = args[++i];
    } else if (a == "--preserve-dirs" || a == "--no-preserve-dirs") {
      parsed.preserveDirs = a == "--preserve-dirs";
    } else if (a == "--recursive" || a == "--no-recursive") {
      parsed.recursive = a == "--recursive";
    } else if (a == "--jobs") {
      if (i + 1 >= args.size()) return a + " needs a value.";
      parsed.jobs = JobCount(args[++i]);
      if (!parsed.jobs)
        return "--jobs needs a whole number from 0 to " + std::to_string(kMaxParallelJobs) +
               ", not \"" + args[i] + "\".";
    } else if (a == "--dry-run") {
      parsed.dryRun = true;
    } else if (a == "--json") {
      parsed.json = true;
    } else {
      return "unknown option \"" + a + "\" for batch.";
    }
  }
  // Checked after the loop, so options and paths may come in any order.
  if (parsed.script.empty()) return "batch needs --script NAME.";
  if (parsed.paths.empty()) return "batch needs at least one path.";
  return {};
}

// Section names joined by ", " for the unknown-script message, or "none" when nothing loaded.
std::string ScriptNames(const CScript &scripts) {
  std::string names;
  for (const auto &script : scripts.Scripts())
    names += (names.empty() ? "" : ", ") + script->sectionName;
  return names.empty() ? "none" : names;
}

std::string BatchJson(const CFileList &list, const std::vector<TEntryRun> &runs) {
  TJsonWriter json;
  json.BeginArray();
  for (size_t row = 0; row < list.Count(); ++row) {
    const CFileListItem &entry = list.Item(row);
    // runs can be shorter than the list; a missing run is written as a default TEntryRun.
    const TEntryRun run = row < runs.size() ? runs[row] : TEntryRun();
    json.BeginObject();
    json.Key("FileName").String(entry.Source.FileName);
    json.Key("Status").Int(entry.Status);
    json.Key("StatusText").String(StatusName(entry.Status));
    json.Key("StatusDetail").String(entry.StatusDetail);
    json.Key("Kind").String(StepKindName(run.kind));
    json.Key("Output").String(entry.Output.FileName);
    json.Key("ProcessTimeMs").Int(entry.ProcessTimeMs);
    json.Key("Commands").BeginArray();
    for (const WideString &command : run.commands)
      json.String(command);
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  return json.Text();
}

// Every entry ended OK; in a dry run, every entry has a step to run.
bool AllSucceeded(const CFileList &list, const std::vector<TEntryRun> &runs, bool dryRun) {
  // An empty list counts as failure, so a batch that did nothing exits 1.
  if (list.Empty()) return false;
  for (size_t row = 0; row < list.Count(); ++row) {
    // A dry run runs nothing, so success there means each entry has a step kind other than None; a
    // real run needs status kStatusOK.
    if (dryRun ? runs[row].kind == TStepKind::None : list.Item(row).Status != kStatusOK)
      return false;
  }
  return true;
}

} // namespace

int RunBatchCommand(const std::vector<std::string> &args, THeadlessStreams streams) {
  TBatchArguments parsed;
  if (const std::string problem = ParseArguments(args, parsed); !problem.empty())
    return Usage(streams, problem);

  const TSidecarNames names = MakeSidecarNames(GetExecutablePathW());
  const TSettingsPaths paths{names.exeDir, names.base};
  RealFileSystem disk;
  CDataPak pack(disk, names.DataPack());
  TSettings settings = LoadSettings(pack, WideToUtf8(names.ConfigRead()), paths);
  CScript scripts(&pack);
  scripts.LoadScripts(names.ScriptFile());
  // An unknown name is a usage error (2) whose message lists every loaded section name.
  TScript *script = scripts.FindScript(parsed.script);
  if (!script)
    return Usage(streams, "there is no script named \"" + parsed.script +
                              "\"; the scripts are: " + ScriptNames(scripts) + ".");
  // Recorded as the last used script, so a configuration save made during the run keeps it.
  settings.ScriptLastUsed = script->sectionName;
  // These overrides change only the settings in memory; they reach the file only if the
  // configuration is saved.
  if (parsed.preserveDirs) settings.General.PreserveDirStructure = *parsed.preserveDirs;
  if (parsed.recursive) settings.General.Recursive = *parsed.recursive;

  // The paths are taken as a drop takes them.
  int exitCode = 0;
  CFileList list;
  const TAcceptance acceptance = AcceptanceOf(*script, scripts.DefaultConverter());
  // Progress is drawn only when standard error is a terminal; the add report also stays quiet
  // under --json.
  const bool progress = StandardErrorIsTerminal();
  {
    // The report and adder live only inside this block, which ends with EndAdding before the list
    // is marked.
    CTerminalAddReport report(streams.err, progress && !parsed.json);
    CFileAdder adder(disk, list, report, {}, AllProcessorsOnDisk());
    adder.BeginAdding();
    const WideString here = GetCurrentDirectoryW();
    for (const std::string &arg : parsed.paths) {
      const WideString path = ResolveCommandPath(arg, here);
      if (disk.Exists(path)) {
        adder.AddPath(path, acceptance, settings.General.Recursive);
      } else {
        // A missing path is reported and sets exit code 1, but the remaining paths are still
        // added.
        streams.err << "tunbrix: " << FileProblem(arg, "read", ENOENT) << "\n";
        exitCode = 1;
      }
    }
    adder.EndAdding();
  }
  // Marks each entry against what the script accepts, honouring the Skip already processed
  // setting.
  MarkScriptAcceptance(list, acceptance, settings.General.SkipAlreadyProcessed);
  if (list.Empty()) {
    streams.err << "tunbrix: none of the paths holds a file the script " << script->sectionName
                << " takes.\n";
    // Under --json, standard output still gets a valid, empty array.
    if (parsed.json) streams.out << "[]\n";
    return 1;
  }

  CInterruptCatcher interrupt;
  CSteadyClock clock;
  // The window's stop check asks the interrupt catcher, so an interrupt request reaches the batch
  // through it.
  CTerminalBatchWindow window(streams.err, progress, clock,
                              [&interrupt] { return interrupt.Requested(); });
  CRecordingDesktop desktop; // no session ends from a terminal command
  TBatchEnvironment environment{disk,
                                settings,
                                list,
                                script,
                                scripts.DefaultConverter(),
                                window,
                                clock,
                                desktop,
                                names.exeDir,
                                settings.General.SaveDebugRunPrgList ? names.RunLog() : u""};
  // Without --dest the destination text is empty.
  environment.destinationText = parsed.destination ? SysToWide(*parsed.destination) : u"";
  // The slider position and free text are the script's stored defaults, since no option sets them.
  environment.sliderPosition = script->trackbar.current;
  environment.customText = SysToWide(script->CustomLine);
  environment.dryRun = parsed.dryRun;
  // Left empty without --jobs, which leaves the Parallel jobs setting in force.
  environment.parallelJobs = parsed.jobs;
  environment.saves.SaveConfiguration = [&] {
    if (!SaveSettings(settings, paths, disk, names.ConfigWrite()))
      streams.err << "tunbrix: the configuration could not be saved.\n";
  };
  // A saved list that cannot be read whole may still be recovered by hand:
  // it is never replaced.
  CFileList saved;
  // saved is loaded only to learn whether the file on disk may be overwritten; its entries are not
  // used.
  const bool maySaveList = LoadFileListEx(disk, names.FileList(), saved).MaySaveOver();
  // No warning in a dry run.
  if (!maySaveList && !parsed.dryRun)
    streams.err << "tunbrix: the saved file list " << WideToUtf8(names.FileList())
                << " is damaged; it is left as it is and this batch's list is not saved.\n";
  environment.saves.SaveFileList = [&] {
    // When maySaveList is false the callback writes nothing, so a damaged list stays as it is.
    if (maySaveList && !SaveListFiles(disk, names.FileList(), names.FileListPlaylist(), list))
      streams.err << "tunbrix: the file list could not be saved.\n";
  };
  environment.saves.SaveUserOverrides = [&] {
    scripts.SaveUserOverrides(disk, names.ScriptFileWrite());
  };
  const std::vector<TEntryRun> runs = RunBatch(environment);
  // Written once more after the run unless it was a dry run, besides any save the batch asked for
  // through the callback.
  if (!parsed.dryRun) scripts.SaveUserOverrides(disk, names.ScriptFileWrite());

  if (parsed.json) streams.out << BatchJson(list, runs) << "\n";
  // A missing path from earlier keeps exit code 1 even when every entry succeeded.
  if (!AllSucceeded(list, runs, parsed.dryRun)) exitCode = 1;
  return exitCode;
}

} // namespace tunbrix
