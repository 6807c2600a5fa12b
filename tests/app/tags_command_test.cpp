#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/headless_tags.h"
#include "foundation/WinExc32.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "support/bytes.h"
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

// The commands as the program runs them, on real files, with vorbiscomment
// found through PATH.
class TagsCommandTest : public testing::Test {
protected:
  TRun Tags(const std::vector<std::string> &args) {
    std::ostringstream out, err;
    TRun r;
    r.code = RunTagsCommand(args, {out, err}, environment);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  TRun Info(const std::vector<std::string> &args) {
    std::ostringstream out, err;
    TRun r;
    r.code = RunInfoCommand(args, {out, err}, fs);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  std::string File(const std::string &name) const { return (dir.Path() / name).string(); }

  test::TempDir dir;
  RealFileSystem fs;
  CUninterruptedRun control;
  CRecordingDesktop desktop;
  TRunContext runner{u"", control, desktop, u""};
  TTagCommandEnvironment environment{fs, &runner, {}, {}};
};

// Half a second of a stereo tone, encoded by the tool of the name's extension;
// a FLAC file gets an artist.
std::string Encode(const test::TempDir &dir, const std::string &name) {
  std::vector<std::string> options;
  if (name.ends_with(".flac")) options = {"-T", "ARTIST=Flacky"};
  return test::MakeTone(dir, name, {}, options).string();
}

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

TEST_F(TagsCommandTest, WriteWithFormatsSetsAndClearsItems) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_MUTAGEN();
  const std::string mp3 = Encode(dir, "a.mp3");
  TRun r = Tags({"write", "--formats", "id3v1,id3v2,ape", mp3, "Artist=\xC3\x84nne", "Title=T",
                 "catalog=C-1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Python(kMutagenView, {mp3}), "ID3v2.3 ['TIT2=T', 'TPE1=\xC3\x84nne']\nID3v1\n"
                                         "['Artist=\xC3\x84nne', 'Catalog=C-1', 'Title=T']\n");

  // An empty value clears the item in every format the file has.
  r = Tags({"write", "--formats=present", mp3, "Artist="});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Python(kMutagenView, {mp3}), "ID3v2.3 ['TIT2=T']\nID3v1\n['Catalog=C-1', 'Title=T']\n");
}

TEST_F(TagsCommandTest, WriteWithoutFormatsFollowsTheRuleForTheExtension) {
  TB_REQUIRE_TONE("b.mp3");
  TB_REQUIRE_MUTAGEN();
  TTagExt rule;
  rule.SetExtensions(u".mp3 .mp2");
  rule.WriteID3v2 = rule.WriteAPE = true;
  rule.ID3v2Version = 4;
  rule.APEVersion = 2000;
  environment.rules = {rule};
  const std::string mp3 = Encode(dir, "b.mp3");
  TRun r = Tags({"write", mp3, "ALBUM ARTIST=Various", "Title=Song"});
  EXPECT_EQ(r.code, 0) << r.err;
  // "Capitalize" and "By size" are the default naming choices.
  EXPECT_EQ(Python(kMutagenView, {mp3}),
            "ID3v2.4 ['TIT2=Song']\nno ID3v1\n['Album Artist=Various', 'Title=Song']\n");

  const std::string wav = File("c.wav");
  test::WriteFileBytes(wav, "RIFF....WAVE");
  r = Tags({"write", wav, "Title=x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tunbrix: no tag rule names the extension \".wav\" of " + wav +
                       "; choose the formats with --formats.\n");
  EXPECT_EQ(test::ReadFileBytes(wav), "RIFF....WAVE");
}

TEST_F(TagsCommandTest, WriteFailuresSayWhatAndChangeNothing) {
  const std::string plain = File("plain.mp3");
  test::WriteFileBytes(plain, std::string(4000, 'a'));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"write", "--formats", "lyrics3", plain, "Artist=x"},
       "nothing was written to " + plain + ": a Lyrics3 tag needs an ID3v1 tag after it."},
      {{"write", "--formats", "vorbis", plain, "Artist=x"},
       "Vorbis comments can only be written to FLAC and Ogg files, not to " + plain + "."},
      {{"write", File("none.mp3"), "Artist=x"}, File("none.mp3") + " does not exist."},
      {{"write", dir.Path().string(), "Artist=x"}, dir.Path().string() + " cannot be opened."},
  };
  for (const auto &c : cases) {
    const TRun r = Tags(c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, "tunbrix: " + c.err + "\n");
    EXPECT_EQ(test::ReadFileBytes(plain), std::string(4000, 'a'));
  }
  // Ogg comments fail without the external program; what was written
  // before in the same call goes again.
  const std::string ogg = File("x.ogg");
  test::WriteFileBytes(ogg, std::string(4000, 'o'));
  environment.runner = nullptr;
  const TRun r = Tags({"write", "--formats", "ape,vorbis", ogg, "Artist=x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tunbrix: writing the Vorbis tag of " + ogg + " failed.\n");
  EXPECT_EQ(test::ReadFileBytes(ogg), std::string(4000, 'o'));
}

TEST_F(TagsCommandTest, OggCommentsGoThroughVorbiscomment) {
  TB_REQUIRE_TONE("d.ogg");
  TB_REQUIRE_TOOL("vorbiscomment");
  const std::string ogg = Encode(dir, "d.ogg");
  TRun r = Tags({"write", "--formats", "vorbis", ogg, "Artist=Oggy", "Track=3", "Year=2020"});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto listed = test::RunCommand({"vorbiscomment", "-l", ogg});
  // Named and sorted by the default choices: "Capitalize", "By size".
  EXPECT_EQ(listed.out, "Tracknumber=3\nArtist=Oggy\nDate=2020\n");
  r = Tags({"remove", "--formats", "vorbis", ogg});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(test::RunCommand({"vorbiscomment", "-l", ogg}).out, "");
}

TEST_F(TagsCommandTest, RemoveReportsEveryFileOnItsOwn) {
  const std::string a = File("a.mp3"), b = File("b.mp3"), missing = File("missing.mp3");
  test::WriteFileBytes(a, std::string(3000, 'x'));
  test::WriteFileBytes(b, std::string(3000, 'y'));
  ASSERT_EQ(Tags({"write", "--formats", "id3v2,ape", a, "Title=t"}).code, 0);

  TRun r = Tags({"remove", "--formats", "ape", a});
  EXPECT_EQ(r.code, 0) << r.err;
  CTAG left;
  left.ReadTags(fs, FromNativePath(a), AllTagFormats);
  EXPECT_TRUE(left.HasID3v2);
  EXPECT_FALSE(left.HasAPE);

  const std::string folder = File("folder.mp3");
  stdfs::create_directory(folder);
  r = Tags({"remove", a, b, missing, folder});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tunbrix: " + b + " has no tag of the chosen formats.\ntunbrix: " + missing +
                       " does not exist.\ntunbrix: " + folder + " cannot be opened.\n");
  EXPECT_EQ(test::ReadFileBytes(a), std::string(3000, 'x'));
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
      {"write", a, "Title"},
      {"write", a, "=x"},
      {"remove"},
      {"remove", "--json", a},
  };
  for (const auto &args : cases) {
    const TRun r = Tags(args);
    EXPECT_EQ(r.code, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage: tunbrix tags write"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, std::vector<std::string>{"--formats", "all", a}}) {
    const TRun r = Info(args);
    EXPECT_EQ(r.code, 2);
  }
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
    EXPECT_EQ(ParseTagFormats(c.text, formats), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(formats, c.formats) << c.text;
    }
  }
}

TEST(TagConfiguration, RulesAndChoicesFromTheSettings) {
  const auto rules = TagRulesOf({{u".mp3 .mp2", 0x0303}, {u" .flac ", 0x0010}});
  ASSERT_EQ(rules.size(), 2u); // sorted as the settings list shows them
  EXPECT_EQ(rules[0].Extensions, u".flac");
  EXPECT_TRUE(rules[0].WriteVorbis);
  EXPECT_EQ(rules[1].MatchKey, u".mp3|.mp2|");
  EXPECT_EQ(rules[1].ID3v2Version, 3);
  TTaggingSettings tagging;
  tagging.OtherTagFormat = kUpdateOldTagsOnly;
  tagging.DiffTagVersion = 0;
  tagging.FixTagNames = 1;
  tagging.SortTagNames = 0;
  const TTagWriteChoices choices = TagWriteChoicesOf(tagging);
  EXPECT_EQ(choices.OtherTagFormat, kUpdateOldTagsOnly);
  EXPECT_EQ(choices.DiffTagVersion, kUseOldVersion);
  EXPECT_EQ(choices.FixTagNames, 1);
  EXPECT_EQ(choices.SortTagNames, 0);
}

// The program's own surroundings: beside this test there is no
// configuration file, so there are no rules and the default choices hold.
TEST(TagConfiguration, WithoutAConfigurationFileTheDefaultsHold) {
  test::TempDir dir;
  const std::string mp3 = (dir.Path() / "a.mp3").string();
  test::WriteFileBytes(mp3, std::string(3000, 'x'));
  std::ostringstream out, err;
  EXPECT_EQ(RunTagsCommand({"write", mp3, "Title=t"}, {out, err}), 1);
  EXPECT_NE(err.str().find("no tag rule names the extension \".mp3\""), std::string::npos);
  EXPECT_EQ(RunTagsCommand({"write", "--formats", "ape", mp3, "title=t"}, {out, err}), 0);
  CTAG tag;
  RealFileSystem fs;
  tag.ReadTags(fs, FromNativePath(mp3), AllTagFormats);
  ASSERT_TRUE(tag.HasAPE);
  EXPECT_EQ(tag.APE.Items.front().Key, "Title"); // "Capitalize"
}

// ---- info ------------------------------------------------------------------

TEST_F(TagsCommandTest, InfoJsonHoldsEveryFormatAndEveryFile) {
  TB_REQUIRE_TONE("f.flac");
  const std::string mp3 = File("e.mp3");
  test::WriteFileBytes(mp3, std::string(5000, 'x'));
  ASSERT_EQ(Tags({"write", "--formats", "id3v1,lyrics3,id3v2,ape", mp3,
                  "Artist=An Artist Whose Name Needs Forty Letters", "Title=Caf\xC3\xA9",
                  "Comment=line1\nline2", "Catalog=C-1"})
                .code,
            0);
  const std::string flac = Encode(dir, "f.flac");
  const std::string missing = File("missing.mp3");
  const TRun r = Info({"--json", mp3, flac, missing});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tunbrix: " + missing + " cannot be read.\n");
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
                      missing + "', 'Error': 'cannot be read'}\n");
}

TEST_F(TagsCommandTest, InfoTextForm) {
  const std::string mp3 = File("g.mp3");
  test::WriteFileBytes(mp3, std::string(2000, 'x'));
  ASSERT_EQ(Tags({"write", "--formats", "id3v2,ape", mp3, "Title=T", "Artist=A"}).code, 0);
  const std::string untagged = File("h.mp3");
  test::WriteFileBytes(untagged, std::string(300, 'x'));
  TRun r = Info({mp3, untagged});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string size = std::to_string(stdfs::file_size(mp3));
  const std::string tagSize = std::to_string(stdfs::file_size(mp3) - 2000);
  // Each file: its name, every stream result under its name, then the tags.
  const std::string first = "FileName: " + mp3 + "\nStreamType: 0\nRecognised: no\n";
  EXPECT_EQ(r.out.rfind(first, 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nFileSize: " + size + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nEncoder: \nTag: ID3v2.3.0, APE v2\nTotalTagSize: " + tagSize +
                       "\n  Title: T\n  Artist: A\n\nFileName: " + untagged + "\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\nFileSize: 300\n"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("\nTag: none\nTotalTagSize: 0\n"));
  r = Info({dir.Path().string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tunbrix: " + dir.Path().string() + " cannot be read.\n");
}

// The whole output, byte for byte: the text form literally, the JSON form
// as Python lays out the same document (two blanks, ", " and ": "), with an
// unreadable file between two files.
TEST_F(TagsCommandTest, InfoOutputExactly) {
  using namespace test::bytes;
  const uint32_t pcmBytes = 17640; // 0.1 s of 16-bit stereo at 44.1 kHz
  const Bytes wave =
      Cat({B("RIFF"), LeBytes32(36 + pcmBytes), B("WAVEfmt "), LeBytes32(16), LeBytes16(1),
           LeBytes16(2), LeBytes32(44100), LeBytes32(176400), LeBytes16(4), LeBytes16(16),
           B("data"), LeBytes32(pcmBytes), Bytes(pcmBytes, 0)});
  const std::string wav = File("a.wav"), missing = File("missing.mp3"), mp3 = File("c.mp3");
  test::WriteFileBytes(wav, S(wave));
  test::WriteFileBytes(mp3, std::string(3000, 'x'));
  ASSERT_EQ(
      Tags({"write", "--formats", "ape", wav, "Title=q\"b\\c\x01", "Artist=Bj\xC3\xB6rk"}).code, 0);
  ASSERT_EQ(Tags({"write", "--formats", "id3v1,id3v2", mp3, "Title=T", "Track=3"}).code, 0);

  const auto stream = [](const std::string &name, const std::string &kind,
                         const std::string &rest) {
    return "FileName: " + name + "\nStreamType: " + kind + rest +
           "ChannelMode: 0\nModeValue: 0\nFormatFlags: 0\nMaxBand: 0\n";
  };
  const std::string empty = "ModeName: \nChannelModeName: \nVersionName: \nLayerName: \n"
                            "HasGain: no\nTrackPeakValue: 0\nAlbumPeakValue: 0\n"
                            "TrackGainText: \nAlbumGainText: \nEncoder: \n";
  const std::string expected =
      stream(wav, "5",
             "\nRecognised: yes\nIsVBR: no\nVersion: 0\nLayer: 0\nBitrateKbps: 1411\n"
             "BitrateExact: 1411.2\nSampleRate: 44100\nChannels: 2\nBitsPerSample: 16\n"
             "FrameCount: 0\nLengthSec: 0\nLengthMs: 100\n") +
      "FileSize: 17789\nUncompressedSize: 17640\nFormatTagName: PCM\n" + empty +
      "Tag: APE v2\nTotalTagSize: 105\n  Title: q\"b\\c\x01\n  Artist: Bj\xC3\xB6rk\n\n" +
      stream(mp3, "0",
             "\nRecognised: no\nIsVBR: no\nVersion: 0\nLayer: 0\nBitrateKbps: 0\n"
             "BitrateExact: 0\nSampleRate: 0\nChannels: 0\nBitsPerSample: 0\n"
             "FrameCount: 0\nLengthSec: 0\nLengthMs: 0\n") +
      "FileSize: 3394\nUncompressedSize: 0\nFormatTagName: \n" + empty +
      "Tag: ID3v1, ID3v2.3.0\nTotalTagSize: 394\n  Title: T\n  Track: 3\n";
  TRun r = Info({wav, missing, mp3});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tunbrix: " + missing + " cannot be read.\n");
  EXPECT_EQ(r.out, expected);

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
                      missing + "', 'Error': 'cannot be read'} 394\n");
}

} // namespace
} // namespace tunbrix

namespace tunbrix {
namespace {

// The commands as a user types them: through the built executable.
TEST(TagsExecutable, WriteInfoRemoveRoundTrip) {
  TB_REQUIRE_TONE("a.mp3");
  test::TempDir dir;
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
  EXPECT_EQ(items, "True True True\nArtist=Björk;Title=Jóga;Track=3/12;Mood=calm\n");

  auto remove = test::RunCommand({exe, "tags", "remove", "--formats", "all", mp3});
  ASSERT_EQ(remove.exitCode, 0) << remove.err;
  EXPECT_EQ(test::ReadFileBytes(mp3), original);

  auto missing =
      test::RunCommand({exe, "tags", "write", (dir.Path() / "none.mp3").string(), "Artist=x"});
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
  stdfs::create_directories(dir.Path() / "lib" / "lib");
  const std::string meant = Encode(dir, "lib/song.ogg");
  const std::string decoy = Encode(dir, "lib/lib/song.ogg");
  const std::string decoyBytes = test::ReadFileBytes(decoy);
  const std::string exe = test::Executable().string();
  const auto inDir = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "-C", dir.Path().string(), exe});
    return test::RunCommand(args);
  };

  auto write = inDir({"tags", "write", "--formats", "vorbis", "lib/song.ogg", "Title=X"});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(test::RunTool({"vorbiscomment", "-l", meant}), "Title=X\n");
  EXPECT_TRUE(test::ReadFileBytes(decoy) == decoyBytes) << "the file below lib/lib changed";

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
  const std::string longComment(500, 'a');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir, snapshots;
    const std::string file = Encode(dir, c.name);
    stdfs::remove(file + ".wav");
    std::vector<std::string> rounds, expected;
    for (int round = 0; round < kRounds; ++round) {
      const std::string n = std::to_string(round);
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
      ASSERT_EQ(names, std::vector<std::string>{c.name}) << "round " << round;
      const std::string snapshot = (snapshots.Path() / (n + "-" + c.name)).string();
      stdfs::copy_file(file, snapshot);
      rounds.push_back(snapshot);
      expected.push_back("A-" + n + " 500 " + c.apeBlocks + "|B-" + n + " 1 " + c.apeBlocks);
    }
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kTitleView};
    argv.insert(argv.end(), rounds.begin(), rounds.end());
    std::istringstream seen(test::RunTool(argv));
    for (int round = 0; round < kRounds; ++round) {
      std::string line;
      std::getline(seen, line);
      const std::string &both = expected[size_t(round)];
      EXPECT_TRUE(line == both.substr(0, both.find('|')) || line == both.substr(both.find('|') + 1))
          << "round " << round << ": " << line;
      std::vector<std::string> decode = c.decoder;
      decode.push_back(rounds[size_t(round)]);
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
  test::BackgroundProcess holder(
      {"flock", wv, "sh", "-c", "touch \"$0\"; exec sleep 60", ready.string()});
  for (int i = 0; i < 1000 && !stdfs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(stdfs::exists(ready)) << "flock did not take the lock";

  const auto start = std::chrono::steady_clock::now();
  const test::ProcessResult r = test::RunCommand(
      {test::Executable().string(), "tags", "write", "--formats", "ape", wv, "Title=x"});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "no wait";
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "tunbrix: cannot change " + wv + ": the file is locked by another program.\n");
  EXPECT_TRUE(test::ReadFileBytes(wv) == before);
}

} // namespace
} // namespace tunbrix
