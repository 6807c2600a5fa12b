// "tunbrix batch": a copy of the program with its own sidecar files runs the
// shipped scripts over folders, as a dry run and for real.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/test_support.h"
#include "support/tones.h"

extern char **environ;

namespace tunbrix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class BatchCommandTest : public ::testing::Test {
protected:
  // The tests read sidecar files (configuration, saved list, its M3U copy, a script file) from
  // beside exe, so the program is placed in a fresh prog folder of the temporary directory.
  void SetUp() override {
    // A program of its own, so that its configuration and list are the test's.
    fs::create_directories(dir.Path() / "prog");
    std::error_code linkError;
    // A hard link shares the executable's data without copying it; when linking fails, for example
    // across file systems, the executable is copied instead.
    fs::create_hard_link(test::Executable(), exe, linkError);
    if (linkError) fs::copy_file(test::Executable(), exe);
    // Copying tunbrix.dat from the build folder gives this copy the shipped scripts, such as flac
    // and ogg_vorbis, that the tests name.
    fs::copy_file(test::BinaryDir() / "tunbrix.dat", dir.Path() / "prog/tunbrix.dat");
    fs::create_directories(music);
  }

  // Puts the program path and the batch command before args, then returns the exit code and both
  // output streams as RunCommand collects them.
  test::ProcessResult Batch(std::vector<std::string> args) {
    args.insert(args.begin(), {exe.string(), "batch"});
    return test::RunCommand(args);
  }
  // One "row.key=value" line per field of the JSON array.
  static std::map<std::string, std::string> Fields(const std::string &json) {
    // A Python one-liner flattens the JSON on standard output into lines such as 0.StatusText=OK,
    // joining list values with " | ". KeyValueLines then maps each row.field key to its value.
    return test::KeyValueLines(test::RunTool(
        {"/usr/bin/python3", "-c",
         "import json, sys\n"
         "for i, e in enumerate(json.loads(sys.stdin.read())):\n"
         "  for k, v in e.items():\n"
         "    print('%d.%s=%s' % (i, k, ' | '.join(v) if isinstance(v, list) else v))\n"},
        json));
  }

  // dir is declared before exe and music because members are initialised in declaration order, and
  // both paths are built from dir.Path().
  TempDir dir;
  const fs::path exe = dir.Path() / "prog/tunbrix";
  const fs::path music = dir.Path() / "music";
};

TEST_F(BatchCommandTest, DryRunNamesAndExpandsWithoutTouchingAnything) {
  TB_REQUIRE_TOOL("sox");
  test::MakeWav(dir, "music/song.wav", {.seconds = "0.2"});
  test::WriteFileBytes(music / "-lead.mp3", "not really audio");
  test::WriteFileBytes(music / "notes.txt", "skipped by the adder");
  const std::string m = music.string() + "/";
  // This counts every entry under the temporary folder, the program copy included, so the final
  // comparison catches any file or folder a dry run would have made.
  const auto before = std::distance(fs::recursive_directory_iterator(dir.Path()), {});

  // In these cases -lead.mp3 is row 0 and song.wav row 1. A WAV goes to flac directly, while an
  // MP3 is decoded by lame to standard output and piped into flac, which reads "-". A relative
  // --dest is joined to the source folder (m + "out/"). An absolute one takes the file name alone
  // with --no-preserve-dirs, or the whole source path beneath it with --preserve-dirs: /abs/x + m
  // + song.mp3.
  const struct {
    const char *script;
    std::vector<std::string> options;
    const char *entry; // the row of the file below
    const char *kind;
    std::string output;
    std::string commands; // "" when temporary names make them unpredictable
  } cases[] = {
      {"flac",
       {},
       "1",
       "direct",
       m + "song.flac",
       "flac -s -f -5 -o \"" + m + "song.flac\" \"" + m + "song.wav\""},
      {"flac",
       {},
       "0",
       "piped",
       m + "-lead.flac",
       "lame --silent --decode \"" + m + "-lead.mp3\" - | flac -s -f -5 -o \"" + m +
           "-lead.flac\" -"},
      {"flac_cd", {}, "0", "two-pass", m + "-lead.flac", ""},
      {"mp3_lame_cbr", {"--dest", "out/"}, "1", "direct", m + "out/song.mp3", ""},
      {"mp3_lame_cbr",
       {"--dest", "/abs/x/", "--no-preserve-dirs"},
       "1",
       "direct",
       "/abs/x/song.mp3",
       ""},
      {"mp3_lame_cbr",
       {"--dest", "/abs/x/", "--preserve-dirs"},
       "1",
       "direct",
       "/abs/x" + m + "song.mp3",
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + c.output);
    // --dry-run plans the entries without running them, and --json gives the table that Fields
    // reads; the folder is named last, after the case's options.
    std::vector<std::string> args = {"--script", c.script, "--dry-run", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(music.string());
    const auto run = Batch(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto fields = Fields(run.out);
    const std::string row = c.entry;
    EXPECT_EQ(fields.count("2.FileName"), 0u); // the .txt file was never added
    EXPECT_EQ(fields.at(row + ".Kind"), c.kind);
    EXPECT_EQ(fields.at(row + ".Output"), c.output);
    EXPECT_EQ(fields.at(row + ".StatusText"), "Queued");
    if (!c.commands.empty()) {
      EXPECT_EQ(fields.at(row + ".Commands"), c.commands);
    }
  }
  // No folder, output, temporary file, configuration or list was made.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.Path()), {}), before);
}

TEST_F(BatchCommandTest, ConvertsAFolderAndSavesItsSidecarFiles) {
  for (const char *tool : {"sox", "flac", "oggenc", "oggdec"})
    TB_REQUIRE_TOOL(tool);
  test::MakeWav(dir, "music/a.wav", {.seconds = "0.4"});
  fs::create_directories(music / "sub");
  test::MakeWav(dir, "music/sub/b.wav", {.seconds = "0.4"});
  // Only the top folder is named and no --recursive is given, yet sub/b.wav must be row 1, so the
  // batch takes subfolders too.
  const auto run = Batch({"--script", "ogg_vorbis", "--json", music.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto fields = Fields(run.out);
  EXPECT_EQ(fields.at("0.StatusText"), "OK");
  EXPECT_EQ(fields.at("1.StatusText"), "OK");
  // The output lands beside its source, in the same subfolder, with the script's extension.
  EXPECT_EQ(fields.at("1.Output"), (music / "sub/b.ogg").string());
  test::ExpectDecodesBack(music / "a.ogg", dir);
  test::ExpectDecodesBack(music / "sub/b.ogg", dir);
  // The status lines on standard error, one per entry.
  EXPECT_NE(run.err.find((music / "a.wav").string() + ": OK"), std::string::npos) << run.err;
  // A real run, unlike the dry run, saves the configuration, the list and its M3U copy beside the
  // program.
  for (const char *sidecar : {"tunbrix_cfg.ini", "tunbrix_filelist", "tunbrix_filelist.m3u"})
    EXPECT_TRUE(fs::exists(dir.Path() / "prog" / sidecar)) << sidecar;
  // The M3U copy lists the sources rather than the outputs, so it must hold sub/b.wav.
  const std::string paths = test::ReadFileBytes(dir.Path() / "prog/tunbrix_filelist.m3u");
  EXPECT_NE(paths.find((music / "sub/b.wav").string()), std::string::npos);
}

// A saved list that cannot be read whole is kept for the user to recover,
// not replaced by this batch's list.
// --jobs converts several files at once; the setting stays as it was.
TEST_F(BatchCommandTest, JobsConvertSeveralFilesAtOnce) {
  for (const char *tool : {"sox", "flac"})
    TB_REQUIRE_TOOL(tool);
  for (const char *name : {"music/1.wav", "music/2.wav", "music/3.wav", "music/4.wav"})
    test::MakeWav(dir, name, {.seconds = "0.3"});
  // Both 0 and 3 lie in the accepted range of 0 to 64. Each pass converts the same four files
  // again, and every row must end OK.
  for (const char *jobs : {"0", "3"}) {
    SCOPED_TRACE(jobs);
    const auto run = Batch({"--script", "flac", "--jobs", jobs, "--json", music.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto fields = Fields(run.out);
    for (const char *row : {"0", "1", "2", "3"})
      EXPECT_EQ(fields.at(std::string(row) + ".StatusText"), "OK");
    test::ExpectDecodesBack(music / "4.flac", dir);
  }
  std::string config = test::ReadFileBytes(dir.Path() / "prog/tunbrix_cfg.ini");
  // Removing spaces lets the check hold for both "ParallelJobs=1" and "ParallelJobs = 1"; the line
  // must end in CRLF.
  std::erase(config, ' ');
  // The saved setting is still 1 after runs with --jobs 0 and 3, so the option affects only the
  // run that names it.
  EXPECT_NE(config.find("ParallelJobs=1\r\n"), std::string::npos) << config;
  const auto help = test::RunCommand({exe.string(), "--help"});
  EXPECT_NE(help.out.find("--jobs N"), std::string::npos) << help.out;
}

TEST_F(BatchCommandTest, ADamagedSavedListIsLeftAsItIs) {
  for (const char *tool : {"sox", "flac"})
    TB_REQUIRE_TOOL(tool);
  test::MakeWav(dir, "music/a.wav", {.seconds = "0.2"});
  const fs::path saved = dir.Path() / "prog/tunbrix_filelist";
  // Text with control bytes in it, which the list reader cannot take as a saved list.
  const std::string damaged = "not a list at all \x01\x02";
  test::WriteFileBytes(saved, damaged);
  // No --json here, since the warning is read from standard error.
  const auto run = Batch({"--script", "flac", music.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("is damaged; it is left as it is"), std::string::npos) << run.err;
  // The file must be byte for byte the same after a real run, which would otherwise save its list
  // there.
  EXPECT_EQ(test::ReadFileBytes(saved), damaged);
}

TEST_F(BatchCommandTest, ExitCodes) {
  TB_REQUIRE_TOOL("flac");
  // broken.wav is in the folder for every case, but only the cases that reach conversion meet it.
  test::WriteFileBytes(music / "broken.wav", "this is no wave file");
  // Exit code 2 marks a wrong command line, with a sentence naming the problem. Code 1 marks a
  // missing input or a failed conversion. --jobs takes a whole number from 0 to 64, so -1, two and
  // 65 are refused, and so is --jobs with no value after it.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char *errorHas;
  } cases[] = {
      {{"--script", "nope", music.string()}, 2, "the scripts are: mp3_lame_vbr,"},
      {{"--script", "flac"}, 2, "at least one path"},
      {{music.string()}, 2, "--script"},
      {{"--script", "flac", "--frobnicate", music.string()}, 2, "--frobnicate"},
      {{"--script", "flac", "--jobs", "-1", music.string()}, 2, "--jobs needs a whole number"},
      {{"--script", "flac", "--jobs", "two", music.string()}, 2, "not \"two\""},
      {{"--script", "flac", "--jobs", "65", music.string()}, 2, "from 0 to 64"},
      {{"--script", "flac", "--jobs"}, 2, "--jobs needs a value"},
      {{"--script", "flac", music.string()}, 1, "broken.wav: Error"},
      {{"--script", "flac", (music / "missing.wav").string()}, 1, "does not exist"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.errorHas);
    const auto run = Batch(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.errorHas), std::string::npos) << run.err;
  }
}

// SIGTERM (as Ctrl-C) is Abort All: the running program ends, its entry is
// Aborted, the next one stays Queued, and the command fails.
TEST_F(BatchCommandTest, TerminationAbortsTheBatch) {
  // Gives the program a single script section, [slow], which turns .wav into .out with one
  // command: the slow shell script, handed the entry's input and output.
  test::WriteFileBytes(dir.Path() / "prog/tunbrix_script.ini",
                       "[slow]\nShortDesc=Slow\nMenu=Slow\nN0inExt=.wav\nN0outExt=.out\n"
                       "N0cmd0=slow '%i' '%o'\n");
  // slow sleeps 5 s before copying, so the first entry is still running when the signal comes.
  test::WriteFileBytes(dir.Path() / "prog/slow", "#!/bin/sh\nsleep 5\ncp \"$1\" \"$2\"\n");
  // owner_all gives the owner read, write and execute, so the script can be run.
  fs::permissions(dir.Path() / "prog/slow", fs::perms::owner_all);
  // The inputs need no real audio, because slow only copies them.
  test::WriteFileBytes(music / "1.wav", "one");
  test::WriteFileBytes(music / "2.wav", "two");

  const std::string out = (dir.Path() / "out.json").string();
  const std::vector<std::string> args = {exe.string(), "batch",  "--script",
                                         "slow",       "--json", music.string()};
  // posix_spawn takes a null-terminated array of char pointers, hence the casts over the strings'
  // contents.
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output goes to out.json for Fields, and standard error is discarded.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The 800 ms give the batch time to start the first entry's command before SIGTERM arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const auto sent = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // An answer within 3 s, well before slow's 5 s sleep ends, shows the running command was stopped
  // rather than waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const auto fields = Fields(test::ReadFileBytes(out));
  EXPECT_EQ(fields.at("0.StatusText"), "Aborted");
  EXPECT_EQ(fields.at("1.StatusText"), "Queued");
  // No 1.out exists, because the copy after the sleep never ran.
  EXPECT_FALSE(fs::exists(music / "1.out"));
}

} // namespace
} // namespace tunbrix
