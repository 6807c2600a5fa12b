#include "app/headless_tagops.h"

#include <ostream>

#include "app/audio_info.h"
#include "app/json_writer.h"
#include "filelist/tunbrix_types.h"
#include "foundation/failure_text.h"
#include "foundation/file_io.h"
#include "tagops/tag_commands.h"

namespace tunbrix {
namespace {

struct TCommandName {
  const char *word;
  TTagCommand command;
};
constexpr TCommandName kCommands[] = {
    {"from-name", TTagCommand::FromFileName},
    {"rename", TTagCommand::Rename},
    {"convert", TTagCommand::Convert},
    {"remove-all", TTagCommand::RemoveAll},
};

int Usage(THeadlessStreams streams, const std::string &problem) {
  streams.err << "tunbrix: " << problem << "\nusage: " << kBatchTagUsage;
  return 2;
}

// "" when the file can be opened for reading, else the sentence that says why not.
std::string ReadProblem(IFileSystem &fs, const std::string &fileArg) {
  fs.ClearLastError();
  if (fs.Open(FromNativePath(fileArg), FileMode::Read)) return {};
  return FileProblem(fileArg, "read", fs.LastError());
}

// The name to show for an entry: the argument as given, unless the file now
// has another name.
std::string ShownName(const std::string &fileArg, const CFileListItem &entry, bool &renamed) {
  renamed = entry.Source.FileName != FromNativePath(fileArg);
  return renamed ? ToNativePath(entry.Source.FileName) : fileArg;
}

void WriteEntryJson(TJsonWriter &json, const std::string &fileArg, const CFileListItem &entry) {
  bool renamed = false;
  const std::string name = ShownName(fileArg, entry, renamed);
  json.BeginObject().Key("FileName").String(name);
  // A name that is no UTF-8 text shows its stray bytes as U+FFFD.
  if (!IsValidUtf8(name)) json.Key("FileNameHex").String(HexOf(name));
  if (renamed) json.Key("RenamedFrom").String(fileArg);
  json.Key("Status").Int(entry.Status);
  json.Key("StatusText").String(entry.StatusText());
  json.Key("StatusDetail").String(entry.StatusDetail);
  json.EndObject();
}

// "NAME: OK: Tags Updated", or "OLD -> NEW: OK: File Renamed".
std::string EntryLine(const std::string &fileArg, const CFileListItem &entry) {
  bool renamed = false;
  const std::string name = ShownName(fileArg, entry, renamed);
  const std::string shown = renamed ? OneLine(fileArg) + " -> " + OneLine(name) : OneLine(name);
  return shown + ": " + WideToUtf8(entry.StatusText()) + "\n";
}

} // namespace

bool IsBatchTagCommand(const std::string &word) {
  for (const auto &c : kCommands)
    if (word == c.word) return true;
  return false;
}

int RunBatchTagCommand(const std::vector<std::string> &args, THeadlessStreams streams,
                       IFileSystem &fs, const TSettings &settings, const TRunContext *runner) {
  TTagCommand command = TTagCommand::FromFileName;
  for (const auto &c : kCommands)
    if (!args.empty() && args[0] == c.word) command = c.command;
  bool json = false;
  size_t i = 1;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    if (args[i] == "--") {
      ++i;
      break;
    }
    if (args[i] != "--json") return Usage(streams, "unknown option \"" + args[i] + "\".");
    json = true;
  }
  const std::vector<std::string> files(args.begin() + std::ptrdiff_t(i), args.end());
  if (files.empty()) return Usage(streams, "tags " + args[0] + " needs at least one file.");

  CFileList list;
  for (const std::string &fileArg : files) {
    CFileListItem &entry = list.AddRow();
    entry.Source.FileName = FromNativePath(fileArg);
    // A folder, a device or an unreadable file is named with its cause
    // rather than the list's short "File Not Found".
    if (const std::string problem = ReadProblem(fs, fileArg); !problem.empty()) {
      entry.Status = kStatusError;
      entry.StatusDetail = Utf8ToWide(problem);
      continue;
    }
    list.SetSelected(list.Count() - 1, true);
  }
  CNoTagCommandWindow window;
  RunTagCommand(command, list, {fs, settings, window, runner});

  int exitCode = 0;
  TJsonWriter writer;
  if (json) writer.BeginArray();
  for (size_t row = 0; row < list.Count(); ++row) {
    const CFileListItem &entry = list.Item(row);
    if (entry.Status != kStatusOK) exitCode = 1;
    if (json)
      WriteEntryJson(writer, files[row], entry);
    else
      streams.out << EntryLine(files[row], entry);
  }
  if (json) streams.out << writer.EndArray().Text();
  return exitCode;
}

} // namespace tunbrix
