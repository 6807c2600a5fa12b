// The headless commands given what no audio file is: folders, a FIFO,
// /dev/zero, empty and cut files, link loops, a crowded folder, a huge
// sparse file and a huge picture. Each run ends in time with a clear
// sentence or the right answer, without a crash and within bounded memory.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/bytes.h"
#include "support/id3v2_bytes.h"
#include "support/test_support.h"
#include "support/tones.h"

extern char **environ;

namespace tunbrix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using namespace test::id3v2;
using test::bytes::S;

struct TBoundedRun {
  int code = -1;  // the exit code when it exited
  int signal = 0; // the signal that ended it
  bool timedOut = false;
  std::string out, err;
  long maxResidentKb = 0; // 0 when it could not be measured
  double seconds = 0;
};

// Runs the program with standard input from /dev/null and its outputs into
// files; kills it when it runs longer than timeout. GNU time measures its
// peak memory: a child of this process would inherit the test's own peak.
TBoundedRun RunBounded(std::vector<std::string> argv, const TempDir &scratch,
                       std::chrono::seconds timeout = std::chrono::seconds(20)) {
  const std::string out = (scratch.Path() / "run.out").string();
  const std::string err = (scratch.Path() / "run.err").string();
  const std::string peak = (scratch.Path() / "run.peak").string();
  fs::remove(peak);
  const bool measured = access("/usr/bin/time", X_OK) == 0;
  if (measured) argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP); // a group of its own to kill
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  TBoundedRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    run.err = "cannot start " + argv[0];
    return run;
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > timeout) {
      run.timedOut = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = test::ReadFileBytes(out);
  run.err = test::ReadFileBytes(err);
  if (measured) {
    // "Command terminated by signal N" comes before the figure when it died.
    std::istringstream report(test::ReadFileBytes(peak));
    for (std::string line; std::getline(report, line);) {
      if (line.starts_with("Command terminated by signal "))
        run.signal = std::stoi(line.substr(29));
      else if (line.starts_with("Command exited with non-zero status "))
        continue;
      else if (!line.empty())
        run.maxResidentKb = std::stol(line);
    }
  }
  return run;
}

// Memory a run may take: the sanitizers' own share and a few copies of the
// largest file's tags, never a file's whole length.
constexpr long kMemoryBoundKb = 400 * 1024;

// Ended by itself, in time, without a sanitizer report, with 0 or 1, and
// every line on standard error one sentence of the program's.
void ExpectCleanEnd(const TBoundedRun &run, const std::string &what) {
  SCOPED_TRACE(what);
  EXPECT_FALSE(run.timedOut) << "no answer within the time";
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_TRUE(run.code == 0 || run.code == 1) << run.code << "\n" << run.err;
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
  EXPECT_LT(run.maxResidentKb, kMemoryBoundKb);
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("tunbrix: ")) << line;
    EXPECT_TRUE(line.ends_with(".")) << line;
  }
}

class HostileInputTest : public ::testing::Test {
protected:
  TBoundedRun Run(std::vector<std::string> args,
                  std::chrono::seconds timeout = std::chrono::seconds(20)) {
    args.insert(args.begin(), test::Executable().string());
    return RunBounded(args, scratch, timeout);
  }
  std::string Path(const std::string &name) const { return (dir.Path() / name).string(); }

  TempDir dir, scratch;
};

// What is there but is no file: each command says so in one sentence, on
// standard error, or as the entry's status where the Tagging menu's commands
// report; an empty file is read as no stream and refused a tag.
TEST_F(HostileInputTest, FolderFifoDeviceAndEmptyFile) {
  fs::create_directories(Path("folder.mp3"));
  ASSERT_EQ(mkfifo(Path("fifo.mp3").c_str(), 0600), 0);
  test::WriteFileBytes(Path("empty.mp3"), "");
  const struct {
    std::string file, sentence;
  } targets[] = {
      {Path("folder.mp3"), " is a folder, not a file."},
      {Path("fifo.mp3"), " is not a regular file."},
      {"/dev/zero", " is not a regular file."},
  };
  for (const auto &t : targets) {
    for (const std::vector<std::string> &command : {std::vector<std::string>{"info", t.file},
                                                    {"info", "--json", t.file},
                                                    {"tags", "write", t.file, "Title=x"},
                                                    {"tags", "remove", t.file}}) {
      const TBoundedRun run = Run(command);
      ExpectCleanEnd(run, command[0] + " " + command[1] + " " + t.file);
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.err, "tunbrix: " + t.file + t.sentence + "\n");
    }
    const TBoundedRun renamed = Run({"tags", "rename", t.file});
    ExpectCleanEnd(renamed, "tags rename " + t.file);
    EXPECT_EQ(renamed.code, 1);
    EXPECT_EQ(renamed.out, t.file + ": Error: " + t.file + t.sentence + "\n");
  }
  const std::string empty = Path("empty.mp3");
  const TBoundedRun info = Run({"info", empty});
  ExpectCleanEnd(info, "info of an empty file");
  EXPECT_EQ(info.code, 0);
  EXPECT_NE(info.out.find("Recognised: no"), std::string::npos) << info.out;
  const TBoundedRun written = Run({"tags", "write", empty, "Title=x"});
  ExpectCleanEnd(written, "tags write to an empty file");
  EXPECT_EQ(written.err, "tunbrix: " + empty +
                             " holds no audio stream the program recognises, so no tag is "
                             "written to it.\n");
  EXPECT_EQ(fs::file_size(empty), 0u);
  EXPECT_TRUE(fs::is_fifo(Path("fifo.mp3")));
}

// Every prefix of a tagged MP3 and of a FLAC file: read, and tags removed,
// all files in one run of each command.
TEST_F(HostileInputTest, FilesCutAtEveryLength) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_TONE("a.flac");
  const test::TTone shortTone{.seconds = "0.05"};
  const fs::path mp3 = test::MakeTone(dir, "a.mp3", shortTone,
                                      {"--silent", "-b", "32", "--tt", "Title", "--ta", "Artist"});
  const fs::path flac = test::MakeTone(dir, "a.flac", shortTone, {"--silent", "-T", "TITLE=t"});
  for (const fs::path &whole : {mp3, flac}) {
    const std::string bytes = test::ReadFileBytes(whole);
    const fs::path cuts = dir.Path() / ("cuts" + whole.extension().string());
    fs::create_directories(cuts);
    std::vector<std::string> names;
    for (size_t length = 0; length < bytes.size(); ++length) {
      names.push_back((cuts / (std::to_string(length) + whole.extension().string())).string());
      test::WriteFileBytes(names.back(), bytes.substr(0, length));
    }
    SCOPED_TRACE(whole.string() + ", " + std::to_string(bytes.size()) + " bytes");
    std::vector<std::string> info = {"info"};
    info.insert(info.end(), names.begin(), names.end());
    ExpectCleanEnd(Run(info, std::chrono::seconds(60)), "info");
    std::vector<std::string> remove = {"tags", "remove", "--formats", "all"};
    remove.insert(remove.end(), names.begin(), names.end());
    ExpectCleanEnd(Run(remove, std::chrono::seconds(60)), "tags remove");
    for (size_t length = 0; length < names.size(); ++length) {
      const std::string now = test::ReadFileBytes(names[length]);
      // A removal takes tags away and nothing else.
      EXPECT_LE(now.size(), length);
    }
    for (const auto &item : fs::directory_iterator(cuts))
      EXPECT_NE(item.path().filename().string().front(), '~') << item.path();
  }
}

// A folder that holds a link to itself, a link to its parent and a link
// that names itself: a recursive add ends and takes the one file once.
TEST_F(HostileInputTest, LinkLoopsUnderARecursivelyAddedFolder) {
  const fs::path top = dir.Path() / "top";
  fs::create_directories(top / "sub");
  test::WriteFileBytes(top / "sub" / "a.wav", "RIFF");
  fs::create_directory_symlink(top, top / "sub" / "up");
  fs::create_directory_symlink(".", top / "sub" / "here");
  fs::create_symlink("self.wav", top / "self.wav");
  const std::string list = Path("list");
  const TBoundedRun added =
      Run({"list", "add", "--script", "flac", "--recursive", "--list", list, top.string()});
  ExpectCleanEnd(added, "list add");
  EXPECT_EQ(added.code, 0) << added.err;
  const TBoundedRun shown = Run({"list", "show", "--json", "--list", list});
  ExpectCleanEnd(shown, "list show");
  const std::string entry = (top / "sub" / "a.wav").string();
  size_t count = 0;
  for (size_t at = shown.out.find(entry); at != std::string::npos;
       at = shown.out.find(entry, at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << shown.out;

  const TBoundedRun batch =
      Run({"batch", "--script", "flac", "--recursive", "--dry-run", top.string()});
  ExpectCleanEnd(batch, "batch --dry-run");
}

// Ten thousand files in one folder are added in bounded time; the hundred
// thousand of the same kind are measured in bench/.
TEST_F(HostileInputTest, TenThousandFilesInOneFolder) {
  const fs::path crowd = dir.Path() / "crowd";
  fs::create_directories(crowd);
  constexpr int kCount = 10000;
  for (int i = 0; i < kCount; ++i)
    test::WriteFileBytes(crowd / (std::to_string(i) + ".wav"), "");
  const std::string list = Path("list");
  const TBoundedRun added = Run({"list", "add", "--script", "flac", "--list", list, crowd.string()},
                                std::chrono::seconds(40));
  ExpectCleanEnd(added, "list add");
  EXPECT_EQ(added.code, 0);
  const TBoundedRun shown = Run({"list", "show", "--list", list}, std::chrono::seconds(40));
  ExpectCleanEnd(shown, "list show");
  // The header line and one line per entry.
  EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), kCount + 1)
      << shown.out.substr(0, 200);
}

// A 3 GB file of which only an MPEG stream's first frames hold data: read
// and tagged without reading the holes into memory.
TEST_F(HostileInputTest, ThreeGigabyteSparseFile) {
  TB_REQUIRE_TONE("a.mp3");
  const fs::path mp3 = test::MakeTone(dir, "a.mp3");
  const std::string audio = test::ReadFileBytes(mp3);
  const fs::path big = dir.Path() / "big.mp3";
  test::WriteFileBytes(big, audio);
  fs::resize_file(big, uint64_t(3) << 30);
  struct stat st;
  ASSERT_EQ(stat(big.c_str(), &st), 0);
  if (int64_t(st.st_blocks) * 512 > (int64_t(1) << 30)) GTEST_SKIP() << "no sparse files here";

  ExpectCleanEnd(Run({"info", big.string()}, std::chrono::seconds(60)), "info");
  const TBoundedRun written =
      Run({"tags", "write", "--formats", "id3v1,ape", big.string(), "Title=Big"},
          std::chrono::seconds(60));
  ExpectCleanEnd(written, "tags write");
  const TBoundedRun info = Run({"info", big.string()}, std::chrono::seconds(60));
  ExpectCleanEnd(info, "info after the write");
  if (written.code == 0) {
    EXPECT_NE(info.out.find("Big"), std::string::npos) << info.out;
  }
  ASSERT_EQ(stat(big.c_str(), &st), 0);
  EXPECT_LT(int64_t(st.st_blocks) * 512, int64_t(64) << 20) << "the holes were filled";
}

// A 20 MB cover picture: the tag is read and rewritten without many copies
// of the picture, and the picture stays whole.
TEST_F(HostileInputTest, TwentyMegabytePicture) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_MUTAGEN();
  const std::string audio = test::ReadFileBytes(test::MakeTone(dir, "a.mp3"));
  std::string picture = "\x89PNG\r\n\x1a\n";
  picture.resize(20u << 20, '\x5a');
  const std::string body = std::string("\0image/png\0\x03\0", 13) + picture;
  const Bytes frame = Frame4("APIC", Bytes(body.begin(), body.end()));
  const Bytes tag = Tag(4, 0, Frame4("TIT2", B(std::string("\0Old", 4))) + frame);
  const fs::path file = dir.Path() / "cover.mp3";
  test::WriteFileBytes(file, S(tag) + audio);

  ExpectCleanEnd(Run({"info", file.string()}), "info");
  const TBoundedRun written = Run({"tags", "write", file.string(), "Title=New"});
  ExpectCleanEnd(written, "tags write");
  EXPECT_EQ(written.code, 0) << written.err;
  EXPECT_EQ(test::RunTool({"/usr/bin/python3", "-c",
                           "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                           "print(t['TIT2'].text[0], len(t.getall('APIC')[0].data))",
                           file.string()}),
            "New " + std::to_string(picture.size()) + "\n");
  ExpectCleanEnd(Run({"tags", "remove", file.string()}), "tags remove");
}

} // namespace
} // namespace tunbrix
