/*
 * Exercises the tags and info commands from the outside. Most tests call RunTagsCommand or
 * RunInfoCommand in process, with string streams and the real file system, while the
 * TagsExecutable tests start the built program as a child process. Audio comes from real encoders
 * through test::MakeTone, and tags are checked with independent readers (mutagen run by python3,
 * metaflac, vorbiscomment), so the assertions cover what other software sees and not only what
 * CTAG reads back. Each test first names the encoders and tools it needs through the TB_REQUIRE
 * macros. Failures are checked three ways: the exit code (0, 1 for a file problem, 2 for a usage
 * error), the exact stderr line, and the file's bytes left unchanged.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/headless_tags.h"
#include "foundation/WinExc32.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "settings/tag_settings.h"
#include "support/bytes.h"
#include "support/tag_text.h"
#include "support/test_support.h"
#include "support/tones.h"
#include "tags/taglib.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;

// Outcome of one in-process command: the exit code, left at -1 until a command sets it, and the
// text the command wrote to its output and error streams.
struct TRun {
  int code = -1;
  std::string out, err;
};

// The commands as the program runs them, on real files, with vorbiscomment
// found through PATH.
class TagsCommandTest : public testing::Test {
protected:
  // Passes the fixture's environment at call time, so any change a test makes first to
  // environment.rules, environment.choices or environment.runner applies to this run. Output is
  // captured in string streams instead of going to the console.
  TRun Tags(const std::vector<std::string> &args) {
    std::ostringstream out, err;
    TRun r;
    r.code = RunTagsCommand(args, {out, err}, environment);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  // Only the file system is passed, so the rules, naming choices and runner in the fixture play no
  // part in what info reports.
  TRun Info(const std::vector<std::string> &args) {
    std::ostringstream out, err;
    TRun r;
    r.code = RunInfoCommand(args, {out, err}, fs);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  // Builds the absolute path of a name inside the per-test temporary folder. The file need not
  // exist, which the missing-file cases rely on.
  std::string File(const std::string &name) const { return (dir.Path() / name).string(); }
  // The fixtures of the info tests: tags written by CTAG itself, so that
  // any bytes can carry them, in the form of "tags write" arguments.
  TRun WriteDirectly(const std::vector<std::string> &args) {
    // Follows the argument layout "write --formats F path Name=Value...": args[2] is the format
    // list and args[3] the path; args[0] and args[1] are never read.
    uint8_t formats = 0;
    EXPECT_TRUE(ParseTagFormats(args.at(2), formats));
    const WideString path = FromNativePath(args.at(3));
    CTAG tag;
    // Starts from the tags the file already holds, so items the fixture does not name keep their
    // values before the new ones are set.
    EXPECT_TRUE(ReadFileTags(fs, path, tag));
    // Uses the same naming and sorting choices as the command's environment, so a fixture written
    // here is named and ordered like the output of "tags write".
    tag.NameCase = environment.choices.FixTagNames;
    tag.NameSort = environment.choices.SortTagNames;
    for (size_t i = 4; i < args.size(); ++i) {
      // Splits at the first '=' only, so "Comment=a=b" gives the name Comment and the value "a=b".
      // Every fixture call supplies an '='.
      const size_t eq = args[i].find('=');
      tag.SetItem(args[i].substr(0, eq), Utf8ToWide(args[i].substr(eq + 1)));
    }
    // The WriteTags status becomes the exit code and both streams stay empty, so callers compare
    // it with 0 as they would a command's code. The runner is passed along with the file system.
    return {tag.WriteTags(fs, path, formats, &runner), {}, {}};
  }

  // A fresh temporary folder for each test, holding every file the test makes through File and
  // Encode.
  test::TempDir dir;
  RealFileSystem fs;
  CUninterruptedRun control;
  CRecordingDesktop desktop;
  // The environment keeps a pointer to this member. Members are built in declaration order, so
  // runner must stay declared before environment.
  TRunContext runner{u"", control, desktop, u""};
  // Starts with no rules and default choices. Tests that write without --formats set
  // environment.rules first, and tests that compare names literally set environment.choices.
  TTagCommandEnvironment environment{fs, &runner, {}, {}};
};

// Half a second of a stereo tone, encoded by the tool of the name's extension;
// a FLAC file gets an artist.
std::string Encode(const test::TempDir &dir, const std::string &name) {
  // Only FLAC gets an encoder tag. Later FLAC checks expect this ARTIST=Flacky comment to survive
  // writes of other items.
  std::vector<std::string> options;
  if (name.ends_with(".flac")) options = {"-T", "ARTIST=Flacky"};
  return test::MakeTone(dir, name, {}, options).string();
}

// Runs inline Python with python3 at a fixed path. args become sys.argv[1:] and input is fed to
// stdin; the tool's printed output is returned for literal comparison.
std::string Python(const std::string &code, const std::vector<std::string> &args = {},
                   const std::string &input = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunTool(argv, input);
}

// What mutagen sees: ID3v2 version and frames, the ID3v1 title, APE items.
const char *kMutagenView = R"(
import sys
from mutagen.id3 import ID3
from mutagen.apev2 import APEv2, APENoHeaderError
f = sys.argv[1]
try:
    i = ID3(f)
    print('ID3v2.%d' % i.version[1], sorted('%s=%s' % (k, i[k].text[0]) for k in i.keys()
          if k[:4] in ('TPE1', 'TIT2', 'TALB', 'TRCK')))
except Exception as e:
    print('no ID3v2')
raw = open(f, 'rb').read()
print('ID3v1' if raw[-128:-125] == b'TAG' else 'no ID3v1')
try:
    a = APEv2(f)
    print(sorted('%s=%s' % (k, a[k]) for k in a.keys()))
except APENoHeaderError:
    print('no APE')
)";

// Writes three formats at once. Mutagen must see ID3v2.3 with the title and artist frames, an
// ID3v1 block, and APE items named as the command capitalizes them.
TEST_F(TagsCommandTest, WriteWithFormatsSetsAndClearsItems) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_MUTAGEN();
  const std::string mp3 = Encode(dir, "a.mp3");
  // --formats takes its value as the next argument here and joined with '=' in the second write
  // below; the test accepts both spellings.
  TRun r = Tags({"write", "--formats", "id3v1,id3v2,ape", mp3, "Artist=\xC3\x84nne", "Title=T",
                 "catalog=C-1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // kMutagenView lists only TPE1, TIT2, TALB and TRCK frames, so catalog appears in the APE line
  // alone, as Catalog.
  EXPECT_EQ(Python(kMutagenView, {mp3}), "ID3v2.3 ['TIT2=T', 'TPE1=\xC3\x84nne']\nID3v1\n"
                                         "['Artist=\xC3\x84nne', 'Catalog=C-1', 'Title=T']\n");

  // An empty value clears the item in every format the file has.
  r = Tags({"write", "--formats=present", mp3, "Artist="});
  EXPECT_EQ(r.code, 0) << r.err;
  // The view reports only whether an ID3v1 block exists, so this line shows that the block stays
  // but cannot show its artist field being cleared.
  EXPECT_EQ(Python(kMutagenView, {mp3}), "ID3v2.3 ['TIT2=T']\nID3v1\n['Catalog=C-1', 'Title=T']\n");
}

TEST_F(TagsCommandTest, WriteWithoutFormatsFollowsTheRuleForTheExtension) {
  TB_REQUIRE_TONE("b.mp3");
  TB_REQUIRE_MUTAGEN();
  // A rule for .mp3 and .mp2 that asks for ID3v2.4 and APE 2000. Without --formats, the command
  // takes its formats from the rule whose extensions match the file.
  TTagExt rule;
  rule.SetExtensions(u".mp3 .mp2");
  rule.WriteID3v2 = rule.WriteAPE = true;
  rule.ID3v2Version = 4;
  rule.APEVersion = 2000;
  // Set before the call, because Tags reads the environment only when it runs.
  environment.rules = {rule};
  const std::string mp3 = Encode(dir, "b.mp3");
  // ALBUM ARTIST has no frame among those the view lists, so only APE shows it. The missing ID3v1
  // shows that only the rule's formats were written.
  TRun r = Tags({"write", mp3, "ALBUM ARTIST=Various", "Title=Song"});
  EXPECT_EQ(r.code, 0) << r.err;
  // "Capitalize" and "By size" are the default naming choices.
  EXPECT_EQ(Python(kMutagenView, {mp3}),
            "ID3v2.4 ['TIT2=Song']\nno ID3v1\n['Album Artist=Various', 'Title=Song']\n");

  const std::string wav = File("c.wav");
  // These placeholder bytes are not read back as audio; comparing them afterwards proves the
  // refused write changed nothing.
  test::WriteFileBytes(wav, "RIFF....WAVE");
  r = Tags({"write", wav, "Title=x"});
  // No rule names .wav and no --formats is given, so the write is refused with exit 1. The message
  // tells the user to pass --formats.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tunbrix: no tag rule names the extension \".wav\" of " + wav +
                       "; choose the formats with --formats.\n");
  EXPECT_EQ(test::ReadFileBytes(wav), "RIFF....WAVE");
}

TEST_F(TagsCommandTest, WriteFailuresSayWhatAndChangeNothing) {
  const std::string plain = File("plain.mp3");
  // 4000 'a' bytes hold no audio stream the program recognises; the lyrics3 and vorbis cases need
  // such a file.
  test::WriteFileBytes(plain, std::string(4000, 'a'));
  const std::string unknown =
      " holds no audio stream the program recognises, so no tag is written to it.";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"write", "--formats", "lyrics3", plain, "Artist=x"}, plain + unknown},
      {{"write", "--formats", "vorbis", plain, "Artist=x"}, plain + unknown},
      {{"write", File("none.mp3"), "Artist=x"}, File("none.mp3") + " does not exist."},
      {{"write", dir.Path().string(), "Artist=x"},
       dir.Path().string() + " is a folder, not a file."},
  };
  // Each case must fail with exit 1 and its exact message. The plain file must stay as 4000 'a'
  // bytes after every case, including cases aimed at other paths.
  for (const auto &c : cases) {
    const TRun r = Tags(c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, "tunbrix: " + c.err + "\n");
    EXPECT_EQ(test::ReadFileBytes(plain), std::string(4000, 'a'));
  }
  // Ogg comments fail without the external program.
  TB_REQUIRE_TONE("x.ogg");
  const std::string ogg = Encode(dir, "x.ogg");
  const std::string before = test::ReadFileBytes(ogg);
  // A null runner is enough to make the Ogg write fail. The byte comparison afterwards shows the
  // failure left no partial change.
  environment.runner = nullptr;
  const TRun r = Tags({"write", "--formats", "vorbis", ogg, "Artist=x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tunbrix: writing the Vorbis tag of " + ogg + " failed.\n");
  EXPECT_EQ(test::ReadFileBytes(ogg), before);
}

// A format the file cannot carry is refused by name, for the file as it is.
TEST_F(TagsCommandTest, FormatsTheContainerCannotCarryAreRefused) {
  TB_REQUIRE_TONE("r.flac");
  const std::string flac = Encode(dir, "r.flac");
  const std::string before = test::ReadFileBytes(flac);
  // The whole request is refused because one format is impossible, even though vorbis alone could
  // be written; the message names the format FLAC cannot carry.
  TRun r = Tags({"write", "--formats", "id3v2,vorbis", flac, "Title=x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "tunbrix: a FLAC file cannot carry ID3v2 tags; nothing was written to " + flac + ".\n");
  // Removal is refused the same way, with "removed from" wording, and the file bytes are checked
  // once after both refusals.
  r = Tags({"remove", "--formats", "ape", flac});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "tunbrix: a FLAC file cannot carry APE tags; nothing was removed from " + flac + ".\n");
  EXPECT_EQ(test::ReadFileBytes(flac), before);
  // Every format is every format the file can carry.
  r = Tags({"write", "--formats", "all", flac, "Title=x"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(test::RunTool({"metaflac", "--export-tags-to=-", flac}), "Title=x\nArtist=Flacky\n");
}

// ---- what a write leaves alone ---------------------------------------------

// Every ID3v2 frame as mutagen sees it, one line each.
const char *kID3v2Frames = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
for k in sorted(t.keys()):
    f = t[k]
    print(k, getattr(f, 'lang', ''), repr(f.text) if isinstance(f.text, str) else list(f.text))
)";

// The items a Title write leaves in an ID3v2 tag made by mutagen stay as
// they were, a second artist and the lyrics language with them; an Artist
// write replaces both artists.
TEST_F(TagsCommandTest, ID3v2FramesNobodyNamedStayAsTheyWere) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_MUTAGEN();
  // The same checks run on an ID3v2.3 and an ID3v2.4 tag, each on a freshly encoded file; the
  // version is passed to the save call as sys.argv[2].
  for (const int version : {3, 4}) {
    const std::string mp3 = Encode(dir, "a.mp3");
    Python(R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, USLT, COMM, TXXX
t = ID3()
t.add(TIT2(encoding=3, text=['Old']))
t.add(TPE1(encoding=3, text=['One', 'Two']))
t.add(USLT(encoding=3, lang='eng', desc='', text='la\nla'))
t.add(COMM(encoding=3, lang='deu', desc='', text=['Kommentar']))
t.add(TXXX(encoding=3, desc='key', text=['value']))
t.save(sys.argv[1], v2_version=int(sys.argv[2]))
)",
           {mp3, std::to_string(version)});
    // The full frame listing before the write is the baseline; only the title text may differ
    // afterwards.
    const std::string before = Python(kID3v2Frames, {mp3});
    TRun r = Tags({"write", "--formats", "id3v2", mp3, "Title=New"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string expected = before;
    // 7 is the length of "['Old']". It becomes "['New']" of the same length, and every other frame
    // line must match the baseline exactly.
    expected.replace(expected.find("['Old']"), 7, "['New']");
    EXPECT_EQ(Python(kID3v2Frames, {mp3}), expected) << version;

    // Lyrics is stored as USLT. The second write turns the two-value TPE1 into one value and keeps
    // the USLT's eng language, while the COMM frame in deu stays as it was.
    r = Tags({"write", "--formats", "id3v2", mp3, "Artist=Three", "Lyrics=da"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string after = Python(kID3v2Frames, {mp3});
    // Two spaces: kID3v2Frames prints an empty lang column for text frames such as TPE1.
    EXPECT_NE(after.find("TPE1  ['Three']\n"), std::string::npos) << after;
    EXPECT_NE(after.find("USLT::eng eng 'da'\n"), std::string::npos) << after;
    EXPECT_NE(after.find("COMM::deu deu ['Kommentar']"), std::string::npos) << after;
  }
}

// Comments nobody named keep their values, and a name given replaces every
// comment of that item, whatever the spelling of its name.
TEST_F(TagsCommandTest, VorbisCommentsNobodyNamedStayAsTheyWere) {
  TB_REQUIRE_TONE("v.flac");
  TB_REQUIRE_TOOL("metaflac");
  // Names and order are kept as typed, so metaflac's export can be compared literally.
  environment.choices.FixTagNames = kNameAsIs;
  environment.choices.SortTagNames = kSortAsIs;
  const std::string flac = Encode(dir, "v.flac");
  // Sets a known comment set: two ARTIST values, a title, ALBUM ARTIST and a two-line DESCRIPTION.
  test::RunTool({"metaflac", "--remove-all-tags", "--set-tag=ARTIST=One", "--set-tag=ARTIST=Two",
                 "--set-tag=TITLE=Old", "--set-tag=ALBUM ARTIST=Various",
                 "--set-tag=DESCRIPTION=line 1\nline 2", flac});
  const auto tags = [&] { return test::RunTool({"metaflac", "--export-tags-to=-", flac}); };
  TRun r = Tags({"write", "--formats", "vorbis", flac, "Title=New"});
  ASSERT_EQ(r.code, 0) << r.err;
  // A Title write keeps both ARTIST comments, the title's position, and the multi-line
  // description.
  EXPECT_EQ(tags(), "ARTIST=One\nARTIST=Two\nTITLE=New\nALBUM ARTIST=Various\n"
                    "DESCRIPTION=line 1\nline 2\n");
  r = Tags({"write", "--formats", "vorbis", flac, "Artist=Three", "albumartist=V.A."});
  ASSERT_EQ(r.code, 0) << r.err;
  // ARTIST=Three takes the place of the first ARTIST and the second one goes. albumartist is
  // appended at the end and removes ALBUM ARTIST, spelled differently.
  EXPECT_EQ(tags(), "ARTIST=Three\nTITLE=New\nDESCRIPTION=line 1\nline 2\nalbumartist=V.A.\n");
  // flac -t decodes and checks the stream, showing that the metadata rewrite left the audio
  // intact.
  EXPECT_EQ(test::RunCommand({"flac", "--silent", "-t", flac}).exitCode, 0);
}

// APE items made by mutagen: a second value survives a write of another item
// and goes when its own item is written.
TEST_F(TagsCommandTest, APEItemsNobodyNamedStayAsTheyWere) {
  TB_REQUIRE_TONE("w.wv");
  TB_REQUIRE_MUTAGEN();
  TB_REQUIRE_TOOL("wvunpack");
  const std::string wv = Encode(dir, "w.wv");
  // Mutagen writes an APE tag with a two-value Artist, a Title and an Album Artist.
  Python(R"(
import sys
from mutagen.apev2 import APEv2
t = APEv2()
t['Artist'] = ['One', 'Two']
t['Title'] = 'Old'
t['Album Artist'] = 'Various'
t.save(sys.argv[1])
)",
         {wv});
  const char *kView = R"(
import sys
from mutagen.apev2 import APEv2
t = APEv2(sys.argv[1])
print(sorted((k, list(t[k])) for k in t.keys()))
)";
  TRun r = Tags({"write", "--formats", "ape", wv, "Title=New"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Only Title changed; the two Artist values and Album Artist remain.
  EXPECT_EQ(Python(kView, {wv}), "[('Album Artist', ['Various']), ('Artist', ['One', 'Two']), "
                                 "('Title', ['New'])]\n");
  r = Tags({"write", "--formats", "ape", wv, "Artist=Three"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Writing Artist replaces both of its values with the single new one.
  EXPECT_EQ(Python(kView, {wv}), "[('Album Artist', ['Various']), ('Artist', ['Three']), "
                                 "('Title', ['New'])]\n");
  // wvunpack -v checks the WavPack file after the APE rewrite.
  EXPECT_EQ(test::RunCommand({"wvunpack", "-q", "-v", wv}).exitCode, 0);
}

// ---- item names ------------------------------------------------------------

// The names the aggregate tag lacked go to each format's usual field, as
// mutagen and metaflac read them, and come back as the same items.
TEST_F(TagsCommandTest, CommonNamesGoToEachFormatsUsualField) {
  TB_REQUIRE_TONE("n.mp3");
  TB_REQUIRE_TONE("n.flac");
  TB_REQUIRE_MUTAGEN();
  TB_REQUIRE_TOOL("metaflac");
  // Names are kept as typed so the Vorbis output shows which names were mapped and which were left
  // alone.
  environment.choices.FixTagNames = kNameAsIs;
  environment.choices.SortTagNames = kSortAsIs;
  const std::vector<std::string> items = {"ALBUM ARTIST=AA", "disc_number=1/2", "Composer=C",
                                          "bpm=120", "Label=L"};
  const std::string mp3 = Encode(dir, "n.mp3");
  // ID3v2 and APE are written together. The script then reads the five frames by ID and lists
  // every APE item sorted.
  std::vector<std::string> args = {"write", "--formats", "id3v2,ape", mp3};
  args.insert(args.end(), items.begin(), items.end());
  TRun r = Tags(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Python(R"(
import sys
from mutagen.id3 import ID3
from mutagen.apev2 import APEv2
t = ID3(sys.argv[1])
print([(k, str(t[k])) for k in ('TPE2', 'TPOS', 'TCOM', 'TBPM', 'TPUB')])
a = APEv2(sys.argv[1])
print(sorted((k, str(a[k])) for k in a.keys()))
)",
                   {mp3}),
            "[('TPE2', 'AA'), ('TPOS', '1/2'), ('TCOM', 'C'), ('TBPM', '120'), ('TPUB', 'L')]\n"
            "[('Album Artist', 'AA'), ('BPM', '120'), ('Composer', 'C'), ('Disc', '1/2'), "
            "('Label', 'L')]\n");

  const std::string flac = Encode(dir, "n.flac");
  test::RunTool({"metaflac", "--remove-all-tags", flac});
  args = {"write", "--formats", "vorbis", flac};
  args.insert(args.end(), items.begin(), items.end());
  r = Tags(args);
  ASSERT_EQ(r.code, 0) << r.err;
  // ALBUM ARTIST and disc_number become albumartist and discnumber, bpm becomes BPM, and Composer
  // and Label keep their typed case; the five comments keep the order given.
  EXPECT_EQ(test::RunTool({"metaflac", "--export-tags-to=-", flac}),
            "albumartist=AA\ndiscnumber=1/2\nComposer=C\nBPM=120\nLabel=L\n");

  // Read back, each format gives the same items.
  for (const std::string &file : {mp3, flac}) {
    CTAG tag;
    ASSERT_TRUE(ReadFileTags(fs, FromNativePath(file), tag));
    EXPECT_EQ(WideToUtf8(tag.GetItem("Album Artist")), "AA") << file;
    EXPECT_EQ(WideToUtf8(tag.GetItem("Disc")), "1/2") << file;
    EXPECT_EQ(WideToUtf8(tag.GetItem("BPM")), "120") << file;
  }
}

// A name no chosen format can hold is a usage error that names it; free
// names go where APE or Vorbis comments are written.
TEST_F(TagsCommandTest, NamesNoChosenFormatHoldsAreRefused) {
  TB_REQUIRE_TONE("u.mp3");
  const std::string mp3 = Encode(dir, "u.mp3");
  const std::string before = test::ReadFileBytes(mp3);
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"write", "--formats", "id3v2", mp3, "Title=t", "CUSTOMKEY=v"},
       "unknown item name \"CUSTOMKEY\": only APE tags and Vorbis comments hold free names "
       "(tags write --help lists the known names)."},
      {{"write", "--formats", "id3v1,lyrics3", mp3, "Composer=c"},
       "none of the chosen tag formats holds the item \"Composer\"."},
  };
  for (const auto &c : cases) {
    const TRun r = Tags(c.args);
    EXPECT_EQ(r.code, 2);
    // rfind at 0 checks that the error starts with the problem text; usage text may follow it.
    EXPECT_EQ(r.err.rfind("tunbrix: " + c.problem + "\n", 0), 0u) << r.err;
  }
  // Neither refused write touched the file.
  EXPECT_EQ(test::ReadFileBytes(mp3), before);
  // Adding ape makes the free name acceptable. It comes back as Customkey under the default
  // capitalization.
  TRun r = Tags({"write", "--formats", "id3v2,ape", mp3, "Title=t", "CUSTOMKEY=v"});
  EXPECT_EQ(r.code, 0) << r.err;
  CTAG tag;
  ASSERT_TRUE(ReadFileTags(fs, FromNativePath(mp3), tag));
  EXPECT_EQ(test::Items(tag), (std::vector<std::string>{"Title=t", "Customkey=v"}));
  // --help exits 0 and lists, for each known name, the field it uses in each format.
  r = Tags({"write", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(
      r.out.find("\n  Album Artist    ID3v2 TPE2, Vorbis ALBUMARTIST, APE \"Album Artist\"\n"),
      std::string::npos)
      << r.out;
}

// A full device, a lock held by another program, a read-only file system, a
// FLAC file without a FLAC stream: the cause is named, the file kept.
TEST_F(TagsCommandTest, WriteFailuresNameTheirCause) {
  TB_REQUIRE_TONE("c.mp3");
  const std::string encoded = test::ReadFileBytes(Encode(dir, "c.mp3"));
  const Bytes mp3(encoded.begin(), encoded.end());
  // This path exists only inside each MemoryFileSystem; nothing on disk is involved.
  const WideString path = u"/music/a.mp3";
  // Every call of the write fails in turn with each cause.
  const std::pair<int, std::string> causes[] = {
      {ENOSPC, "no space left on the device"},
      {EWOULDBLOCK, "the file is locked by another program"},
      {EROFS, "the file system is read-only"},
  };
  // For each error, the injected failure moves one call later per attempt until an attempt
  // finishes without the fault firing. That attempt must succeed and ends the inner loop.
  for (const auto &[error, cause] : causes)
    for (int failAt = 1;; ++failAt) {
      // A fresh memory file system per attempt, so no failed attempt can leave changes for the
      // next one.
      MemoryFileSystem memory;
      memory.SetFile(path, mp3);
      FaultInjector faults;
      faults.FailAt(failAt, error);
      FaultInjectingFileSystem failing(memory, faults);
      // This environment has no runner and no rules; the formats come from --formats.
      TTagCommandEnvironment env{failing, nullptr, {}, {}};
      std::ostringstream out, err;
      const int code = RunTagsCommand(
          {"write", "--formats", "id3v2,ape", "/music/a.mp3", "Title=A Much Longer Title"},
          {out, err}, env);
      // Once failAt exceeds the number of calls the write makes, no fault fires and the loop
      // stops.
      if (!faults.Failed()) {
        EXPECT_EQ(code, 0) << err.str();
        break;
      }
      if (code == 0) continue; // a failed read that the write did not need
      // A reported failure must end with the injected cause, and the memory file must still hold
      // the encoder's bytes exactly.
      EXPECT_TRUE(err.str().ends_with(": " + cause + ".\n"))
          << "call " << failAt << ": " << err.str();
      EXPECT_TRUE(memory.GetFile(path) == mp3) << "call " << failAt;
    }

  const std::string fakeFlac = File("fake.flac");
  // A .flac name over 4000 'f' bytes, with no FLAC stream in it.
  test::WriteFileBytes(fakeFlac, std::string(4000, 'f'));
  const TRun r = Tags({"write", "--formats", "vorbis", fakeFlac, "Title=x"});
  EXPECT_EQ(r.code, 1);
  // The refusal names the missing FLAC stream rather than a generic failure, and the bytes stay
  // unchanged.
  EXPECT_EQ(r.err, "tunbrix: " + fakeFlac + " is not a FLAC stream.\n");
  EXPECT_EQ(test::ReadFileBytes(fakeFlac), std::string(4000, 'f'));
}

// Returns the names of the entries directly in a folder as a set, so their order does not matter.
// Used to show that no temporary file was left behind.
std::set<std::string> Listing(const stdfs::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : stdfs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Permissions bind root only through another user: as root the commands run
// as "nobody".
test::ProcessResult RunUnprivileged(std::vector<std::string> argv) {
  // setpriv changes the user and group ids and clears the supplementary groups before running
  // argv. A non-root caller runs argv unchanged.
  if (::geteuid() == 0)
    argv.insert(argv.begin(),
                {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  return test::RunCommand(argv);
}

// A read-only file, an unreadable one, and a folder that takes no new files:
// what cannot be done names the permission; a tag rewrite in the closed
// folder still works and leaves nothing there.
TEST(TagsExecutable, PermissionsAreNamedAsTheCause) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_MUTAGEN();
  // setpriv is needed only when the test runs as root.
  if (::geteuid() == 0) TB_REQUIRE_TOOL("setpriv");
  test::TempDir dir;
  const std::string exe = test::Executable().string();
  const auto readable =
      stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read;
  const auto searchable =
      stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec;
  // The temporary folder gets full permissions so that the unprivileged user can reach the files
  // inside it.
  stdfs::permissions(dir.Path(), stdfs::perms::all);
  const std::string locked = Encode(dir, "locked.mp3");
  const std::string secret = Encode(dir, "secret.mp3");
  // locked can be read by everybody but written by nobody.
  stdfs::permissions(locked, readable);
  // secret has no permission bits at all, so even reading it fails.
  stdfs::permissions(secret, stdfs::perms::none);
  const stdfs::path closed = dir.Path() / "closed";
  stdfs::create_directory(closed);
  const std::string inClosed = Encode(dir, "closed/song.mp3");
  // The song gets full permissions before its folder is closed.
  stdfs::permissions(inClosed, stdfs::perms::all);
  // Afterwards the folder can be listed and entered but not written, so a rewrite of the song must
  // happen in place without creating any file there.
  stdfs::permissions(closed, readable | searchable);
  const std::string lockedBefore = test::ReadFileBytes(locked);
  const std::set<std::string> closedBefore = Listing(closed);
  // The playlist path lies inside the closed folder, so creating it is denied.
  const std::string playlist = (closed / "list.m3u").string();

  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"tags", "write", "--formats", "id3v2", locked, "Title=x"},
       "writing the ID3v2 tag of " + locked + " failed: permission denied."},
      {{"tags", "remove", "--formats", "ape", locked},
       "removing the APE tag of " + locked + " failed: permission denied."},
      {{"info", secret}, secret + " cannot be read: permission denied."},
      {{"tags", "write", "--formats", "ape", secret, "Title=x"},
       secret + " cannot be read: permission denied."},
      {{"list", "export-m3u", "--list", (dir.Path() / "none").string(), playlist},
       "the playlist " + playlist + " could not be written: permission denied."},
      {{"tags", "write", "--formats", "id3v2", inClosed, "Title=Closed"}, ""},
  };
  // An empty expected error means success: exit 0 and nothing on stderr.
  for (const auto &c : cases) {
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto run = RunUnprivileged(argv);
    EXPECT_EQ(run.exitCode, c.err.empty() ? 0 : 1) << c.err;
    EXPECT_EQ(run.err, c.err.empty() ? "" : "tunbrix: " + c.err + "\n");
  }
  // The refused writes and removal left the read-only file byte-identical.
  EXPECT_EQ(test::ReadFileBytes(locked), lockedBefore);
  // The rewrite in the closed folder did take effect: mutagen sees the new title.
  EXPECT_EQ(Python(kMutagenView, {inClosed}), "ID3v2.3 ['TIT2=Closed']\nno ID3v1\nno APE\n");
  // The closed folder's listing is unchanged, so no temporary file was created or left there.
  EXPECT_EQ(Listing(closed), closedBefore);
}

TEST_F(TagsCommandTest, OggCommentsGoThroughVorbiscomment) {
  TB_REQUIRE_TONE("d.ogg");
  TB_REQUIRE_TOOL("vorbiscomment");
  const std::string ogg = Encode(dir, "d.ogg");
  // Track and Year are stored as Tracknumber and Date in the Vorbis comments.
  TRun r = Tags({"write", "--formats", "vorbis", ogg, "Artist=Oggy", "Track=3", "Year=2020"});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto listed = test::RunCommand({"vorbiscomment", "-l", ogg});
  // Named and sorted by the default choices: "Capitalize", "By size".
  EXPECT_EQ(listed.out, "Tracknumber=3\nArtist=Oggy\nDate=2020\n");
  // Removing the vorbis format must leave vorbiscomment listing no comments at all.
  r = Tags({"remove", "--formats", "vorbis", ogg});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(test::RunCommand({"vorbiscomment", "-l", ogg}).out, "");
}

TEST_F(TagsCommandTest, RemoveReportsEveryFileOnItsOwn) {
  TB_REQUIRE_TONE("a.mp3");
  const std::string a = File("a.mp3"), b = File("b.mp3"), missing = File("missing.mp3");
  // At the end, a is compared with these untagged bytes, so a starts as this MP3 before it is
  // tagged; b is a copy of it.
  const std::string untagged = test::MonoToneMp3(dir);
  test::WriteFileBytes(b, untagged);
  ASSERT_EQ(Tags({"write", "--formats", "id3v2,ape", a, "Title=t"}).code, 0);

  TRun r = Tags({"remove", "--formats", "ape", a});
  EXPECT_EQ(r.code, 0) << r.err;
  CTAG left;
  // Reads every format to see which tags the APE removal left.
  left.ReadTags(fs, FromNativePath(a), AllTagFormats);
  EXPECT_TRUE(left.HasID3v2);
  EXPECT_FALSE(left.HasAPE);

  const std::string folder = File("folder.mp3");
  stdfs::create_directory(folder);
  // Without --formats, removal covers every format: a loses its remaining ID3v2, and each of the
  // other three gets its own error line in argument order. One failure does not stop the rest, and
  // the overall exit is 1.
  r = Tags({"remove", a, b, missing, folder});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tunbrix: " + b + " has no tag of the chosen formats.\ntunbrix: " + missing +
                       " does not exist.\ntunbrix: " + folder + " is a folder, not a file.\n");
  // a is back to exactly the untagged bytes, so removing both tags restored the file completely.
  EXPECT_EQ(test::ReadFileBytes(a), untagged);
}

TEST_F(TagsCommandTest, UsageErrorsExitWith2AndTouchNothing) {
  const std::string a = File("a.mp3");
  test::WriteFileBytes(a, std::string(3000, 'x'));
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frob"},
      {"write"},
      {"write", "--formats"},
      {"write", "--formats", "id3v1,,ape", a, "Title=x"},
      {"write", "--formats", "mp4", a, "Title=x"},
      {"write", "--verbose", a, "Title=x"},
      {"write", a},
      {"write", a, "Title"},
      {"write", a, "=x"},
      {"remove"},
      {"remove", "--json", a},
  };
  // Every case must print the usage text for "tags write" on stderr, including the remove cases
  // and the empty argument list, and print nothing on stdout.
  for (const auto &args : cases) {
    const TRun r = Tags(args);
    EXPECT_EQ(r.code, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage: tunbrix tags write"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  // info refuses an empty argument list and an option it does not take, both with exit 2.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, std::vector<std::string>{"--formats", "all", a}}) {
    const TRun r = Info(args);
    EXPECT_EQ(r.code, 2);
  }
  // None of the usage errors touched the file.
  EXPECT_EQ(test::ReadFileBytes(a), std::string(3000, 'x'));
}

TEST(TagFormatList, Names) {
  struct Case {
    const char *text;
    bool ok;
    uint8_t formats;
  } cases[] = {
      {"id3v1", true, kTagID3v1},
      {"ID3v2,APE", true, kTagID3v2 | kTagAPE},
      {"lyrics3,vorbis,present", true, kTagLyrics3 | kTagVorbis | kTagPresentOnly},
      {"all", true, AllTagFormats},
      {"", false, 0},
      {"ape,", false, 0},
      {"id3", false, 0},
  };
  for (const auto &c : cases) {
    uint8_t formats = 0;
    // Names are case-insensitive (ID3v2,APE), and "present" adds kTagPresentOnly. An empty list, a
    // trailing comma or an unknown name fails; formats is compared only on success.
    EXPECT_EQ(ParseTagFormats(c.text, formats), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(formats, c.formats) << c.text;
    }
  }
}

TEST(TagConfiguration, RulesAndChoicesFromTheSettings) {
  // The second rule's extension list has spaces around it, and the result keeps only ".flac".
  const auto rules = TagRulesFromSettings({{u".mp3 .mp2", 0x0303}, {u" .flac ", 0x0010}});
  ASSERT_EQ(rules.size(), 2u); // sorted as the settings list shows them
  EXPECT_EQ(rules[0].Extensions, u".flac");
  EXPECT_TRUE(rules[0].WriteVorbis);
  // MatchKey joins the extensions, each followed by '|'.
  EXPECT_EQ(rules[1].MatchKey, u".mp3|.mp2|");
  EXPECT_EQ(rules[1].ID3v2Version, 3);
  TTaggingSettings tagging;
  tagging.OtherTagFormat = kUpdateOldTagsOnly;
  // DiffTagVersion 0 becomes kUseOldVersion; the other three settings pass through unchanged.
  tagging.DiffTagVersion = 0;
  tagging.FixTagNames = 1;
  tagging.SortTagNames = 0;
  const TTagWriteChoices choices = TagWriteChoicesFromSettings(tagging);
  EXPECT_EQ(choices.OtherTagFormat, kUpdateOldTagsOnly);
  EXPECT_EQ(choices.DiffTagVersion, kUseOldVersion);
  EXPECT_EQ(choices.FixTagNames, 1);
  EXPECT_EQ(choices.SortTagNames, 0);
}

// A fresh installation: the executable and its pack, no configuration. The
// shipped rules tag every output of the shipped scripts without --formats,
// and the format's own readers see the tags.
TEST(TagsExecutable, ShippedRulesTagWithoutFormats) {
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  // Links or copies the executable and its data pack into an empty folder, so the run sees no
  // configuration file. Copying is the fallback when a hard link fails, for example across file
  // systems.
  for (const char *name : {"tunbrix", "tunbrix.dat"}) {
    const stdfs::path from = test::Executable().parent_path() / name;
    std::error_code linkError;
    stdfs::create_hard_link(from, dir.Path() / name, linkError);
    if (linkError) stdfs::copy_file(from, dir.Path() / name);
  }
  const std::string exe = (dir.Path() / "tunbrix").string();
  const char *const kTagsSeen = R"(
import sys, mutagen
f = mutagen.File(sys.argv[1])
t = f.tags
kind = type(t).__name__
if kind == 'ID3':
    kind += '.%d' % t.version[1]
    values = [t['TIT2'].text[0], t['TPE1'].text[0]]
    raw = open(sys.argv[1], 'rb').read()
    kind += '+ID3v1' if raw[-128:-125] == b'TAG' else ''
elif kind == 'APEv2':
    values = [str(t['Title']), str(t['Artist'])]
else:
    values = [t['title'][0], t['artist'][0]]
print(kind, values)
)";
  struct Case {
    const char *name;
    const char *seen;
  } cases[] = {
      {"a.mp3", "ID3.3+ID3v1 ['Fresh', 'New']\n"},
      {"a.flac", "VCFLACDict ['Fresh', 'New']\n"},
      {"a.ogg", "OggVCommentDict ['Fresh', 'New']\n"},
      {"a.wv", "APEv2 ['Fresh', 'New']\n"},
      {"a.mpc", "APEv2 ['Fresh', 'New']\n"},
      {"a.opus", "OggOpusVComment ['Fresh', 'New']\n"},
  };
  // Every encoder is checked before any file is made.
  for (const auto &c : cases)
    TB_REQUIRE_TONE(c.name);
  for (const auto &c : cases) {
    const std::string file = test::MakeTone(dir, c.name).string();
    // No --formats: the shipped rules choose the formats by extension. The mp3 case expects
    // ID3v2.3 plus ID3v1, and the others expect their native tag.
    const auto run = test::RunCommand({exe, "tags", "write", file, "Title=Fresh", "Artist=New"});
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_EQ(Python(kTagsSeen, {file}), c.seen) << c.name;
  }
  EXPECT_FALSE(stdfs::exists(dir.Path() / "tunbrix_cfg.ini")); // read, never written
}

// ---- info ------------------------------------------------------------------

TEST_F(TagsCommandTest, InfoJsonHoldsEveryFormatAndEveryFile) {
  TB_REQUIRE_TONE("f.flac");
  const std::string mp3 = File("e.mp3");
  // 5000 'x' bytes make up the whole file before tagging, so TotalTagSize must equal the file size
  // minus 5000.
  test::WriteFileBytes(mp3, std::string(5000, 'x'));
  ASSERT_EQ(WriteDirectly({"write", "--formats", "id3v1,lyrics3,id3v2,ape", mp3,
                           "Artist=An Artist Whose Name Needs Forty Letters", "Title=Caf\xC3\xA9",
                           "Comment=line1\nline2", "Catalog=C-1"})
                .code,
            0);
  const std::string flac = Encode(dir, "f.flac");
  const std::string missing = File("missing.mp3");
  // The missing file sets exit 1 but still appears, last in the JSON array, as an entry with
  // FileName and Error.
  const TRun r = Info({"--json", mp3, flac, missing});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tunbrix: " + missing + " does not exist.\n");
  const std::string seen = Python(R"(
import json, os, sys
files = json.loads(sys.stdin.read())
m, f, x = files
t = m['Tag']
print(m['FileName'] == sys.argv[1], m['FileSize'] == os.path.getsize(sys.argv[1]))
print(t['HasTag'], t['HasID3v1'], t['HasLyrics3'], t['HasID3v2'], t['HasAPE'], t['HasVorbis'])
print(t['TotalTagSize'] == m['FileSize'] - 5000)
print(t['Items'])
print(t['ID3v1']['Artist'], t['ID3v1']['Title'], t['ID3v1']['Genre'])
print(t['Lyrics3']['Fields'])
print(t['ID3v2']['Version'], t['ID3v2']['TagPosition'], [fr['FrameId'] for fr in t['ID3v2']['Frames']])
print([fr for fr in t['ID3v2']['Frames'] if fr['FrameId'] == 'COMM'])
print(t['APE']['Version'], t['APE']['Items'][0])
v = f['Tag']
print(v['HasVorbis'], v['Vorbis']['Vendor'].startswith('reference libFLAC'), v['Vorbis']['Comments'], v['Items'])
print([m['FormatText'], m['TagSummary'], f['FormatText'], f['TagSummary']])
print(x)
)",
                                  {mp3}, r.out);
  // The ID3v1 artist is the first 30 characters of the 40-letter name ("An Artist Whose Name Needs
  // For"), while Lyrics3 keeps it whole in EAR. The x-filled MP3 has no recognised stream, so its
  // FormatText is empty.
  EXPECT_EQ(seen, "True True\n"
                  "True True True True True False\n"
                  "True\n"
                  "[['Artist', 'An Artist Whose Name Needs Forty Letters'], ['Title', 'Café'], "
                  "['Comment', 'line1\\nline2'], ['Catalog', 'C-1']]\n"
                  "An Artist Whose Name Needs For Café 255\n"
                  "[['EAR', 'An Artist Whose Name Needs Forty Letters']]\n"
                  "3 0 ['TPE1', 'TIT2', 'COMM']\n"
                  "[{'FrameId': 'COMM', 'Size': 16, 'Language': 'XXX', 'Description': '', "
                  "'Text': 'line1\\nline2'}]\n"
                  "2000 {'Key': 'Catalog', 'Value': 'C-1'}\n"
                  "True True [['ARTIST', 'Flacky']] [['ARTIST', 'Flacky']]\n"
                  "['', 'ID3v1.0, v2.3.0, Lyrics3, APE v2', 'FLAC', 'Vorbis']\n"
                  "{'FileName': '" +
                      missing + "', 'Error': '" + missing + " does not exist.'}\n");
}

TEST_F(TagsCommandTest, InfoTextForm) {
  const std::string mp3 = File("g.mp3");
  test::WriteFileBytes(mp3, std::string(2000, 'x'));
  // The fixture is written through CTAG onto 2000 'x' bytes, so the tag size is the file size
  // minus 2000.
  ASSERT_EQ(WriteDirectly({"write", "--formats", "id3v2,ape", mp3, "Title=T", "Artist=A"}).code, 0);
  const std::string untagged = File("h.mp3");
  test::WriteFileBytes(untagged, std::string(300, 'x'));
  TRun r = Info({mp3, untagged});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string size = std::to_string(stdfs::file_size(mp3));
  const std::string tagSize = std::to_string(stdfs::file_size(mp3) - 2000);
  // Each file: its name, every stream result under its name, then the tags.
  const std::string first = "FileName: " + mp3 + "\nStreamType: 0\nRecognised: no\n";
  EXPECT_EQ(r.out.rfind(first, 0), 0u) << r.out;
  // The stream fields between the opening lines and the tag lines vary, so only selected lines are
  // searched for.
  EXPECT_NE(r.out.find("\nFileSize: " + size + "\n"), std::string::npos);
  // Items come first, then each format's own listing, and a blank line separates one file from the
  // next.
  EXPECT_NE(r.out.find("\nEncoder: \nTag: ID3v2.3.0, APE v2\nTotalTagSize: " + tagSize +
                       "\n  Title: T\n  Artist: A\nID3v2 frames:\n  TIT2: T\n  TPE1: A\n"
                       "APE:\n  Title: T\n  Artist: A\n\nFileName: " +
                       untagged + "\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\nFileSize: 300\n"), std::string::npos);
  // An untagged file ends its block with "Tag: none" and a size of 0.
  EXPECT_TRUE(r.out.ends_with("\nTag: none\nTotalTagSize: 0\n"));
  // A folder is refused with exit 1, and nothing is printed on stdout for it.
  r = Info({dir.Path().string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tunbrix: " + dir.Path().string() + " is a folder, not a file.\n");
}

// Frames that no item shows, every value of a multi-value frame, line
// breaks on one line: files tagged by mutagen and flac, read by info.
TEST_F(TagsCommandTest, InfoTextShowsEveryStoredValue) {
  TB_REQUIRE_TONE("t.mp3");
  TB_REQUIRE_TONE("t.flac");
  TB_REQUIRE_TOOL("metaflac");
  TB_REQUIRE_MUTAGEN();
  const std::string mp3 = test::MakeTone(dir, "t.mp3").string();
  // The title holds a literal backslash, TPE1 holds two values, and the APIC image is 4 + 96 = 100
  // bytes.
  Python(R"(
import sys
from mutagen.id3 import ID3, TPE1, TIT2, COMM, TXXX, APIC
t = ID3()
t.add(TPE1(encoding=3, text=['A', 'B']))
t.add(TIT2(encoding=3, text='Back\\slash'))
t.add(COMM(encoding=3, lang='eng', desc='note', text='l1\nl2'))
t.add(TXXX(encoding=3, desc='MOOD', text='calm'))
t.add(APIC(encoding=3, mime='image/png', type=3, desc='cover', data=b'\x89PNG' + bytes(96)))
t.save(sys.argv[1])
)",
         {mp3});
  // FLAC comments with two ARTIST values and a NOTE holding a tab.
  const std::string flac =
      test::MakeTone(dir, "t.flac", {}, {"-T", "ARTIST=A", "-T", "ARTIST=B", "-T", "NOTE=x\ty"})
          .string();

  const TRun r = Info({mp3, flac});
  ASSERT_EQ(r.code, 0) << r.err;
  // Each line as escaped: a backslash doubled, values of one frame joined by \0, a newline or tab
  // written as \n or \t, and a picture shown only by its byte count.
  for (const char *line : {
           "  Title: Back\\\\slash\n",
           "ID3v2 frames:\n",
           "  TPE1: A\\0B\n",
           "  COMM (language eng, description \"note\"): l1\\nl2\n",
           "  TXXX (description \"MOOD\"): calm\n",
           "  APIC (picture type 3, MIME type image/png, description \"cover\"): 100 bytes\n",
           "Vorbis comments:\n  (vendor): reference libFLAC",
           "  ARTIST: A\n  ARTIST: B\n  NOTE: x\\ty\n",
       })
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  // No raw tab, carriage return or byte 1 may reach the text output.
  EXPECT_EQ(r.out.find_first_of("\t\r\x01"), std::string::npos);

  // The comment block as metaflac measures it.
  const std::string blocks =
      test::RunTool({"metaflac", "--list", "--block-type=VORBIS_COMMENT", flac});
  const size_t at = blocks.find("length: ");
  ASSERT_NE(at, std::string::npos) << blocks;
  // Takes the number after "length: " up to the end of its line; 8 is the length of "length: ".
  const std::string length = blocks.substr(at + 8, blocks.find('\n', at) - at - 8);
  // Info's total tag size for a FLAC file must equal the VORBIS_COMMENT block length that metaflac
  // reports.
  EXPECT_NE(r.out.find("Tag: Vorbis\nTotalTagSize: " + length + "\n"), std::string::npos) << r.out;
}

// An Ogg file counts its comment packet too; a name that is no UTF-8 text
// can be found again from the JSON.
TEST_F(TagsCommandTest, InfoJsonOggSizeAndRawFileNames) {
  TB_REQUIRE_TONE("o.ogg");
  const std::string ogg = test::MakeTone(dir, "o.ogg", {}, {"-c", "ARTIST=Oggy"}).string();
  // The name contains bytes that are not valid UTF-8.
  const std::string odd = File("b\xFF\xFE.ogg");
  stdfs::copy_file(ogg, odd);
  const TRun r = Info({"--json", ogg, odd});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string seen = Python(R"(
import json, os, sys
a, b = json.loads(sys.stdin.read())
print(a['Tag']['TotalTagSize'] == a['Tag']['Vorbis']['TotalSize'] > 0, 'FileNameHex' in a)
raw = bytes.fromhex(b['FileNameHex'])
print(os.path.exists(raw), raw.endswith(b'/b\xff\xfe.ogg'), b['FileName'].endswith('b\ufffd\ufffd.ogg'))
)",
                                  {}, r.out);
  // A valid UTF-8 name gets no FileNameHex. The odd name's hex bytes find the real file, while
  // FileName shows each bad byte as U+FFFD.
  EXPECT_EQ(seen, "True False\nTrue True True\n");
}

// An Opus file shows its header beside the shared fields, in both forms.
TEST_F(TagsCommandTest, InfoShowsTheOpusHeader) {
  TB_REQUIRE_TONE("o.opus");
  const std::string opus =
      test::MakeTone(dir, "o.opus", {}, {"--comment", "R128_TRACK_GAIN=-512"}).string();
  const TRun json = Info({"--json", opus});
  ASSERT_EQ(json.code, 0) << json.err;
  const std::string seen = Python(R"(
import json, sys
a, = json.loads(sys.stdin.read())
print(a['StreamType'], a['FormatText'], a['SampleRate'], a['LengthMs'], a['LameTag'])
print(a['TrackGainText'])
print(sorted(a['Opus'].items()))
)",
                                  {}, json.out);
  // LengthMs 500 matches the half-second tone. The R128 value -512 is shown as -2.00 dB, that is
  // -512 / 256.
  EXPECT_EQ(seen, "10 Ogg Opus 48000 500 None\n"
                  "-2.00 dB (to -23 LUFS, on top of the output gain)\n"
                  "[('Channels', 2), ('CoupledCount', 1), ('InputSampleRate', 44100), "
                  "('MappingFamily', 0), ('OutputGain', 0), ('OutputSampleRate', 48000), "
                  "('PreSkip', 312), ('StreamCount', 1), ('Version', 1)]\n");
  const TRun text = Info({opus});
  ASSERT_EQ(text.code, 0) << text.err;
  // The text form lists the Opus header fields under their own heading, in a fixed order.
  EXPECT_NE(text.out.find("\nOpus:\n  Version: 1\n  Channels: 2\n  InputSampleRate: 44100\n"
                          "  OutputSampleRate: 48000\n  PreSkip: 312\n  OutputGain: 0\n"),
            std::string::npos)
      << text.out;
}

// The whole output, byte for byte: the text form literally, the JSON form
// as Python lays out the same document (two blanks, ", " and ": "), with an
// unreadable file between two files.
TEST_F(TagsCommandTest, InfoShowsThePicturesWithoutTheirBytes) {
  const std::string mp3 = File("p.mp3");
  test::WriteFileBytes(mp3, std::string(3000, 'x'));
  CTAG tag;
  tag.SetItem("Title", u"T");
  for (const auto &[type, mime, description] :
       {std::tuple{3u, "image/jpeg", u"Sleeve \u00e9"}, std::tuple{4u, "image/png", u""}}) {
    TTagPicture picture;
    picture.Type = type;
    picture.MimeType = mime;
    picture.Description = description;
    // Each image is 1234 bytes filled with its type number, so the two pictures differ. Only their
    // size may appear in the output.
    picture.Image = std::make_shared<const Bytes>(1234, uint8_t(type));
    tag.AddPicture(picture);
  }
  // Only ID3v2 is written, directly through CTAG and without a runner, onto 3000 'x' bytes.
  ASSERT_EQ(tag.WriteTags(fs, FromNativePath(mp3), kTagID3v2), kTagDone);
  TRun r = Info({mp3});
  EXPECT_EQ(r.code, 0) << r.err;
  // Types 3 and 4 are named Front Cover and Back Cover. An empty description adds nothing after
  // the size.
  EXPECT_NE(r.out.find("\n  Title: T\n  Picture: Front Cover, image/jpeg, 1234 bytes, Sleeve "
                       "\xC3\xA9\n  Picture: Back Cover, image/png, 1234 bytes\n"),
            std::string::npos)
      << r.out;
  r = Info({"--json", mp3});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Python(R"(
import json, sys
print(json.loads(sys.stdin.read())[0]['Tag']['Pictures'])
)",
                   {}, r.out),
            "[{'Type': 3, 'TypeName': 'Front Cover', 'MimeType': 'image/jpeg', 'Description': "
            "'Sleeve é', 'Size': 1234}, {'Type': 4, 'TypeName': 'Back Cover', 'MimeType': "
            "'image/png', 'Description': '', 'Size': 1234}]\n");
}

TEST_F(TagsCommandTest, InfoOutputExactly) {
  using namespace test::bytes;
  const uint32_t pcmBytes = 17640; // 0.1 s of 16-bit stereo at 44.1 kHz
  // A 44-byte WAV header: the RIFF size is 36 plus the data, and the byte rate is 176400 = 44100 ×
  // 2 channels × 2 bytes, with a block align of 4.
  const Bytes wave =
      Cat({B("RIFF"), LeBytes32(36 + pcmBytes), B("WAVEfmt "), LeBytes32(16), LeBytes16(1),
           LeBytes16(2), LeBytes32(44100), LeBytes32(176400), LeBytes16(4), LeBytes16(16),
           B("data"), LeBytes32(pcmBytes), Bytes(pcmBytes, 0)});
  const std::string wav = File("a.wav"), missing = File("missing.mp3"), mp3 = File("c.mp3");
  test::WriteFileBytes(wav, S(wave));
  test::WriteFileBytes(mp3, std::string(3000, 'x'));
  // The title holds a quote, a backslash and byte 1, to test how the output escapes them.
  ASSERT_EQ(
      WriteDirectly({"write", "--formats", "ape", wav, "Title=q\"b\\c\x01", "Artist=Bj\xC3\xB6rk"})
          .code,
      0);
  ASSERT_EQ(WriteDirectly({"write", "--formats", "id3v1,id3v2", mp3, "Title=T", "Track=3"}).code,
            0);

  // Builds the stream fields every file prints; only the type and the middle fields differ between
  // the two files.
  const auto stream = [](const std::string &name, const std::string &kind,
                         const std::string &rest) {
    return "FileName: " + name + "\nStreamType: " + kind + rest +
           "ChannelMode: 0\nModeValue: 0\nFormatFlags: 0\nMaxBand: 0\n";
  };
  // Fields that stay empty or zero for both files.
  const std::string empty = "ModeName: \nChannelModeName: \nVersionName: \nLayerName: \n"
                            "HasGain: no\nTrackPeakValue: 0\nAlbumPeakValue: 0\n"
                            "TrackGainText: \nAlbumGainText: \nEncoder: \n";
  // FileSize 17789 is 44 header bytes + 17640 PCM bytes + a 105-byte APE tag. BitrateExact 1411.2
  // is 176400 bytes/s × 8 / 1000, and LengthMs 100 is 17640 / 176400 s.
  const std::string expected =
      stream(wav, "5",
             "\nRecognised: yes\nIsVBR: no\nVersion: 0\nLayer: 0\nBitrateKbps: 1411\n"
             "BitrateExact: 1411.2\nSampleRate: 44100\nChannels: 2\nBitsPerSample: 16\n"
             "FrameCount: 0\nLengthSec: 0\nLengthMs: 100\n") +
      "FileSize: 17789\nUncompressedSize: 17640\nFormatTagName: PCM\n" + empty +
      "Tag: APE v2\nTotalTagSize: 105\n  Title: q\"b\\\\c\\x01\n  Artist: Bj\xC3\xB6rk\n"
      "APE:\n  Title: q\"b\\\\c\\x01\n  Artist: Bj\xC3\xB6rk\n\n" +
      stream(mp3, "0",
             "\nRecognised: no\nIsVBR: no\nVersion: 0\nLayer: 0\nBitrateKbps: 0\n"
             "BitrateExact: 0\nSampleRate: 0\nChannels: 0\nBitsPerSample: 0\n"
             "FrameCount: 0\nLengthSec: 0\nLengthMs: 0\n") +
      "FileSize: 3394\nUncompressedSize: 0\nFormatTagName: \n" + empty +
      "Tag: ID3v1, ID3v2.3.0\nTotalTagSize: 394\n  Title: T\n  Track: 3\n"
      "ID3v1:\n  Title: T\n  Artist: \n  Album: \n  Year: \n  Comment: \n  Track: 3\n  Genre: 255\n"
      "ID3v2 frames:\n  TIT2: T\n  TRCK: 3\n";
  // The missing file sits between the other two. Its error goes to stderr only, and the text
  // output simply leaves it out.
  TRun r = Info({wav, missing, mp3});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tunbrix: " + missing + " does not exist.\n");
  EXPECT_EQ(r.out, expected);

  // The JSON form must be exactly Python's indent=2 dump of the same data plus a newline, with the
  // missing file kept in place as an Error entry.
  r = Info({"--json", wav, missing, mp3});
  EXPECT_EQ(r.code, 1);
  const std::string seen = Python(R"(
import json, sys
text = sys.stdin.read()
files = json.loads(text)
print(json.dumps(files, indent=2, ensure_ascii=False) + '\n' == text)
a, m, c = files
print(a['BitrateExact'], a['LameTag'], a['Tag']['Items'], m, c['Tag']['TotalTagSize'])
)",
                                  {}, r.out);
  EXPECT_EQ(seen, "True\n1411.2 None [['Title', 'q\"b\\\\c\\x01'], ['Artist', 'Björk']] "
                  "{'FileName': '" +
                      missing + "', 'Error': '" + missing + " does not exist.'} 394\n");
}

} // namespace
} // namespace tunbrix

namespace tunbrix {
namespace {

// The commands as a user types them: through the built executable.
TEST(TagsExecutable, WriteInfoRemoveRoundTrip) {
  TB_REQUIRE_TONE("a.mp3");
  test::TempDir dir;
  // A non-ASCII file name, so the path goes through every layer end to end.
  const std::string mp3 = Encode(dir, "Björk – Jóga.mp3");
  const std::string original = test::ReadFileBytes(mp3);
  const std::string exe = test::Executable().string();

  auto write = test::RunCommand({exe, "tags", "write", "--formats", "id3v1,id3v2,ape", mp3,
                                 "Artist=Björk", "Title=Jóga", "Track=3/12", "Mood=calm"});
  ASSERT_EQ(write.exitCode, 0) << write.err;

  auto info = test::RunCommand({exe, "info", "--json", mp3});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  const std::string items = Python("import json,sys; d=json.load(sys.stdin)[0]['Tag'];"
                                   "print(d['HasID3v1'], d['HasID3v2'], d['HasAPE']);"
                                   "print(';'.join('%s=%s' % (n, v) for n, v in d['Items']))",
                                   {}, info.out);
  // Items come back in the order they were written, including the free name Mood.
  EXPECT_EQ(items, "True True True\nArtist=Björk;Title=Jóga;Track=3/12;Mood=calm\n");

  // Removing every format must give back exactly the encoder's bytes, so the write added nothing
  // beyond the tags.
  auto remove = test::RunCommand({exe, "tags", "remove", "--formats", "all", mp3});
  ASSERT_EQ(remove.exitCode, 0) << remove.err;
  EXPECT_EQ(test::ReadFileBytes(mp3), original);

  auto missing =
      test::RunCommand({exe, "tags", "write", (dir.Path() / "none.mp3").string(), "Artist=x"});
  // A missing file fails with exit 1 and some message; the exact text is checked by the in-process
  // tests.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_FALSE(missing.err.empty());
}

// A relative name means the file below the folder the command was typed
// in, whatever folder the comment tool runs in.
TEST(TagsExecutable, RelativeNamesMeanTheFileBelowTheWorkingFolder) {
  TB_REQUIRE_TONE("a.ogg");
  TB_REQUIRE_TOOL("vorbiscomment");
  TB_REQUIRE_TOOL("env");
  test::TempDir dir;
  // lib/lib holds a second song.ogg, which the relative name would reach if it were resolved
  // against lib instead of the working folder.
  stdfs::create_directories(dir.Path() / "lib" / "lib");
  const std::string meant = Encode(dir, "lib/song.ogg");
  const std::string decoy = Encode(dir, "lib/lib/song.ogg");
  const std::string decoyBytes = test::ReadFileBytes(decoy);
  const std::string exe = test::Executable().string();
  // env -C starts the executable with dir as its working folder.
  const auto inDir = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "-C", dir.Path().string(), exe});
    return test::RunCommand(args);
  };

  auto write = inDir({"tags", "write", "--formats", "vorbis", "lib/song.ogg", "Title=X"});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(test::RunTool({"vorbiscomment", "-l", meant}), "Title=X\n");
  // The decoy's bytes prove that the write went only to the intended file.
  EXPECT_TRUE(test::ReadFileBytes(decoy) == decoyBytes) << "the file below lib/lib changed";

  // A leading "./" must resolve the same way as the plain relative name.
  auto remove = inDir({"tags", "remove", "--formats", "vorbis", "./lib/song.ogg"});
  ASSERT_EQ(remove.exitCode, 0) << remove.err;
  EXPECT_EQ(test::RunTool({"vorbiscomment", "-l", meant}), "");
  EXPECT_TRUE(test::ReadFileBytes(decoy) == decoyBytes) << "the file below lib/lib changed";
}

// mutagen's view of tagged files, one line each: title, the length of the
// comment, and how many APE headers and footers the file holds.
const char *kTitleView = R"(
import sys
from mutagen.apev2 import APEv2
from mutagen.id3 import ID3
from mutagen.oggvorbis import OggVorbis
for f in sys.argv[1:]:
    raw = open(f, 'rb').read()
    if f.endswith('.ogg'):
        t = OggVorbis(f).tags
        title, comment = t['title'][0], t['comment'][0]
    else:
        a = APEv2(f)
        title, comment = str(a['title']), str(a['comment'])
        if f.endswith('.mp3') and ID3(f)['TIT2'].text[0] != title:
            title = 'ID3v2 and APE differ'
    print(title, len(comment), raw.count(b'APETAGEX'))
)";

// Two writers at once, round after round: each round leaves a valid file
// that holds the whole tag of one of them, nothing piles up, and no
// temporary file stays.
TEST(TagsExecutable, ConcurrentWritesFollowOneAnother) {
  TB_REQUIRE_MUTAGEN();
  struct Case {
    const char *name, *formats;
    // Every APE header and footer carries APETAGEX, so 2 means one complete tag with header and
    // footer, and 0 means no APE tag.
    const char *apeBlocks;            // APE headers and footers a good file has
    std::vector<std::string> decoder; // the file name follows
  };
  const Case cases[] = {
      {"a.wv", "ape", "2", {"wvunpack", "-q", "-v"}},
      {"a.mpc", "ape", "2", {"mpcdec"}},
      {"a.mp3", "id3v2,ape", "2", {"lame", "--quiet", "--decode"}},
      {"a.ogg", "vorbis", "0", {"oggdec", "-Q", "-o", "/dev/null"}},
  };
  for (const Case &c : cases) {
    TB_REQUIRE_TONE(c.name);
    TB_REQUIRE_TOOL(c.decoder[0]);
  }
  constexpr int kRounds = 50;
  const std::string exe = test::Executable().string();
  // A 500-byte comment makes one writer's tag much larger than the other's, so a mixed result
  // would show up as a wrong comment length or extra APE blocks.
  const std::string longComment(500, 'a');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir, snapshots;
    const std::string file = Encode(dir, c.name);
    // Removes any file.wav beside the song, so each round's listing must hold the song alone.
    stdfs::remove(file + ".wav");
    std::vector<std::string> rounds, expected;
    for (int round = 0; round < kRounds; ++round) {
      const std::string n = std::to_string(round);
      // Both writers start before either is waited for, so their runs can overlap.
      test::BackgroundProcess first({exe, "tags", "write", "--formats", c.formats, file,
                                     "Title=A-" + n, "Comment=" + longComment});
      test::BackgroundProcess second(
          {exe, "tags", "write", "--formats", c.formats, file, "Title=B-" + n, "Comment=b"});
      const test::ProcessResult a = first.Wait(), b = second.Wait();
      ASSERT_EQ(a.exitCode, 0) << a.err;
      ASSERT_EQ(b.exitCode, 0) << b.err;
      std::vector<std::string> names;
      for (const auto &entry : stdfs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
      // Only the song remains, so no temporary or lock file was left behind after the round.
      ASSERT_EQ(names, std::vector<std::string>{c.name}) << "round " << round;
      const std::string snapshot = (snapshots.Path() / (n + "-" + c.name)).string();
      // Each round's result is copied aside, so one Python run can check all rounds at the end.
      stdfs::copy_file(file, snapshot);
      rounds.push_back(snapshot);
      // Either writer may have finished last, so both acceptable lines are kept, separated by '|'.
      expected.push_back("A-" + n + " 500 " + c.apeBlocks + "|B-" + n + " 1 " + c.apeBlocks);
    }
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kTitleView};
    argv.insert(argv.end(), rounds.begin(), rounds.end());
    std::istringstream seen(test::RunTool(argv));
    for (int round = 0; round < kRounds; ++round) {
      std::string line;
      std::getline(seen, line);
      const std::string &both = expected[size_t(round)];
      // The round is good if it matches either writer's line in full: title, comment length and
      // APE block count.
      EXPECT_TRUE(line == both.substr(0, both.find('|')) || line == both.substr(both.find('|') + 1))
          << "round " << round << ": " << line;
      std::vector<std::string> decode = c.decoder;
      decode.push_back(rounds[size_t(round)]);
      // oggdec already has its output option and wvunpack only verifies; the other decoders take
      // an output file after the input, here /dev/null.
      if (decode[0] != "oggdec" && decode[0] != "wvunpack") decode.push_back("/dev/null");
      const test::ProcessResult decoded = test::RunCommand(decode);
      EXPECT_EQ(decoded.exitCode, 0) << "round " << round << ": " << decoded.err;
    }
  }
}

// A file that another program keeps locked is reported as locked after a
// few seconds, and stays as it was.
TEST(TagsExecutable, AFileLockedForLongIsReported) {
  TB_REQUIRE_TONE("a.wv");
  TB_REQUIRE_TOOL("flock");
  test::TempDir dir;
  const std::string wv = Encode(dir, "a.wv");
  const std::string before = test::ReadFileBytes(wv);
  const stdfs::path ready = dir.Path() / "ready";
  // flock takes the lock and then runs the shell, which creates the ready marker ($0 is its path)
  // and sleeps 60 s while holding the lock.
  test::BackgroundProcess holder(
      {"flock", wv, "sh", "-c", "touch \"$0\"; exec sleep 60", ready.string()});
  // Waits up to 1000 × 10 ms = 10 s for the marker that shows the lock is held.
  for (int i = 0; i < 1000 && !stdfs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(stdfs::exists(ready)) << "flock did not take the lock";

  const auto start = std::chrono::steady_clock::now();
  const test::ProcessResult r = test::RunCommand(
      {test::Executable().string(), "tags", "write", "--formats", "ape", wv, "Title=x"});
  // The writer must keep trying for at least 4 seconds before it reports the lock.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "no wait";
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "tunbrix: cannot change " + wv + ": the file is locked by another program.\n");
  // After the reported failure, the locked file still holds its original bytes.
  EXPECT_TRUE(test::ReadFileBytes(wv) == before);
}

} // namespace
} // namespace tunbrix
