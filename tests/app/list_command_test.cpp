/*
 * Drives the list subcommand in-process through RunListCommand and checks its exit code, standard
 * output and standard error. A fixture writes a script file, loads it into a CScript over a data
 * pack, and builds settings that select to_mp3. It also lays out a music folder of four
 * half-megabyte files. Every call in a test shares that folder, so the default list files
 * t_filelist and t_filelist.m3u carry over from one command to the next. Exit code 0 means
 * success, 1 a failed operation and 2 a usage error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/headless.h"
#include "app/headless_list.h"
#include "filelist/saved_list.h"
#include "foundation/datapaklib.h"
#include "foundation/file_io.h"
#include "scripts/parselib.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;
using test::W;

// Result of one command run: the exit code, which stays -1 until the command returns, and
// everything written to each stream.
struct TRun {
  int code = -1;
  std::string out, err;
};

// Three scripts: to_mp3 and wav_only both take .wav, and default_converter takes .flac. wav_only
// also sets DisableConvert, which the first test shows does not stop adding.
constexpr const char *kScripts = "[to_mp3]\r\n"
                                 "ShortDesc=To MP3\r\n"
                                 "Menu=To MP3\r\n"
                                 "N0inExt=.wav\r\n"
                                 "N0outExt=.mp3\r\n"
                                 "N0cmd0=lame %i %o\r\n"
                                 "[wav_only]\r\n"
                                 "ShortDesc=WAVE only\r\n"
                                 "Menu=WAVE only\r\n"
                                 "DisableConvert=1\r\n"
                                 "N0inExt=.wav\r\n"
                                 "N0outExt=.mp3\r\n"
                                 "N0cmd0=lame %i %o\r\n"
                                 "[default_converter]\r\n"
                                 "ShortDesc=Decode\r\n"
                                 "Menu=Decode\r\n"
                                 "N0inExt=.flac\r\n"
                                 "N0outExt=.wav\r\n"
                                 "N0cmd0=flac -d %i\r\n";

// The commands on a folder of their own: scripts, configuration and the
// default list all lie in it.
class ListCommandTest : public testing::Test {
protected:
  ListCommandTest() {
    // The script file must be on disk before LoadScripts reads it.
    test::WriteFileBytes(dir.Path() / "t_script.ini", kScripts);
    pack = std::make_unique<CDataPak>(fs, dir.File("t.dat"));
    scripts = std::make_unique<CScript>(pack.get());
    scripts->LoadScripts(u"t_script.ini");
    settings = MakeDefaultSettings({dir.Wide(), dir.File("t")});
    // This is the script add uses when no --script is given. UsageErrors clears it to reach the
    // "no script is selected" error.
    settings.ScriptLastUsed = "to_mp3";
    // The order here is the order of the header in show and of each entry's Columns array in the
    // JSON.
    settings.Columns = {{u"Name", kColumnFilename, 0, true, 0, u""},
                        {u"Status", 200, 0, true, 0, u""},
                        {u"Size", 5, 1, true, 0, u""}};
    stdfs::create_directories(dir.Path() / "music" / "sub");
    // Each file is 1048576 / 2 = 524288 bytes, which show prints as 0.50 MB. c.txt matches no
    // script's input extension and is never added.
    for (const char *name : {"music/a.wav", "music/b.flac", "music/c.txt", "music/sub/d.wav"})
      test::WriteFileBytes(dir.Path() / name, std::string(1048576 / 2, 'x'));
  }
  static constexpr int32_t kColumnFilename = 1;

  TRun List(const std::vector<std::string> &args) { return ListOn(fs, args); }
  // The file system is a parameter so that a fault-injecting one can be passed in. An empty
  // TWorkerPlan runs without workers.
  TRun ListOn(IFileSystem &files, const std::vector<std::string> &args, TWorkerPlan workers = {}) {
    std::ostringstream out, err;
    const TListCommandEnvironment env{
        files,      settings, *scripts,          dir.File("t_filelist"), dir.File("t_filelist.m3u"),
        dir.Wide(), false,    std::move(workers)};
    TRun r;
    r.code = RunListCommand(args, {out, err}, env);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  // Reads a file given relative to the test folder, as raw bytes.
  std::string Read(const std::string &name) { return test::ReadFileBytes(dir.Path() / name); }

  test::TempDir dir;
  RealFileSystem fs;
  std::unique_ptr<CDataPak> pack;
  std::unique_ptr<CScript> scripts;
  TSettings settings;
};

TEST_F(ListCommandTest, AddShowExportAndClear) {
  // Without --no-recursive the sub folder is entered, so a.wav, b.flac and sub/d.wav are added and
  // c.txt is not.
  TRun r = List({"add", "music"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Added 3 entries; the list holds 3.\n");
  // A missing path is named and the others are added all the same.
  r = List({"add", "--no-recursive", "--script", "wav_only", "music/", "music/c.txt", "nothing"});
  ASSERT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tunbrix: nothing does not exist.\n");
  // --no-recursive leaves out sub/d.wav, and c.txt is skipped even though it is named directly.
  // The 2 new entries on top of the 3 make 5.
  EXPECT_EQ(r.out, "Added 2 entries; the list holds 5.\n") << "adding ignores DisableConvert";
  // The m3u holds absolute paths, one per entry with CRLF endings, with duplicates kept in the
  // order they were added.
  EXPECT_EQ(Read("t_filelist.m3u"),
            WideToUtf8(dir.File("music/a.wav\r\n") + dir.File("music/b.flac\r\n") +
                       dir.File("music/sub/d.wav\r\n") + dir.File("music/a.wav\r\n") +
                       dir.File("music/b.flac\r\n")));

  r = List({"show"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Only the last b.flac, added under wav_only which accepts just .wav, gets a status. The a.wav
  // added under the same script shows none.
  EXPECT_EQ(r.out, "Name    Status                     Size\n"
                   "a.wav                           0.50 MB\n"
                   "b.flac                          0.50 MB\n"
                   "d.wav                           0.50 MB\n"
                   "a.wav                           0.50 MB\n"
                   "b.flac  Filetype Not Supported  0.50 MB\n");

  r = List({"show", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string check = R"(
import json, sys
l = json.load(sys.stdin)
print(len(l), [e['Status'] for e in l], l[4]['StatusText'], l[4]['StatusIcon'])
e = l[0]
print(sorted(e.keys()))
print(sorted(e['Source'].keys()))
print(e['Source']['FileName'].endswith('/music/a.wav'), e['Source']['FileSize'], e['Columns'])
print(e['Output']['FileName'] == '', e['Source']['TagItems'], e['SpeedFactor'] == 0, e['KeptResult'])
)";
  // The fifth entry's Status 304 goes with the text Filetype Not Supported and icon 7; the other
  // entries are 0. The sorted key lists pin the JSON field names, so renaming a field breaks this
  // check.
  EXPECT_EQ(test::RunTool({"/usr/bin/python3", "-c", check}, r.out),
            "5 [0, 0, 0, 0, 304] Filetype Not Supported 7\n"
            "['Columns', 'KeptResult', 'Output', 'ProcessTimeMs', 'Source', 'SpeedFactor', "
            "'Status', 'StatusDetail', 'StatusIcon', 'StatusText']\n"
            "['AlbumGain', 'AlbumPeak', 'Attributes', 'Bitrate', 'BitsPerSample', 'Channels', "
            "'Encoder', 'FileName', 'FileSize', 'FormatText', 'LastWriteTime', 'LengthMs', "
            "'SampleRate', 'TagItems', 'TagSummary', 'TrackGain', 'TrackPeak']\n"
            "True 524288 ['a.wav', '', '0.50 MB']\n"
            "True [] True False\n");

  // The playlist name already ends in .M3U, yet .m3u is appended again. Paths inside are written
  // relative to the playlist's folder, as sub/d.wav shows.
  r = List({"export-m3u", "music/list.M3U"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Read("music/list.M3U.m3u"), "a.wav\r\nb.flac\r\nsub/d.wav\r\na.wav\r\nb.flac\r\n");

  // Another list file beside the default one.
  r = List({"add", "--list", "other", "music/sub/d.wav"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Read("other.m3u"), WideToUtf8(dir.File("music/sub/d.wav\r\n")));
  // clear empties only the default list: its m3u becomes empty and its binary file keeps just the
  // signature, while other still starts a JSON array.
  r = List({"clear"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Read("t_filelist.m3u"), "");
  EXPECT_EQ(Read("t_filelist").size(), sizeof kFileListSignature);
  EXPECT_EQ(List({"show", "--json", "--list", "other"}).out.substr(0, 1), "[");
  // An empty list prints as [] in JSON.
  EXPECT_EQ(List({"show", "--json"}).out, "[]\n");
}

TEST_F(ListCommandTest, ADamagedOrForeignListIsNeverOverwritten) {
  // Two entries are saved and then three bytes are cut off the end, so only the first entry can
  // still be read.
  ASSERT_EQ(List({"add", "music/a.wav", "music/b.flac"}).code, 0);
  std::string saved = Read("t_filelist");
  saved.resize(saved.size() - 3);
  test::WriteFileBytes(dir.Path() / "t_filelist", saved);
  TRun r = List({"add", "music/a.wav"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("is damaged after its first 1 entries"), std::string::npos) << r.err;
  // The failed add leaves the damaged file byte for byte as it was.
  EXPECT_EQ(Read("t_filelist"), saved);
  r = List({"show"});
  EXPECT_EQ(r.code, 1) << "what could be read is shown, the damage reported";
  // show still prints the one entry it could read.
  EXPECT_NE(r.out.find("a.wav"), std::string::npos);

  test::WriteFileBytes(dir.Path() / "notes.txt", "my notes");
  // A file that is not a saved list is refused rather than replaced.
  r = List({"add", "--list", "notes.txt", "music/a.wav"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("is not a saved file list"), std::string::npos) << r.err;
  EXPECT_EQ(Read("notes.txt"), "my notes");
}

// Whichever call of the file interface fails, the command either succeeds
// or fails with the old list left as it was.
TEST_F(ListCommandTest, AFailedSaveIsAnErrorThatKeepsTheOldList) {
  ASSERT_EQ(List({"add", "music/a.wav"}).code, 0);
  const std::string oldList = Read("t_filelist"), oldPaths = Read("t_filelist.m3u");
  // failAt counts file-interface calls, and each pass fails one call later than the last. The loop
  // ends on a pass where the injector never fired, which means the command ran past its last call
  // point.
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    // Both files are restored on every pass, because an earlier pass that succeeded added to them.
    test::WriteFileBytes(dir.Path() / "t_filelist", oldList);
    test::WriteFileBytes(dir.Path() / "t_filelist.m3u", oldPaths);
    FaultInjector faults;
    faults.FailAt(failAt);
    FaultInjectingFileSystem failing(fs, faults);
    const TRun r = ListOn(failing, {"add", "music/sub"});
    if (r.code != 0) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(Read("t_filelist"), oldList);
      EXPECT_EQ(Read("t_filelist.m3u"), oldPaths);
    } else {
      // On success the new entries are appended after the old paths.
      EXPECT_EQ(Read("t_filelist.m3u").substr(0, oldPaths.size()), oldPaths)
          << "the old entries stay in the list";
    }
    // A temporary file is recognised by a "~" in its name; none may remain after either outcome.
    for (const auto &entry : stdfs::directory_iterator(dir.Path()))
      EXPECT_EQ(entry.path().filename().string().find("~"), std::string::npos)
          << "a temporary file was left: " << entry.path();
    if (!faults.Failed()) {
      EXPECT_EQ(r.code, 0);
      break;
    }
  }
}

TEST_F(ListCommandTest, UsageErrorsAndAMissingScript) {
  // Each case holds the arguments, the expected exit code and a piece of the expected error text.
  const struct {
    std::vector<std::string> args;
    int code;
    const char *message;
  } cases[] = {
      {{}, 2, "list needs a command"},
      {{"sort"}, 2, "unknown list command \"sort\""},
      {{"add"}, 2, "needs at least one path"},
      {{"add", "--script"}, 2, "--script needs a value"},
      {{"add", "--script", "nope", "music"}, 2, "no script named \"nope\""},
      {{"show", "--recursive"}, 2, "unknown option \"--recursive\" for list show"},
      {{"show", "x"}, 2, "takes no paths"},
      {{"export-m3u"}, 2, "needs one playlist name"},
      {{"clear", "--json"}, 2, "unknown option"},
  };
  for (const auto &c : cases) {
    const TRun r = List(c.args);
    EXPECT_EQ(r.code, c.code) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // With no script selected and none given, add fails with 1, not 2, and creates no list file.
  settings.ScriptLastUsed.reset();
  const TRun r = List({"add", "music"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no script is selected"), std::string::npos) << r.err;
  EXPECT_FALSE(stdfs::exists(dir.Path() / "t_filelist"));

  std::ostringstream out, err;
  // The top-level entry point hands "list" to the same command, which gives the same usage error.
  EXPECT_EQ(RunHeadless({"list"}, {out, err}), 2);
  EXPECT_NE(err.str().find("list needs a command"), std::string::npos);
}

} // namespace
} // namespace tunbrix
