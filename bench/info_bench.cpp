// Times "tunbrix info" and "tunbrix info --json" over 2,000 short tagged
// files in the page cache against TagLib's FileRef scan of the same files
// (the common tag fields and the audio properties of each), all on one core,
// with the analysis alone over the same files for reference.
// The program is run as a user runs it, its output going to /dev/null, so
// its figures include starting it and writing the output; TagLib runs in
// this process and only its loop is timed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "analysis/audiofmtlib.h"
#include "bench_corpus.h"
#include "bench_support.h"
#include "foundation/file_io.h"

#include "taglib_scan.h"

using namespace tunbrix;
using tunbrix::bench::Run;
using tunbrix::bench::Seconds;
namespace stdfs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
constexpr int kRounds = 5; // the best round of each counts
constexpr double kTargetRatio = 1.5;

// Wall-clock and processor seconds of one measured run.
struct TTiming {
  double wall = 1e30;
  double cpu = 1e30;
  void KeepBest(const TTiming &t) {
    wall = std::min(wall, t.wall);
    cpu = std::min(cpu, t.cpu);
  }
};

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs f; who says whose processor time it spends (this process or its children).
template <typename F> TTiming Measure(int who, F &&f) {
  const double cpuBefore = CpuSeconds(who);
  TTiming t;
  t.wall = Seconds(f);
  t.cpu = CpuSeconds(who) - cpuBefore;
  return t;
}

// Keeps this process and the programs it starts on the first core it may use.
int PinToOneCore() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
  }
  return -1;
}

// The whole analysis of every file, as info makes it, without the output.
size_t AnalyseAll(const std::vector<WideString> &files) {
  RealFileSystem fs;
  size_t recognised = 0;
  for (const auto &f : files)
    recognised += CAudioFmt(fs, f).Recognised;
  return recognised;
}

void PrintRate(const char *what, const TTiming &t, size_t files) {
  std::printf("  %-22s %8.1f ms %8.0f files/s   (processor: %8.1f ms %8.0f files/s)\n", what,
              t.wall * 1000, double(files) / t.wall, t.cpu * 1000, double(files) / t.cpu);
}

void PrintRatio(const char *what, const TTiming &ours, const TTiming &taglib) {
  const double ratio = taglib.wall / ours.wall;
  std::printf("  %-22s %.2fx TagLib's files per second (processor time: %.2fx; target "
              "%.1fx: %s)\n",
              what, ratio, taglib.cpu / ours.cpu, kTargetRatio,
              ratio >= kTargetRatio ? "met" : "NOT met");
}

int Bench(const std::string &exe, const std::vector<std::string> &paths, const stdfs::path &dir) {
  std::vector<std::string> text = {exe, "info"}, json = {exe, "info", "--json"};
  text.insert(text.end(), paths.begin(), paths.end());
  json.insert(json.end(), paths.begin(), paths.end());
  // Once each into a file: warms the page cache and shows the work done.
  const auto textOut = dir / "info.txt", jsonOut = dir / "info.json";
  if (!Run(text, textOut.string()) || !Run(json, jsonOut.string())) {
    std::fprintf(stderr, "info_bench: %s info failed on the corpus\n", exe.c_str());
    return 1;
  }
  std::printf("%zu files, %.0f bytes each on average; output per file: %.0f bytes of text, "
              "%.0f of JSON\n",
              paths.size(),
              double(std::accumulate(
                  paths.begin(), paths.end(), uintmax_t(0),
                  [](uintmax_t sum, const std::string &p) { return sum + stdfs::file_size(p); })) /
                  double(paths.size()),
              double(stdfs::file_size(textOut)) / double(paths.size()),
              double(stdfs::file_size(jsonOut)) / double(paths.size()));

  std::vector<WideString> files;
  for (const auto &p : paths)
    files.push_back(FromNativePath(p));
  TTiming infoText, infoJson, analysis, taglib;
  bool ok = true;
  int known = 0;
  int64_t checksum = 0;
  // Interleaved rounds, so that a busy moment of the machine weighs on all of them alike.
  for (int round = 0; round < kRounds && ok; ++round) {
    infoText.KeepBest(Measure(RUSAGE_CHILDREN, [&] { ok = ok && Run(text); }));
    infoJson.KeepBest(Measure(RUSAGE_CHILDREN, [&] { ok = ok && Run(json); }));
    analysis.KeepBest(Measure(RUSAGE_SELF, [&] { AnalyseAll(files); }));
#ifdef TUNBRIX_HAVE_TAGLIB
    taglib.KeepBest(Measure(RUSAGE_SELF, [&] { checksum += bench::TagLibScan(paths, known); }));
#endif
  }
  if (!ok) {
    std::fprintf(stderr, "info_bench: %s info failed on the corpus\n", exe.c_str());
    return 1;
  }
  PrintRate("tunbrix info", infoText, paths.size());
  PrintRate("tunbrix info --json", infoJson, paths.size());
  PrintRate("analysis alone", analysis, paths.size());
#ifdef TUNBRIX_HAVE_TAGLIB
  PrintRate("TagLib FileRef", taglib, paths.size());
  std::printf("  (TagLib read %d of the files; checksum %lld)\n", known,
              static_cast<long long>(checksum));
  PrintRatio("info:", infoText, taglib);
  PrintRatio("info --json:", infoJson, taglib);
#else
  std::printf("  TagLib FileRef: not run (TagLib was not found when this was built: install "
              "libtag1-dev and configure again)\n");
#endif
  return 0;
}

} // namespace

// An argument names another tunbrix executable to measure.
int main(int argc, char **argv) {
  const std::string exe = argc > 1 ? argv[1] : TUNBRIX_EXECUTABLE;
  const stdfs::path dir = bench::MakeTempDirectory("info-bench");
  if (dir.empty()) return 1;
  const auto paths = bench::MakeTaggedCorpus(dir, kFiles);
  int exitCode = 1;
  if (!paths.empty()) {
    const int cpu = PinToOneCore();
    if (cpu < 0) std::fprintf(stderr, "info_bench: could not keep to one core; timing on any\n");
    std::printf("info_bench: %s, on core %d, best of %d rounds\n", exe.c_str(), cpu, kRounds);
    exitCode = Bench(exe, paths, dir);
  }
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return exitCode;
}
