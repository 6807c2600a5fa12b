/*
 * Reads processor and memory facts out of /proc text and measures clock speed. Both parsers split
 * each line at its first colon, and the speed measurement runs on whatever clocks it is given.
 */
#include "foundation/system_info.h"

#include <charconv>
#include <sstream>

namespace tunbrix {

namespace {

// "key\t: value" of one cpuinfo line.
bool SplitLine(const std::string &line, std::string &key, std::string &value) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  key = line.substr(0, colon);
  // A key is padded with tabs and spaces before the colon: "model name\t: X" gives "model name".
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
    key.pop_back();
  value = line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return true;
}

std::optional<int> Number(const std::string &text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number, so "6a" or "" give nullopt rather than a partial value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

} // namespace

TProcessorInfo ParseCpuInfo(const std::string &text) {
  TProcessorInfo info;
  std::optional<int> model, stepping;
  std::istringstream lines(text);
  std::string line, key, value;
  while (std::getline(lines, line)) {
    if (!SplitLine(line, key, value)) continue;
    if (key == "processor") ++info.count;
    // The count still grows past the first processor's block; the other keys there are ignored.
    if (info.count > 1) continue; // the first processor speaks for all
    // "Processor" is taken only while no name is set, so a "model name" line always wins.
    if (key == "vendor_id")
      info.vendor = value;
    else if (key == "model name" || (key == "Processor" && info.name.empty()))
      info.name = value;
    else if (key == "cpu family")
      info.family = Number(value);
    else if (key == "model")
      model = Number(value);
    else if (key == "stepping")
      stepping = Number(value);
  }
  // Model 158 and stepping 10 give 158 × 256 + 10 = 40458; either one missing leaves revision
  // unset.
  if (model && stepping) info.revision = *model * 256 + *stepping;
  return info;
}

std::optional<uint64_t> ParseMemTotal(const std::string &text) {
  std::istringstream lines(text);
  std::string line, key, value;
  while (std::getline(lines, line)) {
    if (!SplitLine(line, key, value) || key != "MemTotal") continue;
    std::istringstream number(value);
    uint64_t kilobytes = 0;
    std::string unit;
    // "16318412 kB" gives 16710053888 bytes; any other unit ends the search with nullopt.
    if (number >> kilobytes >> unit && unit == "kB") return kilobytes * 1024;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> MeasureCpuSpeed(const TSpeedClocks &clocks) {
  const uint64_t t0 = clocks.tickMs();
  // Start on a tick boundary.
  while (clocks.tickMs() == t0) {
  }
  const std::optional<uint64_t> c0 = clocks.cycles();
  if (!c0) return std::nullopt;
  while (clocks.tickMs() < t0 + 1000) {
  }
  const std::optional<uint64_t> c1 = clocks.cycles();
  if (!c1) return std::nullopt;
  // Dividing by a million treats the interval as one second, e.g. 2400000000 cycles give 2400.0
  // MHz.
  return double(*c1 - *c0) / 1000000.0;
}

} // namespace tunbrix
