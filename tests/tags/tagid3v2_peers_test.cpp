// ID3v2 tags checked against other programs: what we write, mutagen reads;
// what mid3v2, eyeD3, id3v2 (id3lib) and mutagen write, we read. The audio
// of a lame-made MP3 survives every write and remove.
#include <gtest/gtest.h>

#include <map>

#include "support/test_support.h"
#include "support/tones.h"
#include "tags/tagid3v2.h"

namespace tunbrix {
namespace {

using Dump = std::map<std::string, std::string>;

// Prints the frames mutagen finds in the tag that starts at the given offset
// (mutagen looks for a tag only at the start of a file, so an appended tag is
// handed to it as a stream that starts there). ID3v1 is not merged in.
constexpr const char *kMutagenDump = R"(
import io, sys
from mutagen.id3 import ID3
sys.stdout.reconfigure(encoding='utf-8')
data = open(sys.argv[1], 'rb').read()
tag = ID3(io.BytesIO(data[int(sys.argv[2]):]), translate=False, load_v1=False)
print('version=%d' % tag.version[1])
for key in sorted(tag.keys()):
    f = tag[key]
    if hasattr(f, 'text'): value = '|'.join(str(x) for x in f.text)
    elif hasattr(f, 'url'): value = f.url
    elif hasattr(f, 'data'): value = f.data.hex()
    else: value = repr(f)
    print(key + '=' + value)
)";

// Runs the mutagen script with the file and offset, then turns its key=value lines into a map. The
// exit-code check is non-fatal, so a failed run still returns whatever lines were parsed, and the
// caller's comparisons then fail on the missing keys.
Dump MutagenDump(const std::filesystem::path &file, int64_t offset = 0) {
  const auto r = test::RunCommand(
      {"/usr/bin/python3", "-c", kMutagenDump, file.string(), std::to_string(offset)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return test::KeyValueLines(r.out);
}

// Half a second of a stereo tone through lame.
std::string MakeMp3(const test::TempDir &dir) {
  // Returns the bytes of the tone file made in the given directory, so each test starts from an
  // untagged MP3 it can write back at will.
  return test::ReadFileBytes(test::MakeTone(dir, "tone.mp3"));
}

// Builds a 128-byte ID3v1 tag: "TAG" followed by 125 zero bytes. The replace overwrites five bytes
// at offset 3, the start of the title field, so the length stays 128.
std::string ID3v1Bytes() {
  std::string t = "TAG" + std::string(125, '\0');
  t.replace(3, 5, "title");
  return t;
}

// Converts a filesystem path through its native string into the WideString that CID3v2's Read,
// Write and Remove take.
WideString Path(const std::filesystem::path &p) { return FromNativePath(p.string()); }

// ---- what we write, mutagen reads

TEST(ID3v2Peers, MutagenReadsOurTags) {
  TB_REQUIRE_TONE("tone.mp3");
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  const std::string mp3 = MakeMp3(dir);
  // Every value here fits in Latin-1. The expected dumps show "Year" becoming TYER in 2.3 and TDRC
  // in 2.4, and "Comment" becoming a COMM frame that mutagen lists as "COMM::XXX" (empty
  // description, language "XXX").
  const std::vector<std::pair<std::string, std::u16string>> latin = {
      {"Title", u"Caf\u00E9"}, {"Year", u"2004"}, {"Track", u"3/12"}, {"Comment", u"note"}};
  // These values need UTF-16. In the 2.3 case the expected TYER keeps only "2004" of "2004-05-06",
  // while 2.4's TDRC keeps the whole date.
  const std::vector<std::pair<std::string, std::u16string>> wide = {
      {"Title", u"\u00FF\u00E0 sync"},       // FF E0 in Latin-1: a false sync
      {"Artist", u"Zo\u00EB \u20AC \u03A9"}, // UTF-16
      {"Comment", u"\u00FF\u00FF\u00E0"},
      {"URL", u"http://x.example/"},
      {"Year", u"2004-05-06"}};
  // headerFlags is the expected header flags byte: 0x80 for 2.3 with unsynchronisation and 0x10
  // for a footer. The 2.4 unsynchronised case expects 0, so that write does not set the header's
  // unsynchronisation bit.
  const struct {
    const char *name;
    int version;
    bool unsync, atEnd;
    int padding;
    const std::vector<std::pair<std::string, std::u16string>> &items;
    Dump expected;
    uint8_t headerFlags;
  } cases[] = {
      {"2.3 Latin-1",
       3,
       false,
       false,
       0,
       latin,
       {{"version", "3"},
        {"TIT2", "Café"},
        {"TYER", "2004"},
        {"TRCK", "3/12"},
        {"COMM::XXX", "note"}},
       0},
      {"2.3 UTF-16, unsynchronised",
       3,
       true,
       false,
       1024,
       wide,
       {{"version", "3"},
        {"TIT2", "ÿà sync"},
        {"TPE1", "Zoë € Ω"},
        {"COMM::XXX", "ÿÿà"},
        {"WXXX:", "http://x.example/"},
        {"TYER", "2004"}},
       0x80},
      {"2.4 Latin-1",
       4,
       false,
       false,
       512,
       latin,
       {{"version", "4"},
        {"TIT2", "Café"},
        {"TDRC", "2004"},
        {"TRCK", "3/12"},
        {"COMM::XXX", "note"}},
       0},
      {"2.4 UTF-16, unsynchronised",
       4,
       true,
       false,
       0,
       wide,
       {{"version", "4"},
        {"TIT2", "ÿà sync"},
        {"TPE1", "Zoë € Ω"},
        {"COMM::XXX", "ÿÿà"},
        {"WXXX:", "http://x.example/"},
        {"TDRC", "2004-05-06"}},
       0},
      {"2.4 at the end with a footer",
       4,
       false,
       true,
       0,
       wide,
       {{"version", "4"},
        {"TIT2", "ÿà sync"},
        {"TPE1", "Zoë € Ω"},
        {"COMM::XXX", "ÿÿà"},
        {"WXXX:", "http://x.example/"},
        {"TDRC", "2004-05-06"}},
       0x10},
  };
  RealFileSystem fs;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.Path() / "out.mp3";
    // The at-end case gets an ID3v1 tag, so the appended ID3v2 tag must be placed in front of it
    // rather than at the very end of the file.
    test::WriteFileBytes(file, c.atEnd ? mp3 + ID3v1Bytes() : mp3);
    CID3v2 tag;
    for (const auto &[name, value] : c.items)
      tag.SetItem(name, value);
    tag.Version = c.version;
    tag.Unsync = c.unsync;
    tag.AtEnd = c.atEnd;
    tag.PaddingUnit = c.padding;
    ASSERT_EQ(tag.Write(fs, Path(file)), kTagDone);
    const std::string bytes = test::ReadFileBytes(file);
    // TagPosition is where Write put the header: 0 for a tag at the start, and mp3.size() for the
    // appended tag, as checked below.
    const size_t at = size_t(tag.TagPosition);
    ASSERT_EQ(bytes.substr(at, 3), "ID3");
    // Byte 5 of the header is the flags byte, after "ID3" and the two version bytes.
    EXPECT_EQ(uint8_t(bytes[at + 5]), c.headerFlags);

    // Passing the offset lets mutagen see an appended tag as if it began its stream.
    const Dump dump = MutagenDump(file, tag.TagPosition);
    // Comparing sizes catches extra frames mutagen found; the "version" line counts as one entry
    // on both sides.
    EXPECT_EQ(dump.size(), c.expected.size());
    for (const auto &[key, value] : c.expected)
      EXPECT_EQ(dump.count(key) ? dump.at(key) : "(missing)", value) << key;

    if (c.atEnd) {
      // By hand: the footer repeats the header with "3DI", right after the
      // body, and the ID3v1 tag follows untouched.
      const size_t footer = at + 10 + tag.TagSize;
      EXPECT_EQ(at, mp3.size());
      EXPECT_EQ(bytes.substr(footer, 3), "3DI");
      // Bytes 3 to 9 are the version, flags and size, which the footer must repeat exactly.
      EXPECT_EQ(bytes.substr(footer + 3, 7), bytes.substr(at + 3, 7));
      EXPECT_EQ(bytes.substr(footer + 10), ID3v1Bytes());
    }
  }
}

// ---- what others write, we read

struct TPeerCase {
  const char *name;
  // Command line of the peer tool, without the target file.
  std::vector<std::string> command; // the file name is appended
  int version;
  // Each text is looked up with an empty description, the same way ExpectWeRead queries it.
  std::map<std::string, std::u16string> texts; // frame id -> text (empty description)
};

// Every peer tool writes its tag at the start of the file, so the tag position is expected to be
// 0.
void ExpectWeRead(const std::filesystem::path &file, const TPeerCase &c) {
  RealFileSystem fs;
  CID3v2 tag;
  ASSERT_EQ(tag.Read(fs, Path(file)), 0);
  EXPECT_EQ(tag.Version, c.version);
  EXPECT_EQ(tag.TagPosition, 0);
  for (const auto &[id, text] : c.texts)
    EXPECT_EQ(tag.GetFrameText(id, u""), text) << id;
}

// Reads a peer's tag, writes it back in the same version and asks mutagen
// whether anything changed.
void ExpectRewriteKeepsEverything(const std::filesystem::path &file) {
  // The dump taken before the rewrite is the reference. Version is left as Read set it, so the tag
  // is written back in the version the peer used.
  const Dump before = MutagenDump(file);
  RealFileSystem fs;
  CID3v2 tag;
  ASSERT_EQ(tag.Read(fs, Path(file)), 0);
  tag.PaddingUnit = 512;
  ASSERT_EQ(tag.Write(fs, Path(file)), kTagDone);
  // The whole dump is compared, including "version" and any frames we do not interpret, such as
  // TXXX.
  EXPECT_EQ(MutagenDump(file), before);
}

// The expected values are what we read back from each tool's output. For example, eyeD3 given "-n
// 3" is expected to yield TRCK "03". mid3v2's "-c :comm:eng" gives an empty description, the text
// "comm" and the language "eng".
TEST(ID3v2Peers, WeReadWhatOthersWrite) {
  TB_REQUIRE_TONE("tone.mp3");
  const TPeerCase cases[] = {
      {"mid3v2 (2.4, UTF-8)",
       {"mid3v2", "-a", "Zoë", "-t", "Titlé Ω", "-A", "Album", "-y", "2004", "-T", "3/12", "-c",
        ":comm:eng", "-g", "Rock", "--TXXX", "key:value"},
       4,
       {{"TPE1", u"Zo\u00EB"},
        {"TIT2", u"Titl\u00E9 \u03A9"},
        {"TALB", u"Album"},
        {"TDRC", u"2004"},
        {"TRCK", u"3/12"},
        {"COMM", u"comm"},
        {"TCON", u"Rock"}}},
      {"eyeD3 (2.4)",
       {"eyeD3", "-Q", "--no-color", "-a", "Zoë", "-t", "Titlé Ω", "-A", "Album", "-n", "3", "-c",
        "comm", "--recording-date", "2004"},
       4,
       {{"TPE1", u"Zo\u00EB"},
        {"TIT2", u"Titl\u00E9 \u03A9"},
        {"TALB", u"Album"},
        {"TDRC", u"2004"},
        {"TRCK", u"03"},
        {"COMM", u"comm"}}},
      {"eyeD3 (2.3, UTF-16)",
       {"eyeD3", "-Q", "--no-color", "--to-v2.3", "-a", "Zoë", "-t", "Titlé Ω", "-c", "comm"},
       3,
       {{"TPE1", u"Zo\u00EB"}, {"TIT2", u"Titl\u00E9 \u03A9"}, {"COMM", u"comm"}}},
      {"id3v2 (id3lib, 2.3)",
       {"id3v2", "-a", "Zoë", "-t", "Title", "-A", "Album", "-y", "2004", "-T", "3/12", "-c",
        "comm"},
       3,
       {{"TPE1", u"Zo\u00EB"},
        {"TIT2", u"Title"},
        {"TALB", u"Album"},
        {"TYER", u"2004"},
        {"TRCK", u"3/12"},
        {"COMM", u"comm"}}},
  };
  test::TempDir dir;
  const std::string mp3 = MakeMp3(dir);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A missing peer tool counts as a failure, not a skip, and the loop goes on with the next
    // tool.
    if (test::FindTool(c.command[0]).empty()) {
      ADD_FAILURE() << "missing tool: " << c.command[0]; // installed with the project's tools
      continue;
    }
    const auto file = dir.Path() / "peer.mp3";
    // Each case starts again from the untagged MP3, so one tool's tag never carries into the next
    // case.
    test::WriteFileBytes(file, mp3);
    auto command = c.command;
    command.push_back(file.string());
    const auto r = test::RunCommand(command);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectWeRead(file, c);
    // The rewrite check needs mutagen, so it is skipped when mutagen is absent.
    if (test::HaveMutagen()) ExpectRewriteKeepsEverything(file);
  }
}

TEST(ID3v2Peers, WeReadMutagen23WithPictureAndUserFrames) {
  TB_REQUIRE_TONE("tone.mp3");
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  const auto file = dir.Path() / "m.mp3";
  test::WriteFileBytes(file, MakeMp3(dir));
  // The script mixes Latin-1 and UTF-16 frames and adds two comments that differ only in
  // description, a TXXX frame and a picture. The picture's binary data holds an FF E0 pair and a
  // zero byte.
  constexpr const char *kWrite = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, COMM, TXXX, APIC, TYER
t = ID3()
t.add(TIT2(encoding=1, text=['Ω title']))
t.add(TPE1(encoding=0, text=['Zoë']))
t.add(TYER(encoding=0, text=['1999']))
t.add(COMM(encoding=1, lang='eng', desc='d', text=['described']))
t.add(COMM(encoding=1, lang='eng', desc='', text=['plain']))
t.add(TXXX(encoding=1, desc='key', text=['value']))
t.add(APIC(encoding=0, mime='image/png', type=3, desc='front', data=b'\x89PNG\xff\xe0\x00data'))
t.save(sys.argv[1], v2_version=3)
)";
  const auto r = test::RunCommand({"/usr/bin/python3", "-c", kWrite, file.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  RealFileSystem fs;
  CID3v2 tag;
  ASSERT_EQ(tag.Read(fs, Path(file)), 0);
  EXPECT_EQ(tag.Version, 3);
  EXPECT_EQ(tag.GetFrameText("TIT2", u""), u"\u03A9 title");
  EXPECT_EQ(tag.GetFrameText("TPE1", u""), u"Zo\u00EB");
  EXPECT_EQ(tag.GetFrameText("TYER", u""), u"1999");
  EXPECT_EQ(tag.GetFrameText("COMM", u""), u"plain");
  EXPECT_EQ(tag.GetFrameText("COMM", u"d"), u"described");
  EXPECT_EQ(tag.GetFrameText("TXXX", u"key"), u"value");
  const auto pic = tag.FindFrame("APIC", u"front");
  ASSERT_TRUE(pic.Found);
  EXPECT_EQ(pic.MimeType, "image/png");
  EXPECT_EQ(pic.PictureType, 3);
  // The zero byte is added as a separate string because a '\0' inside the literal would end the
  // const char * there.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(pic.BinaryData), pic.BinaryLength),
            "\x89PNG\xff\xe0" + std::string(1, '\0') + "data");
  ExpectRewriteKeepsEverything(file);
  // Items changed by us and written as 2.4 read right in mutagen.
  ASSERT_EQ(tag.Read(fs, Path(file)), 0);
  // Replaces the comment with the empty description; the described one must stay.
  tag.SetItem("Comment", u"new");
  tag.SetItem("Year", u"2010");
  tag.Version = 4;
  // With Unsync on, the picture's FF E0 pair is escaped on write, and mutagen must undo that to
  // return the original bytes.
  tag.Unsync = true;
  ASSERT_EQ(tag.Write(fs, Path(file)), kTagDone);
  const Dump dump = MutagenDump(file);
  EXPECT_EQ(dump.at("version"), "4");
  // The replaced comment keeps its language.
  EXPECT_EQ(dump.at("COMM::eng"), "new");
  EXPECT_EQ(dump.at("COMM:d:eng"), "described");
  EXPECT_EQ(dump.at("TDRC"), "2010");
  // The 2.4 write must drop the 2.3-only TYER; the year is carried by TDRC instead.
  EXPECT_EQ(dump.count("TYER"), 0u);
  EXPECT_EQ(dump.at("APIC:front"), "89504e47ffe00064617461");
}

// ---- the audio survives

TEST(ID3v2Peers, EveryWriteAndRemoveKeepsTheAudio) {
  TB_REQUIRE_TONE("tone.mp3");
  test::TempDir dir;
  const std::string mp3 = MakeMp3(dir);
  const auto file = dir.Path() / "a.mp3";
  test::WriteFileBytes(file, mp3);
  RealFileSystem fs;
  // The file without the ID3v2 tag that a fresh read finds.
  const auto withoutTag = [&]() {
    std::string bytes = test::ReadFileBytes(file);
    CID3v2 tag;
    if (tag.Read(fs, Path(file)) == 0) bytes.erase(size_t(tag.TagPosition), size_t(tag.TotalSize));
    return bytes;
  };
  // Reading first means an existing tag is reused and replaced. On an untagged file the Read fails
  // and its result is ignored, so the write starts from an empty tag.
  const auto write = [&](const WideString &title, int version, bool atEnd) {
    CID3v2 tag;
    tag.Read(fs, Path(file));
    tag.SetItem("Title", title);
    tag.Version = version;
    tag.AtEnd = atEnd;
    return tag.Write(fs, Path(file));
  };
  const auto remove = [&]() {
    CID3v2 tag;
    return tag.Remove(fs, Path(file));
  };

  ASSERT_EQ(write(u"new tag", 3, false), kTagDone); // through a temporary file
  EXPECT_EQ(withoutTag(), mp3);
  ASSERT_EQ(write(u"in place", 3, false), kTagDone);
  EXPECT_EQ(withoutTag(), mp3);
  ASSERT_EQ(write(WideString(2000, u'x'), 4, false), kTagDone); // too large: rewritten
  EXPECT_EQ(withoutTag(), mp3);
  ASSERT_EQ(remove(), kTagDone);
  EXPECT_EQ(test::ReadFileBytes(file), mp3);
  // A second Remove finds no tag and reports kTagNothing instead of kTagDone.
  EXPECT_EQ(remove(), kTagNothing);

  // With an ID3v1 tag present, every later write and remove must leave those trailing 128 bytes
  // intact.
  test::WriteFileBytes(file, mp3 + ID3v1Bytes());
  ASSERT_EQ(write(u"at the end", 4, true), kTagDone);
  EXPECT_EQ(withoutTag(), mp3 + ID3v1Bytes());
  // AtEnd is false here, yet the expectation after the write is unchanged, so the replaced tag
  // must not carry the audio or the ID3v1 bytes with it.
  ASSERT_EQ(write(WideString(700, u'y'), 4, false), kTagDone); // replaced at the end
  EXPECT_EQ(withoutTag(), mp3 + ID3v1Bytes());
  ASSERT_EQ(remove(), kTagDone);
  EXPECT_EQ(test::ReadFileBytes(file), mp3 + ID3v1Bytes());
}

} // namespace
} // namespace tunbrix
