// Times the saved file list and adding files:
// - 100,000 entries with typical facts and tags saved to the disk and loaded
//   again (target: under one second each);
// - adding a folder of 10,000 real tagged files (copies of a few encoder
//   outputs of every tagged format, each with a tag of its own, in the page
//   cache) as the window adds it, on one thread and with one worker per
//   core, against the bare analysis of the same files and TagLib's own scan
//   of them (target: every core at least 2x TagLib's files per second).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/audiofmtlib.h"
#include "bench_corpus.h"
#include "bench_support.h"
#include "filelist/addfiles.h"
#include "filelist/saved_list.h"
#include "foundation/file_io.h"
#include "foundation/ordered_workers.h"
#include "scripts/parselib.h"
#include "taglib_scan.h"

using namespace tunbrix;
using tunbrix::bench::CpuSeconds;
using tunbrix::bench::FillTypicalEntry;
using tunbrix::bench::Seconds;
namespace stdfs = std::filesystem;

namespace {

constexpr size_t kSavedEntries = 100000;
constexpr int kAddedFiles = 10000;
constexpr int kRounds = 3; // the best round counts
constexpr double kTargetSeconds = 1.0;
constexpr double kTargetTagLibRatio = 2.0; // adding on every core against TagLib's scan

WideString Wide(const std::string &text) { return FromNativePath(text); }

bool BenchSavedList(const stdfs::path &dir) {
  CFileList list;
  list.Reserve(kSavedEntries);
  for (size_t i = 0; i < kSavedEntries; ++i)
    FillTypicalEntry(list.AddRow(), i);
  RealFileSystem fs;
  const WideString path = Wide((dir / "bench_filelist").string());
  double save = 1e30, load = 1e30, saveCpu = 1e30, loadCpu = 1e30;
  size_t loaded = 0;
  for (int round = 0; round < kRounds; ++round) {
    bool saved = false;
    double cpu = 0;
    save = std::min(
        save, Seconds([&] { cpu = CpuSeconds([&] { saved = SaveFileListEx(fs, path, list); }); }));
    saveCpu = std::min(saveCpu, cpu);
    if (!saved) {
      std::fprintf(stderr, "filelist_bench: the list could not be saved\n");
      return false;
    }
    CFileList back;
    load = std::min(load, Seconds([&] {
                      cpu = CpuSeconds([&] { loaded = LoadFileListEx(fs, path, back).entries; });
                    }));
    loadCpu = std::min(loadCpu, cpu);
  }
  const double megabytes = double(stdfs::file_size(dir / "bench_filelist")) / 1048576.0;
  std::printf("saved list: %zu entries, %.1f MB\n", kSavedEntries, megabytes);
  std::printf("  save: %8.1f ms, %8.1f ms processor (target < %.0f ms: %s)\n", save * 1000,
              saveCpu * 1000, kTargetSeconds * 1000, save < kTargetSeconds ? "met" : "NOT met");
  std::printf("  load: %8.1f ms, %8.1f ms processor (target < %.0f ms: %s), %zu entries read\n",
              load * 1000, loadCpu * 1000, kTargetSeconds * 1000,
              load < kTargetSeconds ? "met" : "NOT met", loaded);
  return loaded == kSavedEntries;
}

// Files per second of one add run, and the best of the rounds.
struct TRate {
  double wall = 1e30, cpu = 1e30;
  void KeepBest(double w, double c) {
    wall = std::min(wall, w);
    cpu = std::min(cpu, c);
  }
};

void PrintRate(const char *what, const TRate &r, double files) {
  std::printf("  %-28s %8.1f ms %8.0f files/s; processor %8.1f ms\n", what, r.wall * 1000,
              files / r.wall, r.cpu * 1000);
}

// The folder added as the window adds it; the entries made.
size_t AddFolder(const stdfs::path &folder, const TAcceptance &acceptance,
                 const TWorkerPlan &workers, TRate &rate) {
  RealFileSystem fs;
  CFileList list;
  CQuietAddFilesReport report;
  CFileAdder adder(fs, list, report, {}, workers);
  double cpu = 0;
  const double wall = Seconds([&] {
    cpu = CpuSeconds([&] {
      adder.BeginAdding();
      adder.AddFolder(Wide(folder.string() + "/"), acceptance, true);
      adder.EndAdding();
      MarkScriptAcceptance(list, acceptance, false);
    });
  });
  rate.KeepBest(wall, cpu);
  return list.Count();
}

bool BenchAdding(const stdfs::path &dir) {
  const stdfs::path folder = dir / "music";
  stdfs::create_directory(folder);
  const auto paths = bench::MakeTaggedCorpus(folder, kAddedFiles);
  if (paths.size() != size_t(kAddedFiles)) {
    std::fprintf(stderr, "filelist_bench: the folder could not be made\n");
    return false;
  }
  TScript script;
  for (const auto &format : bench::CorpusFormats())
    if (std::string(format.extension) != ".wav")
      script.acceptedExtensions += format.extension + std::string(" ");
  const TAcceptance acceptance = AcceptanceOf(script, nullptr);
  const TWorkerPlan allCores = AllProcessorsOnDisk();

  RealFileSystem fs;
  size_t recognised = 0;
  for (const auto &p : paths) // warms the page cache
    recognised += CAudioFmt(fs, Wide(p)).Recognised;
  TRate analysis, oneWorker, workers, taglib;
  size_t addedOne = 0, addedAll = 0;
  [[maybe_unused]] int known = 0;
  [[maybe_unused]] int64_t checksum = 0;
  // Interleaved rounds, so that a busy moment of the machine weighs on all alike.
  for (int round = 0; round < kRounds; ++round) {
    double cpu = 0;
    const double wall = Seconds([&] {
      cpu = CpuSeconds([&] {
        for (const auto &p : paths)
          CAudioFmt(fs, Wide(p));
      });
    });
    analysis.KeepBest(wall, cpu);
    addedOne = AddFolder(folder, acceptance, {}, oneWorker);
    addedAll = AddFolder(folder, acceptance, allCores, workers);
#ifdef TUNBRIX_HAVE_TAGLIB
    const double tagWall =
        Seconds([&] { cpu = CpuSeconds([&] { checksum += bench::TagLibScan(paths, known); }); });
    taglib.KeepBest(tagWall, cpu);
#endif
  }
  const double n = double(kAddedFiles);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("adding a folder: %d tagged files (MPEG, FLAC, Ogg Vorbis, Opus, WavPack, "
              "Musepack), %zu recognised; best of %d rounds\n",
              kAddedFiles, recognised, kRounds);
  std::printf("  %u processors usable; load average %.2f %.2f %.2f\n", allCores.workers, load[0],
              load[1], load[2]);
  PrintRate("analysis alone, one thread", analysis, n);
  PrintRate("adding, one thread", oneWorker, n);
  PrintRate("adding, one worker per core", workers, n);
#ifdef TUNBRIX_HAVE_TAGLIB
  PrintRate("TagLib FileRef scan", taglib, n);
  std::printf("  (TagLib read %d of the files; checksum %lld)\n", known,
              static_cast<long long>(checksum));
  const double ratio = taglib.wall / workers.wall;
  std::printf("  adding on every core: %.2fx TagLib's files per second (target %.1fx: %s); "
              "one thread: %.2fx\n",
              ratio, kTargetTagLibRatio, ratio >= kTargetTagLibRatio ? "met" : "NOT met",
              taglib.wall / oneWorker.wall);
#else
  std::printf("  TagLib FileRef scan: not run (TagLib was not found when this was built: "
              "install libtag1-dev and configure again)\n");
#endif
  std::printf("  every core: %.2fx the files per second of one thread\n",
              oneWorker.wall / workers.wall);
  return addedOne == paths.size() && addedAll == paths.size();
}

} // namespace

// "saved" or "adding" limits the run to that part.
int main(int argc, char **argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  std::string pattern = (stdfs::temp_directory_path() / "filelist-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const stdfs::path dir = pattern;
  int exitCode = only == "adding" || BenchSavedList(dir) ? 0 : 1;
  if (only != "saved" && !BenchAdding(dir)) exitCode = 1;
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return exitCode;
}
