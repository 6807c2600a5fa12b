// Times the four batch tag commands over 1,000 tagged MP3 files and 1,000
// tagged FLAC files in the page cache, in files per second, beside the bare
// stream analysis (with every tag read) of the same files: the commands
// should run at the speed of the tag layer, not of the list around it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/audiofmtlib.h"
#include "bench_corpus.h"
#include "bench_support.h"
#include "filelist/tunbrix_types.h"
#include "foundation/WinExc32.h"
#include "foundation/file_io.h"
#include "settings/settings.h"
#include "tagops/tag_commands.h"

using namespace tunbrix;
using tunbrix::bench::CpuSeconds;
using tunbrix::bench::Seconds;
namespace stdfs = std::filesystem;

namespace {

constexpr int kFiles = 1000;

void Report(const char *what, size_t files, double wall, double cpu) {
  std::printf("  %-28s %7.0f files/s, %7.0f files/s of processor time\n", what,
              double(files) / wall, double(files) / cpu);
}

// Every row selected, with its file name; the list as "list add" leaves it.
void FillList(CFileList &list, const std::vector<WideString> &files) {
  list.Clear();
  for (const WideString &file : files) {
    list.AddRow().Source.FileName = file;
    list.SetSelected(list.Count() - 1, true);
  }
}

// Runs one command over the list; false when an entry did not end OK.
bool Time(const char *what, TTagCommand command, CFileList &list, const TSettings &settings,
          const TRunContext &runner) {
  RealFileSystem fs;
  CNoTagCommandWindow window;
  double cpu = 0;
  const double wall = Seconds([&] {
    cpu = CpuSeconds([&] { RunTagCommand(command, list, {fs, settings, window, &runner}); });
  });
  Report(what, list.Count(), wall, cpu);
  for (size_t row = 0; row < list.Count(); ++row) {
    if (list.Item(row).Status == kStatusOK) continue;
    std::fprintf(stderr, "tagops_bench: %s: %s\n",
                 ToNativePath(list.Item(row).Source.FileName).c_str(),
                 WideToUtf8(list.Item(row).StatusText()).c_str());
    return false;
  }
  return true;
}

bool BenchFormat(const bench::TCorpusFormat &format, const stdfs::path &dir,
                 const stdfs::path &wav) {
  const std::vector<WideString> files = bench::MakeCorpus(format, dir, wav, kFiles);
  if (files.empty()) return false;
  std::printf("%s: %d tagged files\n", format.name, kFiles);

  RealFileSystem fs;
  double cpu = 0;
  const double wall = Seconds([&] {
    cpu = CpuSeconds([&] {
      for (const WideString &file : files)
        CAudioFmt analysis(fs, file);
    });
  });
  Report("analysis with all tags", files.size(), wall, cpu);

  TSettings settings;
  settings.TaggingAdv = DefaultTagRules();
  settings.General.PreserveDates = true;
  settings.FilenamesSaving.TagToFilename = true;
  settings.FilenamesSaving.TagFormat = u"%Title%";
  settings.TaggingFormatCurrent = u"%Title%";
  CUninterruptedRun control;
  CRecordingDesktop desktop;
  const TRunContext runner{u"", control, desktop, u""};
  CFileList list;
  FillList(list, files);
  // Renamed first, so that the names the others see are the tags' titles.
  return Time("rename from tag", TTagCommand::Rename, list, settings, runner) &&
         Time("write tags from file name", TTagCommand::FromFileName, list, settings, runner) &&
         Time("convert tag format", TTagCommand::Convert, list, settings, runner) &&
         Time("remove all tags", TTagCommand::RemoveAll, list, settings, runner);
}

} // namespace

int main() {
  const stdfs::path dir = bench::MakeTempDirectory("tagops_bench");
  if (dir.empty()) return 1;
  const stdfs::path wav = dir / "source.wav";
  bool ok = bench::MakeSourceWave(wav);
  for (const auto &format : bench::CorpusFormats()) {
    const std::string extension = format.extension;
    if (!ok || (extension != ".mp3" && extension != ".flac")) continue;
    const stdfs::path formatDir = dir / extension.substr(1);
    stdfs::create_directory(formatDir);
    ok = BenchFormat(format, formatDir, wav);
  }
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
