/*
 * Checks reading and rewriting of Ogg Opus comment headers. Hand-built streams and files made by
 * opusenc are both used. Pages walks a result without the code under test, checking page CRCs and
 * per-stream sequence numbers. Decoded PCM, opusinfo, mutagen and ffprobe confirm that the audio
 * is untouched and that every reader sees the new comments. The OggOpusWriter fixture reads a
 * file's comments, changes some and writes back the whole list with WriteOpusComments. Further
 * cases feed in broken headers, truncated files and injected I/O failures, and require each to be
 * refused with the file unchanged or written in full.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/bytes.h"
#include "support/fault_loop.h"
#include "support/ogg_bytes.h"
#include "support/test_support.h"
#include "support/tones.h"
#include "tags/oggopus.h"
#include "tags/taglib.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;
using namespace test::bytes;
using test::RunTool;
using test::W;

// Header-type flags for the Page builder, marking the first and the last page of a stream.
constexpr uint8_t kFirst = 2, kLast = 4;

// ---- hand-made streams

Bytes OpusHeadBytes(uint8_t channels = 2, uint8_t family = 0, const Bytes &table = {},
                    uint8_t version = 1, int16_t gain = 0) {
  // Builds the identification header: the magic and version, then the channel count and a pre-skip
  // of 312 as 16-bit little endian. Then come an input rate of 44100 as 32-bit and the signed gain
  // stored as 16 bits. For family 0 the table is left empty. Otherwise it holds the stream count,
  // the coupled count and one mapping byte per channel.
  return Cat({B("OpusHead"),
              {version, channels},
              LeBytes16(312),
              LeBytes32(44100),
              LeBytes16(uint16_t(gain)),
              {family},
              table});
}

Bytes OpusTagsBytes(const std::string &vendor, const std::vector<std::string> &comments,
                    const Bytes &trailing = {}) {
  // Layout: the magic, the length-prefixed vendor, a 32-bit comment count, and then each comment
  // length-prefixed.
  Bytes packet = Cat({B("OpusTags"), LengthPrefixed(vendor), LeBytes32(uint32_t(comments.size()))});
  for (const auto &c : comments)
    packet = packet + LengthPrefixed(c);
  // trailing lands after the last comment. A test passes zero bytes there as padding or a first
  // byte with bit 0 set as data to be kept.
  return packet + trailing;
}

// The two header pages and two pages of stand-in audio.
Bytes OpusFile(const Bytes &head, const Bytes &tags, uint32_t serial = 7) {
  // The header pages carry granule 0. The audio pages end at granules 9600 and 19512, and the last
  // position read back must be 19512.
  return Cat({Page(serial, 0, 0, kFirst, head), Page(serial, 1, 0, 0, tags),
              Page(serial, 2, 9600, 0, NoSyncAudio(400)),
              Page(serial, 3, 19512, kLast, NoSyncAudio(300))});
}

// ---- the pages of a file, walked without the code under test

struct TPageFacts {
  uint32_t serial = 0, sequence = 0;
  uint8_t flags = 0;
  int64_t granule = 0;
  bool crcOk = false;
};

// Every page of the file; a test failure when anything but whole pages is found.
std::vector<TPageFacts> Pages(const std::string &file) {
  std::vector<TPageFacts> pages;
  size_t at = 0;
  // Reads byte i of the page starting at at, as an unsigned value.
  auto u = [&](size_t i) { return uint64_t(uint8_t(file[at + i])); };
  while (at < file.size()) {
    // Every page must start with "OggS" and have room for the fixed 27-byte header.
    if (file.compare(at, 4, "OggS") != 0 || file.size() - at < 27) {
      ADD_FAILURE() << "no page at " << at;
      break;
    }
    TPageFacts page;
    page.flags = uint8_t(u(5));
    for (int i = 7; i >= 0; --i)
      page.granule = int64_t(uint64_t(page.granule) << 8 | u(6 + size_t(i)));
    page.serial = uint32_t(u(14) | u(15) << 8 | u(16) << 16 | u(17) << 24);
    page.sequence = uint32_t(u(18) | u(19) << 8 | u(20) << 16 | u(21) << 24);
    const uint32_t crc = uint32_t(u(22) | u(23) << 8 | u(24) << 16 | u(25) << 24);
    // The page size is the fixed header, plus one lacing byte per segment, plus the sum of those
    // lacing values.
    size_t size = 27 + u(26);
    for (size_t i = 0; i < u(26); ++i)
      size += u(27 + i);
    std::string bytes = file.substr(at, size);
    // The CRC is computed with its own four bytes zeroed. A page cut short yields a substring that
    // fails this check.
    bytes.replace(22, 4, 4, '\0');
    page.crcOk = OggCrc(bytes.data(), bytes.size()) == crc;
    pages.push_back(page);
    at += size;
  }
  return pages;
}

// Every stream numbers its pages from 0 without a gap and every CRC holds.
void ExpectSoundPages(const std::string &file) {
  std::map<uint32_t, uint32_t> next;
  for (const TPageFacts &page : Pages(file)) {
    EXPECT_TRUE(page.crcOk);
    // A serial not yet seen starts at 0 in the map. Each stream of a chained or interleaved file
    // must therefore number its pages 0, 1, 2 and so on.
    EXPECT_EQ(page.sequence, next[page.serial]++);
  }
}

// ---- peers

bool HaveOpusTools() {
  return !test::FindTool("opusenc").empty() && !test::FindTool("opusinfo").empty() &&
         !test::FindTool("opusdec").empty() && !test::FindTool("sox").empty();
}

// The do/while(0) makes the macro one statement. GTEST_SKIP returns from the test body when any of
// the four tools cannot be found.
#define REQUIRE_OPUS_TOOLS()                                                                       \
  do {                                                                                             \
    if (!HaveOpusTools()) GTEST_SKIP() << "missing tool: opus-tools or sox";                       \
  } while (0)

// opusinfo's report; it must find nothing wrong.
std::string OpusInfo(const std::string &file) {
  const std::string report = RunTool({"opusinfo", file});
  // Only the first 2000 characters of the report are printed on failure.
  EXPECT_EQ(report.find("WARNING"), std::string::npos) << report.substr(0, 2000);
  EXPECT_EQ(report.find("ERROR"), std::string::npos) << report.substr(0, 2000);
  return report;
}

// The decoded PCM, compared before and after an edit, proves that the audio packets were left
// alone.
std::string Decoded(const std::string &file) { return RunTool({"opusdec", "--quiet", file, "-"}); }

// mutagen's view: vendor, then "name=length of value" per comment.
std::string MutagenView(const std::string &file) {
  // Values of 40 characters or more print as their length, so a 200000-byte LYRICS value shows as
  // LYRICS=200000.
  return RunTool({"/usr/bin/python3", "-c", R"(
import sys
from mutagen.oggopus import OggOpus
f = OggOpus(sys.argv[1])
print(f.tags.vendor)
for k, v in f.tags:
    print('%s=%s' % (k, v if len(v) < 40 else len(v)))
)",
                  file});
}

// ffprobe's comments of the first stream.
std::string FfprobeTags(const std::string &file) {
  return RunTool({"ffprobe", "-v", "error", "-show_entries", "stream_tags", "-of",
                  "default=noprint_wrappers=1", file});
}

class OggOpusWriter : public testing::Test {
protected:
  std::string Tone(const std::string &name, const std::vector<std::string> &options = {},
                   const test::TTone &tone = {}) {
    const stdfs::path file = test::MakeTone(dir, name, tone, options);
    // Deletes the name.wav file the tone was made from, if there is one, so only the encoded file
    // stays in the directory.
    stdfs::remove(dir.Path() / (name + ".wav"));
    return file.string();
  }
  TagResult Write(const std::string &file, const std::map<std::string, std::string> &set) {
    CVorbisComments list;
    COggOpus opus;
    opus.UseComments(&list);
    EXPECT_TRUE(opus.Read(fs, W(file)));
    for (const auto &[name, value] : set) {
      // An existing comment keeps its name and place, and only its value changes. Setting ARTIST
      // therefore rewrites the file's lower-case artist, as the mutagen output below shows. A name
      // not yet present is added.
      if (CVorbisComment *c = list.FindComment(name))
        c->Value = W(value);
      else
        list.SetComment(name, W(value));
    }
    // The whole list, not just the changed entries, is written back.
    return WriteOpusComments(fs, W(file), list);
  }

  test::TempDir dir;
  RealFileSystem fs;
};

TEST_F(OggOpusWriter, SmallChangeIsWrittenInPlaceAndEveryReaderSeesIt) {
  REQUIRE_OPUS_TOOLS();
  TB_REQUIRE_MUTAGEN();
  const std::string file = Tone("a.opus", {"--artist", "Someone"});
  const std::string before = test::ReadFileBytes(file);
  const std::string pcm = Decoded(file);
  ASSERT_EQ(Write(file, {{"TITLE", "Caf\xC3\xA9"}, {"ARTIST", "Another"}}), kTagDone);
  const std::string after = test::ReadFileBytes(file);
  // Same size, same pages: only the comment pages' bodies and CRCs changed.
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(Pages(after).size(), Pages(before).size());
  ExpectSoundPages(after);
  OpusInfo(file);
  EXPECT_EQ(Decoded(file), pcm);
  // The vendor line and the ENCODER comment written by opusenc survive, and TITLE is added after
  // the existing entries.
  EXPECT_EQ(MutagenView(file), "libopus 1.3.1, libopusenc 0.2.1\nENCODER=opusenc from opus-tools "
                               "0.2\nartist=Another\nTITLE=Caf\xC3\xA9\n")
      << "vendor kept, comments replaced";
  if (!test::FindTool("ffprobe").empty()) {
    const std::string tags = FfprobeTags(file);
    EXPECT_NE(tags.find("TITLE=Caf\xC3\xA9"), std::string::npos) << tags;
    EXPECT_NE(tags.find("artist=Another"), std::string::npos) << tags;
  }
}

TEST_F(OggOpusWriter, LongCommentAddsPagesAndShrinksBack) {
  REQUIRE_OPUS_TOOLS();
  TB_REQUIRE_MUTAGEN();
  const std::string file = Tone("a.opus");
  const std::string before = test::ReadFileBytes(file);
  const std::string pcm = Decoded(file);
  const size_t pagesBefore = Pages(before).size();
  // Four pages of 65025 bytes cannot hold it: five header pages at least.
  ASSERT_EQ(Write(file, {{"LYRICS", std::string(200000, 'l')}}), kTagDone);
  const std::string grown = test::ReadFileBytes(file);
  // The comment header alone grows from one page to at least four, because each page body holds at
  // most 255 segments of 255 bytes (65025 bytes).
  EXPECT_GE(Pages(grown).size(), pagesBefore + 3);
  ExpectSoundPages(grown);
  OpusInfo(file);
  EXPECT_EQ(Decoded(file), pcm);
  EXPECT_EQ(MutagenView(file), "libopus 1.3.1, libopusenc 0.2.1\n"
                               "ENCODER=opusenc from opus-tools 0.2\nLYRICS=200000\n");

  ASSERT_EQ(Write(file, {{"LYRICS", "short"}}), kTagDone);
  const std::string shrunk = test::ReadFileBytes(file);
  EXPECT_EQ(Pages(shrunk).size(), pagesBefore);
  // Shrinking back returns to the old page count, and the file is at most 100 bytes larger than
  // the original.
  EXPECT_LT(shrunk.size(), before.size() + 100);
  ExpectSoundPages(shrunk);
  OpusInfo(file);
  EXPECT_EQ(Decoded(file), pcm);
  EXPECT_EQ(MutagenView(file), "libopus 1.3.1, libopusenc 0.2.1\n"
                               "ENCODER=opusenc from opus-tools 0.2\nLYRICS=short\n");
}

TEST_F(OggOpusWriter, CommentHeaderOfSeveralPagesIsRefilledOrLaidOutAfresh) {
  REQUIRE_OPUS_TOOLS();
  TB_REQUIRE_MUTAGEN();
  const std::string file = Tone("a.opus", {"--comment", "NOTES=" + std::string(90000, 'n')});
  const std::string before = test::ReadFileBytes(file);
  const std::string pcm = Decoded(file);
  const size_t pagesBefore = Pages(before).size();
  // A value a little shorter fills the same two pages.
  ASSERT_EQ(Write(file, {{"NOTES", std::string(89000, 'm')}}), kTagDone);
  EXPECT_EQ(test::ReadFileBytes(file).size(), before.size());
  EXPECT_EQ(Pages(test::ReadFileBytes(file)).size(), pagesBefore);
  OpusInfo(file);
  EXPECT_EQ(Decoded(file), pcm);
  EXPECT_NE(MutagenView(file).find("NOTES=89000\n"), std::string::npos);
  // A short one would leave too much padding: the header takes one page.
  ASSERT_EQ(Write(file, {{"NOTES", "n"}}), kTagDone);
  const std::string after = test::ReadFileBytes(file);
  EXPECT_EQ(Pages(after).size(), pagesBefore - 1);
  ExpectSoundPages(after);
  OpusInfo(file);
  EXPECT_EQ(Decoded(file), pcm);
  EXPECT_NE(MutagenView(file).find("NOTES=n\n"), std::string::npos);
}

// A chained file (one stream after another) gets the comments of its first
// stream changed; the second stream keeps its own, and its pages are not
// renumbered.
TEST_F(OggOpusWriter, ChainedFileGetsItsFirstStreamTagged) {
  REQUIRE_OPUS_TOOLS();
  // Distinct serials let ExpectSoundPages number each stream on its own.
  const std::string first = Tone("one.opus", {"--serial", "11", "--title", "One"});
  const std::string second = Tone("two.opus", {"--serial", "22", "--title", "Two"});
  const std::string file = (dir.Path() / "chain.opus").string();
  test::WriteFileBytes(file, test::ReadFileBytes(first) + test::ReadFileBytes(second));
  const std::string pcm = Decoded(file);
  // The 70000-byte value forces the first stream's header onto extra pages. Its own page numbers
  // must stay continuous, while the second stream's pages keep theirs.
  ASSERT_EQ(Write(file, {{"TITLE", "First"}, {"LYRICS", std::string(70000, 'x')}}), kTagDone);
  ExpectSoundPages(test::ReadFileBytes(file));
  const std::string report = OpusInfo(file);
  EXPECT_NE(report.find("title=First"), std::string::npos);
  EXPECT_NE(report.find("title=Two"), std::string::npos);
  EXPECT_EQ(report.find("title=One"), std::string::npos);
  EXPECT_EQ(Decoded(file), pcm);
}

// Data behind the comments whose first byte has its lowest bit set is kept;
// zero bytes there are padding that an edit may use up.
TEST_F(OggOpusWriter, KeepsDataMarkedToBeKeptAndUsesPadding) {
  MemoryFileSystem mem;
  // The first byte 0x01 has bit 0 set, so these bytes must be kept behind the new comments.
  const Bytes kept = {0x01, 'k', 'e', 'e', 'p'};
  mem.SetFile(u"/k.opus", OpusFile(OpusHeadBytes(), OpusTagsBytes("v", {"A=1"}, kept)));
  mem.SetFile(u"/p.opus", OpusFile(OpusHeadBytes(), OpusTagsBytes("v", {"A=1"}, Bytes(40, 0))));
  for (const WideString path : {u"/k.opus", u"/p.opus"}) {
    const Bytes before = *mem.GetFile(path);
    CVorbisComments list;
    list.SetComment("TITLE", u"T");
    ASSERT_EQ(WriteOpusComments(mem, path, list), kTagDone);
    const Bytes after = *mem.GetFile(path);
    // The new list holds only TITLE, so A=1 is gone. The vendor "v" is still written although the
    // list sets none.
    const std::string tags = S(OpusTagsBytes("v", {"TITLE=T"}));
    const std::string text = S(after);
    const size_t at = text.find(tags);
    ASSERT_NE(at, std::string::npos);
    if (path == u"/k.opus") {
      EXPECT_EQ(text.substr(at + tags.size(), kept.size()), S(kept));
    } else {
      // TITLE=T is four bytes longer than A=1, and the 40 padding bytes absorb the difference.
      EXPECT_EQ(after.size(), before.size()) << "the padding took the longer comment";
    }
    ExpectSoundPages(text);
    COggOpus opus;
    ASSERT_TRUE(opus.Read(mem, path));
    EXPECT_EQ(opus.Comments().GetComment("TITLE"), u"T");
    EXPECT_EQ(opus.Comments().Vendor, u"v");
  }
}

// A page of another stream between the comment pages stays, whole.
TEST_F(OggOpusWriter, PagesOfAnotherStreamAmongTheHeadersStay) {
  const Bytes tags = OpusTagsBytes("v", {"A=" + std::string(300, 'a')});
  const Bytes other = Page(99, 0, 0, kFirst | kLast, B("another stream"));
  // The comment header split over two pages, the other stream's page between.
  const Bytes head = Page(7, 0, 0, kFirst, OpusHeadBytes());
  // The first 255 bytes of the comment packet end this page. Granule -1 means that no packet
  // finishes on it.
  const Bytes part1 = Page(7, 1, -1, 0, Bytes(tags.begin(), tags.begin() + 255), 1);
  // Flag 1 marks a page that continues a packet from the previous page.
  const Bytes part2 = Page(7, 2, 0, 1, Bytes(tags.begin() + 255, tags.end()));
  const Bytes audio = Page(7, 3, 9912, kLast, NoSyncAudio(200));
  MemoryFileSystem mem;
  mem.SetFile(u"/m.opus", Cat({head, part1, other, part2, audio}));
  // The second round starts from the file the first round wrote. Both a short rewrite and one
  // needing new pages must keep the foreign page.
  for (const size_t length : {size_t(100), size_t(70000)}) {
    CVorbisComments list;
    list.SetComment("A", W(std::string(length, 'b')));
    ASSERT_EQ(WriteOpusComments(mem, u"/m.opus", list), kTagDone);
    const std::string text = S(*mem.GetFile(u"/m.opus"));
    EXPECT_NE(text.find(S(other)), std::string::npos);
    // The first 27 header bytes are skipped, because the sequence number and CRC may change when
    // pages are renumbered. The segment table and body must stay the same.
    EXPECT_EQ(text.substr(text.size() - audio.size() + 27), S(audio).substr(27))
        << "the audio page keeps its body";
    ExpectSoundPages(text);
    COggOpus opus;
    ASSERT_TRUE(opus.Read(mem, u"/m.opus"));
    EXPECT_EQ(opus.Comments().GetComment("A").size(), length);
  }
}

TEST_F(OggOpusWriter, FailureAtAnyCallLeavesTheFileAsItWas) {
  // The 64 padding bytes make the 20-byte case fit in place: "A=" plus 20 bytes is 19 bytes more
  // than "A=1".
  const Bytes before = OpusFile(OpusHeadBytes(), OpusTagsBytes("v", {"A=1"}, Bytes(64, 0)));
  const struct {
    const char *what;
    size_t length; // of the new value; 0 removes every comment
  } cases[] = {{"in place", 20}, {"more pages", 70000}, {"removed", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto op = [&](IFileSystem &fs) {
      if (c.length == 0) return int(RemoveOpusComments(fs, u"/f"));
      CVorbisComments list;
      list.SetComment("A", W(std::string(c.length, 'x')));
      return int(WriteOpusComments(fs, u"/f", list));
    };
    MemoryFileSystem clean;
    clean.SetFile(u"/f", before);
    // A fault-free run on a copy supplies the expected after-image. kTagDone counts as success and
    // kTagFailed as failure for each run with a fault injected.
    ASSERT_EQ(op(clean), kTagDone);
    test::ExpectEveryFailureLeavesTheFile(before, *clean.GetFile(u"/f"), op, kTagDone, kTagFailed);
  }
}

TEST_F(OggOpusWriter, RemoveKeepsTheVendorAndReportsNothingThereOnASecondRun) {
  MemoryFileSystem mem;
  mem.SetFile(u"/r.opus", OpusFile(OpusHeadBytes(), OpusTagsBytes("vend", {"A=1", "B=2"})));
  ASSERT_EQ(RemoveOpusComments(mem, u"/r.opus"), kTagDone);
  COggOpus opus;
  ASSERT_TRUE(opus.Read(mem, u"/r.opus"));
  EXPECT_EQ(opus.Comments().Count(), 0u);
  EXPECT_EQ(opus.Comments().Vendor, u"vend");
  const Bytes removed = *mem.GetFile(u"/r.opus");
  // The second removal finds nothing left to remove, reports kTagNothing and leaves every byte as
  // it was.
  EXPECT_EQ(RemoveOpusComments(mem, u"/r.opus"), kTagNothing);
  EXPECT_TRUE(*mem.GetFile(u"/r.opus") == removed);
}

// Streams that are no sound Ogg Opus stream are refused, unchanged.
TEST_F(OggOpusWriter, RefusesWhatItCannotRebuild) {
  const Bytes tags = OpusTagsBytes("v", {"A=1"});
  const Bytes head = OpusHeadBytes();
  const struct {
    const char *what;
    Bytes file;
  } cases[] = {
      {"truncated OpusHead", OpusFile(Bytes(head.begin(), head.begin() + 12), tags)},
      {"no channels", OpusFile(OpusHeadBytes(0), tags)},
      {"family 1 table names a missing channel", OpusFile(OpusHeadBytes(2, 1, {1, 1, 0, 2}), tags)},
      {"family 0 with three channels", OpusFile(OpusHeadBytes(3), tags)},
      {"new major version", OpusFile(OpusHeadBytes(2, 0, {}, 0x10), tags)},
      {"comment header without its magic", OpusFile(head, B("OpusTagz") + Bytes(8, 0))},
      {"comment count beyond the packet",
       OpusFile(head,
                Cat({B("OpusTags"), LengthPrefixed("v"), LeBytes32(3), LengthPrefixed("A=1")}))},
      {"comment header shares its page with audio",
       Cat({Page(7, 0, 0, kFirst, head), Page(7, 1, 960, kLast, tags + Bytes{0}, 2)})},
      {"Vorbis stream", Cat({Page(7, 0, 0, kFirst, B("\x01vorbis") + Bytes(23, 1)),
                             Page(7, 1, 0, 0, B("\x03vorbis") + Bytes(8, 0))})},
      {"no pages", B("not an ogg file at all")},
  };
  for (const auto &c : cases) {
    MemoryFileSystem mem;
    mem.SetFile(u"/h.opus", c.file);
    CVorbisComments list;
    list.SetComment("TITLE", u"T");
    EXPECT_EQ(WriteOpusComments(mem, u"/h.opus", list), kTagFailed) << c.what;
    EXPECT_EQ(RemoveOpusComments(mem, u"/h.opus"), kTagFailed) << c.what;
    // Each refused file must be byte-for-byte unchanged, whether writing or removing.
    EXPECT_TRUE(*mem.GetFile(u"/h.opus") == c.file) << c.what;
  }
}

// Cut anywhere, a file is either refused unchanged or written so that the
// new comments read back.
TEST_F(OggOpusWriter, FilesCutAtAnyLengthAreRefusedOrWrittenWhole) {
  REQUIRE_OPUS_TOOLS();
  const std::string made = test::ReadFileBytes(Tone("c.opus"));
  // Every 7th length is tried up to 1200 bytes, where the headers lie, then every 997th. Length 0
  // is included.
  for (size_t length = 0; length < made.size(); length += length < 1200 ? 7 : 997) {
    const Bytes cut(made.begin(), made.begin() + std::ptrdiff_t(length));
    // A 5-byte value can fit in place, while 2000 bytes needs the header laid out anew.
    for (const size_t value : {size_t(5), size_t(2000)}) {
      MemoryFileSystem mem;
      mem.SetFile(u"/c.opus", cut);
      CVorbisComments list;
      list.SetComment("TITLE", W(std::string(value, 't')));
      const TagResult result = WriteOpusComments(mem, u"/c.opus", list);
      if (result != kTagDone) {
        EXPECT_TRUE(*mem.GetFile(u"/c.opus") == cut) << length;
        continue;
      }
      COggOpus opus;
      EXPECT_TRUE(opus.Read(mem, u"/c.opus")) << length;
      EXPECT_EQ(opus.Comments().GetComment("TITLE").size(), value) << length;
    }
  }
}

// The aggregate tag writes Opus comments with no external program, also in
// a file named ".ogg".
TEST_F(OggOpusWriter, AggregateTagWritesAndRemovesOpusComments) {
  REQUIRE_OPUS_TOOLS();
  // The second name shows that an Opus stream is recognised by its contents even in a file named
  // .ogg. On the first pass the rename keeps the same name.
  for (const char *name : {"t.opus", "opus.ogg"}) {
    const std::string made = Tone("t.opus");
    const std::string file = (dir.Path() / name).string();
    stdfs::rename(made, file);
    CTAG tag;
    ASSERT_TRUE(ReadVorbisComments(fs, W(file), tag)) << name;
    tag.LoadItems();
    tag.SetItem("Title", u"Tagged");
    ASSERT_EQ(tag.WriteTags(fs, W(file), kTagVorbis), kTagDone) << name;
    CTAG back;
    ASSERT_TRUE(ReadVorbisComments(fs, W(file), back)) << name;
    back.LoadItems();
    EXPECT_EQ(back.GetItem("Title"), u"Tagged") << name;
    // ENCODER, written by opusenc, survives as the Encoder item next to the new title.
    EXPECT_EQ(back.GetItem("Encoder"), u"opusenc from opus-tools 0.2") << name;
    EXPECT_EQ(back.RemoveTags(fs, W(file), kTagVorbis), kTagDone) << name;
    ASSERT_TRUE(ReadVorbisComments(fs, W(file), back)) << name;
    EXPECT_EQ(back.Vorbis.Count(), 0u) << name;
    // The vendor string stays after removal, so a comment header is still present.
    EXPECT_TRUE(back.HasVorbis) << "the vendor stays: " << name;
    OpusInfo(file);
  }
}

// ---- the header

TEST(OpusHead, ParsesSoundHeadersAndRefusesImpossibleOnes) {
  const Bytes stereo = OpusHeadBytes();
  const struct {
    const char *what;
    Bytes packet;
    bool valid;
    int streams, coupled;
  } cases[] = {
      {"mono", OpusHeadBytes(1), true, 1, 0},
      {"stereo", OpusHeadBytes(2), true, 1, 1},
      {"5.1", OpusHeadBytes(6, 1, {4, 2, 0, 4, 1, 2, 3, 5}), true, 4, 2},
      {"silent channel", OpusHeadBytes(2, 1, {1, 0, 0, 255}), true, 1, 0},
      {"other family", OpusHeadBytes(3, 255, {3, 0, 0, 1, 2}), true, 3, 0},
      {"minor version 15", OpusHeadBytes(2, 0, {}, 15), true, 1, 1},
      {"major version 1", OpusHeadBytes(2, 0, {}, 16), false, 0, 0},
      {"no channels", OpusHeadBytes(0), false, 0, 0},
      {"family 0, three channels", OpusHeadBytes(3), false, 0, 0},
      {"family 1, nine channels", OpusHeadBytes(9, 1, Bytes(11, 0)), false, 0, 0},
      {"table cut short", OpusHeadBytes(6, 1, {4, 2, 0, 4, 1}), false, 0, 0},
      {"table names channel 6 of 6", OpusHeadBytes(6, 1, {4, 2, 0, 4, 1, 2, 3, 6}), false, 0, 0},
      {"more coupled than streams", OpusHeadBytes(2, 1, {1, 2, 0, 1}), false, 0, 0},
      {"no streams", OpusHeadBytes(1, 1, {0, 0, 255}), false, 0, 0},
      {"header cut short", Bytes(stereo.begin(), stereo.begin() + 18), false, 0, 0},
  };
  for (const auto &c : cases) {
    const auto head = ParseOpusHead(c.packet.data(), c.packet.size());
    EXPECT_EQ(head.has_value(), c.valid) << c.what;
    if (!head || !c.valid) continue;
    EXPECT_EQ(head->StreamCount, c.streams) << c.what;
    EXPECT_EQ(head->CoupledCount, c.coupled) << c.what;
    EXPECT_EQ(head->PreSkip, 312) << c.what;
    EXPECT_EQ(head->InputSampleRate, 44100u) << c.what;
  }
  const Bytes gained = OpusHeadBytes(2, 0, {}, 1, -384);
  // The gain is in 1/256 dB, so -384 gives -1.5 dB.
  EXPECT_DOUBLE_EQ(ParseOpusHead(gained.data(), gained.size())->OutputGainDb(), -1.5);
}

TEST(OpusHead, R128GainsAreQ78DecibelsOrNothing) {
  const struct {
    const char *text;
    std::optional<double> db;
  } cases[] = {{"-256", -1.0},     {"+512", 2.0}, {"0", 0.0}, {"32767", 32767 / 256.0},
               {"-32768", -128.0}, {"32768", {}}, {"", {}},   {"1.5", {}},
               {"12 ", {}},        {"-", {}},     {"abc", {}}};
  for (const auto &c : cases)
    EXPECT_EQ(R128GainDb(W(c.text)), c.db) << c.text;
}

TEST(OggOpus, ReadsHeadersCommentsAndTheLastPosition) {
  MemoryFileSystem mem;
  mem.SetFile(u"/a.opus",
              OpusFile(OpusHeadBytes(2, 0, {}, 1, 256),
                       OpusTagsBytes("vendor", {"TITLE=T", "noequals", "A=1"}, Bytes(10, 0))));
  COggOpus opus;
  ASSERT_TRUE(opus.Read(mem, u"/a.opus"));
  EXPECT_TRUE(opus.IsOpus);
  EXPECT_EQ(opus.Head.Channels, 2);
  EXPECT_DOUBLE_EQ(opus.Head.OutputGainDb(), 1.0);
  // The last position comes from the final page's granule, 19512.
  EXPECT_EQ(opus.LastGranule, 19512);
  EXPECT_EQ(opus.Comments().Vendor, u"vendor");
  // "noequals" has no '=' and is not counted, leaving TITLE and A.
  EXPECT_EQ(opus.Comments().Count(), 2u);
  // TotalSize is the whole comment packet including its 10 padding bytes.
  EXPECT_EQ(opus.Comments().TotalSize,
            int64_t(OpusTagsBytes("vendor", {"TITLE=T", "noequals", "A=1"}).size() + 10));
  EXPECT_TRUE(IsOggOpusFile(mem, u"/a.opus"));
  // A Vorbis stream is no Opus stream.
  mem.SetFile(u"/v.ogg", Page(1, 0, 0, kFirst, B("\x01vorbis") + Bytes(23, 1)));
  EXPECT_FALSE(IsOggOpusFile(mem, u"/v.ogg"));
  EXPECT_FALSE(opus.Read(mem, u"/v.ogg"));
  // Reading a Vorbis file with the same object clears IsOpus, so state from the earlier read does
  // not carry over.
  EXPECT_FALSE(opus.IsOpus);
}

TEST(OggOpus, AFailureAtAnyCallEndsReadingWithoutHarm) {
  MemoryFileSystem mem;
  mem.SetFile(u"/a.opus", OpusFile(OpusHeadBytes(), OpusTagsBytes("v", {"A=1"})));
  // The failing call moves one later each round. The loop ends with the first run in which no
  // injected fault was reached, and that run must succeed.
  for (int failAt = 1;; ++failAt) {
    FaultInjector faults;
    faults.FailAt(failAt);
    FaultInjectingFileSystem fs(mem, faults);
    COggOpus opus;
    const bool valid = opus.Read(fs, u"/a.opus");
    if (!faults.Failed()) {
      EXPECT_TRUE(valid);
      break;
    }
    if (valid) {
      // Even when a fault was injected, a read that still reports success must have a correct
      // header.
      EXPECT_EQ(opus.Head.Channels, 2);
    }
  }
}

} // namespace
} // namespace tunbrix
