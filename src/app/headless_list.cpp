/*
 * Handles "list add", "list show", "list export-m3u" and "list clear" on the saved file list.
 * RunListCommand checks the sub-command, parses its options into TListArguments and calls one
 * handler with a TListCommandEnvironment. That environment carries the file system, settings,
 * scripts, default list files, working directory and terminal state. Each handler reads the list
 * from the default files or from --list FILE, and they differ on a list that was not read whole:
 * add refuses to touch it, show and export use the entries read before the damage and then fail,
 * and clear overwrites without reading. ResolveCommandPath, also used by the batch command, turns
 * each argument into an absolute path.
 */
#include "app/headless_list.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>

#include "app/json_writer.h"
#include "app/sidecar.h"
#include "filelist/addfiles.h"
#include "filelist/columnHandler.h"
#include "filelist/saved_list.h"
#include "foundation/datapaklib.h"
#include "foundation/failure_text.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "scripts/parselib.h"

namespace tunbrix {
namespace {

constexpr const char *kListUsage =
    "usage: tunbrix list add [--script NAME] [--recursive|--no-recursive] [--list FILE] PATH...\n"
    "       tunbrix list show [--json] [--list FILE]\n"
    "       tunbrix list export-m3u [--list FILE] PLAYLIST\n"
    "       tunbrix list clear [--list FILE]\n";

// Exit code 2 for a malformed command line, with the list usage text.
int Usage(THeadlessStreams streams, const std::string &problem) {
  streams.err << "tunbrix: " << problem << "\n" << kListUsage;
  return 2;
}

// Exit code 1 for a command that was understood but could not be done; no usage text.
int Fail(THeadlessStreams streams, const std::string &problem) {
  streams.err << "tunbrix: " << problem << "\n";
  return 1;
}

// Optional fields stay empty when the option was not given, so the settings or default files
// apply; rest keeps the non-option words in order.
struct TListArguments {
  std::optional<std::string> script;
  std::optional<bool> recursive;
  std::optional<std::string> list;
  bool json = false;
  std::vector<std::string> rest;
};

// Options of the sub-command at args[0]; "" or the problem.
std::string ParseListArguments(const std::vector<std::string> &args, TListArguments &out) {
  // args[0] is the sub-command; RunListCommand has already checked that it is one of the four, so
  // args is never empty here.
  const std::string &command = args[0];
  const bool adding = command == "add";
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Empty words, a lone "-" and every word after "--" are kept as arguments, not options.
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      out.rest.push_back(a);
      continue;
    }
    // The missing-value check comes before the dispatch, so a trailing --list or --script is
    // reported instead of reading past the end.
    const bool takesValue = a == "--list" || (adding && a == "--script");
    if (takesValue && i + 1 >= args.size()) return a + " needs a value.";
    if (a == "--") {
      optionsEnded = true;
    } else if (a == "--list") {
      out.list = args[++i];
    } else if (adding && a == "--script") {
      out.script = args[++i];
    } else if (adding && (a == "--recursive" || a == "--no-recursive")) {
      out.recursive = a == "--recursive";
    } else if (command == "show" && a == "--json") {
      out.json = true;
    } else {
      return "unknown option \"" + a + "\" for list " + command + ".";
    }
  }
  return {};
}

struct TListFiles {
  WideString list;
  WideString paths;
};

// Without --list the environment's default pair is used; with it, the path list sits beside the
// list with ".m3u" appended, so "--list a.lst" gives a.lst and a.lst.m3u, both resolved against
// the working directory.
TListFiles ListFilesOf(const TListArguments &parsed, const TListCommandEnvironment &env) {
  if (!parsed.list) return {env.listFile, env.pathListFile};
  const WideString list = ResolveCommandPath(*parsed.list, env.workingDirectory);
  return {list, list + u".m3u"};
}

// Paths in messages are shown in the system encoding.
std::string Shown(const WideString &path) { return WideToSys(path); }

// LoadFileListEx, and in error the file system's cause of a failure.
TListLoad LoadListNoting(IFileSystem &fs, const WideString &path, CFileList &list, int &error) {
  // Cleared first so the error read afterwards comes from this load and not from an earlier call.
  fs.ClearLastError();
  const TListLoad load = LoadFileListEx(fs, path, list);
  error = fs.LastError();
  return load;
}

// Why a list that was not read in full stops a command, or "". error: the
// file system's cause of the load's failure.
std::string LoadProblem(const TListLoad &load, const WideString &path, int error) {
  // Unreadable gives the file system's reason, WrongSignature says the file is not a list, and
  // Damaged says how many entries were read, for example "... is damaged after its first 12
  // entries."; any other outcome gives "".
  switch (load.outcome) {
  case TListLoadOutcome::Unreadable: return FileProblem(Shown(path), "read", error);
  case TListLoadOutcome::WrongSignature: return Shown(path) + " is not a saved file list.";
  case TListLoadOutcome::Damaged:
    return Shown(path) + " is damaged after its first " + std::to_string(load.entries) +
           " entries.";
  default: return {};
  }
}

// ---- the commands

int AddCommand(const TListArguments &parsed, THeadlessStreams streams,
               const TListCommandEnvironment &env) {
  // The script comes from --script first, then from the last used script in the configuration; an
  // unknown --script name is a usage error (2), while having no script at all is a failure (1).
  if (parsed.rest.empty()) return Usage(streams, "list add needs at least one path.");
  const TScript *script = nullptr;
  if (parsed.script) {
    script = env.scripts.FindScript(*parsed.script);
    if (!script) return Usage(streams, "there is no script named \"" + *parsed.script + "\".");
  } else if (env.settings.ScriptLastUsed) {
    script = env.scripts.FindScript(*env.settings.ScriptLastUsed);
  }
  if (!script)
    return Fail(streams, "no script is selected in the configuration; choose one with --script.");

  const TListFiles files = ListFilesOf(parsed, env);
  CFileList list;
  int loadError = 0;
  const TListLoad load = LoadListNoting(env.fs, files.list, list, loadError);
  // A list not read in full is neither extended nor saved over, so nothing more of it is lost.
  if (!load.MaySaveOver())
    return Fail(streams, LoadProblem(load, files.list, loadError) +
                             " Nothing was added, and it was left as it is.");
  // The count before adding gives the number of new entries and is passed to MarkScriptAcceptance.
  const size_t before = list.Count();
  const TAcceptance acceptance = AcceptanceOf(*script, env.scripts.DefaultConverter());
  // --recursive or --no-recursive wins over the Recursive setting.
  const bool recursive = parsed.recursive.value_or(env.settings.General.Recursive);
  int exitCode = 0;
  {
    CTerminalAddReport report(streams.err, env.progress);
    CFileAdder adder(env.fs, list, report, {}, env.analysisWorkers);
    adder.BeginAdding();
    // A missing path is reported and makes the exit code 1, but the remaining paths are still
    // added and the list is still saved.
    for (const std::string &arg : parsed.rest) {
      const WideString path = ResolveCommandPath(arg, env.workingDirectory);
      if (env.fs.Exists(path))
        adder.AddPath(path, acceptance, recursive);
      else
        exitCode = Fail(streams, FileProblem(arg, "read", ENOENT));
    }
    adder.EndAdding();
  }
  MarkScriptAcceptance(list, acceptance, env.settings.General.SkipAlreadyProcessed, before);
  // Cleared so that the cause in the failure message is the save's own.
  env.fs.ClearLastError();
  if (!SaveListFiles(env.fs, files.list, files.paths, list))
    return Fail(streams, WithCause("the list could not be saved to " + Shown(files.list),
                                   env.fs.LastError()) +
                             " The saved list was left as it was.");
  // A list of 3 that gains 2 prints "Added 2 entries; the list holds 5."
  streams.out << "Added " << list.Count() - before << " entries; the list holds " << list.Count()
              << ".\n";
  return exitCode;
}

// Each tag item is written as a two-element array [name, value], which keeps their order and
// allows repeated names.
void WriteInfoJson(TJsonWriter &json, const CFileListItemInfo &info) {
  json.BeginObject();
  json.Key("FileName").String(info.FileName);
  json.Key("FileSize").Int(info.FileSize);
  json.Key("Attributes").Int(info.Attributes);
  json.Key("LastWriteTime").Int(static_cast<int64_t>(info.LastWriteTime));
  json.Key("FormatText").String(info.FormatText);
  json.Key("Encoder").String(info.Encoder);
  json.Key("TrackPeak").String(info.TrackPeak);
  json.Key("TrackGain").String(info.TrackGain);
  json.Key("AlbumPeak").String(info.AlbumPeak);
  json.Key("AlbumGain").String(info.AlbumGain);
  json.Key("TagSummary").String(info.TagSummary);
  json.Key("LengthMs").Int(info.LengthMs);
  json.Key("SampleRate").Int(info.SampleRate);
  json.Key("Channels").Int(info.Channels);
  json.Key("BitsPerSample").Int(info.BitsPerSample);
  json.Key("Bitrate").Int(info.Bitrate);
  json.Key("TagItems").BeginArray();
  for (const TListTagItem &item : info.TagItems)
    json.BeginArray().String(item.Name).String(item.Value).EndArray();
  json.EndArray();
  json.EndObject();
}

// One object per entry: its status, the Source and Output file information, and Columns, the text
// of each configured column in order, as the table shows it.
std::string ListJson(const CFileList &list, const CColumnItems &columns) {
  TJsonWriter json;
  json.BeginArray();
  for (size_t row = 0; row < list.Count(); ++row) {
    const CFileListItem &e = list.Item(row);
    json.BeginObject();
    json.Key("Status").Int(e.Status);
    json.Key("StatusText").String(e.StatusText());
    json.Key("StatusIcon").Int(e.StatusIcon());
    json.Key("StatusDetail").String(e.StatusDetail);
    json.Key("ProcessTimeMs").Int(e.ProcessTimeMs);
    json.Key("SpeedFactor").Double(e.SpeedFactor);
    json.Key("KeptResult").Bool(e.KeptResult);
    WriteInfoJson(json.Key("Source"), e.Source);
    WriteInfoJson(json.Key("Output"), e.Output);
    json.Key("Columns").BeginArray();
    for (size_t c = 0; c < columns.FCount(); ++c)
      json.String(ColumnValue(e, columns[c]));
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  return json.Text();
}

// Characters, not bytes, so that the columns line up.
size_t TextWidth(const std::string &utf8) {
  // Counts every byte that is not a UTF-8 continuation byte (top bits 10), so "é", two bytes,
  // counts as 1.
  return size_t(std::count_if(utf8.begin(), utf8.end(),
                              [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

std::string Aligned(const std::string &text, size_t width, int32_t alignment) {
  // Text already wider than width gets no padding; the min keeps the unsigned subtraction from
  // wrapping.
  const size_t pad = width - std::min(width, TextWidth(text));
  // 1 pads on the left (right-aligned), 2 centres with the odd space on the right, anything else
  // pads on the right; "ab" centred at width 5 gives " ab  ".
  if (alignment == 1) return std::string(pad, ' ') + text;
  if (alignment == 2) return std::string(pad / 2, ' ') + text + std::string(pad - pad / 2, ' ');
  return text + std::string(pad, ' ');
}

std::string ListTable(const CFileList &list, const CColumnItems &columns) {
  // With no columns configured, only the entry count is printed.
  if (columns.FCount() == 0)
    return std::to_string(list.Count()) +
           " entries; no columns are configured to show them (GUI.Columns).\n";
  // Row 0 holds the column captions, rows 1 onward one entry each.
  std::vector<std::vector<std::string>> cells(list.Count() + 1);
  std::vector<size_t> widths(columns.FCount());
  for (size_t c = 0; c < columns.FCount(); ++c)
    cells[0].push_back(WideToUtf8(columns[c].Caption));
  for (size_t row = 0; row < list.Count(); ++row)
    for (size_t c = 0; c < columns.FCount(); ++c)
      cells[row + 1].push_back(WideToUtf8(ColumnValue(list.Item(row), columns[c])));
  // Each column is as wide as its widest cell, caption included.
  for (const auto &line : cells)
    for (size_t c = 0; c < line.size(); ++c)
      widths[c] = std::max(widths[c], TextWidth(line[c]));
  std::string table;
  for (const auto &line : cells) {
    std::string text;
    for (size_t c = 0; c < line.size(); ++c)
      text += (c ? "  " : "") + Aligned(line[c], widths[c], columns[c].Alignment);
    // Trailing padding is dropped; a line of only spaces becomes empty, because npos plus one
    // wraps to 0.
    text.erase(text.find_last_not_of(' ') + 1);
    table += text + "\n";
  }
  return table;
}

int ShowCommand(const TListArguments &parsed, THeadlessStreams streams,
                const TListCommandEnvironment &env) {
  if (!parsed.rest.empty()) return Usage(streams, "list show takes no paths.");
  const TListFiles files = ListFilesOf(parsed, env);
  CFileList list;
  int loadError = 0;
  const TListLoad load = LoadListNoting(env.fs, files.list, list, loadError);
  // A damaged list still shows the entries read before the damage; any other load failure stops
  // before anything is printed.
  if (!load.MaySaveOver() && load.outcome != TListLoadOutcome::Damaged)
    return Fail(streams, LoadProblem(load, files.list, loadError));
  CColumnItems columns;
  ColumnsFromSettings(env.settings.Columns, columns);
  streams.out << (parsed.json ? ListJson(list, columns) : ListTable(list, columns));
  // The failure is reported after the output, so the rows that were read come first and the exit
  // code is 1.
  if (load.outcome == TListLoadOutcome::Damaged)
    return Fail(streams, LoadProblem(load, files.list, loadError) + " Those were shown.");
  return 0;
}

int ExportCommand(const TListArguments &parsed, THeadlessStreams streams,
                  const TListCommandEnvironment &env) {
  // Exactly one word must follow the options: the playlist name.
  if (parsed.rest.size() != 1) return Usage(streams, "list export-m3u needs one playlist name.");
  const TListFiles files = ListFilesOf(parsed, env);
  CFileList list;
  int loadError = 0;
  const TListLoad load = LoadListNoting(env.fs, files.list, list, loadError);
  if (!load.MaySaveOver() && load.outcome != TListLoadOutcome::Damaged)
    return Fail(streams, LoadProblem(load, files.list, loadError));
  // The name is resolved against the working directory, then passed through PlaylistExportName.
  const WideString playlist =
      PlaylistExportName(ResolveCommandPath(parsed.rest[0], env.workingDirectory));
  env.fs.ClearLastError();
  if (!ExportM3U(env.fs, playlist, list))
    return Fail(streams, WithCause("the playlist " + Shown(playlist) + " could not be written",
                                   env.fs.LastError()));
  streams.out << "Wrote " << list.Count() << " entries to " << Shown(playlist) << ".\n";
  // As with show, a damaged list exports the entries it could read and then exits 1.
  if (load.outcome == TListLoadOutcome::Damaged)
    return Fail(streams, LoadProblem(load, files.list, loadError) + " Only those were written.");
  return 0;
}

int ClearCommand(const TListArguments &parsed, THeadlessStreams streams,
                 const TListCommandEnvironment &env) {
  if (!parsed.rest.empty()) return Usage(streams, "list clear takes no paths.");
  const TListFiles files = ListFilesOf(parsed, env);
  env.fs.ClearLastError();
  // Writes an empty list over both files without reading them first, so even a damaged list or one
  // with a wrong signature is replaced; nothing is printed on success.
  if (!SaveListFiles(env.fs, files.list, files.paths, CFileList()))
    return Fail(streams, WithCause("the list " + Shown(files.list) + " could not be emptied",
                                   env.fs.LastError()));
  return 0;
}

} // namespace

// Relative arguments are joined to workingDirectory, and lexically_normal then folds "." and "..",
// so "music/../a.flac" in /home/x gives /home/x/a.flac.
WideString ResolveCommandPath(const std::string &arg, const WideString &workingDirectory) {
  namespace stdfs = std::filesystem;
  stdfs::path path(arg);
  if (path.is_relative()) path = stdfs::path(ToNativePath(workingDirectory)) / path;
  std::string text = path.lexically_normal().string();
  // A trailing '/' left by normalising a directory path is dropped, except when the whole path is
  // "/".
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return FromNativePath(text);
}

void ColumnsFromSettings(const std::vector<TColumnSetting> &stored, CColumnItems &columns) {
  // Cleared first, so the result holds exactly the stored columns, in their stored order.
  columns.Clear();
  for (const TColumnSetting &s : stored) {
    CColumnItem &c = columns.Add();
    c.Caption = s.Name;
    c.TypeID = s.TypeID;
    c.Alignment = s.Alignment;
    c.AutoSize = s.AutoSize;
    c.FixedSize = s.FixedSize;
    c.Format = s.Format;
  }
}

int RunListCommand(const std::vector<std::string> &args, THeadlessStreams streams,
                   const TListCommandEnvironment &env) {
  // No sub-command at all is a usage problem (2).
  if (args.empty()) return Usage(streams, "list needs a command: add, show, export-m3u or clear.");
  const std::string &command = args[0];
  // Checked before parsing, because ParseListArguments reads args[0] as the sub-command.
  if (command != "add" && command != "show" && command != "export-m3u" && command != "clear")
    return Usage(streams, "unknown list command \"" + command + "\".");
  TListArguments parsed;
  if (const std::string problem = ParseListArguments(args, parsed); !problem.empty())
    return Usage(streams, problem);
  if (command == "add") return AddCommand(parsed, streams, env);
  if (command == "show") return ShowCommand(parsed, streams, env);
  if (command == "export-m3u") return ExportCommand(parsed, streams, env);
  // clear is the only sub-command left by this point.
  return ClearCommand(parsed, streams, env);
}

// Fills the environment from the real disk: the data pack, settings and scripts beside the
// executable, the default list files, the current directory, whether standard error is a terminal,
// and the analysis workers.
int RunListCommand(const std::vector<std::string> &args, THeadlessStreams streams) {
  const TSidecarNames names = MakeSidecarNames(GetExecutablePathW());
  RealFileSystem fs;
  CDataPak pak(fs, names.DataPack());
  const TSettings settings =
      LoadSettings(pak, WideToUtf8(names.ConfigRead()), {names.exeDir, names.base});
  CScript scripts(&pak);
  scripts.LoadScripts(names.ScriptFile());
  const TListCommandEnvironment env{fs,
                                    settings,
                                    scripts,
                                    names.FileList(),
                                    names.FileListPlaylist(),
                                    GetCurrentDirectoryW(),
                                    StandardErrorIsTerminal(),
                                    AllProcessorsOnDisk()};
  return RunListCommand(args, streams, env);
}

} // namespace tunbrix
