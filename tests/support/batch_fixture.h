// A batch over a real list in a temporary folder: scripts of shell
// programs or the shipped ones, a recording window and a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/batch_driver.h"
#include "filelist/tunbrix_types.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "scripts/parselib.h"
#include "settings/settings.h"
#include "support/recording_batch_window.h"
#include "support/shipped_scripts.h"
#include "support/test_support.h"
#include "support/tones.h"

namespace tunbrix::test {

namespace fs = std::filesystem;

// By default the command passes the input and output names quoted.
inline TAction Step(const char16_t *inExt, const char16_t *outExt, bool stdIn, bool stdOut,
                    std::vector<std::string> cmd = {"prog \"%i\" \"%o\""}) {
  TAction step;
  step.inExt = inExt;
  step.outExt = outExt;
  step.StdIn = stdIn;
  step.StdOut = stdOut;
  step.cmd = std::move(cmd);
  return step;
}

class BatchTest : public ::testing::Test {
protected:
  // Run takes its programs from bin and uses temp as the temporary folder, so SetUp must create
  // both before any test runs.
  void SetUp() override {
    settings.TaggingAdv = DefaultTagRules();
    settings.General.RedirectStdErr = false;
    settings.General.SaveDebugRunPrgList = false;
    fs::create_directories(dir.Path() / "bin");
    fs::create_directories(dir.Path() / "temp");
  }

  // ASSERT_TRUE ends this helper early when the file cannot be found, so the new row stays without
  // a file.
  void Add(const fs::path &file) {
    CFileListItem &entry = list.AddRow();
    TWin32FindDataW found;
    ASSERT_TRUE(GetFileAttrSize(W(file.string()), found)) << file;
    SetEntryFile(disk, entry, W(file.string()), found);
  }
  fs::path Wav(const std::string &name, const std::string &seconds = "0.4") {
    // Creating the parent folders lets a name contain subfolders.
    fs::create_directories((dir.Path() / name).parent_path());
    return test::MakeWav(dir, name, {.seconds = seconds});
  }
  void Program(const std::string &name, const std::string &body) {
    const fs::path path = dir.Path() / "bin" / name;
    test::WriteFileBytes(path, "#!/bin/sh\n" + body);
    // owner_all replaces every permission bit, which makes the script executable by its owner.
    fs::permissions(path, fs::perms::owner_all);
  }

  // A test that leaves converter unset gets the shipped converter.
  std::vector<TEntryRun> Run(TScript &script) {
    TBatchEnvironment environment{disk,
                                  settings,
                                  list,
                                  &script,
                                  converter ? converter : &shipped.Converter(),
                                  window,
                                  clock,
                                  desktop,
                                  dir.Wide() + u"bin/",
                                  {},
                                  destination};
    // The slider position is taken from the script's trackbar, so a test sets it through the
    // script.
    environment.sliderPosition = script.trackbar.current;
    environment.tempFolder = dir.Wide() + u"temp/";
    // The callbacks only count calls, so a test can check how often the configuration and the list
    // were saved.
    environment.saves.SaveConfiguration = [this] { ++configSaves; };
    environment.saves.SaveFileList = [this] { ++listSaves; };
    // Left unset, jobs leaves the number of parallel files to the setting.
    environment.parallelJobs = jobs;
    return RunBatch(environment);
  }
  std::vector<int32_t> Statuses() const {
    std::vector<int32_t> found;
    for (size_t row = 0; row < list.Count(); ++row)
      found.push_back(list.Item(row).Status);
    return found;
  }
  // Files whose names begin with "~" anywhere under the folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    // The walk also enters bin and temp, so leftovers in the temporary folder are found as well.
    for (const auto &item : fs::recursive_directory_iterator(dir.Path()))
      if (item.path().filename().string().front() == '~') found.push_back(item.path().string());
    return found;
  }
  static std::map<std::string, std::string> MutagenTags(const fs::path &file) {
    // The Python script prints the file's mutagen type as "type=", then one line per tag in sorted
    // order, with several values joined by "/".
    return test::KeyValueLines(test::RunTool(
        {"/usr/bin/python3", "-c",
         "import sys, mutagen\n"
         "f = mutagen.File(sys.argv[1], easy=True)\n"
         "print('type=' + type(f).__name__)\n"
         "for k in sorted((f.tags or {}).keys()): print(k + '=' + '/'.join(f.tags[k]))\n",
         file.string()}));
  }

  // Every member belongs to one test, and Run hands them to the batch by reference.
  TempDir dir;
  RealFileSystem disk;
  TSettings settings;
  CFileList list;
  test::CRecordingBatchWindow window;
  test::CFakeClock clock;
  CRecordingDesktop desktop;
  WideString destination;
  const TScript *converter = nullptr; // the shipped one unless set
  test::CShippedScripts shipped;
  int configSaves = 0, listSaves = 0;
  std::optional<int32_t> jobs; // files at once; unset: the setting
};

} // namespace tunbrix::test
