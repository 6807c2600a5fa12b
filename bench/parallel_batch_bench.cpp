// Parallel conversion: 100 short WAV files converted to MP3 with lame by the
// batch driver one file at a time and one file per processor core, side by
// side in one run, with the speed-up and the machine's load.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "batch_bench_support.h"
#include "bench_support.h"
#include "engine/batch_driver.h"
#include "engine/clock.h"
#include "filelist/tunbrix_types.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "scripts/parselib.h"
#include "settings/settings.h"

namespace {

using namespace tunbrix;
namespace fs = std::filesystem;

constexpr int kFiles = 100;
constexpr uint32_t kFrames = 44100 * 3; // three seconds each

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}

// Seconds for the whole batch at `jobs` files at once, and how many ended OK.
double Convert(const fs::path &root, int32_t jobs, const std::string &folder, size_t &ok) {
  RealFileSystem disk;
  TSettings settings;
  settings.General.RedirectStdErr = false;
  settings.General.SaveDebugRunPrgList = false;
  CFileList list;
  bench::ListTones(disk, list, root / "in", kFiles);
  TScript script = bench::WavScript(u".mp3", "lame --silent -b 128 \"%i\" \"%o\"");
  bench::CQuietWindow window;
  CSteadyClock clock;
  CRecordingDesktop desktop;
  TBatchEnvironment environment{disk, settings, list, &script, nullptr, window, clock, desktop};
  environment.destinationText = FromNativePath((root / folder).string()) + u"/";
  environment.parallelJobs = jobs;
  const double seconds = bench::Seconds([&] { RunBatch(environment); });
  ok = bench::CountOk(list);
  return seconds;
}

} // namespace

int main() {
  if (!bench::Run({"lame", "--version"})) {
    std::printf("parallel_batch_bench: lame is not installed; nothing measured\n");
    return 0;
  }
  const fs::path root =
      fs::temp_directory_path() / ("tunbrix-parallel-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "in");
  const std::string wav = bench::WavBytes(kFrames);
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(root / "in" / ("tone " + std::to_string(i) + ".wav"), std::ios::binary) << wav;

  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::string loadBefore = LoadAverage();
  size_t okOne = 0, okAll = 0;
  const double one = Convert(root, 1, "one", okOne);
  const double all = Convert(root, cores, "all", okAll);

  std::printf("parallel_batch_bench: %d WAV files (3 s each) to MP3 with lame\n", kFiles);
  std::printf("  1 job:    %8.3f s  %7.2f files/s  (%zu OK)\n", one, kFiles / one, okOne);
  std::printf("  %d jobs:   %8.3f s  %7.2f files/s  (%zu OK)\n", cores, all, kFiles / all, okAll);
  std::printf("  speed-up: %8.2fx on %d cores\n", one / all, cores);
  std::printf("  load average before: %s, after: %s\n", loadBefore.c_str(), LoadAverage().c_str());
  fs::remove_all(root);
  return okOne == kFiles && okAll == kFiles ? 0 : 1;
}
