/*
 * Tests writing and clearing Ogg Vorbis comments through an external command-line program. The
 * early tests put a shell script under the program's name in the runner's folder. It records
 * arguments, working folder and input, then copies its input file to its output file, so the input
 * lines, quoting, result codes and the untouched file after a failure can be checked. OggPagesEnd
 * is tested on memory files. Later tests run the real vorbiscomment, check the result with
 * mutagen, oggdec and ogginfo, and inject a failure into each file call in turn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "foundation/WinExc32.h"
#include "foundation/unicode_winapi.h"
#include "support/folder_names.h"
#include "support/tag_text.h"
#include "support/test_support.h"
#include "support/tones.h"
#include "tags/oggpacketlib.h"
#include "tags/taglib.h"
#include "tags/tagvorbis_fix.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;
using test::PairList;
using test::RunTool;
using test::W;

// Each pair goes through SetComment. A repeated name finds its earlier comment already marked and
// is appended, so every pair keeps its place.
CVorbisComments List(const PairList &pairs) {
  CVorbisComments list;
  for (const auto &[name, value] : pairs)
    list.SetComment(name, W(value));
  return list;
}

// Shows nothing; the runner needs one.
class CSilentDesktop final : public IDesktop {
public:
  int MessageBox(const WideString &, const WideString &, uint32_t) override { return 0; }
  std::optional<WideString> BrowseForFolder(const WideString &, const WideString &) override {
    return std::nullopt;
  }
  std::optional<std::vector<WideString>> OpenFileDialog(const TOpenFileRequest &) override {
    return std::nullopt;
  }
  bool ShellExecute(const WideString &, const WideString &, const WideString &, const WideString &,
                    int) override {
    return false;
  }
  bool TrayIcon(TrayAction, const WideString &) override { return false; }
  bool PlaySound(const WideString &) override { return false; }
  bool EndSession(EndSessionAction) override { return false; }
};

// The members are declared in this order so that control and desktop exist before context is built
// from them. The folder names where the program is looked for; the real-program tests leave it
// empty.
struct Runner {
  explicit Runner(WideString folder = {}) : context{std::move(folder), control, desktop, {}} {}
  CUninterruptedRun control;
  CSilentDesktop desktop;
  TRunContext context;
};

TEST(OggComments, InputHasOneLinePerCommentWithAValue) {
  const CVorbisComments list = List({{"ARTIST", "Die Ärzte"},
                                     {"EMPTY", ""},
                                     {"COMMENT", "line one\r\nline two\nthree\r"},
                                     {"PATH", "C:\\music\\n"},
                                     {"", "no name"},
                                     {"NAME\nINJECTED", "x"}});
  // Empty values and nameless comments are skipped. CR, LF and backslash become \r, \n and \\, so
  // each comment stays on one line. A line break in a name becomes a space, and non-ASCII text
  // passes unchanged.
  EXPECT_EQ(OggCommentInput(list), "ARTIST=Die Ärzte\n"
                                   "COMMENT=line one\\r\\nline two\\nthree\\r\n"
                                   "PATH=C:\\\\music\\\\n\n"
                                   "NAME INJECTED=x\n");
  // An empty list gives no input at all.
  EXPECT_EQ(OggCommentInput(CVorbisComments()), "");
}

// Every name must reach the program as it is, once the runner has split
// the command line.
TEST(OggComments, QuotedArgumentsSurviveTheCommandLineSplit) {
  for (const std::string name : {"/music/a b.ogg", "/m/say \"hi\".ogg", "/m/trailing\\",
                                 "/m/back\\\"slash", "/m/two\\\\\"x", "\"", "", "/m/ü\tß"}) {
    SCOPED_TRACE(name);
    // The trailing -t "" checks that the quoted name neither swallows nor shifts the arguments
    // after it, including an empty one.
    const auto args = SplitCommandLine(WideToSys(u"prog " + QuoteArgument(W(name)) + u" -t \"\""));
    EXPECT_EQ(args, (std::vector<std::string>{"prog", name, "-t", ""}));
  }
  // A name with a space is wrapped in double quotes.
  EXPECT_EQ(QuoteArgument(u"/m/a b.ogg"), u"\"/m/a b.ogg\"");
}

// The smallest run of pages: one empty page.
const std::string kEmptyPage = std::string("OggS") + std::string(23, '\0');

// A stand-in for the program that records its arguments, working folder and
// input, copies its input file to its output file and exits with a chosen
// code.
class FakeProgram {
public:
  // The script writes each argument on its own line to args, its working folder to cwd and all of
  // its input to stdin. It then copies argument four to argument five, which the write fills with
  // the file and the output file. owner_all lets it run.
  explicit FakeProgram(int exitCode) {
    const stdfs::path script = dir_.Path() / "vorbiscomment.exe";
    test::WriteFileBytes(script, "#!/bin/sh\n"
                                 "out=\"$(dirname \"$0\")\"\n"
                                 "printf '%s\\n' \"$@\" > \"$out/args\"\n"
                                 "pwd > \"$out/cwd\"\n"
                                 "cat > \"$out/stdin\"\n"
                                 "cat \"$4\" > \"$5\"\n"
                                 "exit " +
                                     std::to_string(exitCode) + "\n");
    stdfs::permissions(script, stdfs::perms::owner_all);
  }
  WideString Folder() const { return dir_.Wide(); }
  // The args file is written first, so its presence shows that the script started.
  bool Ran() const { return stdfs::exists(dir_.Path() / "args"); }
  std::string Read(const char *what) const { return test::ReadFileBytes(dir_.Path() / what); }
  // Arguments are split back at newlines, one per line.
  std::vector<std::string> Args() const {
    std::vector<std::string> args;
    std::istringstream lines(Read("args"));
    for (std::string line; std::getline(lines, line);)
      args.push_back(line);
    return args;
  }

private:
  test::TempDir dir_;
};

// Runs the test's code in another working folder.
class WorkingFolder {
public:
  // The saved path is restored in the destructor, so later tests start in the original folder even
  // when a check fails in between.
  explicit WorkingFolder(const stdfs::path &folder) : saved_(stdfs::current_path()) {
    stdfs::current_path(folder);
  }
  ~WorkingFolder() { stdfs::current_path(saved_); }

private:
  stdfs::path saved_;
};

TEST(OggComments, WriteRunsTheProgramIntoAFileOfOursThatReplacesTheFile) {
  RealFileSystem fs;
  TB_REQUIRE_TOOL("sh");
  FakeProgram fake(0);
  Runner runner(fake.Folder());
  test::TempDir music;
  stdfs::create_directories(music.Path() / "lib");
  const stdfs::path file = music.Path() / "lib" / "my \"best\" song.ogg";
  test::WriteFileBytes(file, kEmptyPage + "after the pages");
  CVorbisComments list = List({{"TITLE", "one\ntwo"}, {"EMPTY", ""}, {"ARTIST", "a"}});
  {
    WorkingFolder here(music.Path()); // a relative name, which the program must not get
    // The result is the program's exit code, 0 here.
    EXPECT_EQ(WriteOggComments(fs, runner.context, u"lib/my \"best\" song.ogg", list), 0u);
  }
  const std::vector<std::string> args = fake.Args();
  ASSERT_EQ(args.size(), 5u);
  // The three options come first, then the file's absolute path, although a relative name was
  // passed.
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
            (std::vector<std::string>{"-w", "-R", "-e", file.string()}));
  // The program writes into a new file in the same folder, whose name starts with "ogg".
  EXPECT_TRUE(args[4].starts_with((music.Path() / "lib" / "ogg").string())) << args[4];
  // EMPTY is dropped, and the line break in TITLE arrives escaped.
  EXPECT_EQ(fake.Read("stdin"), "TITLE=one\\ntwo\nARTIST=a\n");
  // The program runs in the folder that holds the file.
  EXPECT_EQ(fake.Read("cwd"), stdfs::canonical(music.Path() / "lib").string() + "\n");
  // The write clears the marks that List's SetComment calls left.
  EXPECT_FALSE(list.Comments.front().SetMark);
  // The program's output, and the bytes it did not copy, and nothing beside.
  EXPECT_EQ(test::ReadFileBytes(file), kEmptyPage + "after the pages" + "after the pages");
  // The output took the file's place, and no other file remains.
  EXPECT_EQ(test::NamesIn(music.Path() / "lib"),
            std::vector<std::string>{file.filename().string()});
}

// Far more than a pipe holds: the program gets it all, and nobody waits.
TEST(OggComments, LongInputArrivesWhole) {
  RealFileSystem fs;
  TB_REQUIRE_TOOL("sh");
  FakeProgram fake(0);
  Runner runner(fake.Folder());
  test::TempDir music;
  test::WriteFileBytes(music.Path() / "a.ogg", kEmptyPage);
  CVorbisComments list = List({{"LYRICS", std::string(1 << 20, 'x')}});
  EXPECT_EQ(WriteOggComments(fs, runner.context, music.File("a.ogg"), list), 0u);
  // That is 2^20 value bytes plus "LYRICS=" (7) and the final newline (1).
  EXPECT_EQ(fake.Read("stdin").size(), (1u << 20) + 8);
}

TEST(OggComments, FailuresAreReportedAndChangeNothing) {
  RealFileSystem fs;
  TB_REQUIRE_TOOL("sh");
  FakeProgram failing(3), fine(0);
  Runner failingRunner(failing.Folder()), fineRunner(fine.Folder());
  test::TempDir music;
  const std::string bytes = kEmptyPage + "tail";
  test::WriteFileBytes(music.Path() / "a b.ogg", bytes);
  test::WriteFileBytes(music.Path() / "no page.ogg", "x" + kEmptyPage);
  CVorbisComments list = List({{"A", "1"}});
  // The write returns the program's exit code, 3; clearing reports only kTagFailed.
  EXPECT_EQ(WriteOggComments(fs, failingRunner.context, music.File("a b.ogg"), list), 3u);
  EXPECT_EQ(ClearOggComments(fs, failingRunner.context, music.File("a b.ogg")), kTagFailed);
  EXPECT_EQ(test::ReadFileBytes(music.Path() / "a b.ogg"), bytes);
  // A file that does not begin with a page, or none at all, never reaches the program.
  for (const char *name : {"no page.ogg", "missing.ogg"}) {
    // A file that does not begin with a page and a missing file both give 1 from the write.
    EXPECT_EQ(WriteOggComments(fs, fineRunner.context, music.File(name), list), 1u) << name;
    EXPECT_EQ(ClearOggComments(fs, fineRunner.context, music.File(name)), kTagFailed) << name;
  }
  EXPECT_FALSE(fine.Ran());
  // No failure left an output file behind.
  EXPECT_EQ(test::NamesIn(music.Path()), (std::vector<std::string>{"a b.ogg", "no page.ogg"}));

  EXPECT_EQ(ClearOggComments(fs, fineRunner.context, music.File("a b.ogg")), kTagDone);
  // Clearing sends no input lines but still passes five arguments.
  EXPECT_EQ(fine.Read("stdin"), "");
  EXPECT_EQ(fine.Args().size(), 5u);
}

TEST(OggComments, MissingProgramGivesTheStartFailure) {
  RealFileSystem fs;
  test::TempDir empty;
  test::WriteFileBytes(empty.Path() / "a.ogg", kEmptyPage);
  const char *old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  // PATH holds only the empty folder, and the runner's folder has no program, so the program is
  // found nowhere.
  setenv("PATH", empty.Path().c_str(), 1);
  Runner runner(empty.Wide());
  CVorbisComments list = List({{"A", "1"}});
  const uint32_t written = WriteOggComments(fs, runner.context, empty.File("a.ogg"), list);
  const TagResult cleared = ClearOggComments(fs, runner.context, empty.File("a.ogg"));
  // PATH is restored right after the calls and before the checks, so later tests find their tools.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(written, kErrorFileNotFound);
  EXPECT_EQ(cleared, kTagFailed);
  EXPECT_EQ(test::NamesIn(empty.Path()), std::vector<std::string>{"a.ogg"});
}

TEST(OggComments, PagesEndWhereOtherBytesBegin) {
  // By the Ogg page layout, the 27th header byte counts two segments, and their lacing values 255
  // and 3 give 258 body bytes. Each page is therefore 27 + 2 + 258 = 287 bytes.
  const std::string page = "OggS" + std::string(22, '\0') + "\x02\xFF\x03" + std::string(258, 'b');
  const struct {
    std::string bytes;
    int64_t end;
  } cases[] = {
      {"", 0},
      {page + page, int64_t(2 * page.size())},
      {page + "junk", int64_t(page.size())},
      {page + page.substr(0, 100), int64_t(page.size())}, // a page cut short
      {page + "OggS\x01" + page.substr(5), int64_t(page.size())},
      {"ID3" + page, 0},
  };
  for (const auto &c : cases) {
    MemoryFile file(Bytes(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(OggPagesEnd(file), c.end) << c.bytes.size();
  }
}

// ---- The real program ----------------------------------------------------

std::string MakeOgg(const test::TempDir &dir, const std::string &name) {
  // Makes a two-second pink-noise Ogg titled "Old title" with the comment OLD=comment.
  const std::string ogg = test::MakeTone(dir, name, {.seconds = "2", .sound = {"pinknoise"}},
                                         {"-t", "Old title", "-c", "OLD=comment"})
                              .string();
  // Removes the .wav made beside the Ogg, because tests that count the folder's names expect the
  // Ogg alone.
  stdfs::remove(ogg + ".wav");
  return ogg;
}

// mutagen's view: the vendor, then the comments as name=value lines.
std::string MutagenView(const std::string &ogg) {
  // Prints the vendor, then one name=value line per comment. The output is written as UTF-8 bytes,
  // so non-ASCII text comes through whatever the locale.
  const char *code = R"(import sys
from mutagen.oggvorbis import OggVorbis
f = OggVorbis(sys.argv[1])
out = [f.tags.vendor] + [k + "=" + v for k, v in f.tags]
sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8")))";
  return RunTool({"/usr/bin/python3", "-c", code, ogg});
}

std::string Decoded(const std::string &ogg) {
  // Writes raw decoded samples to standard output; equal output before and after shows the audio
  // is untouched.
  return RunTool({"oggdec", "-Q", "-R", "-o", "-", ogg});
}

TEST(OggComments, RealProgramWritesWhatTheReadersSee) {
  TB_REQUIRE_TONE("a.ogg");
  TB_REQUIRE_TOOL("vorbiscomment");
  TB_REQUIRE_TOOL("oggdec");
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  // A name that needs every escape the command line has.
  const std::string ogg = MakeOgg(dir, "it's \"quoted\" \\ ü.ogg");
  const std::string before = MutagenView(ogg);
  // Before the write, mutagen sees the tone's own comments. The vendor line is kept for the later
  // comparisons.
  ASSERT_EQ(before.substr(before.find('\n')), "\nOLD=comment\ntitle=Old title\n");
  const std::string vendor = before.substr(0, before.find('\n'));
  const std::string decodedBefore = Decoded(ogg);
  std::string lyrics;
  // Builds more than 150 KiB of lyrics with non-ASCII characters, well beyond one pipe's buffer.
  while (lyrics.size() < 150 * 1024)
    lyrics += "Grüße, ☃ and a long line of lyrics.\n";

  Runner runner; // the program comes from PATH
  RealFileSystem fs;
  CVorbisComments list = List({{"ARTIST", "Die Ärzte"},
                               {"TITLE", "first\nsecond"},
                               {"EMPTY", ""},
                               {"NOTE", "C:\\n\\\\ and\r\nCR LF\\"},
                               {"LYRICS", lyrics}});
  ASSERT_EQ(WriteOggComments(fs, runner.context, FromNativePath(ogg), list), 0u);

  // Readers see real line breaks, CR LF and literal backslashes, restored from the escaped input.
  // EMPTY is gone.
  const std::string expected = "ARTIST=Die Ärzte\nTITLE=first\nsecond\n"
                               "NOTE=C:\\n\\\\ and\r\nCR LF\\\nLYRICS=" +
                               lyrics + "\n";
  EXPECT_TRUE(MutagenView(ogg) == vendor + "\n" + expected) << "mutagen sees something else";
  EXPECT_TRUE(RunTool({"vorbiscomment", "-l", "-R", ogg}) == expected)
      << "vorbiscomment sees something else";
  EXPECT_TRUE(Decoded(ogg) == decodedBefore) << "the audio changed";

  EXPECT_EQ(ClearOggComments(fs, runner.context, FromNativePath(ogg)), kTagDone);
  // After clearing, only the vendor remains.
  EXPECT_EQ(MutagenView(ogg), vendor + "\n");
  EXPECT_TRUE(Decoded(ogg) == decodedBefore) << "the audio changed";
  // No output file is left beside the Ogg.
  EXPECT_EQ(test::NamesIn(dir.Path()).size(), 1u);
}

// A write changes the items it was given; a multi-line comment nobody named
// comes back byte for byte.
TEST(OggComments, UntouchedCommentsKeepTheirLineBreaks) {
  TB_REQUIRE_TONE("a.ogg");
  TB_REQUIRE_TOOL("vorbiscomment");
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  // The tab and the literal backslash-n must come back unchanged, and neither may turn into a
  // break.
  const std::string lyrics = "first line\nsecond line\r\n\ttabbed \\n not a break\n";
  const std::string ogg =
      test::MakeTone(dir, "a.ogg", {}, {"-c", "LYRICS=" + lyrics, "-c", "ARTIST=A"}).string();
  RealFileSystem fs;
  Runner runner;
  CTAG tag;
  // The tag is loaded from the file and only Title is changed; WriteTags reaches the program
  // through the runner's context.
  ASSERT_TRUE(ReadVorbisComments(fs, FromNativePath(ogg), tag));
  tag.LoadItems();
  tag.SetItem("Title", u"New");
  ASSERT_EQ(tag.WriteTags(fs, FromNativePath(ogg), kTagVorbis, &runner.context), kTagDone);
  const std::string view = MutagenView(ogg);
  EXPECT_NE(view.find("\nLYRICS=" + lyrics + "\n"), std::string::npos) << view;
  EXPECT_NE(view.find("\nARTIST=A\n"), std::string::npos) << view;
  EXPECT_NE(view.find("\nTitle=New\n"), std::string::npos) << view;
}

// vorbiscomment drops what follows the last page; the write keeps it.
TEST(OggComments, BytesAfterTheLastPageStay) {
  TB_REQUIRE_TONE("a.ogg");
  TB_REQUIRE_TOOL("vorbiscomment");
  TB_REQUIRE_TOOL("ogginfo");
  test::TempDir dir;
  const std::string ogg = MakeOgg(dir, "a.ogg");
  std::string trailing;
  // Appends 1000 bytes cycling A to Z after the last page.
  for (int i = 0; i < 1000; ++i)
    trailing += char('A' + i % 26);
  test::WriteFileBytes(ogg, test::ReadFileBytes(ogg) + trailing);
  RealFileSystem fs;
  Runner runner;
  CVorbisComments list = List({{"TITLE", "t"}});
  // Checks that the trailer is still at the end, then writes the bytes before it to stream.ogg.
  // vorbiscomment and ogginfo then see the Ogg stream alone.
  const auto streamOf = [&](const std::string &bytes) {
    EXPECT_TRUE(bytes.ends_with(trailing));
    const stdfs::path stream = dir.Path() / "stream.ogg";
    test::WriteFileBytes(stream, bytes.substr(0, bytes.size() - trailing.size()));
    return stream.string();
  };
  ASSERT_EQ(WriteOggComments(fs, runner.context, FromNativePath(ogg), list), 0u);
  std::string stream = streamOf(test::ReadFileBytes(ogg));
  EXPECT_EQ(RunTool({"vorbiscomment", "-l", stream}), "TITLE=t\n");
  EXPECT_EQ(test::RunCommand({"ogginfo", stream}).exitCode, 0);
  ASSERT_EQ(ClearOggComments(fs, runner.context, FromNativePath(ogg)), kTagDone);
  stream = streamOf(test::ReadFileBytes(ogg));
  EXPECT_EQ(RunTool({"vorbiscomment", "-l", stream}), "");
  EXPECT_EQ(test::RunCommand({"ogginfo", stream}).exitCode, 0);
}

// The file stays the same file for everyone who reaches it.
TEST(OggComments, LinksOwnerAndModeStay) {
  TB_REQUIRE_TONE("a.ogg");
  TB_REQUIRE_TOOL("vorbiscomment");
  test::TempDir dir;
  const std::string ogg = MakeOgg(dir, "a.ogg");
  // The file's mode is 0640.
  stdfs::permissions(ogg, stdfs::perms::owner_read | stdfs::perms::owner_write |
                              stdfs::perms::group_read);
  stdfs::create_hard_link(ogg, dir.Path() / "second name.ogg");
  stdfs::create_symlink("a.ogg", dir.Path() / "link.ogg");
  RealFileSystem fs;
  Runner runner;
  CVorbisComments list = List({{"TITLE", "through the link"}});
  // The write goes through the symbolic link.
  ASSERT_EQ(WriteOggComments(fs, runner.context, dir.File("link.ogg"), list), 0u);
  EXPECT_TRUE(stdfs::is_symlink(dir.Path() / "link.ogg"));
  // Both hard-link names see the new title, so the bytes reached the file they share, not a new
  // file under one name.
  for (const char *name : {"a.ogg", "second name.ogg"})
    EXPECT_EQ(RunTool({"vorbiscomment", "-l", (dir.Path() / name).string()}),
              "TITLE=through the link\n")
        << name;
  // The mode is still 0640 after the write.
  EXPECT_EQ(stdfs::status(ogg).permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  EXPECT_EQ(test::NamesIn(dir.Path()),
            (std::vector<std::string>{"a.ogg", "link.ogg", "second name.ogg"}));
}

// A failure of any one call of the file interface leaves the file as it
// was, with nothing beside it.
TEST(OggComments, EveryFailureLeavesTheFile) {
  TB_REQUIRE_TONE("a.ogg");
  TB_REQUIRE_TOOL("vorbiscomment");
  test::TempDir dir;
  const std::string ogg = MakeOgg(dir, "a.ogg");
  test::WriteFileBytes(ogg, test::ReadFileBytes(ogg) + "trailing bytes");
  const std::string before = test::ReadFileBytes(ogg);
  Runner runner;
  // Each pass fails the failAt-th file call. The loop ends at the first pass where no fault fired,
  // which means the write needed fewer calls and succeeded.
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    RealFileSystem real;
    FaultInjector faults;
    faults.FailAt(failAt);
    FaultInjectingFileSystem fs(real, faults);
    CVorbisComments list = List({{"TITLE", "t"}});
    const uint32_t result = WriteOggComments(fs, runner.context, FromNativePath(ogg), list);
    // After every pass, failed or not, only a.ogg remains.
    ASSERT_EQ(test::NamesIn(dir.Path()), std::vector<std::string>{"a.ogg"});
    if (!faults.Failed()) {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(RunTool({"vorbiscomment", "-l", ogg}), "TITLE=t\n");
      EXPECT_TRUE(test::ReadFileBytes(ogg).ends_with("trailing bytes"));
      break;
    }
    EXPECT_NE(result, 0u);
    // ASSERT stops at the first pass that changes the file, since later passes would start from
    // different bytes.
    ASSERT_TRUE(test::ReadFileBytes(ogg) == before) << "the file changed";
  }
  // Clearing the comments again, failing anywhere.
  const std::string tagged = test::ReadFileBytes(ogg);
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE("clear, call " + std::to_string(failAt));
    RealFileSystem real;
    FaultInjector faults;
    faults.FailAt(failAt);
    FaultInjectingFileSystem fs(real, faults);
    const TagResult result = ClearOggComments(fs, runner.context, FromNativePath(ogg));
    ASSERT_EQ(test::NamesIn(dir.Path()), std::vector<std::string>{"a.ogg"});
    if (!faults.Failed()) {
      EXPECT_EQ(result, kTagDone);
      EXPECT_EQ(RunTool({"vorbiscomment", "-l", ogg}), "");
      EXPECT_TRUE(test::ReadFileBytes(ogg).ends_with("trailing bytes"));
      break;
    }
    EXPECT_EQ(result, kTagFailed);
    ASSERT_TRUE(test::ReadFileBytes(ogg) == tagged) << "the file changed";
  }
}

TEST(OggComments, RealProgramFailsOnFilesThatAreNotOgg) {
  TB_REQUIRE_TOOL("vorbiscomment");
  test::TempDir dir;
  RealFileSystem fs;
  Runner runner;
  CVorbisComments list = List({{"A", "1"}});
  // Only the second one begins with a page, and so reaches the program.
  for (const std::string &bytes :
       {std::string("this is not an Ogg file at all"), kEmptyPage + "and then no Vorbis stream"}) {
    test::WriteFileBytes(dir.Path() / "a.ogg", bytes);
    EXPECT_NE(WriteOggComments(fs, runner.context, dir.File("a.ogg"), list), 0u);
    EXPECT_EQ(ClearOggComments(fs, runner.context, dir.File("a.ogg")), kTagFailed);
    EXPECT_EQ(test::ReadFileBytes(dir.Path() / "a.ogg"), bytes);
    EXPECT_EQ(test::NamesIn(dir.Path()), std::vector<std::string>{"a.ogg"});
  }
  // Clearing a missing file also fails.
  EXPECT_EQ(ClearOggComments(fs, runner.context, dir.File("missing.ogg")), kTagFailed);
}

} // namespace
} // namespace tunbrix
