/*
 * Answers processor, memory, kernel-version and timing queries on POSIX by reading /proc text
 * first and falling back to sysconf when the parsed text yields nothing. ReadProcFile feeds the
 * text parsers ParseCpuInfo and ParseMemTotal, and their results take priority over the sysconf
 * values. SystemSpeedClocks hands out a millisecond monotonic clock and, on x86 only, a cycle
 * counter.
 */
#include "foundation/system_info.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace tunbrix {

namespace {

// A file that cannot be opened gives an empty string, because nothing is inserted from its buffer;
// the parsers then find no data and the callers fall back.
std::string ReadProcFile(const char *path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

TProcessorInfo QueryProcessorInfo() {
  TProcessorInfo info = ParseCpuInfo(ReadProcFile("/proc/cpuinfo"));
  // A count of 0 means the cpuinfo text gave no processor count, so sysconf is asked instead; a
  // failing sysconf (-1) leaves the count at 0.
  if (info.count == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    info.count = online > 0 ? int(online) : 0;
  }
  return info;
}

int UsableProcessorCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // The affinity mask counts only the processors this process may run on, which can be fewer than
  // those online, for example 4 of 16; when it cannot be read the online count is used, and the
  // result is never below 1.
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return CPU_COUNT(&allowed);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 1;
}

std::optional<uint64_t> QueryPhysicalMemory() {
  if (auto total = ParseMemTotal(ReadProcFile("/proc/meminfo"))) return total;
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  // Both values are checked positive first, so a -1 failure never turns into a huge unsigned
  // product.
  if (pages > 0 && pageSize > 0) return uint64_t(pages) * uint64_t(pageSize);
  return std::nullopt;
}

std::optional<TSystemVersion> QuerySystemVersion() {
  utsname names{};
  if (uname(&names) != 0) return std::nullopt;
  return TSystemVersion{names.sysname, names.release, names.version};
}

TSpeedClocks SystemSpeedClocks() {
  TSpeedClocks clocks;
  clocks.tickMs = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds fold into milliseconds: 5 s and 250000000 ns give 5250.
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
  };
  clocks.cycles = []() -> std::optional<uint64_t> {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return std::nullopt;
#endif
  };
  return clocks;
}

} // namespace tunbrix
