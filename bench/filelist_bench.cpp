// Times the saved file list and adding files:
// - 100,000 entries with typical facts and tags saved to the disk and loaded
//   again (target: under one second each);
// - adding a folder of 10,000 real tagged files (copies of a few encoder
//   outputs, each with a tag of its own, in the page cache), as "list add"
//   does it, against the bare stream analysis of the same files.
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
#include "scripts/parselib.h"
#include "tags/taglib.h"

using namespace tunbrix;
using tunbrix::bench::CpuSeconds;
using tunbrix::bench::FillTypicalEntry;
using tunbrix::bench::Run;
using tunbrix::bench::Seconds;
namespace stdfs = std::filesystem;

namespace {

constexpr size_t kSavedEntries = 100000;
constexpr int kAddedFiles = 10000;
constexpr int kRounds = 3; // the best round counts
constexpr double kTargetSeconds = 1.0;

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

// The sources: a few encodings of one tone.
std::vector<stdfs::path> MakeSources(const stdfs::path &dir, const stdfs::path &wav) {
  const std::string in = wav.string();
  const std::vector<std::pair<std::string, std::vector<std::string>>> encodings = {
      {"s0.mp3", {"lame", "--silent", "-b", "128", in, (dir / "s0.mp3").string()}},
      {"s1.mp3", {"lame", "--silent", "-V", "2", in, (dir / "s1.mp3").string()}},
      {"s2.flac", {"flac", "--silent", "-o", (dir / "s2.flac").string(), in}},
  };
  std::vector<stdfs::path> sources;
  for (const auto &[name, argv] : encodings) {
    if (!Run(argv)) {
      std::fprintf(stderr, "filelist_bench: %s failed (is it installed?)\n", argv[0].c_str());
      return {};
    }
    sources.push_back(dir / name);
  }
  return sources;
}

// Copies of the sources, each with a tag of its own.
std::vector<WideString> MakeFolder(const stdfs::path &folder,
                                   const std::vector<stdfs::path> &sources) {
  RealFileSystem fs;
  std::vector<WideString> files;
  for (int i = 0; i < kAddedFiles; ++i) {
    const stdfs::path &source = sources[size_t(i) % sources.size()];
    char name[32];
    std::snprintf(name, sizeof name, "f%05d%s", i, source.extension().c_str());
    std::error_code ec;
    if (!stdfs::copy_file(source, folder / name, ec)) return {};
    files.push_back(Wide((folder / name).string()));
    CTAG tag;
    tag.SetItem("Title", Wide("Copy " + std::to_string(i)));
    tag.SetItem("Artist", Wide(std::string(size_t(i % 40), 'a') + " Artist"));
    tag.SetItem("Album", Wide("Album " + std::to_string(i / 10)));
    tag.SetItem("Track", Wide(std::to_string(i % 20 + 1)));
    const uint8_t formats = source.extension() == ".flac" ? kTagVorbis : kTagID3v1 | kTagID3v2;
    if (tag.WriteTags(fs, files.back(), formats) != kTagDone) return {};
  }
  return files;
}

bool BenchAdding(const stdfs::path &dir, const stdfs::path &wav) {
  const auto sources = MakeSources(dir, wav);
  if (sources.empty()) return false;
  const stdfs::path folder = dir / "music";
  stdfs::create_directory(folder);
  const auto files = MakeFolder(folder, sources);
  if (files.size() != size_t(kAddedFiles)) {
    std::fprintf(stderr, "filelist_bench: the folder could not be made\n");
    return false;
  }
  RealFileSystem fs;
  TScript script;
  script.acceptedExtensions = ".mp3 .flac ";
  const TAcceptance acceptance = AcceptanceOf(script, nullptr);
  const WideString listPath = Wide((dir / "added_filelist").string());

  size_t recognised = 0;
  for (const auto &f : files) // warms the page cache
    recognised += CAudioFmt(fs, f).Recognised;
  double analysis = 1e30, adding = 1e30, saving = 1e30, analysisCpu = 1e30, addingCpu = 1e30;
  size_t added = 0;
  for (int round = 0; round < kRounds; ++round) {
    double cpu = 0;
    analysis = std::min(analysis, Seconds([&] {
                          cpu = CpuSeconds([&] {
                            for (const auto &f : files)
                              CAudioFmt(fs, f);
                          });
                        }));
    analysisCpu = std::min(analysisCpu, cpu);
    CFileList list;
    CQuietAddFilesReport report;
    CFileAdder adder(fs, list, report);
    adding = std::min(adding, Seconds([&] {
                        cpu = CpuSeconds([&] {
                          adder.BeginAdding();
                          adder.AddFolder(Wide(folder.string() + "/"), acceptance, true);
                          adder.EndAdding();
                          MarkScriptAcceptance(list, acceptance, false);
                        });
                      }));
    addingCpu = std::min(addingCpu, cpu);
    added = list.Count();
    saving = std::min(saving, Seconds([&] { SaveFileListEx(fs, listPath, list); }));
  }
  const double n = double(kAddedFiles);
  std::printf("adding a folder: %d tagged files (MP3 CBR, MP3 VBR, FLAC), %zu recognised\n",
              kAddedFiles, recognised);
  std::printf("  analysis alone: %8.1f ms %8.0f files/s; processor %8.1f ms %8.0f files/s\n",
              analysis * 1000, n / analysis, analysisCpu * 1000, n / analysisCpu);
  std::printf("  adding:         %8.1f ms %8.0f files/s; processor %8.1f ms %8.0f files/s\n",
              adding * 1000, n / adding, addingCpu * 1000, n / addingCpu);
  std::printf("  adding runs at %.0f%% of the analysis rate (processor: %.0f%%), %zu added\n",
              analysis / adding * 100, analysisCpu / addingCpu * 100, added);
  std::printf("  saving the list:%8.1f ms\n", saving * 1000);
  return added == files.size();
}

} // namespace

// "saved" or "adding" limits the run to that part.
int main(int argc, char **argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  std::string pattern = (stdfs::temp_directory_path() / "filelist-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const stdfs::path dir = pattern;
  int exitCode = only == "adding" || BenchSavedList(dir) ? 0 : 1;
  const auto wav = dir / "source.wav";
  if (only == "saved") {
  } else if (!Run({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth",
                   "2", "pinknoise", "vol", "0.3"})) {
    std::fprintf(stderr, "filelist_bench: sox could not make the source (is sox installed?)\n");
    exitCode = 1;
  } else if (!BenchAdding(dir, wav)) {
    exitCode = 1;
  }
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return exitCode;
}
