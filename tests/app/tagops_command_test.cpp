/*
 * Runs the tags subcommand in-process on real MP3 files and checks the per-file results in text
 * and JSON. The fixture turns on renaming from tags with the pattern Artist - Title. TaggedMp3
 * copies a generated tone into the test folder and writes an ID3v2 tag into the copy, so each
 * expected new name follows from the tag values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/headless_tags.h"
#include "foundation/WinExc32.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "settings/settings.h"
#include "support/test_support.h"
#include "support/tones.h"
#include "tags/taglib.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;

struct TRun {
  int code = -1;
  std::string out, err;
};

// The JSON text in one line, as an independent reader takes it.
std::string Compact(const std::string &json) {
  // Re-serialises the text with Python's json module in compact form, so the comparison ignores
  // the writer's layout but not its key order or values.
  return test::RunTool({"/usr/bin/python3", "-c",
                        "import json, sys\n"
                        "print(json.dumps(json.load(sys.stdin), separators=(',', ':')))"},
                       json);
}

class TagopsCommandTest : public testing::Test {
protected:
  TagopsCommandTest() {
    settings.TaggingAdv = DefaultTagRules();
    settings.FilenamesSaving.TagToFilename = true;
    settings.FilenamesSaving.TagFormat = u"%Artist% - %Title%";
  }
  TRun Tags(const std::vector<std::string> &args) {
    std::ostringstream out, err;
    TRun r;
    r.code = RunTagsCommand(args, {out, err}, environment);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  // A tone with an ID3v2 tag.
  std::string TaggedMp3(const std::string &name, const std::string &artist,
                        const std::string &title) {
    const stdfs::path file = dir.Path() / name;
    stdfs::copy_file(tone, file);
    CTAG tag;
    tag.SetItem("Artist", Utf8ToWide(artist));
    tag.SetItem("Title", Utf8ToWide(title));
    // The tag write must report kTagDone, or the test fails here rather than later in the command.
    EXPECT_EQ(tag.WriteTags(fs, FromNativePath(file.string()), kTagID3v2, &runner), kTagDone);
    return file.string();
  }

  test::TempDir dir, scratch;
  // Each test sets this before calling TaggedMp3, which copies every tagged file from it.
  stdfs::path tone;
  RealFileSystem fs;
  CUninterruptedRun control;
  CRecordingDesktop desktop;
  // Members are initialised in declaration order, so runner must follow control and desktop, and
  // environment must follow runner and settings, which it takes by address.
  TRunContext runner{u"", control, desktop, u""};
  TSettings settings;
  TTagCommandEnvironment environment{fs, &runner, {}, {}, &settings};
};

TEST_F(TagopsCommandTest, RenameReportsEachFileAndFailsWhenOneFailed) {
  TB_REQUIRE_TONE("a.mp3");
  // The tone is made in scratch so that the copy named a.mp3 in dir does not collide with it.
  tone = test::MakeTone(scratch, "a.mp3");
  const std::string a = TaggedMp3("a.mp3", "X", "Y");
  const std::string b = TaggedMp3("b.mp3", "P", "Q");
  const std::string gone = (dir.Path() / "gone.mp3").string();
  const std::string renamedA = (dir.Path() / "X - Y.mp3").string();
  const std::string renamedB = (dir.Path() / "P - Q.mp3").string();

  // The missing file fails with Status 300 and exit code 1, but the file before it is still
  // renamed, as the exists check confirms.
  TRun r = Tags({"rename", "--json", a, gone});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(Compact(r.out),
            "[{\"FileName\":\"" + renamedA + "\",\"RenamedFrom\":\"" + a +
                "\",\"Status\":200,\"StatusText\":\"OK: File Renamed\",\"StatusDetail\":"
                "\"File Renamed\"},{\"FileName\":\"" +
                gone + "\",\"Status\":300,\"StatusText\":\"Error: " + gone +
                " does not exist.\",\"StatusDetail\":\"" + gone + " does not exist.\"}]\n");
  EXPECT_TRUE(stdfs::exists(renamedA));

  r = Tags({"rename", b});
  EXPECT_EQ(r.code, 0) << r.err;
  // Text output gives the old and new paths joined by an arrow, then the status text.
  EXPECT_EQ(r.out, b + " -> " + renamedB + ": OK: File Renamed\n");

  // remove-all reports each file on its own line, in the order given.
  r = Tags({"remove-all", renamedA, renamedB});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, renamedA + ": OK: Tags Removed\n" + renamedB + ": OK: Tags Removed\n");
}

TEST_F(TagopsCommandTest, UsageErrors) {
  // Each of these argument lists is a usage error: exit code 2, usage text on standard error and
  // nothing on standard output.
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"convert"}, {"from-name", "--json"}, {"remove-all", "--bogus", "x.mp3"}}) {
    const TRun r = Tags(args);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

} // namespace
} // namespace tunbrix
