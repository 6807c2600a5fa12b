// Setting frames, writing and removing ID3v2 tags, checked byte for byte on
// small hand-built files, with failures injected at every I/O call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>

#include "support/fault_loop.h"
#include "support/id3v2_bytes.h"
#include "support/test_support.h"
#include "tags/tagid3v2.h"

namespace tunbrix {
namespace {

using namespace std::string_literals;
using namespace test::bytes;
using namespace test::id3v2;

// Makes a run of n zero bytes, used below both as tag padding and as filler inside a hand-built
// tag.
Bytes Zeros(size_t n) { return Bytes(n, 0); }

// Builds a 128-byte ID3v1 block: 3 marker bytes plus 125 zeros. Byte 3 is set to 'x' so the block
// is not all zeros after the marker.
Bytes ID3v1() {
  Bytes t = B("TAG") + Zeros(125);
  t[3] = 'x';
  return t;
}

// The size field counts "LYRICSBEGIN" plus the fields: 11 + (8 + 2) + (8 + 4) = 33, hence "000033"
// before the closing "LYRICS200".
Bytes Lyrics3() {
  const std::string fields = "IND00002"
                             "10"
                             "EAR00004"
                             "Band";
  return B("LYRICSBEGIN" + fields + "000033" + "LYRICS200");
}

// A version 3 title frame of exactly `total` bytes.
WideString TitleOfFrameSize(size_t total) { return WideString(total - 11, u'a'); }
// 11 is the 10-byte frame header plus the encoding byte, so a 300-byte frame holds 289 'a'
// characters after encoding 0. This matches the length TitleOfFrameSize gives for the same total.
Bytes TitleFrame3(size_t total) { return Frame3("TIT2", B("\0"s + std::string(total - 11, 'a'))); }

// Every in-memory test file lives at this one path, so the write helpers and the log checks can
// name it directly.
const WideString kPath = u"/a.mp3";

// Writes with a fresh object that setup fills; returns the file afterwards.
Bytes WriteOnce(const Bytes &before, const std::function<void(CID3v2 &)> &setup,
                int expected = kTagDone) {
  MemoryFileSystem fs;
  fs.SetFile(kPath, before);
  CID3v2 tag;
  // The return value is ignored on purpose, so that files with no tag or a damaged tag can still
  // be written to. Read only supplies the frames that setup may keep or clear.
  tag.Read(fs, kPath); // the frames already there, if any
  setup(tag);
  EXPECT_EQ(tag.Write(fs, kPath), expected);
  // A write that goes through a temporary file must end with it renamed or removed. Any second
  // name here means the write left a stray file behind.
  EXPECT_EQ(fs.FileNames().size(), 1u) << "a temporary file was left behind";
  return *fs.GetFile(kPath);
}

// Parses a finished file in a fresh file system. The EXPECT makes any parse failure show up in the
// calling test.
CID3v2 ReadBack(const Bytes &file) {
  MemoryFileSystem fs;
  fs.SetFile(kPath, file);
  CID3v2 tag;
  EXPECT_EQ(tag.Read(fs, kPath), 0);
  return tag;
}

// ---- setting frames

TEST(ID3v2SetItem, FrameBodies) {
  // Each case gives the item name, the value, the frame id it must create and the exact body.
  // Latin-1 text gets encoding byte 0. Text outside Latin-1, such as the euro sign, gets encoding
  // 1 with an FF FE byte-order mark and little-endian UTF-16. COMM and USLT carry the language
  // "XXX" and an empty description before the text. In UTF-16, that empty description has its own
  // mark and a two-byte terminator.
  const struct {
    const char *item;
    std::u16string value;
    const char *id;
    Bytes body;
  } cases[] = {
      {"Title", u"Hi", "TIT2", B("\0Hi"s)},
      {"artist", u"Zo\u00EB", "TPE1", B("\0Zo\xEB"s)},
      {"Album", u"a\u20ACb", "TALB",
       B("\1\xFF\xFE"
         "a\0\xAC\x20"
         "b\0"s)},
      // C1 controls are not the same byte in ISO-8859-1 and Windows-1252.
      {"Composer", u"\u0085", "TCOM", B("\1\xFF\xFE\x85\0"s)},
      {"Comment", u"note", "COMM", B("\0XXX\0note"s)},
      {"Comment", u"n\u0100", "COMM", B("\1XXX\xFF\xFE\0\0\xFF\xFEn\0\0\1"s)},
      {"URL", u"http://x/", "WXXX", B("\0\0http://x/"s)},
      {"Lyrics", u"la", "USLT", B("\0XXX\0la"s)},
      {"Track", u"3/12", "TRCK",
       B("\0"
         "3/12"s)},
  };
  // ASSERT on the id stops this case before Frames[0] is read when no frame or the wrong frame was
  // created.
  for (const auto &c : cases) {
    CID3v2 tag;
    tag.SetItem(c.item, c.value);
    ASSERT_EQ(Ids(tag), c.id) << c.item;
    EXPECT_EQ(tag.Frames[0].Data, c.body) << c.item;
    EXPECT_EQ(tag.GetFrameText(c.id, u""), c.value) << c.item;
  }
  // An unknown item name, a non-text id given to SetTextFrame and a lower-case id must all be
  // ignored without adding a frame.
  CID3v2 tag;
  tag.SetItem("NoSuchItem", u"x");
  tag.SetTextFrame("APIC", u"", u"x"); // not a text frame
  tag.SetTextFrame("tit2", u"", u"x");
  EXPECT_EQ(tag.FrameCount(), 0u);
  // "Year" sets the frame of each version, so neither can bring back an old year.
  tag.SetItem("YEAR", u"2004");
  // The order shows TDRC before TYER, whatever the tag's version.
  EXPECT_EQ(Ids(tag), "TDRC TYER");
}

TEST(ID3v2SetItem, ReplacingAndRemoving) {
  // Status byte 0x20 on the first TIT2 is read back as ReadOnly. Format flag 0x80 marks TALB and
  // the last COMM as compressed, each with a four-byte size before its bytes. The four COMM frames
  // have descriptions "", "x", "" and a compressed one, in languages eng, eng, deu and eng.
  const Bytes body = Frame3("TIT2", B("\0one"s), 0x20) + Frame3("COMM", B("\0eng\0c1"s)) +
                     Frame3("COMM", B("\0engx\0cx"s)) + Frame3("TIT2", B("\0two"s)) +
                     Frame3("COMM", B("\0deu\0c2"s)) +
                     Frame3("TALB", BigEndian(9) + Bytes{1, 2}, 0, 0x80) +
                     Frame3("COMM", B("\0eng\0"s) + Bytes{1, 2, 3}, 0, 0x80);
  CID3v2 tag = ReadBack(Tag(3, 0, body));
  ASSERT_EQ(Ids(tag), "TIT2 COMM COMM TIT2 COMM TALB COMM");

  // A kind without description: the first frame is reused, its flags kept.
  tag.SetItem("Title", u"new");
  // Only the first TIT2 changes: its body is replaced, its flags stay, and the second TIT2 keeps
  // "two".
  EXPECT_EQ(tag.Frames[0].Data, B("\0new"s));
  EXPECT_TRUE(tag.Frames[0].Flags.ReadOnly);
  EXPECT_EQ(tag.Frames[3].Data, B("\0two"s));
  // A compressed frame is reused; its new body is plain.
  tag.SetItem("Album", u"al");
  // Reusing the compressed frame clears both Compression and DataLengthIndicator. The new body is
  // stored as plain text.
  EXPECT_EQ(tag.Frames[5].Data, B("\0al"s));
  EXPECT_FALSE(tag.Frames[5].Flags.Compression);
  EXPECT_FALSE(tag.Frames[5].Flags.DataLengthIndicator);
  EXPECT_EQ(tag.GetFrameText("TALB", u""), u"al");
  // Comments with the empty description go, the compressed one is reused
  // with the language of the first that went.
  tag.SetItem("Comment", u"c3");
  // The eng and deu COMM frames with empty descriptions are removed. The compressed one, now at
  // index 4, is reused and gets "eng", the language of the first one removed. The "x" comment is
  // left alone.
  EXPECT_EQ(Ids(tag), "TIT2 COMM TIT2 TALB COMM");
  EXPECT_EQ(tag.GetFrameText("COMM", u"x"), u"cx");
  EXPECT_EQ(tag.Frames[4].Data, B("\0eng\0c3"s));
  EXPECT_FALSE(tag.Frames[4].Flags.Compression);
  // The description matches without regard to case; a new frame goes last.
  tag.SetTextFrame("COMM", u"X", u"big");
  // The "x" comment, at index 1, goes. The new frame is appended with the description as given
  // ("X") and the language "eng" from the removed frame.
  EXPECT_EQ(Ids(tag), "TIT2 TIT2 TALB COMM COMM");
  EXPECT_EQ(tag.Frames[4].Data, B("\0eng"
                                  "X\0big"s));
  // An empty value removes the frame.
  tag.SetItem("Title", u"");
  tag.SetItem("Comment", u"");
  EXPECT_EQ(Ids(tag), "TIT2 TALB COMM");
  EXPECT_EQ(tag.GetFrameText("TIT2", u""), u"two");
  // Clearing the "X" comment through its lower-case description also works, since descriptions
  // match without regard to case.
  tag.SetTextFrame("COMM", u"x", u"");
  tag.SetItem("Title", u"");
  tag.SetItem("Album", u"");
  EXPECT_EQ(tag.FrameCount(), 0u);
}

// ---- placing the tag

TEST(ID3v2Write, Placement) {
  const Bytes audio = Audio(3000);
  const Bytes title = B("\0Hi"s);
  // Clearing the frames first means the file's old frames never reach the new tag.
  const auto setTitle = [](CID3v2 &t) {
    t.Frames.clear();
    t.SetItem("Title", u"Hi");
  };
  const auto v4 = [&](bool atEnd) {
    return [=](CID3v2 &t) {
      setTitle(t);
      t.Version = 4;
      t.AtEnd = atEnd;
    };
  };
  const auto v3AtEnd = [&](CID3v2 &t) {
    setTitle(t);
    t.Version = 3;
    t.AtEnd = true;
  };
  // 2.4 header flag 0x10 adds a footer marked "3DI". Both header and footer carry size 13: a
  // 10-byte frame header plus the 3-byte body. No padding is expected in a tag written at the end.
  const Bytes newEnd4 =
      Header("ID3", 4, 0x10, 13) + Frame4("TIT2", title) + Header("3DI", 4, 0x10, 13);
  // A 2.4 tag with a footer and a 311-byte album frame. It is used where an old tag already sits
  // at the end of the file.
  const Bytes oldEnd4 = Tag(4, 0x10, Frame4("TALB", B("\0"s + std::string(300, 'o'))));
  const struct {
    const char *name;
    Bytes before;
    std::function<void(CID3v2 &)> setup;
    Bytes after;
  } cases[] = {
      {"no tag: padded to the next multiple of 256", audio,
       [](CID3v2 &t) { t.SetItem("Title", TitleOfFrameSize(300)); },
       Header("ID3", 3, 0, 512) + TitleFrame3(300) + Zeros(212) + audio},
      {"smaller than the old tag: in place",
       Tag(3, 0, Frame3("TALB", B("\0old"s)) + Zeros(4082)) + audio,
       [](CID3v2 &t) {
         // Old frame area: a 14-byte TALB plus 4082 zeros = 4096. The 1000-byte title fits, so the
         // size stays 4096 with 3096 bytes of padding and the audio does not move.
         t.Frames.clear();
         t.SetItem("Title", TitleOfFrameSize(1000));
       },
       Header("ID3", 3, 0, 4096) + TitleFrame3(1000) + Zeros(3096) + audio},
      {"as large as the old tag: rewritten", Tag(3, 0, TitleFrame3(1000)) + audio,
       [](CID3v2 &t) { t.SetItem("Title", TitleOfFrameSize(1000)); },
       Header("ID3", 3, 0, 1024) + TitleFrame3(1000) + Zeros(24) + audio},
      {"padding unit 1000", audio,
       [](CID3v2 &t) {
         // With a padding unit of 1000, 300 bytes of frames round up to 1000, giving 700 zeros.
         // The default unit would round 300 up to 512.
         t.SetItem("Title", TitleOfFrameSize(300));
         t.PaddingUnit = 1000;
       },
       Header("ID3", 3, 0, 1000) + TitleFrame3(300) + Zeros(700) + audio},
      {"no padding", audio,
       [](CID3v2 &t) {
         t.SetItem("Title", u"Hi");
         // -1 turns padding off, so the size field equals the frames' bytes: 13.
         t.PaddingUnit = -1;
       },
       Header("ID3", 3, 0, 13) + Frame3("TIT2", title) + audio},
      {"2.4 at the start with a footer: the footer's bytes are reused",
       Tag(4, 0x10, Frame4("TIT2", title) + Zeros(500)) + audio, v4(false),
       Header("ID3", 4, 0, 523) + Frame4("TIT2", title) + Zeros(510) + audio},
      {"at the end asked for, but a tag is at the start: in place",
       Tag(3, 0, Frame3("TIT2", title) + Zeros(100)) + audio, v3AtEnd,
       Header("ID3", 3, 0, 113) + Frame3("TIT2", title) + Zeros(100) + audio},
      {"2.4 at the end: before Lyrics3 and ID3v1", audio + Lyrics3() + ID3v1(), v4(true),
       audio + newEnd4 + Lyrics3() + ID3v1()},
      {"2.4 at the end: before ID3v1", audio + ID3v1(), v4(true), audio + newEnd4 + ID3v1()},
      {"2.4 at the end of a file without tags", audio, v4(true), audio + newEnd4},
      {"2.4 with an old tag at the end: replaced there", audio + oldEnd4 + ID3v1(), v4(false),
       audio + newEnd4 + ID3v1()},
      {"2.4 replacing a smaller tag at the end", audio + Tag(4, 0x10, Frame4("TIT2", B("\0x"s))),
       [](CID3v2 &t) {
         // Writing at the end is not requested, yet the new 2.4 tag replaces the old one in place
         // at the end. It grows to a 111-byte TALB with a footer and no padding.
         t.Frames.clear();
         t.SetItem("Album", WideString(100, u'b'));
         t.Version = 4;
       },
       audio + Tag(4, 0x10, Frame4("TALB", B("\0"s + std::string(100, 'b'))))},
      {"2.3 at the end: no footer", audio + Lyrics3() + ID3v1(), v3AtEnd,
       audio + Header("ID3", 3, 0, 13) + Frame3("TIT2", title) + Lyrics3() + ID3v1()},
      {"2.3 at the end replaces its old tag there",
       audio + Tag(3, 0, Frame3("TALB", B("\0old album"s))) + ID3v1(), v3AtEnd,
       audio + Header("ID3", 3, 0, 13) + Frame3("TIT2", title) + ID3v1()},
      {"2.3 with an old tag at the end: new one at the start, old one left", audio + oldEnd4,
       [](CID3v2 &t) {
         // The same file that kept its 2.4 tag at the end for a 2.4 write. With version 3, the new
         // tag goes to the start and the old end tag stays untouched.
         t.Frames.clear();
         t.SetItem("Title", u"Hi");
         t.Version = 3;
         t.PaddingUnit = -1;
       },
       Header("ID3", 3, 0, 13) + Frame3("TIT2", title) + audio + oldEnd4},
      {"an old tag cut by the end of the file fills all of it",
       Header("ID3", 3, 0, 9000) + Audio(100), setTitle,
       Header("ID3", 3, 0, 100) + Frame3("TIT2", title) + Zeros(87)},
      {"an APE footer 131 bytes before the end is no ID3v1 tag", audio + B("APETAGEX") + Zeros(123),
       v4(true), audio + B("APETAGEX") + Zeros(123) + newEnd4},
  };
  // Comparing sizes first gives a readable message before the byte comparison, which reports only
  // true or false.
  for (const auto &c : cases) {
    const Bytes after = WriteOnce(c.before, c.setup);
    EXPECT_EQ(after.size(), c.after.size()) << c.name;
    EXPECT_TRUE(after == c.after) << c.name;
  }
}

TEST(ID3v2Write, Unsynchronisation) {
  const Bytes audio = Audio(100);
  // Latin-1 encodes U+00FF U+00E0 as FF E0, a false sync. Unsynchronisation inserts a zero after
  // FF, making FF 00 E0.
  const auto setup = [](int version, bool second) {
    return [=](CID3v2 &t) {
      t.SetItem("Title", u"\u00FF\u00E0"); // FF E0 in the body
      if (second) t.SetItem("Album", u"ab");
      t.Version = version;
      t.Unsync = true;
      t.PaddingUnit = -1;
    };
  };
  const struct {
    const char *name;
    std::function<void(CID3v2 &)> setup;
    Bytes after;
  } cases[] = {
      // 2.3: the whole frame area; frame sizes count the bytes before it.
      {"2.3", setup(3, false),
       Header("ID3", 3, 0x80, 14) + B("TIT2\0\0\0\3\0\0\0\xFF\0\xE0"s) + audio},
      // 2.4: each frame; the tag's flag only when every frame changed.
      {"2.4, every frame changed", setup(4, false),
       Header("ID3", 4, 0x80, 14) + Frame4("TIT2", Bytes{0, 0xFF, 0, 0xE0}, 0, 0x02) + audio},
      {"2.4, one frame of two changed", setup(4, true),
       Header("ID3", 4, 0, 27) + Frame4("TIT2", Bytes{0, 0xFF, 0, 0xE0}, 0, 0x02) +
           Frame4("TALB", B("\0ab"s)) + audio},
  };
  for (const auto &c : cases) {
    // Every case writes to the same untagged audio, so any difference comes only from the version
    // and the number of frames.
    const Bytes after = WriteOnce(audio, c.setup);
    EXPECT_TRUE(after == c.after) << c.name;
    const CID3v2 back = ReadBack(after);
    EXPECT_EQ(back.GetFrameText("TIT2", u""), u"\u00FF\u00E0") << c.name;
    // Reading back must remove the inserted zero, leaving the plain 3-byte body and the original
    // text.
    EXPECT_EQ(back.Frames[0].Data, (Bytes{0, 0xFF, 0xE0})) << c.name;
  }
  // Nothing to change: no flag.
  const Bytes plain = WriteOnce(audio, [](CID3v2 &t) {
    t.SetItem("Title", u"Hi");
    t.Unsync = true;
    t.PaddingUnit = -1;
  });
  EXPECT_EQ(plain, Header("ID3", 3, 0, 13) + Frame3("TIT2", B("\0Hi"s)) + audio);
}

// ---- preparing the frames for the version written

TEST(ID3v2Write, From24To23) {
  const Bytes body = Frame4("TIT2", B("\0T"s)) +
                     Frame4("TDRC", B("\0"
                                      "2004-05-06"s)) +
                     Frame4("TDTG", B("\0"
                                      "2001-01-01T00:00:00"s)) +
                     Frame4("TMOO", B("\0calm"s)) + Frame4("TSOP", B("\0sort"s)) +
                     Frame4("TLEN", B("\0"
                                      "1000"s)) +
                     Frame4("TPE2", B("\0gone"s), 0x40) + Frame4("TXXX", B("\0k\0v"s)) +
                     Frame4("TALB", B("\0"s));
  // The read tag is version 4. Only the version changes before the write, so the conversion alone
  // decides what survives.
  const Bytes after = WriteOnce(Tag(4, 0, body), [](CID3v2 &t) { t.Version = 3; });
  const CID3v2 back = ReadBack(after);
  EXPECT_EQ(back.Version, 3);
  // TDRC becomes TYER with the year "2004", moved to the end. TDTG, TMOO and TSOP are not written
  // as 2.3. The TPE2 with status 0x40 and the TALB with empty text do not survive either.
  EXPECT_EQ(Ids(back), "TIT2 TLEN TXXX TYER");
  EXPECT_EQ(back.GetFrameText("TYER", u""), u"2004");
  // TLEN comes back with FileAlterPreservation set, though the 2.4 source gave it no status flags.
  EXPECT_TRUE(back.Frames[1].Flags.FileAlterPreservation);
  // In the file: status byte 0x40 of a 2.3 frame.
  const Bytes tlen = Frame3("TLEN",
                            B("\0"
                              "1000"s),
                            0x40);
  // Searches for the raw frame so the status byte itself is checked, not just the flag as parsed.
  EXPECT_NE(std::search(after.begin(), after.end(), tlen.begin(), tlen.end()), after.end());
}

TEST(ID3v2Write, From23To24) {
  const Bytes body = Frame3("TIT2", B("\0T"s)) +
                     Frame3("TYER", B("\0"
                                      "1999"s)) +
                     Frame3("TDAT", B("\0"
                                      "0105"s)) +
                     Frame3("RVAD", Bytes{1, 2, 3}) +
                     Frame3("TSIZ", B("\0"
                                      "9"s)) +
                     Frame3("TPE1", B("\0a"s), 0x80);
  const CID3v2 back = ReadBack(WriteOnce(Tag(3, 0, body), [](CID3v2 &t) { t.Version = 4; }));
  EXPECT_EQ(back.Version, 4);
  // Converting to 2.4 keeps only TIT2 and turns the year into TDRC. TDAT, RVAD, TSIZ and the TPE1
  // with format flag 0x80 are not in the result.
  EXPECT_EQ(Ids(back), "TIT2 TDRC");
  EXPECT_EQ(back.GetFrameText("TDRC", u""), u"1999");
  // A year set on a tag read as 2.3 is the year written as 2.4.
  const CID3v2 changed = ReadBack(WriteOnce(Tag(3, 0, body), [](CID3v2 &t) {
    t.SetItem("Year", u"2010-02");
    t.Version = 4;
  }));
  EXPECT_EQ(changed.GetFrameText("TDRC", u""), u"2010-02");
  const CID3v2 v3 =
      ReadBack(WriteOnce(Tag(3, 0, body), [](CID3v2 &t) { t.SetItem("Year", u"2010-02"); }));
  // Written as 2.3, the year "2010-02" is cut to its first four characters.
  EXPECT_EQ(v3.GetFrameText("TYER", u""), u"2010");
  // An emptied year stays empty.
  const CID3v2 cleared =
      ReadBack(WriteOnce(Tag(3, 0, body), [](CID3v2 &t) { t.SetItem("Year", u""); }));
  // Clearing the year removes TYER without creating TDRC. TDAT, RVAD and TSIZ stay in the 2.3 tag,
  // while the flagged TPE1 is again absent.
  EXPECT_EQ(Ids(cleared), "TIT2 TDAT RVAD TSIZ");
  EXPECT_TRUE(cleared.Frames[2].Flags.FileAlterPreservation);
  EXPECT_TRUE(cleared.Frames[3].Flags.FileAlterPreservation);
}

// Formats a time like the TDTG text: 19 characters, zero-padded fields. That is why plain string
// comparison orders two of these by time.
std::string TagTime(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &t);
  return text;
}

TEST(ID3v2Write, TaggingTime) {
  const Bytes withTdtg = Tag(4, 0,
                             Frame4("TIT2", B("\0T"s)) + Frame4("TDTG", B("\0"
                                                                          "2001-01-01T00:00:00"s)));
  // Reading the clock before and after the write brackets the TDTG value without depending on how
  // fast the write runs.
  const std::string before = TagTime(std::time(nullptr));
  const CID3v2 back = ReadBack(WriteOnce(withTdtg, [](CID3v2 &t) { t.Version = 4; }));
  const std::string after = TagTime(std::time(nullptr));
  const std::string written = WideToUtf8(back.GetFrameText("TDTG", u""));
  EXPECT_EQ(written.size(), 19u);
  EXPECT_LE(before, written);
  EXPECT_LE(written, after);
  // None is made up when the tag had none.
  const CID3v2 none =
      ReadBack(WriteOnce(Tag(4, 0, Frame4("TIT2", B("\0T"s))), [](CID3v2 &t) { t.Version = 4; }));
  EXPECT_EQ(Ids(none), "TIT2");
}

TEST(ID3v2Write, OpaqueFramesKeepTheirBytes) {
  // Only these exact bytes are compared. Nothing here is decompressed.
  const Bytes zlib = {0x78, 0x9C, 0x01, 0x02, 0x03};
  // Format flag 0x80 plus a four-byte big-endian size of 20 before the bytes. XTST is an unknown
  // id with status 0x20.
  const Bytes compressed3 = Frame3("TIT2", BigEndian(20) + zlib, 0, 0x80);
  const Bytes unknown3 = Frame3("XTST", Bytes{1, 2, 3}, 0x20, 0);
  const Bytes album3 = Frame3("TALB", B("\0al"s));
  const Bytes source = Tag(3, 0, compressed3 + unknown3 + album3) + Audio(50);
  const uint32_t m = uint32_t(compressed3.size() + unknown3.size() + album3.size());
  // Same version: the very bytes.
  EXPECT_EQ(WriteOnce(source, [](CID3v2 &) {}), Header("ID3", 3, 0, 256) + compressed3 + unknown3 +
                                                    album3 + Zeros(256 - m) + Audio(50));
  // 2.4: the decompressed size becomes the data length indicator.
  const Bytes to4 = WriteOnce(source, [](CID3v2 &t) {
    t.Version = 4;
    t.PaddingUnit = -1;
  });
  // Flags 0x09 mark the 2.4 frame as compressed with a data length indicator holding the synchsafe
  // 20. XTST's status 0x20 becomes 0x10. m is unchanged, because the size prefix stays four bytes.
  EXPECT_EQ(to4, Header("ID3", 4, 0, m) + Frame4("TIT2", Synchsafe(20) + zlib, 0, 0x09) +
                     Frame4("XTST", Bytes{1, 2, 3}, 0x10, 0) + Frame4("TALB", B("\0al"s)) +
                     Audio(50));
  // Back to 2.3 from there, with grouping and encryption in each version's order.
  const Bytes grouped4 = Frame4("PRIV", Bytes{5, 9, 'x'}, 0, 0x44);
  const Bytes to3 = WriteOnce(to4 + Bytes{}, [](CID3v2 &t) {
    t.Version = 3;
    t.PaddingUnit = -1;
  });
  EXPECT_EQ(to3, Header("ID3", 3, 0, m) + compressed3 + unknown3 + album3 + Audio(50));
  const Bytes priv3 = WriteOnce(Tag(4, 0, grouped4), [](CID3v2 &t) {
    t.Version = 3;
    t.PaddingUnit = -1;
  });
  // 2.4 flags 0x44 become 2.3 flags 0x60. The two leading bytes swap places, so 5 9 is written as
  // 9 5.
  EXPECT_EQ(priv3, Header("ID3", 3, 0, 13) + Frame3("PRIV", Bytes{9, 5, 'x'}, 0, 0x60));
}

TEST(ID3v2Write, RefusesAndTouchesNothing) {
  const Bytes file = Tag(3, 0, Frame3("TIT2", B("\0T"s))) + Audio(100);
  const struct {
    const char *name;
    std::function<void(CID3v2 &)> setup;
  } cases[] = {
      {"version 2", [](CID3v2 &t) { t.Version = 2; }},
      {"version 5", [](CID3v2 &t) { t.Version = 5; }},
      {"revision 255", [](CID3v2 &t) { t.Revision = 255; }},
      {"no frames", [](CID3v2 &t) { t.Frames.clear(); }},
      {"only empty frames", [](CID3v2 &t) { t.Frames[0].Data = B("\0"s); }},
      {"only frames the version drops",
       [](CID3v2 &t) {
         t.Frames[0] = MakeFrame("TDTG");
         t.Frames[0].Data = B("\0x"s);
       }},
      {"too much padding", [](CID3v2 &t) { t.PaddingUnit = 1 << 29; }},
  };
  // Each refused write must return kTagFailed and leave every byte of the file as it was.
  for (const auto &c : cases)
    EXPECT_EQ(WriteOnce(file, c.setup, kTagFailed), file) << c.name;
  MemoryFileSystem fs;
  CID3v2 tag;
  tag.SetItem("Title", u"x");
  // Writing to a path that does not exist fails without creating the file or a temporary one.
  EXPECT_EQ(tag.Write(fs, u"/missing.mp3"), kTagFailed);
  EXPECT_TRUE(fs.FileNames().empty());
}

TEST(ID3v2Write, VersionZeroIsThree) {
  const Bytes after = WriteOnce(Audio(10), [](CID3v2 &t) {
    t.SetItem("Title", u"Hi");
    t.Version = 0;
    t.PaddingUnit = -1;
  });
  // Version 0 is written exactly like version 3: the header says 3 and the frame is a 2.3 frame.
  EXPECT_EQ(after, Header("ID3", 3, 0, 13) + Frame3("TIT2", B("\0Hi"s)) + Audio(10));
}

// ---- round trips

struct TFrameView {
  std::string id;
  Bytes data;
  TID3FrameFlags flags;
  uint8_t group, method;
  uint32_t length;
  bool operator==(const TFrameView &) const = default;
};

std::vector<TFrameView> View(const CID3v2 &tag) {
  std::vector<TFrameView> v;
  for (const auto &f : tag.Frames)
    v.push_back({f.FrameId, f.Data, f.Flags, f.GroupId, f.EncryptionMethod, f.DataLength});
  return v;
}

TEST(ID3v2Write, ReadWriteReadKeepsTheFramesAndWritingTwiceChangesNothing) {
  // The frames hold FF bytes so that unsynchronised cases actually change bytes. They also include
  // a picture, a private frame, an unknown id with status 0x20 and a TALB with format flags 0xA0.
  const Bytes frames =
      Frame3("TIT2", B("\1\xFF\xFE"
                       "a\0\xFF\0"s)) +
      Frame3("COMM", B("\0engd\0text"s)) +
      Frame3("APIC", B("\0image/png\0\3pic\0"s) + Bytes{0x89, 'P', 0xFF, 0xE0, 0x00}) +
      Frame3("PRIV", B("owner\0"s) + Bytes{0xFF, 0xFB}) + Frame3("XTST", Bytes{1}, 0x20) +
      Frame3("TALB", BigEndian(9) + Bytes{0x78, 0xFF}, 0, 0xA0) + // compressed and grouped
      Frame3("TXXX", B("\0k\0v"s));
  // The source has Lyrics3 and ID3v1 but no ID3v2, so the first write always creates a new tag, at
  // the start or before those blocks.
  const Bytes source = Audio(2000) + Lyrics3() + ID3v1();
  const struct {
    const char *name;
    int version;
    bool unsync, atEnd;
    int padding;
  } cases[] = {
      {"2.3", 3, false, false, 0},           {"2.3 unsynchronised", 3, true, false, 512},
      {"2.4", 4, false, false, 0},           {"2.4 unsynchronised", 4, true, false, -1},
      {"2.4 at the end", 4, false, true, 0}, {"2.3 at the end", 3, true, true, 0},
  };
  for (const auto &c : cases) {
    const auto options = [&](CID3v2 &t) {
      t.Version = c.version;
      t.Unsync = c.unsync;
      t.AtEnd = c.atEnd;
      t.PaddingUnit = c.padding;
    };
    // Reading the 2.3 frames anew for each case gives every write the same starting frames and
    // flags.
    const CID3v2 original = ReadBack(Tag(3, 0, frames));
    const Bytes once = WriteOnce(source, [&](CID3v2 &t) {
      t.Frames = original.Frames;
      options(t);
    });
    const CID3v2 back = ReadBack(once);
    EXPECT_TRUE(View(back) == View(original)) << c.name;
    EXPECT_EQ(back.Version, c.version) << c.name;
    // The second write reads the first result and writes it again with the same options. It must
    // reproduce the file byte for byte, padding and position included.
    const Bytes twice = WriteOnce(once, options);
    EXPECT_TRUE(twice == once) << c.name;
  }
}

// ---- removing

TEST(ID3v2Remove, StartEndAndNothing) {
  const Bytes audio = Audio(3000);
  const struct {
    const char *name;
    Bytes before;
    int result;
    Bytes after;
  } cases[] = {
      {"at the start", Tag(3, 0, Frame3("TIT2", B("\0T"s)) + Zeros(50)) + audio, kTagDone, audio},
      {"2.4 with footer at the start", Tag(4, 0x10, Frame4("TIT2", B("\0T"s))) + audio, kTagDone,
       audio},
      {"at the end before ID3v1", audio + Tag(4, 0x10, Frame4("TIT2", B("\0T"s))) + ID3v1(),
       kTagDone, audio + ID3v1()},
      {"2.3 at the end", audio + Tag(3, 0, Frame3("TIT2", B("\0T"s))) + Lyrics3() + ID3v1(),
       kTagDone, audio + Lyrics3() + ID3v1()},
      {"cut by the end of the file", Header("ID3", 3, 0, 9000) + Audio(100), kTagDone, {}},
      {"no tag", audio + ID3v1(), kTagNothing, audio + ID3v1()},
  };
  for (const auto &c : cases) {
    MemoryFileSystem fs;
    fs.SetFile(kPath, c.before);
    CID3v2 tag;
    EXPECT_EQ(tag.Remove(fs, kPath), c.result) << c.name;
    EXPECT_TRUE(*fs.GetFile(kPath) == c.after) << c.name;
    EXPECT_EQ(fs.FileNames().size(), 1u) << c.name;
  }
  MemoryFileSystem fs;
  CID3v2 tag;
  // A missing file gives kTagFailed, not kTagNothing.
  EXPECT_EQ(tag.Remove(fs, u"/missing.mp3"), kTagFailed);
}

// ---- failures at every call

TEST(ID3v2Write, EveryFailureLeavesTheFileAsItWas) {
  const Bytes audio = Audio(300000); // more than two copy blocks
  const Bytes title = Frame3("TIT2", B("\0Hi"s));
  // A 2.3 tag with 213 bytes of frames and padding. The new 13-byte title fits there, so that case
  // is rewritten in place.
  const Bytes atStart = Tag(3, 0, Frame3("TIT2", B("\0Ho"s)) + Zeros(200)) + audio;
  const struct {
    const char *name;
    Bytes before;
    int version;
    bool atEnd;
    Bytes after;
  } cases[] = {
      {"in place", atStart, 3, false, Header("ID3", 3, 0, 213) + title + Zeros(200) + audio},
      {"through a temporary file", audio, 3, false,
       Header("ID3", 3, 0, 256) + title + Zeros(243) + audio},
      {"at the end", audio + Lyrics3() + ID3v1(), 4, true,
       audio + Header("ID3", 4, 0x10, 13) + Frame4("TIT2", B("\0Hi"s)) +
           Header("3DI", 4, 0x10, 13) + Lyrics3() + ID3v1()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gives the helper the starting bytes, the bytes expected after a full run, the
    // operation and its success result kTagDone.
    test::ExpectEveryFailureLeavesTheFile(
        c.before, c.after,
        [&](IFileSystem &fs) {
          CID3v2 tag;
          tag.SetItem("Title", u"Hi");
          tag.Version = c.version;
          tag.AtEnd = c.atEnd;
          return int(tag.Write(fs, kPath));
        },
        kTagDone, std::nullopt, kPath);
  }
  const struct {
    const char *name;
    Bytes before;
    Bytes after;
  } removals[] = {
      {"remove at the start", atStart, audio},
      {"remove at the end", audio + Tag(4, 0x10, Frame4("TIT2", B("\0T"s))) + ID3v1(),
       audio + ID3v1()},
  };
  for (const auto &c : removals) {
    SCOPED_TRACE(c.name);
    test::ExpectEveryFailureLeavesTheFile(
        c.before, c.after,
        [](IFileSystem &fs) {
          CID3v2 tag;
          return int(tag.Remove(fs, kPath));
        },
        kTagDone, std::nullopt, kPath);
  }
}

// Logs what happens to which file.
class RecordingFileSystem final : public ForwardingFileSystem {
public:
  // Records only calls that change files or names. Reads, seeks, sizes and opens are passed
  // through without a log entry.
  explicit RecordingFileSystem(IFileSystem &inner) : ForwardingFileSystem(inner) {}
  std::vector<std::string> log;

  std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) override {
    auto file = inner_.Open(path, mode);
    // A failed open is passed on as nullptr. A successful one is wrapped so that writes, truncates
    // and flushes on it are logged under its path.
    return file ? std::make_unique<File>(std::move(file), WideToUtf8(path), log) : nullptr;
  }
  bool Rename(const WideString &from, const WideString &to) override {
    log.push_back("rename " + WideToUtf8(from) + " " + WideToUtf8(to));
    return inner_.Rename(from, to);
  }
  bool Remove(const WideString &path) override {
    log.push_back("remove " + WideToUtf8(path));
    return inner_.Remove(path);
  }
  WideString MakeTempFile(const WideString &directory, const WideString &prefix) override {
    const WideString name = inner_.MakeTempFile(directory, prefix);
    log.push_back("temp " + WideToUtf8(name));
    return name;
  }

private:
  class File final : public IFile {
  public:
    // The file keeps a reference to the log, so the RecordingFileSystem must outlive every file it
    // opens.
    File(std::unique_ptr<IFile> inner, std::string name, std::vector<std::string> &log)
        : inner_(std::move(inner)), name_(std::move(name)), log_(log) {}
    int64_t Read(void *buf, size_t count) override { return inner_->Read(buf, count); }
    bool Write(const void *buf, size_t count) override {
      log_.push_back("write " + name_);
      return inner_->Write(buf, count);
    }
    bool Seek(int64_t position) override { return inner_->Seek(position); }
    int64_t Position() override { return inner_->Position(); }
    int64_t Size() override { return inner_->Size(); }
    bool Truncate(int64_t size) override {
      log_.push_back("truncate " + name_);
      return inner_->Truncate(size);
    }
    bool Flush() override {
      log_.push_back("flush " + name_);
      return inner_->Flush();
    }

  private:
    std::unique_ptr<IFile> inner_;
    std::string name_;
    std::vector<std::string> &log_;
  };
};

TEST(ID3v2Write, TemporaryFileReplacesTheOriginalOnlyByRename) {
  // The same order is checked for Write and Remove, both of which go through a temporary file for
  // this file.
  for (const bool remove : {false, true}) {
    MemoryFileSystem mem;
    mem.SetFile(kPath, Tag(3, 0, Frame3("TIT2", B("\0T"s))) + Audio(200000));
    RecordingFileSystem fs(mem);
    CID3v2 tag;
    // A 500-character title needs more than the old tag's 13 bytes, so an in-place write is
    // impossible.
    tag.SetItem("Title", WideString(500, u'x')); // too large for the old place
    ASSERT_EQ(remove ? tag.Remove(fs, kPath) : tag.Write(fs, kPath), kTagDone);
    ASSERT_GE(fs.log.size(), 3u);
    // The first log entry is the temporary file's creation. substr(5) drops "temp " to leave its
    // name.
    const std::string temp = fs.log.front().substr(5);
    // Writes use a temporary name starting with "/id3" and removals one starting with "/tag".
    EXPECT_EQ(fs.log.front().rfind(remove ? "temp /tag" : "temp /id3", 0), 0u) << fs.log.front();
    // The temporary file must be flushed right before the rename that puts it in the original's
    // place.
    EXPECT_EQ(fs.log[fs.log.size() - 2], "flush " + temp);
    EXPECT_EQ(fs.log.back(), "rename " + temp + " /a.mp3");
    // Nothing but the final rename touches the original.
    for (size_t i = 0; i + 1 < fs.log.size(); ++i)
      EXPECT_EQ(fs.log[i].find("/a.mp3"), std::string::npos) << fs.log[i];
  }
}

TEST(ID3v2Write, InPlaceRewriteOfALargeFileLeavesTheAudioAlone) {
  test::TempDir dir;
  const auto path = dir.Path() / "big.mp3";
  // Starts from an empty file, so the first write puts a new tag at the start with a frame area of
  // 4096 bytes.
  test::WriteFileBytes(path, "");
  {
    RealFileSystem real;
    CID3v2 first;
    first.SetItem("Title", u"first");
    first.PaddingUnit = 4096;
    ASSERT_EQ(first.Write(real, dir.File("big.mp3")), kTagDone);
  }
  // 100 MiB, that is 104857600 bytes. Resizing leaves the tag at the front and fills the rest with
  // zeros.
  constexpr int64_t kSize = 100 << 20;
  std::filesystem::resize_file(path, kSize); // sparse: quick to make
  RealFileSystem real;
  FaultInjector faults;
  FaultInjectingFileSystem fs(real, faults);
  CID3v2 tag;
  tag.SetItem("Title", u"second title");
  tag.SetItem("Artist", u"someone");
  // TIT2 (10 + 13 bytes) and TPE1 (10 + 8 bytes) total 41, well under the 4096-byte area. The
  // write can therefore stay in place without touching the audio.
  ASSERT_EQ(tag.Write(fs, dir.File("big.mp3")), kTagDone);
  EXPECT_EQ(int64_t(std::filesystem::file_size(path)), kSize);
  // Counting bytes through the fault injector shows that only the tag area was read and written,
  // not the 100 MiB behind it.
  EXPECT_LT(faults.stats.bytesRead, 16384);
  EXPECT_LT(faults.stats.bytesWritten, 16384);
  CID3v2 back;
  ASSERT_EQ(back.Read(real, dir.File("big.mp3")), 0);
  EXPECT_EQ(back.GetFrameText("TIT2", u""), u"second title");
  // The tag keeps the size from the first write, confirming that the frame area was reused rather
  // than resized.
  EXPECT_EQ(back.TagSize, 4096u);
}

} // namespace
} // namespace tunbrix
