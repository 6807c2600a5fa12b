// Times the stream analysis over a corpus of at least 2,000 short files made
// by the real encoders with different settings, read from the page cache
// (the whole analysis: tags and stream), and mutagen.File over the same files in one Python
// process, one stream format after the other.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/audiofmtlib.h"
#include "bench_corpus.h"
#include "bench_support.h"
#include "foundation/file_io.h"

using namespace tunbrix;
using tunbrix::bench::Run;
using tunbrix::bench::Seconds;
using tunbrix::bench::TCorpusFormat;
namespace stdfs = std::filesystem;

namespace {

constexpr int kMinFiles = 2000;
constexpr int kRounds = 3; // the best round counts
constexpr double kTargetRatio = 5;

// The whole analysis of one file as the file list makes it, tags included;
// true when it was recognised.
bool Analyse(IFileSystem &fs, const WideString &path) {
  return CAudioFmt(fs, path, TPictureRead::FactsOnly).Recognised;
}

// One Python process opens every listed file with mutagen.File, kRounds
// times, and prints the best round's seconds and how many files it knew.
constexpr const char *kMutagenLoop = R"(
import sys, time, mutagen
paths = open(sys.argv[1], encoding='utf-8').read().splitlines()
best, known = None, 0
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    known = sum(1 for p in paths if mutagen.File(p) is not None)
    took = time.perf_counter() - start
    best = took if best is None else min(best, took)
print(best, known)
)";

bool TimeMutagen(const std::vector<WideString> &files, const stdfs::path &dir, double &seconds,
                 long &known) {
  const auto list = dir / "list.txt", result = dir / "mutagen.txt";
  std::string text;
  for (const auto &f : files)
    text += ToNativePath(f) + "\n";
  RealFileSystem fs;
  auto out = fs.Open(FromNativePath(list.string()), FileMode::CreateAlways);
  if (!out || !out->Write(text.data(), text.size())) return false;
  out.reset();
  if (!Run({"/usr/bin/python3", "-c", kMutagenLoop, list.string(), std::to_string(kRounds)},
           result.string()))
    return false;
  FILE *f = std::fopen(result.string().c_str(), "r");
  if (!f) return false;
  const bool ok = std::fscanf(f, "%lf %ld", &seconds, &known) == 2;
  std::fclose(f);
  return ok && seconds > 0;
}

// Returns false when the format's corpus could not be made or analysed.
bool BenchFormat(const TCorpusFormat &format, const stdfs::path &dir, const stdfs::path &wav) {
  const auto files = bench::MakeCorpus(format, dir, wav, kMinFiles);
  if (files.empty()) return false;
  RealFileSystem fs;
  int64_t bytes = 0;
  for (const auto &f : files)
    bytes += int64_t(stdfs::file_size(ToNativePath(f)));

  size_t recognised = 0;
  for (size_t i = 0; i < files.size(); ++i) // warms the page cache
    recognised += Analyse(fs, files[i]);
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round)
    best = std::min(best, Seconds([&] {
                      for (size_t i = 0; i < files.size(); ++i)
                        Analyse(fs, files[i]);
                    }));
  FaultInjector counter;
  FaultInjectingFileSystem counting(fs, counter);
  for (size_t i = 0; i < files.size(); ++i)
    Analyse(counting, files[i]);

  const double ours = double(files.size()) / best;
  std::printf("%s: %zu files, %.0f bytes each on average, %zu recognised\n", format.name,
              files.size(), double(bytes) / double(files.size()), recognised);
  std::printf("  analysis:     %8.1f ms %10.0f files/s, %.0f bytes read per file\n", best * 1000,
              ours, double(counter.stats.bytesRead) / double(files.size()));
  double mutagenSeconds = 0;
  long known = 0;
  if (!TimeMutagen(files, dir, mutagenSeconds, known)) {
    std::printf("  mutagen:      not run (is python3-mutagen installed?)\n");
    return recognised == files.size();
  }
  const double theirs = double(files.size()) / mutagenSeconds;
  std::printf("  mutagen.File: %8.1f ms %10.0f files/s (%ld known)\n", mutagenSeconds * 1000,
              theirs, known);
  std::printf("  ratio:        %.1fx mutagen's files per second (target %.0fx: %s)\n",
              ours / theirs, kTargetRatio, ours / theirs >= kTargetRatio ? "met" : "NOT met");
  return recognised == files.size();
}

} // namespace

// An argument such as ".ogg" limits the run to the formats of those extensions.
int main(int argc, char **argv) {
  const std::vector<std::string> only(argv + 1, argv + argc);
  const stdfs::path dir = bench::MakeTempDirectory("analysis-bench");
  if (dir.empty()) return 1;
  const auto wav = dir / "source.wav";
  int exitCode = 0;
  if (!bench::MakeSourceWave(wav)) {
    std::fprintf(stderr, "analysis_bench: sox could not make the source (is sox installed?)\n");
    exitCode = 1;
  }
  for (const auto &format : bench::CorpusFormats()) {
    if (exitCode != 0) break;
    if (!only.empty() && std::find(only.begin(), only.end(), format.extension) == only.end())
      continue;
    const auto formatDir = dir / (format.extension + 1);
    stdfs::create_directory(formatDir);
    if (!BenchFormat(format, formatDir, wav)) {
      std::fprintf(stderr, "analysis_bench: %s: not every file was analysed\n", format.name);
      exitCode = 1;
    }
  }
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return exitCode;
}
