// Batches that convert several files at once: one job gives exactly the
// window calls of the one-at-a-time batch, several give the same statuses and
// outputs, and the abort modes, outputs of the same name, failing and hanging
// programs keep their meaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "engine/batch_driver.h"
#include "engine/output_naming.h"
#include "filelist/tunbrix_types.h"
#include "foundation/text_types.h"
#include "foundation/version.h"
#include "support/batch_fixture.h"
#include "support/test_support.h"
#include "support/tones.h"

namespace tunbrix {
namespace {

namespace fs = std::filesystem;
using test::Step;
using test::W;

class ParallelBatchTest : public test::BatchTest {
protected:
  void SetUp() override {
    BatchTest::SetUp();
    settings.FilenamesSaving.UseTempFileName = false;
    // Each program notes its start and end, so that a test sees what ran together.
    Program("slow", "echo \"start $1\" >> \"$0.log\"\nsleep ${SLOW:-0.3}\n"
                    "cp \"$1\" \"$2\"\necho \"end $1\" >> \"$0.log\"\n");
  }
  void AddFiles(const std::vector<std::string> &names) {
    for (const std::string &name : names) {
      fs::create_directories((dir.Path() / name).parent_path());
      test::WriteFileBytes(dir.Path() / name, "data of " + name);
      Add(dir.Path() / name);
    }
  }
  TScript Script(const std::string &program, const char16_t *outExt = u".out") {
    TScript script;
    script.steps = {Step(u".wav ", outExt, false, false, {program + " \"%i\" \"%o\""})};
    return script;
  }
  // The most programs that ran at the same time, from the start and end notes.
  size_t MostAtOnce(const std::string &program = "slow") const {
    std::istringstream log(test::ReadFileBytes(dir.Path() / "bin" / (program + ".log")));
    size_t running = 0, most = 0;
    for (std::string line; std::getline(log, line);) {
      running = line.starts_with("start ") ? running + 1 : running - 1;
      most = std::max(most, running);
    }
    return most;
  }
  void ClearLog() { fs::remove(dir.Path() / "bin" / "slow.log"); }
};

// The window calls of a batch with one job, as the one-at-a-time batch makes them.
TEST_F(ParallelBatchTest, OneJobMakesTheWindowCallsOfTheSingleFileBatch) {
  Program("fail", "exit 5\n");
  AddFiles({"1.wav", "2.mid", "3.xyz"});
  settings.General.ParallelJobs = 1;
  settings.Tagging.TagOutput = false;
  TScript script;
  script.StatusText = "Copying";
  script.DisableConvert = true;
  script.steps = {
      Step(u".wav ", u".out", false, false, {"slow \"%i\" \"%o\"", "fail \"%o\" \"%o.x\""}),
      Step(u".mid ", u".out", false, false, {"slow \"%i\" \"%o\""})};
  Run(script);
  const std::string idle = kProductVersion;
  const std::vector<std::string> expected = {
      "SetProgressBar 0",
      "CloseEditingWindows",
      "SetBusyCursor on",
      "SetTray 0 " + idle,
      "StartProgressTimer",
      "RefreshRow 0 Queued",
      "RefreshRow 1 Queued",
      "RefreshRow 2 Filetype Not Supported",
      "SetProgressBar 0",
      "MakeRowVisible 0",
      "RefreshRow 0 In Progress",
      "RefreshRow 0 Running: Copying",
      "RefreshRow 0 Running: Copying: Step 1 of 2 (slow)",
      "RefreshRow 0 Running: Copying: Step 2 of 2 (fail)",
      "RefreshRow 0 Error: 5",
      "MakeRowVisible 1",
      "RefreshRow 1 In Progress",
      "RefreshRow 1 Running: Copying (slow)",
      "RefreshRow 1 OK",
      "StopProgressTimer",
      "SetProgressBar 0",
      "SetCaption " + idle,
      "SetApplicationTitle " + idle,
      "SetTray 7 " + idle,
      "SetBusyCursor off",
  };
  EXPECT_EQ(window.log, expected);
}

// Twenty WAV files through the shipped FLAC and MP3 scripts, four at once:
// the statuses of a one-at-a-time batch, lossless outputs byte for byte.
TEST_F(ParallelBatchTest, FourJobsGiveTheOutputsOfOne) {
  for (const char *tool : {"lame", "flac", "sox"})
    TB_REQUIRE_TOOL(tool);
  fs::create_directories(dir.Path() / "in");
  settings.General.PreserveDirStructure = false;
  for (int i = 0; i < 20; ++i)
    Add(test::MakeWav(dir, "in/" + std::to_string(i) + ".wav",
                      {.seconds = "0.4", .sound = {"sine", std::to_string(200 + 37 * i)}}));
  const struct {
    const char *section, *extension;
    bool lossless;
  } cases[] = {{"flac", ".flac", true}, {"mp3_lame_cbr", ".mp3", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.section);
    std::vector<std::vector<int32_t>> statuses;
    for (const int32_t n : {1, 4}) {
      jobs = n;
      destination = W((dir.Path() / ("out" + std::to_string(n))).string());
      TScript script = shipped.Script(c.section);
      Run(script);
      statuses.push_back(Statuses());
    }
    EXPECT_EQ(statuses[0], std::vector<int32_t>(20, kStatusOK));
    EXPECT_EQ(statuses[1], statuses[0]);
    for (int i = 0; i < 20; ++i) {
      const std::string name = std::to_string(i) + c.extension;
      const fs::path one = dir.Path() / "out1" / name, four = dir.Path() / "out4" / name;
      ASSERT_TRUE(fs::exists(four)) << four;
      if (c.lossless) {
        EXPECT_EQ(test::ReadFileBytes(four), test::ReadFileBytes(one)) << name;
      }
      if (i % 7 == 0) test::ExpectDecodesBack(four, dir);
    }
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  test::ExpectNoChildren();
}

TEST_F(ParallelBatchTest, RunsUpToTheJobCountAtOnce) {
  AddFiles({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav", "7.wav"});
  settings.General.ParallelJobs = 3;
  TScript script = Script("slow");
  Run(script);
  EXPECT_EQ(Statuses(), std::vector<int32_t>(7, kStatusOK));
  EXPECT_EQ(MostAtOnce(), 3u);
  // Each entry went through its statuses in order and has its own time.
  for (size_t row = 0; row < 7; ++row) {
    std::vector<std::string> shown;
    const std::string prefix = "RefreshRow " + std::to_string(row) + " ";
    for (const std::string &call : window.log)
      if (call.starts_with(prefix)) shown.push_back(call.substr(prefix.size()));
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Queued", "In Progress", "Running: Working (slow)", "OK"}));
  }
  EXPECT_EQ(listSaves, 1); // at the start only: SaveListEveryFile is off
  settings.General.SaveListEveryFile = true;
  listSaves = 0;
  Run(script);
  EXPECT_EQ(listSaves, 8); // at the start, and after each file
}

// The abort commands while three files run: Abort All ends them all, Abort
// & Skip Current the oldest, and Wait lets the three finish.
TEST_F(ParallelBatchTest, AbortModesWhileThreeFilesRun) {
  settings.General.DoWhenCompleted = 5; // shut down: recorded, never done
  jobs = 3;
  const int32_t A = kStatusAborted, K = kStatusOK, Q = kStatusQueued;
  const struct {
    const char *name;
    std::function<void(CAbortMode &)> command;
    std::vector<int32_t> statuses;
    bool completionAction;
  } cases[] = {
      {"abort all", [](CAbortMode &m) { m.AbortAll1Click(); }, {A, A, A, Q, Q, Q}, false},
      {"abort and skip",
       [](CAbortMode &m) { m.Abortandskipcurrentonly1Click(); },
       {A, K, K, K, K, K},
       true},
      {"wait then abort",
       [](CAbortMode &m) { m.mnuWaitThenAbortClick(); },
       {K, K, K, Q, Q, Q},
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    list.Clear();
    desktop.calls.clear();
    for (const char *name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav"})
      fs::remove(dir.Path() / fs::path(name).replace_extension(".out"));
    AddFiles({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav"});
    bool sent = false;
    window.onEvents = [&] {
      const bool threeRun = list.Item(0).Status == kStatusRunning &&
                            list.Item(1).Status == kStatusRunning &&
                            list.Item(2).Status == kStatusRunning;
      if (!sent && threeRun) {
        sent = true;
        c.command(window.abort);
      }
    };
    TScript script = Script("slow");
    Run(script);
    window.onEvents = nullptr;
    EXPECT_TRUE(sent);
    EXPECT_EQ(Statuses(), c.statuses);
    const bool shutDown = !desktop.calls.empty() && desktop.calls.back().operation == "EndSession";
    EXPECT_EQ(shutDown, c.completionAction);
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  test::ExpectNoChildren();
}

// Two sources named alike in two folders meet in one destination: the second
// waits for the first and then meets its output as the setting says.
TEST_F(ParallelBatchTest, OutputsOfTheSameNameNeverRunTogether) {
  settings.General.PreserveDirStructure = false;
  jobs = 2;
  const fs::path out = dir.Path() / "dest" / "a.out";
  const struct {
    int32_t outExists;
    std::vector<int32_t> statuses;
    const char *kept;  // what a.out holds
    const char *aside; // what a.old0.out holds; "" none
  } cases[] = {
      {kOutExistsProgramDecides, {kStatusOK, kStatusOK}, "data of two/a.wav", ""},
      {kOutExistsSkip, {kStatusOK, kStatusError}, "data of one/a.wav", ""},
      {kOutExistsRename, {kStatusOK, kStatusOK}, "data of two/a.wav", "data of one/a.wav"},
      {kOutExistsDelete, {kStatusOK, kStatusOK}, "data of two/a.wav", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.outExists);
    fs::remove_all(dir.Path() / "dest");
    ClearLog();
    list.Clear();
    AddFiles({"one/a.wav", "two/a.wav"});
    settings.General.OutExists = c.outExists;
    destination = W((dir.Path() / "dest").string());
    TScript script = Script("slow");
    Run(script);
    EXPECT_EQ(Statuses(), c.statuses);
    EXPECT_EQ(MostAtOnce(), 1u);
    EXPECT_EQ(test::ReadFileBytes(out), c.kept);
    const fs::path aside = dir.Path() / "dest" / "a.old0.out";
    EXPECT_EQ(fs::exists(aside), *c.aside != 0);
    if (*c.aside) {
      EXPECT_EQ(test::ReadFileBytes(aside), c.aside);
    }
    if (c.outExists == kOutExistsSkip) {
      EXPECT_EQ(list.Item(1).StatusText(), u"Error: SKIPPED: File exists");
    }
  }
}

// A failing and a hanging program among many: the others go on around them,
// and the hanging one is the oldest once the rest are done.
TEST_F(ParallelBatchTest, AFailingAndAHangingFileAmongMany) {
  Program("mixed", "case \"$1\" in *fail*) exit 5;; *hang*) exec sleep 1000;; esac\n"
                   "sleep 0.1\ncp \"$1\" \"$2\"\n");
  AddFiles({"1.wav", "2.wav", "hang.wav", "3.wav", "fail.wav", "4.wav", "5.wav", "6.wav"});
  jobs = 3;
  window.onEvents = [&] {
    if (list.Item(7).Status == kStatusOK && list.Item(2).Status == kStatusRunning)
      window.abort.Abortandskipcurrentonly1Click();
  };
  TScript script = Script("mixed");
  Run(script);
  window.onEvents = nullptr;
  const int32_t K = kStatusOK;
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{K, K, kStatusAborted, K, kStatusError, K, K, K}));
  EXPECT_EQ(list.Item(4).StatusText(), u"Error: 5");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  test::ExpectNoChildren();
}

} // namespace
} // namespace tunbrix
