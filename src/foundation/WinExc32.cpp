// The parts of the program runner that do not depend on the platform.
#include "foundation/WinExc32.h"

#include <optional>

#include "foundation/file_io.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"

namespace tunbrix {
namespace {

bool IsBlank(WideChar c) { return c == u' ' || c == u'\t'; }

WideString Quoted(const WideString &text) { return u"\"" + text + u"\""; }

std::optional<EndSessionAction> EndSessionActionOfFlags(uint32_t flags) {
  // Masking off kEwxForce and kEwxForceIfHung leaves only the action bits, so flags 0x06 (reboot
  // plus force) become 0x02 and give Reboot, while 0x03 (shutdown plus reboot) matches no case and
  // gives nothing.
  switch (flags & ~(kEwxForce | kEwxForceIfHung)) {
  case kEwxLogoff: return EndSessionAction::Logoff;
  case kEwxShutdown: return EndSessionAction::Shutdown;
  case kEwxReboot: return EndSessionAction::Reboot;
  case kEwxPoweroff: return EndSessionAction::Shutdown;
  default: return std::nullopt;
  }
}

} // namespace

WideString ProgramToken(const WideString &commandLine) {
  size_t start = 0;
  while (start < commandLine.size() && IsBlank(commandLine[start]))
    ++start;
  size_t end;
  // With an opening quote, the token runs to the closing quote. A quote that is never closed takes
  // the rest of the line.
  if (start < commandLine.size() && commandLine[start] == u'"') {
    ++start;
    end = commandLine.find(u'"', start);
  } else {
    end = commandLine.find_first_of(u" \t\"", start);
  }
  if (end == WideString::npos) end = commandLine.size();
  return LowerCaseW(commandLine.substr(start, end - start));
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false, quoted = false;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      // The string is cleared after the move because a moved-from string's contents are
      // unspecified.
      if (inArgument) args.push_back(std::move(current));
      current.clear();
      inArgument = false;
      ++i;
      continue;
    }
    inArgument = true; // even "" makes an (empty) argument
    // The whole run of backslashes is counted first. For example, three backslashes before a quote
    // give one backslash and a literal quote, while two give one backslash and toggle grouping.
    if (c == '\\') {
      size_t count = 0;
      while (i < line.size() && line[i] == '\\')
        ++count, ++i;
      if (i < line.size() && line[i] == '"') {
        current.append(count / 2, '\\');
        if (count % 2 == 1)
          current += '"';
        else
          quoted = !quoted;
        ++i;
      } else {
        current.append(count, '\\');
      }
    } else if (c == '"') {
      quoted = !quoted;
      ++i;
    } else {
      current += c;
      ++i;
    }
  }
  // The last argument has no blank after it, so it is pushed here. A blank or empty line gives no
  // arguments at all, while a lone "" gives one empty argument.
  if (inArgument) args.push_back(std::move(current));
  return args;
}

WideString ErrorFilePath(const WideString &configuredName, const WideString &outputName,
                         const WideString &inputName) {
  // An empty configured name is returned as it is, so no error file is used. A bare name gets the
  // folder part of the output name, or of the input name when the output name is empty.
  if (configuredName.empty() || !ExtractFilePathW(configuredName).empty()) return configuredName;
  return ExtractFilePathW(outputName.empty() ? inputName : outputName) + configuredName;
}

bool AppendLogLine(const WideString &file, const WideString &text) {
  const WideString line = text + u"\r\n";
  std::string bytes;
  bytes.reserve(line.size() * 2);
  // Each UTF-16 unit is written low byte first, so u'A' (0x0041) becomes the bytes 0x41 and 0x00.
  for (const WideChar c : line) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  RealFileSystem fs;
  const std::unique_ptr<IFile> log = fs.Open(file, FileMode::OpenAlways);
  if (!log) return false;
  // The write starts at the current size, after what the file already holds. A negative size
  // counts as failure.
  const int64_t end = log->Size();
  return end >= 0 && log->Seek(end) && log->Write(bytes.data(), bytes.size());
}

WideString StartFailureMessage(uint32_t code, const WideString &commandLine,
                               const WideString &workingDirectory) {
  switch (code) {
  case kErrorFileNotFound: return u"The file could not be found: " + Quoted(commandLine);
  case kErrorInvalidParameter: return u"Wrong parameter!";
  case kErrorBadPathname: return u"The path is invalid: " + Quoted(commandLine);
  case kErrorDirectory: return u"The directory is invalid: " + Quoted(workingDirectory);
  default: return {};
  }
}

uint32_t RunAndReport(const TRunContext &context, const WideString &commandLine,
                      const WideString &workingDirectory, int showMode,
                      const WideString &errorFileName, uint32_t priorityClass) {
  if (!context.runLog.empty()) AppendLogLine(context.runLog, commandLine);
  const TRunResult result = RunProgram(context, commandLine, workingDirectory, showMode, kNoHandle,
                                       errorFileName, priorityClass);
  // A zero code or a program that started means there was no start failure to report, so only the
  // code is returned.
  if (result.code == 0 || result.started) return result.code;
  ReportStartFailure(context, result.code, commandLine, workingDirectory);
  return result.code;
}

void ReportStartFailure(const TRunContext &context, uint32_t code, const WideString &commandLine,
                        const WideString &workingDirectory) {
  const WideString message = StartFailureMessage(code, commandLine, workingDirectory);
  // Codes other than 2, 87, 161 and 267 have no message, so no box is shown for them.
  if (message.empty()) return;
  const WideString text = u"ERROR " + AsciiToWide(std::to_string(code)) + u":\n" + message;
  context.desktop.MessageBox(text, u"Error", kMbOk | kMbIconError);
}

bool ExitWindowsWithPrivilege(IDesktop &desktop, uint32_t flags) {
  const std::optional<EndSessionAction> action = EndSessionActionOfFlags(flags);
  return action && desktop.EndSession(*action);
}

WideString QuoteArgument(const WideString &text) {
  WideString out = u"\"";
  size_t backslashes = 0;
  for (const WideChar c : text) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and one more escapes the quote. For example, a\"
    // becomes "a\\\"", which SplitCommandLine reads back as a\".
    if (c == u'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, u'\\');
    out.push_back(c);
    backslashes = 0;
  }
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

} // namespace tunbrix
