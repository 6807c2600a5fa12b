// A long batch through an encoder that fails in every way a real one can:
// every entry ends with the status its run calls for, the sources stay as
// they were, and nothing is left behind: no temporary file, no process, no
// descriptor, no memory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/batch_driver.h"
#include "filelist/tunbrix_types.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "scripts/parselib.h"
#include "settings/settings.h"
#include "support/fake_encoder.h"
#include "support/recording_batch_window.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

namespace fs = std::filesystem;
using test::FakeBehaviour;
using test::W;

constexpr uint32_t kSeed = 2024;
constexpr size_t kFiles = 500;

size_t OpenDescriptors() {
  return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Processes whose parent is this one, zombies included.
std::vector<std::string> Children() {
  std::vector<std::string> found;
  const std::string self = std::to_string(getpid());
  for (const auto &item : fs::directory_iterator("/proc")) {
    const std::string name = item.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(item.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...; the name may hold blanks and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self) found.push_back(line);
  }
  return found;
}

class BatchSoakTest : public ::testing::Test {
protected:
  void SetUp() override {
    settings.General.SkipAlreadyProcessed = true; // a later batch goes on where one stopped
    settings.General.RedirectStdErr = true;
    settings.General.RedirectStdErrFile = dir.Wide() + u"stderr.txt";
    settings.General.SaveDebugRunPrgList = false;
    settings.General.DoWhenCompleted = 0;
    fs::create_directories(dir.Path() / "in");
    for (size_t i = 0; i < kFiles; ++i) {
      const std::string name = std::to_string(i) + ".wav";
      // Lengths differ, so that crashes end by different signals.
      const std::string bytes = "RIFF source " + name + std::string(i % 97, 'x');
      const fs::path path = dir.Path() / "in" / name;
      test::WriteFileBytes(path, bytes);
      sources.push_back({path, bytes});
      behaviours.push_back(test::FakeBehaviourOf(kSeed, name));
      CFileListItem &entry = list.AddRow();
      TWin32FindDataW found;
      ASSERT_TRUE(GetFileAttrSize(W(path.string()), found));
      SetEntryFile(disk, entry, W(path.string()), found);
    }
    TAction step;
    step.inExt = u".wav ";
    step.outExt = u".out";
    step.cmd = {"\"" TUNBRIX_FAKE_ENCODER "\" " + std::to_string(kSeed) + " \"%i\" \"%o\""};
    script.steps = {step};
  }

  void Run() {
    TBatchEnvironment environment{disk, settings, list, &script, nullptr, window, clock, desktop};
    environment.saves.SaveConfiguration = [] {};
    environment.saves.SaveFileList = [] {};
    RunBatch(environment);
  }

  // The first row from `from` on whose run behaves as asked.
  size_t FirstFrom(size_t from, FakeBehaviour behaviour) const {
    while (from < kFiles && behaviours[from] != behaviour)
      ++from;
    return from;
  }

  // Runs once from every event loop turn: each hanging program is ended by
  // "Abort & Skip Current", and the row `stopAt` gets `stop` once it runs.
  void AnswerEvents(size_t stopAt, std::function<void()> stop) {
    cursor = 0;
    window.onEvents = [this, stopAt, stop]() mutable {
      while (cursor < kFiles && list.Item(cursor).Status != kStatusQueued &&
             list.Item(cursor).Status != kStatusInProgress &&
             list.Item(cursor).Status != kStatusRunning)
        ++cursor;
      if (cursor == kFiles || list.Item(cursor).Status != kStatusRunning) return;
      if (cursor == stopAt) {
        if (stop) stop();
        stop = nullptr;
      } else if (behaviours[cursor] == FakeBehaviour::Hang && window.abort.Mode() == 0) {
        window.abort.Abortandskipcurrentonly1Click();
      }
    };
  }

  // The status a run of that behaviour ends with.
  static int32_t Expected(FakeBehaviour behaviour) {
    switch (behaviour) {
    case FakeBehaviour::Succeed:
    case FakeBehaviour::FloodStderr: return kStatusOK;
    case FakeBehaviour::FailExit:
    case FakeBehaviour::Crash: return kStatusError;
    case FakeBehaviour::Hang: return kStatusAborted;
    case FakeBehaviour::EmptyOutput: return kStatusErrorMaybe;
    }
    return kStatusNone;
  }

  test::TempDir dir;
  RealFileSystem disk;
  TSettings settings;
  CFileList list;
  TScript script;
  test::CRecordingBatchWindow window;
  test::CFakeClock clock;
  CRecordingDesktop desktop;
  std::vector<std::pair<fs::path, std::string>> sources;
  std::vector<FakeBehaviour> behaviours;
  size_t cursor = 0;
};

TEST_F(BatchSoakTest, FiveHundredFilesThroughAMisbehavingEncoderWithEveryAbort) {
  for (int b = 0; b < test::kFakeBehaviours; ++b)
    ASSERT_LT(FirstFrom(0, FakeBehaviour(b)), kFiles / 2) << "the seed leaves out behaviour " << b;
  const size_t descriptors = OpenDescriptors();
  const int64_t resident = ResidentBytes();

  // Batch 1 stops after a file that succeeds ("Wait until current file is
  // done?" answered OK); batch 2 aborts everything while a program hangs;
  // batch 3 takes the rest.
  const size_t waitRow = FirstFrom(kFiles / 3, FakeBehaviour::Succeed);
  const size_t abortRow = FirstFrom(2 * kFiles / 3, FakeBehaviour::Hang);
  ASSERT_LT(abortRow, kFiles);
  test::CAnsweringConfirmation wait(TAbortAnswer::Ok);
  AnswerEvents(waitRow, [&] { window.abort.btnStopClick(wait); });
  Run();
  EXPECT_EQ(wait.questions.size(), 1u);
  EXPECT_EQ(list.Item(waitRow).Status, kStatusOK);
  EXPECT_EQ(list.Item(waitRow + 1).Status, kStatusQueued);

  AnswerEvents(abortRow, [&] { window.abort.AbortAll1Click(); });
  Run();
  EXPECT_EQ(list.Item(abortRow).Status, kStatusAborted);
  EXPECT_EQ(list.Item(abortRow + 1).Status, kStatusQueued);

  AnswerEvents(kFiles, nullptr);
  Run();
  window.onEvents = nullptr;

  for (size_t row = 0; row < kFiles; ++row) {
    SCOPED_TRACE("row " + std::to_string(row) + ", behaviour " +
                 std::to_string(int(behaviours[row])));
    const CFileListItem &entry = list.Item(row);
    const int32_t status = Expected(behaviours[row]);
    EXPECT_EQ(entry.Status, status) << WideToUtf8(entry.StatusText());
    if (behaviours[row] == FakeBehaviour::FailExit) {
      EXPECT_EQ(entry.StatusDetail, u"3");
    }
    EXPECT_EQ(test::ReadFileBytes(sources[row].first), sources[row].second) << "the source changed";
    if (status == kStatusOK) {
      EXPECT_EQ(test::ReadFileBytes(fs::path(sources[row].first).replace_extension(".out")),
                sources[row].second);
    }
  }
  for (const auto &item : fs::recursive_directory_iterator(dir.Path()))
    EXPECT_NE(item.path().filename().string().front(), '~') << item.path();
  EXPECT_GT(fs::file_size(dir.Path() / "stderr.txt"), 1u << 20) << "the flood went elsewhere";

  EXPECT_EQ(Children(), std::vector<std::string>{});
  test::ExpectNoChildren();
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // The list and its 500 entries stay; a leak of a run's buffers or of a
  // pipe would grow by megabytes.
  EXPECT_LT(ResidentBytes() - resident, int64_t(48) << 20);
}

} // namespace
} // namespace tunbrix
