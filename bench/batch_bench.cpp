// What the batch adds per file: 200 short WAV files converted to FLAC by a
// whole batch (analysis, naming, temporary files, the runner's poll, status
// and dates) against the same 200 flac runs started one after another with
// posix_spawn.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "batch_bench_support.h"
#include "bench_support.h"
#include "engine/batch_driver.h"
#include "engine/batch_window.h"
#include "engine/clock.h"
#include "filelist/tunbrix_types.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "scripts/parselib.h"
#include "settings/settings.h"

namespace {

using namespace tunbrix;
namespace fs = std::filesystem;

constexpr int kFiles = 200;

} // namespace

int main() {
  // bench::Run uses posix_spawnp, so "flac" is looked up on PATH; when it cannot be started, the
  // program exits with 0 and measures nothing instead of failing.
  if (!bench::Run({"flac", "--version"})) {
    std::printf("batch_bench: flac is not installed; nothing measured\n");
    return 0;
  }
  // The process id in the folder name keeps two runs at the same time in separate folders.
  const fs::path root =
      fs::temp_directory_path() / ("tunbrix-batch-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "in");
  fs::create_directories(root / "direct");
  // 4410 frames are a tenth of a second at 44.1 kHz; every input file gets these same bytes.
  const std::string wav = bench::WavBytes(4410);
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(root / "in" / ("tone " + std::to_string(i) + ".wav"), std::ios::binary) << wav;

  // The direct runs write to "direct" and the batch writes to "batch", so neither run finds the
  // other's output; the direct loop ignores each run's result.
  const double direct = bench::Seconds([&] {
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "tone " + std::to_string(i);
      bench::Run({"flac", "-s", "-f", "-5", "-o", (root / "direct" / (name + ".flac")).string(),
                  (root / "in" / (name + ".wav")).string()});
    }
  });

  RealFileSystem disk;
  TSettings settings;
  settings.General.RedirectStdErr = false;
  CFileList list;
  bench::ListTones(disk, list, root / "in", kFiles);
  TScript script = bench::WavScript(u".flac", "flac -s -f -5 -o \"%o\" \"%i\"");
  bench::CQuietWindow window;
  CSteadyClock clock;
  CRecordingDesktop desktop;
  TBatchEnvironment environment{disk, settings, list, &script, nullptr, window, clock, desktop};
  environment.destinationText = FromNativePath((root / "batch").string()) + u"/";
  // RunBatch is timed alone; the list was filled beforehand, outside the measurement.
  const double batch = bench::Seconds([&] { RunBatch(environment); });

  const size_t ok = bench::CountOk(list);
  std::printf("batch_bench: %d WAV files to FLAC\n", kFiles);
  std::printf("  direct posix_spawn loop: %8.3f s  (%.2f ms per file)\n", direct,
              direct * 1000 / kFiles);
  std::printf("  batch driver:            %8.3f s  (%.2f ms per file, %zu OK)\n", batch,
              batch * 1000 / kFiles, ok);
  // For example, a batch of 2.0 s against 1.6 s direct gives (0.4 s × 1000) / 200 = 2 ms per file.
  std::printf("  overhead:                %8.2f ms per file\n", (batch - direct) * 1000 / kFiles);
  fs::remove_all(root);
  // The exit code is 1 unless every entry of the list ended with kStatusOK.
  return ok == kFiles ? 0 : 1;
}
