/*
 * Converts between Unix times and Windows file times in 100 ns units, saturating at both ends, and
 * makes relative paths absolute against a working directory. The recording desktop implements each
 * desktop operation by appending one TCall to calls and returning the matching preset answer
 * field, showing nothing. Tests and headless runs set the answers before the calls and inspect
 * calls afterwards.
 */
#include "foundation/unicode_winapi.h"

#include <limits>

#include "foundation/text_types.h"

namespace tunbrix {
namespace {

// Seconds from 1601-01-01 to 1970-01-01, which shift the Unix epoch onto the file-time epoch.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kNanosPerTick = 100;

} // namespace

FileTime UnixToFileTime(int64_t seconds, int64_t nanoseconds) {
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max();
  constexpr FileTime kMaxTime = std::numeric_limits<FileTime>::max();
  // Nanoseconds are normalised into 0..999999999 and whole seconds carried: -1 ns becomes
  // 999999999 ns with one second fewer.
  int64_t carry = nanoseconds / kNanosPerSecond;
  nanoseconds %= kNanosPerSecond;
  if (nanoseconds < 0) {
    nanoseconds += kNanosPerSecond;
    --carry;
  }
  // The carry is added only once it cannot overflow seconds; overflow saturates at the largest
  // file time, underflow at 0.
  if (carry > 0 && seconds > kMaxSeconds - carry) return kMaxTime;
  if (carry < 0 && seconds < std::numeric_limits<int64_t>::min() - carry) return 0;
  seconds += carry;
  if (seconds < -kSecondsFrom1601To1970) return 0;
  // Seconds too large to shift by the epoch offset saturate before the addition could overflow.
  if (seconds > kMaxSeconds - kSecondsFrom1601To1970) return kMaxTime;
  const auto since1601 = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970);
  const uint64_t ticks = static_cast<uint64_t>(nanoseconds / kNanosPerTick);
  // (max - ticks) / 10^7 is the largest second count that still leaves room for ticks, so the
  // product and sum below cannot wrap.
  if (since1601 > (kMaxTime - ticks) / kTicksPerSecond) return kMaxTime;
  return since1601 * kTicksPerSecond + ticks;
}

void FileTimeToUnix(FileTime time, int64_t &seconds, int64_t &nanoseconds) {
  // Unsigned division keeps nanoseconds in range: file time 0 gives -11644473600 seconds and 0 ns.
  seconds = static_cast<int64_t>(time / kTicksPerSecond) - kSecondsFrom1601To1970;
  nanoseconds = static_cast<int64_t>(time % kTicksPerSecond) * kNanosPerTick;
}

WideString AbsolutePathOf(const WideString &path, const WideString &workingDirectory) {
  if (path.empty() || path[0] == u'/') return path;
  size_t start = 0;
  // Each leading "./" goes, with any slashes after it: "././/a" leaves "a", and "./." leaves ".".
  while (path.compare(start, 2, u"./") == 0) {
    start += 2;
    while (start < path.size() && path[start] == u'/')
      ++start;
  }
  const std::u16string_view rest = std::u16string_view(path).substr(start);
  WideString absolute = IncludeTrailingBackslashW(workingDirectory);
  // A bare "." names the working directory itself, which is returned with its trailing "/".
  if (rest != u".") absolute += rest;
  return absolute;
}

int CRecordingDesktop::MessageBox(const WideString &text, const WideString &title, uint32_t flags) {
  calls.push_back({"MessageBox", text, title, {}, {}, flags});
  return messageBoxAnswer;
}

std::optional<WideString> CRecordingDesktop::BrowseForFolder(const WideString &title,
                                                             const WideString &start) {
  calls.push_back({"BrowseForFolder", {}, title, {}, start, 0});
  return folderAnswer;
}

std::optional<std::vector<WideString>>
CRecordingDesktop::OpenFileDialog(const TOpenFileRequest &request) {
  WideString filters;
  for (const auto &[description, patterns] : request.filters) {
    if (!filters.empty()) filters += u'|';
    filters += description + u'|' + patterns;
  }
  // The filter index and the multi-select bit share flags: index 2 with multi-select records
  // 0x202.
  uint32_t flags = static_cast<uint32_t>(request.filterIndex);
  if (request.multiSelect) flags |= kOfnAllowMultiSelect;
  calls.push_back({"OpenFileDialog", {}, request.title, filters, request.initialDirectory, flags});
  return filesAnswer;
}

bool CRecordingDesktop::ShellExecute(const WideString &verb, const WideString &file,
                                     const WideString &parameters, const WideString &directory,
                                     int showMode) {
  calls.push_back(
      {"ShellExecute", file, verb, parameters, directory, static_cast<uint32_t>(showMode)});
  return operationResult;
}

bool CRecordingDesktop::TrayIcon(TrayAction action, const WideString &tip) {
  calls.push_back({"TrayIcon", tip, {}, {}, {}, static_cast<uint32_t>(action)});
  return operationResult;
}

bool CRecordingDesktop::PlaySound(const WideString &file) {
  calls.push_back({"PlaySound", file, {}, {}, {}, 0});
  return operationResult;
}

bool CRecordingDesktop::EndSession(EndSessionAction action) {
  calls.push_back({"EndSession", {}, {}, {}, {}, static_cast<uint32_t>(action)});
  return operationResult;
}

} // namespace tunbrix
