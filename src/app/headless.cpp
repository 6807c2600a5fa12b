/*
 * Runs the program without its window. RunHeadless takes the words after the program name, answers
 * --version and help itself, and hands scripts, tags, info, list and batch to their handlers. Each
 * handler writes to the given output and error streams and returns the exit code. The scripts
 * command is handled here: it loads the script set the way the desktop program does, through the
 * data pack beside the executable, and prints every script either as indented text or as one JSON
 * object. A usage problem returns 2 with the usage text, a failure 1, success 0.
 */
#include "app/headless.h"

#include <cerrno>
#include <exception>
#include <ostream>

#include "app/headless_batch.h"
#include "app/headless_list.h"
#include "app/headless_tags.h"
#include "app/json_writer.h"
#include "app/sidecar.h"
#include "foundation/assertions.h"
#include "foundation/datapaklib.h"
#include "foundation/failure_text.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "foundation/version.h"
#include "scripts/parselib.h"

namespace tunbrix {
namespace {

// Printed with kInfoHelp after it: to the error stream for a usage problem, to the output stream
// for help.
constexpr const char *kUsage =
    "usage: tunbrix                  start the desktop program\n"
    "       tunbrix --version        print the version\n"
    "       tunbrix scripts [--json] the loaded scripts and their steps\n"
    "       tunbrix info [--json] FILE...\n"
    "                                stream analysis and all tags of each file\n"
    "       tunbrix tags write [--formats F] FILE NAME=VALUE...\n"
    "                                set items and write them\n"
    "       tunbrix tags remove [--formats F] FILE...\n"
    "                                remove tags\n"
    "       tunbrix tags from-name|rename|convert|remove-all [--json] FILE...\n"
    "                                the Tagging menu's commands on the files\n"
    "       tunbrix list add [--script NAME] [--recursive|--no-recursive] [--list FILE] PATH...\n"
    "                                add files, folders and playlists to the saved list\n"
    "       tunbrix list show [--json] [--list FILE]\n"
    "                                the saved list in the configured columns\n"
    "       tunbrix list export-m3u [--list FILE] PLAYLIST\n"
    "                                the saved list as an M3U playlist\n"
    "       tunbrix list clear [--list FILE]\n"
    "                                empty the saved list\n"
    "       tunbrix batch --script NAME [--dest DIR] [--preserve-dirs|--no-preserve-dirs]\n"
    "                     [--recursive|--no-recursive] [--jobs N] [--dry-run] [--json] PATH...\n"
    "                                run a script over files, folders and playlists,\n"
    "                                N files at once (0: one per processor core)\n"
    "       F: a comma list of id3v1, id3v2, lyrics3, ape, vorbis, present, or all\n";

// Exit code 2 marks a malformed command line, apart from the 1 of a command that ran and failed.
int Usage(THeadlessStreams streams, const std::string &problem) {
  streams.err << "tunbrix: " << problem << "\n" << kUsage << kInfoHelp;
  return 2;
}

// The separator goes only between items, so {"a","b"} with "," gives "a,b", one item gives itself
// and none gives "".
std::string Joined(const std::vector<std::string> &items, const char *separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text += (i ? separator : "") + items[i];
  return text;
}

// A zero char means no separator and becomes "", not a one-character string holding a NUL.
std::string SeparatorText(char separator) { return separator ? std::string(1, separator) : ""; }

// ---- text

void PrintTrackbar(std::ostream &out, const tScriptTrackbar &trackbar) {
  // Equal ends mean the script has no slider, so none of its other slider settings are printed.
  if (trackbar.minimum == trackbar.maximum) {
    out << "  Slider: none\n";
    return;
  }
  out << "  Slider: " << trackbar.minimum << " to " << trackbar.maximum << ", position "
      << trackbar.current << ", divisor " << trackbar.divisor << ", multiplier "
      << trackbar.multiplier << ", decimals " << trackbar.decimals;
  // Shown only when a separator char is set, since zero means none.
  if (trackbar.separator) out << ", separator \"" << trackbar.separator << "\"";
  out << "\n";
  if (!trackbar.values.empty()) out << "  Slider values: " << Joined(trackbar.values, ",") << "\n";
  // Only the value lists that are present are printed, each under its own index, so the printed
  // indexes can have gaps.
  for (size_t d = 0; d < trackbar.valueLists.size(); ++d)
    if (trackbar.valueLists[d])
      out << "  Slider values " << d << ": " << Joined(*trackbar.valueLists[d], ",") << "\n";
  if (!trackbar.descriptions.empty())
    out << "  Slider descriptions: " << Joined(trackbar.descriptions, ",") << "\n";
  if (!trackbar.TrackbarText.empty()) out << "  Slider label: " << trackbar.TrackbarText << "\n";
}

// Names of the set flags, one space apart, or "" when none is set so that PrintScript leaves out
// the Flags line; OperatesOn is named only when it equals 1.
std::string FlagsText(const TScript &script) {
  std::string flags;
  auto add = [&](bool on, const char *name) {
    if (on) flags += std::string(flags.empty() ? "" : " ") + name;
  };
  add(script.OperatesOn == 1, "OperatesOn=1");
  add(script.DisableConvert, "DisableConvert");
  add(script.DisableTagging, "DisableTagging");
  add(script.EnableTagging, "EnableTagging");
  add(script.ModifiesInput, "ModifiesInput");
  add(script.SeparateDirs, "SeparateDirs");
  return flags;
}

void PrintStep(std::ostream &out, const TAction &step) {
  // An empty output extension means the step works on its input in place.
  out << "    N" << step.number << ": " << WideToSys(step.inExt) << "-> "
      << (step.outExt.empty() ? "(in place)" : WideToSys(step.outExt));
  if (step.StdIn) out << ", StdIn";
  if (step.StdOut) out << ", StdOut";
  // ErrorCode points to the step's rule set; its name is printed only when the step has one.
  if (step.ErrorCode) out << ", rules " << step.ErrorCode->name;
  out << "\n";
  for (const std::string &line : step.cmd)
    out << "      " << line << "\n";
}

void PrintScript(std::ostream &out, const TScript &script) {
  out << "\n[" << script.sectionName << "] " << script.ShortDesc << "\n";
  out << "  Menu: " << script.Menu << "\n";
  if (!script.LongDesc.empty()) out << "  Description: " << script.LongDesc << "\n";
  // The extension text is followed directly by the mask in parentheses.
  out << "  Accepts: " << script.acceptedExtensions << "(" << script.acceptMask << ")\n";
  PrintTrackbar(out, script.trackbar);
  if (!script.CustomDesc.empty())
    out << "  Free text: " << script.CustomDesc << ": \"" << script.CustomLine << "\"\n";
  const std::string flags = FlagsText(script);
  if (!flags.empty()) out << "  Flags: " << flags << "\n";
  out << "  Steps:" << (script.steps.empty() ? " none" : "") << "\n";
  for (const TAction &step : script.steps)
    PrintStep(out, step);
}

// Header with the number of loaded scripts and the default converter's section name, or "none",
// then every script in load order.
void PrintScripts(std::ostream &out, const CScript &scripts, const std::string &file) {
  out << "Scripts from " << file << ": " << scripts.Scripts().size()
      << " loaded; default converter: "
      << (scripts.DefaultConverter() ? scripts.DefaultConverter()->sectionName : "none") << "\n";
  for (const auto &script : scripts.Scripts())
    PrintScript(out, *script);
}

// ---- JSON

void WriteIcon(TJsonWriter &json, const char *key, const TScriptIcon &icon) {
  json.Key(key).BeginObject();
  json.Key("Name").String(icon.name);
  // Only whether the icon's bitmap was loaded is written, not the image itself.
  json.Key("Loaded").Bool(icon.bitmap.has_value());
  json.EndObject();
}

void WriteTrackbar(TJsonWriter &json, const tScriptTrackbar &trackbar) {
  json.Key("Trackbar").BeginObject();
  json.Key("TrackbarMin").Int(trackbar.minimum);
  json.Key("TrackbarMax").Int(trackbar.maximum);
  json.Key("TrackbarDefault").Int(trackbar.current);
  json.Key("TrackbarDivisor").Int(trackbar.divisor);
  json.Key("TrackbarMultiplier").Int(trackbar.multiplier);
  json.Key("TrackbarDecimals").Int(trackbar.decimals);
  // A zero separator comes out as "" (see SeparatorText).
  json.Key("TrackbarSeparator").String(SeparatorText(trackbar.separator));
  json.Key("TrackbarValues").StringArray(trackbar.values);
  // One extra key per present value list, named by its index, such as "TrackbarValues0"; absent
  // lists add no key, so the object's keys vary from script to script.
  for (size_t d = 0; d < trackbar.valueLists.size(); ++d)
    if (trackbar.valueLists[d])
      json.Key("TrackbarValues" + std::to_string(d)).StringArray(*trackbar.valueLists[d]);
  json.Key("TrackbarDesc").StringArray(trackbar.descriptions);
  json.Key("TrackbarText").String(trackbar.TrackbarText);
  json.Key("Time").Int(trackbar.Time);
  json.EndObject();
}

void WriteStep(TJsonWriter &json, const TAction &step) {
  json.BeginObject();
  json.Key("N").Int(step.number);
  json.Key("inExt").String(step.inExt);
  json.Key("outExt").String(step.outExt);
  json.Key("StdIn").Bool(step.StdIn);
  json.Key("StdOut").Bool(step.StdOut);
  // null rather than a name when the step has no rule set.
  json.Key("ErrorCode");
  if (step.ErrorCode)
    json.String(step.ErrorCode->name);
  else
    json.Null();
  json.Key("cmd").StringArray(step.cmd);
  json.EndObject();
}

void WriteScript(TJsonWriter &json, const TScript &script) {
  json.BeginObject();
  json.Key("SectionName").String(script.sectionName);
  json.Key("ShortDesc").String(script.ShortDesc);
  json.Key("LongDesc").String(script.LongDesc);
  json.Key("Menu").String(script.Menu);
  json.Key("AcceptedExtensions").String(script.acceptedExtensions);
  json.Key("AcceptMask").String(script.acceptMask);
  WriteTrackbar(json, script.trackbar);
  json.Key("OperatesOn").Int(script.OperatesOn);
  json.Key("DisableConvert").Bool(script.DisableConvert);
  json.Key("DisableTagging").Bool(script.DisableTagging);
  json.Key("EnableTagging").Bool(script.EnableTagging);
  json.Key("ModifiesInput").Bool(script.ModifiesInput);
  json.Key("SeparateDirs").Bool(script.SeparateDirs);
  WriteIcon(json, "IconSmall", script.IconSmall);
  WriteIcon(json, "IconLarge", script.IconLarge);
  json.Key("StatusText").String(script.StatusText);
  json.Key("CustomDesc").String(script.CustomDesc);
  json.Key("CustomLine").String(script.CustomLine);
  json.Key("CustomLineHistory");
  // null when the script has no history at all, an array (possibly empty) when it has one, so the
  // two cases stay apart in the output.
  if (script.customHistory) {
    json.BeginArray();
    for (const WideString &entry : *script.customHistory)
      json.String(entry);
    json.EndArray();
  } else {
    json.Null();
  }
  json.Key("Steps").BeginArray();
  for (const TAction &step : script.steps)
    WriteStep(json, step);
  json.EndArray();
  json.EndObject();
}

// One object: the script file name, the default converter's section name or null, and every script
// in load order.
std::string ScriptsJson(const CScript &scripts, const std::string &file) {
  TJsonWriter json;
  json.BeginObject();
  json.Key("ScriptFile").String(file);
  json.Key("default_converter");
  if (scripts.DefaultConverter())
    json.String(scripts.DefaultConverter()->sectionName);
  else
    json.Null();
  json.Key("Scripts").BeginArray();
  for (const auto &script : scripts.Scripts())
    WriteScript(json, *script);
  json.EndArray();
  json.EndObject();
  return json.Text();
}

// The scripts as the desktop program loads them: through the pack beside
// the executable, under the executable's own sidecar names.
int ScriptsCommand(const std::vector<std::string> &args, THeadlessStreams streams) {
  bool asJson = false;
  // args[0] is "scripts" itself, so options start at index 1; --json is the only one and may be
  // repeated.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--json")
      return Usage(streams, "unknown option \"" + args[i] + "\" for scripts.");
    asJson = true;
  }
  // The data pack and script file names are derived from the executable's own path.
  const TSidecarNames names = MakeSidecarNames(GetExecutablePathW());
  RealFileSystem disk;
  CDataPak pack(disk, names.DataPack());
  // file is both the name looked up in the pack and the one shown in the output; the missing-file
  // message names the file the program writes instead (ScriptFileWrite).
  const std::string file = WideToSys(names.ScriptFile());
  // Neither beside the executable nor in the pack: said, but the desktop
  // program runs without scripts too, so the empty set is the answer.
  if (!pack.ReadFile(file))
    streams.err << "tunbrix: " << FileProblem(WideToSys(names.ScriptFileWrite()), "read", ENOENT)
                << "\n";
  // Loading goes on after a missing script file, so the command still answers and a missing file
  // alone does not change the exit code.
  CScript scripts(&pack);
  scripts.LoadScripts(names.ScriptFile());
  if (asJson)
    streams.out << ScriptsJson(scripts, file);
  else
    PrintScripts(streams.out, scripts, file);
  // Exit code 1 only when the output stream failed while writing.
  if (streams.out.good()) return 0;
  streams.err << "tunbrix: the script list could not be written.\n";
  return 1;
}

} // namespace

// args are the words after the program name; args[0] is the command.
int RunHeadless(const std::vector<std::string> &args, THeadlessStreams streams) {
  // No command at all is a usage problem, exit code 2.
  if (args.empty()) return Usage(streams, "no command given.");
  const std::string &command = args[0];
  try {
    // Both the option form and the bare word are accepted for version and help.
    if (command == "--version" || command == "version") {
      streams.out << kProductVersion << "\n";
      return 0;
    }
    if (command == "--help" || command == "help") {
      streams.out << kUsage << kInfoHelp;
      return 0;
    }
    // scripts gets the whole args with its own name at index 0, while the other commands get only
    // the words after their name.
    if (command == "scripts") return ScriptsCommand(args, streams);
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "tags") return RunTagsCommand(rest, streams);
    if (command == "info") return RunInfoCommand(rest, streams);
    if (command == "list") return RunListCommand(rest, streams);
    if (command == "batch") return RunBatchCommand(rest, streams);
  } catch (const TConsistencyError &e) {
    streams.err << "tunbrix: " << e.what() << "\n";
    return 1;
  }
  // Reached only when no branch above returned, that is for an unrecognised command.
  return Usage(streams, "unknown command \"" + command + "\".");
}

} // namespace tunbrix
