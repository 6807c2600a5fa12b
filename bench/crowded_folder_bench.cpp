// Times the headless program over one folder of 100,000 empty files:
// "list add" (a hostile folder: no file holds a stream) and "list show" of
// the list it made, with the peak memory of each run (GNU time).
// Target: each well under a minute and a few hundred megabytes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "bench_support.h"

using namespace tunbrix;
namespace stdfs = std::filesystem;

namespace {

constexpr int kFiles = 100000;

// Seconds and peak kilobytes of one run; false when it failed.
bool Measure(const char *what, std::vector<std::string> argv, const stdfs::path &dir) {
  const std::string peak = (dir / "peak").string();
  argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak});
  bool ok = false;
  const double seconds = bench::Seconds([&] { ok = bench::Run(argv); });
  long kilobytes = 0;
  std::ifstream(peak) >> kilobytes;
  std::printf("crowded_folder_bench: %-9s %6.2f s, peak %ld KB%s\n", what, seconds, kilobytes,
              ok ? "" : " (FAILED)");
  return ok;
}

} // namespace

// An argument names another tunbrix executable to measure.
int main(int argc, char **argv) {
  const std::string exe = argc > 1 ? argv[1] : TUNBRIX_EXECUTABLE;
  const stdfs::path dir = bench::MakeTempDirectory("crowded-folder-bench");
  if (dir.empty()) return 1;
  const stdfs::path crowd = dir / "crowd";
  stdfs::create_directory(crowd);
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(crowd / (std::to_string(i) + ".wav"));
  const std::string list = (dir / "list").string();
  const bool ok =
      Measure("list add", {exe, "list", "add", "--script", "flac", "--list", list, crowd.string()},
              dir) &&
      Measure("list show", {exe, "list", "show", "--json", "--list", list}, dir);
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
