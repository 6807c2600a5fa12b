// Facts about the machine for the bug report: processors, memory, the
// system's name and version, and the processor's clock speed measured over
// one second of its time-stamp counter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tunbrix {

struct TProcessorInfo {
  int count = 0;               // logical processors
  std::string vendor;          // "GenuineIntel"; "" when the processor does not say
  std::string name;            // "Intel(R) Core(TM) i5 ..."; "" when unknown
  std::optional<int> family;   // the processor level
  std::optional<int> revision; // model × 256 + stepping
};

struct TSystemVersion {
  std::string sysname; // "Linux"
  std::string release; // "6.1.0-18-amd64"
  std::string version; // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
};

// The fields of a /proc/cpuinfo text (the first processor's, and the count
// of "processor" entries).
TProcessorInfo ParseCpuInfo(const std::string &text);
// MemTotal of a /proc/meminfo text, in bytes; nullopt when it has none.
std::optional<uint64_t> ParseMemTotal(const std::string &text);

// This machine's facts; nullopt or empty fields where the system does not say.
TProcessorInfo QueryProcessorInfo();
std::optional<uint64_t> QueryPhysicalMemory();
std::optional<TSystemVersion> QuerySystemVersion();
// The processors this process may run on (its affinity, so a process pinned
// to one core counts one); at least 1.
int UsableProcessorCount();

// The clocks the speed measurement reads: a millisecond tick count and the
// processor's cycle counter (nullopt where the processor has none).
struct TSpeedClocks {
  std::function<uint64_t()> tickMs;
  std::function<std::optional<uint64_t>()> cycles;
};
TSpeedClocks SystemSpeedClocks();

// MHz: the cycles counted from the next tick on until a thousand
// milliseconds after the first tick read; nullopt without a cycle counter.
std::optional<double> MeasureCpuSpeed(const TSpeedClocks &clocks);

} // namespace tunbrix
