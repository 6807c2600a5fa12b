/*
 * Checks LocateTags, which finds where a leading ID3v2 tag, FLAC metadata, an APE tag, an appended
 * ID3v2 tag, a Lyrics3 block and an ID3v1 tag lie in a file. Cases builds each file from the small
 * byte builders below, and TExpected holds the offset each part should be found at. ExpectParts
 * compares a TTagLayout with these offsets, checking only the parts whose bit is clear in Failed.
 * That lets one comparison serve full runs, layouts built up one part at a time, files cut at
 * every length and runs where a chosen file call fails.
 */
#include "tags/tag_layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/ape_bytes.h"
#include "support/bytes.h"
#include "support/id3v2_bytes.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

using namespace test::bytes;
using test::id3v2::Audio;
using test::id3v2::Header;
using test::id3v2::Tag;

// One text frame shared by every ID3v2 tag in the cases; the leading zero byte is the frame's text
// encoding byte, followed by the text.
const Bytes kFrames = test::id3v2::Frame3("TIT2", B(std::string("\0Title", 6)));

// 128 bytes in all: the "TAG" marker followed by 125 zero bytes.
Bytes ID3v1() { return B("TAG") + Bytes(125, 0); }

// An APE tag with one item; version 2000 with a header, else version 1000.
Bytes Ape(bool header) {
  // Value size 5 and flags 0 as 4-byte fields, then the key, one zero byte and the 5-byte value:
  // 19 bytes.
  const Bytes item = LeBytes32(5) + LeBytes32(0) + B(std::string("Title\0Value", 11));
  // The size field counts the item and the footer but not the header: 19 + 32 = 51, so the headed
  // tag is 83 bytes and the headerless one 51.
  const uint32_t size = uint32_t(item.size() + 32);
  // Each block is 32 bytes: the 8-byte marker, version, size, item count 1 and flags as 4-byte
  // fields, then 8 zero bytes.
  const auto block = [&](uint32_t flags) {
    return B("APETAGEX") + LeBytes32(header ? 2000 : 1000) + LeBytes32(size) + LeBytes32(1) +
           LeBytes32(flags) + Bytes(8, 0);
  };
  if (!header) return item + block(0);
  // The header block carries flags 0xA0000000 and the footer 0x80000000; both share the version
  // and the size.
  return block(0xA0000000) + item + block(0x80000000);
}

Bytes Lyrics3() {
  // The fields take 11 + 13 = 24 bytes, so the size text below is "000024" and the whole block is
  // 39 bytes.
  const std::string fields = "LYRICSBEGIN"
                             "EAR00005Artst";
  char size[8];
  // Six digits plus the terminating zero fill seven of the eight bytes; only the digits are
  // appended.
  std::snprintf(size, sizeof size, "%06zu", fields.size());
  return B(fields + size + "LYRICS200");
}

// "fLaC", a STREAMINFO block and a last PADDING block.
Bytes Flac() {
  // Each block header is four bytes: a first byte with the last-block bit and the type, then a
  // 3-byte length. Here STREAMINFO holds 34 bytes of 1s, and 0x81 marks an 8-byte PADDING block as
  // last, giving 54 bytes in all.
  return B("fLaC") + Bytes{0, 0, 0, 34} + Bytes(34, 1) + Bytes{0x81, 0, 0, 8} + Bytes(8, 0);
}

// Where each part should be found; -1 for none.
struct TExpected {
  // leadEnd defaults to 0 rather than -1, because it is the offset where the audio begins: 0 when
  // nothing leads.
  int64_t leading = -1, leadEnd = 0;
  // metadataEnd stays -1 unless the walk over the FLAC blocks completes.
  int64_t flacMarker = -1, metadataEnd = -1;
  int64_t ape = -1, apeEnd = -1;
  int64_t appended = -1, appendedEnd = -1;
  int64_t lyrics3 = -1;
  int64_t id3v1 = -1;
};

struct TCase {
  std::string name;
  Bytes file;
  TExpected want;
};

std::vector<TCase> Cases() {
  // lead4 and end4 hold equal bytes; the two names only tell whether the tag sits at the start or
  // at the end of a file.
  const Bytes lead3 = Tag(3, 0, kFrames);
  const Bytes lead4 = Tag(4, 0x10, kFrames);
  const Bytes end4 = Tag(4, 0x10, kFrames);
  const Bytes audio = Audio(300);
  // Every offset below is a sum of these sizes, so the cases hold whatever sizes the builders
  // produce.
  const int64_t a = int64_t(audio.size());
  const int64_t l3 = int64_t(lead3.size()), l4 = int64_t(lead4.size());
  const int64_t apeH = int64_t(Ape(true).size()), ape1 = int64_t(Ape(false).size());
  const int64_t ly = int64_t(Lyrics3().size()), e4 = int64_t(end4.size());
  const int64_t fl = int64_t(Flac().size());
  // In "everything", each part starts where the one before it ends: leading tag, FLAC, audio, APE,
  // appended ID3v2, Lyrics3 and then ID3v1. In the 131-byte APE case, the last 128 bytes of the
  // tag must not be taken for an ID3v1 tag.
  std::vector<TCase> cases = {
      {"audio alone", audio, {}},
      {"ID3v2.3 at the start", lead3 + audio, {.leading = 0, .leadEnd = l3}},
      {"ID3v2.4 with footer at the start", lead4 + audio, {.leading = 0, .leadEnd = l4}},
      // Before 2.4 the footer flag means nothing.
      {"ID3v2.3 with the footer flag",
       Tag(3, 0x10, kFrames) + audio,
       {.leading = 0, .leadEnd = l3}},
      {"FLAC", Flac() + audio, {.leadEnd = fl, .flacMarker = 0, .metadataEnd = fl}},
      {"FLAC behind ID3v2",
       lead4 + Flac() + audio,
       {.leading = 0, .leadEnd = l4 + fl, .flacMarker = l4, .metadataEnd = l4 + fl}},
      {"ID3v1", audio + ID3v1(), {.id3v1 = a}},
      {"Lyrics3 and ID3v1", audio + Lyrics3() + ID3v1(), {.lyrics3 = a, .id3v1 = a + ly}},
      {"APE with header", audio + Ape(true), {.ape = a, .apeEnd = a + apeH}},
      {"APE without header", audio + Ape(false), {.ape = a, .apeEnd = a + ape1}},
      {"APE and ID3v1",
       audio + Ape(true) + ID3v1(),
       {.ape = a, .apeEnd = a + apeH, .id3v1 = a + apeH}},
      {"APE of 131 bytes is no ID3v1", audio + B(test::Ape131()), {.ape = a, .apeEnd = a + 131}},
      {"appended ID3v2.4", audio + end4, {.appended = a, .appendedEnd = a + e4}},
      {"appended ID3v2.3 without footer",
       audio + lead3 + Audio(20),
       {.appended = a, .appendedEnd = a + l3}},
      {"everything",
       lead4 + Flac() + audio + Ape(true) + end4 + Lyrics3() + ID3v1(),
       {.leading = 0,
        .leadEnd = l4 + fl,
        .flacMarker = l4,
        .metadataEnd = l4 + fl,
        .ape = l4 + fl + a,
        .apeEnd = l4 + fl + a + apeH,
        .appended = l4 + fl + a + apeH,
        .appendedEnd = l4 + fl + a + apeH + e4,
        .lyrics3 = l4 + fl + a + apeH + e4,
        .id3v1 = l4 + fl + a + apeH + e4 + ly}},
  };
  return cases;
}

void ExpectParts(const TTagLayout &got, const TExpected &want, const std::string &name) {
  // A part is checked only when its bit in Failed is clear. The lead-end and FLAC checks need both
  // the leading-tag and the FLAC bits clear, since in the cases leadEnd spans both.
  const auto ok = [&](uint8_t part) { return (got.Failed & part) == 0; };
  if (ok(kLayoutLeadingID3v2)) {
    EXPECT_EQ(got.LeadingID3v2.Found ? got.LeadingID3v2.Position : -1, want.leading) << name;
  }
  if (ok(kLayoutLeadingID3v2 | kLayoutFlac)) {
    EXPECT_EQ(got.LeadEnd(), want.leadEnd) << name;
    EXPECT_EQ(got.Flac.Found ? got.Flac.MarkerPosition : -1, want.flacMarker) << name;
    // An incomplete block walk counts as -1 here.
    EXPECT_EQ(got.Flac.Complete ? got.Flac.MetadataEnd() : -1, want.metadataEnd) << name;
  }
  if (ok(kLayoutApe)) {
    EXPECT_EQ(got.Ape.Found ? got.Ape.Position : -1, want.ape) << name;
    EXPECT_EQ(got.Ape.Found ? got.Ape.End() : -1, want.apeEnd) << name;
  }
  if (ok(kLayoutAppendedID3v2)) {
    EXPECT_EQ(got.AppendedID3v2.Found ? got.AppendedID3v2.Position : -1, want.appended) << name;
    EXPECT_EQ(got.AppendedID3v2.Found ? got.AppendedID3v2.End() : -1, want.appendedEnd) << name;
  }
  if (ok(kLayoutID3v1)) {
    // Lyrics3 is judged under the ID3v1 bit, and no case here holds a damaged Lyrics3 block.
    EXPECT_EQ(got.Lyrics3.Found ? got.Lyrics3.Position : -1, want.lyrics3) << name;
    EXPECT_EQ(got.ID3v1.Found ? got.ID3v1.Position : -1, want.id3v1) << name;
    EXPECT_FALSE(got.Lyrics3.Damaged) << name;
  }
}

TEST(TagLayout, FindsEveryTagOfEachCombination) {
  for (const auto &c : Cases()) {
    MemoryFile file(c.file);
    const TTagLayout layout = LocateTags(file);
    // Every case must read with no part failed, and FileSize must equal the number of bytes given.
    ASSERT_TRUE(layout.Ok(kLayoutAll)) << c.name;
    ExpectParts(layout, c.want, c.name);
    EXPECT_EQ(layout.FileSize, int64_t(c.file.size())) << c.name;
  }
}

TEST(TagLayout, PartsAddedLaterMatchOneCall) {
  for (const auto &c : Cases()) {
    MemoryFile file(c.file);
    TTagLayout layout;
    // Each call asks for one part and adds it to the same layout; the result must match what a
    // single full call finds.
    for (const uint8_t part : {kLayoutAppendedID3v2, kLayoutApe, kLayoutFlac, kLayoutID3v1})
      LocateTags(file, layout, {.Parts = part});
    ASSERT_TRUE(layout.Ok(kLayoutAll)) << c.name;
    ExpectParts(layout, c.want, c.name);
  }
}

TEST(TagLayout, EveryCutEndsQuietly) {
  for (const auto &c : Cases()) {
    for (size_t n = 0; n <= c.file.size(); ++n) {
      // The file is cut to its first n bytes, from empty to whole, so every tag is also seen
      // partly present.
      MemoryFile file(Bytes(c.file.begin(), c.file.begin() + ptrdiff_t(n)));
      const TTagLayout layout =
          LocateTags(file, {.Parts = kLayoutAll, .Ape = TApeSearch::BeforeTail});
      ASSERT_TRUE(layout.Ok(kLayoutAll)) << c.name << " cut at " << n;
      // Whatever is found, the leading part must end and the trailing part start inside the cut
      // file.
      EXPECT_LE(layout.LeadEnd(), int64_t(n)) << c.name << " cut at " << n;
      EXPECT_LE(layout.TrailStart(), int64_t(n)) << c.name << " cut at " << n;
      EXPECT_GE(layout.TrailStart(), 0) << c.name << " cut at " << n;
    }
  }
}

TEST(TagLayout, EveryFailingCallMarksWhatItCouldNotRead) {
  for (const auto &c : Cases()) {
    // failAt names the file call that fails; the whole run is repeated for growing failAt until a
    // run never reaches that call.
    for (int failAt = 1;; ++failAt) {
      MemoryFileSystem mem;
      mem.SetFile(u"/f", c.file);
      FaultInjector faults;
      faults.FailAt(failAt);
      FaultInjectingFileSystem fs(mem, faults);
      auto file = fs.Open(u"/f", FileMode::Read);
      // The open itself was the failing call, so there is nothing to check for this failAt.
      if (!file) continue;
      const TTagLayout layout = LocateTags(*file);
      // No fault was injected, so every call was already failed in an earlier run and the loop
      // ends.
      if (!faults.Failed()) {
        EXPECT_TRUE(layout.Ok(kLayoutAll)) << c.name;
        break;
      }
      EXPECT_FALSE(layout.Ok(kLayoutAll)) << c.name << " call " << failAt;
      // What could be read is right all the same.
      if (layout.FileSize >= 0) ExpectParts(layout, c.want, c.name);
    }
  }
}

TEST(TagLayout, DamagedTagsAreMarkedNotCut) {
  const Bytes audio = Audio(300);
  // A Lyrics3 size that does not lead to "LYRICSBEGIN".
  Bytes lyrics = Lyrics3();
  // Overwriting the first byte spoils "LYRICSBEGIN", so the size in the end mark leads to no
  // start.
  lyrics[0] = 'X';
  MemoryFile badLyrics(audio + lyrics + ID3v1());
  TTagLayout layout = LocateTags(badLyrics);
  EXPECT_TRUE(layout.Lyrics3.Damaged);
  EXPECT_FALSE(layout.Lyrics3.Found);
  // Damaged bytes are kept: the tail starts at the ID3v1 tag, after the whole Lyrics3 block.
  EXPECT_EQ(layout.TailStart(), int64_t(audio.size() + lyrics.size()));

  // An APE footer right before a Lyrics3 block too large for the window,
  // whose size reaches before the start of the file.
  const std::string fields = "LYRICSBEGIN"
                             "LYR01500" +
                             std::string(1500, 'l');
  char size[8];
  // The fields take 11 + 8 + 1500 = 1519 bytes, written as "001519".
  std::snprintf(size, sizeof size, "%06zu", fields.size());
  const Bytes big = B(fields + size + "LYRICS200") + ID3v1();
  Bytes footer = Ape(false);
  // Keeps only the 32-byte footer of the headerless tag.
  footer = Bytes(footer.end() - 32, footer.end());
  // Byte 12 is the low byte of the little-endian size field, so the size 51 becomes 255.
  footer[12] = 0xFF; // size far beyond the file
  MemoryFile badApe(Audio(20) + footer + big);
  // The footer sits right before the Lyrics3 block, so only the BeforeTail search reaches it; it
  // is marked damaged, not found.
  layout = LocateTags(badApe, {.Parts = kLayoutApe, .Ape = TApeSearch::BeforeTail});
  EXPECT_TRUE(layout.Ape.Damaged);
  EXPECT_FALSE(layout.Ape.Found);
  // Only a writer looks there.
  MemoryFile window(Audio(20) + Ape(true) + big);
  // A whole headed tag before the large Lyrics3 block is not found by the default search;
  // BeforeTail finds it.
  EXPECT_FALSE(LocateTags(window, {.Parts = kLayoutApe}).Ape.Found);
  EXPECT_TRUE(LocateTags(window, {.Parts = kLayoutApe, .Ape = TApeSearch::BeforeTail}).Ape.Found);
}

// "APETAGEX" in the audio just before an ID3v1 tag, with a size that fits
// the file: a footer there would run into the ID3v1 tag, so it is audio.
TEST(TagLayout, NoApeFooterRunsIntoTheID3v1Tag) {
  Bytes footer = Ape(false);
  footer = Bytes(footer.end() - 32, footer.end());
  // The audio ends with "APETAGEX" and two version bytes, so a 32-byte footer read from there
  // would take 22 bytes of the ID3v1 tag.
  const Bytes audio = Audio(400) + Bytes(footer.begin(), footer.begin() + 10);
  MemoryFile stray(audio + ID3v1());
  const TTagLayout layout = LocateTags(stray);
  EXPECT_FALSE(layout.Ape.Found);
  // Those ten bytes stay audio, and the trail starts at the ID3v1 tag.
  EXPECT_EQ(layout.TrailStart(), int64_t(audio.size()));
  // A whole tag in the same place is still found.
  MemoryFile whole(Audio(400) + Ape(true) + ID3v1());
  EXPECT_TRUE(LocateTags(whole).Ape.Found);
}

TEST(TagLayout, FlacSkipsOnlyTheTagsItsRuleAccepts) {
  // Revision 255 makes no valid tag, but a FLAC reader skips it all the same.
  Bytes odd = Tag(3, 0, kFrames);
  // Byte 4 of an ID3v2 header is the revision.
  odd[4] = 255;
  MemoryFile file(odd + Flac());
  TTagLayout layout = LocateTags(file);
  EXPECT_FALSE(layout.LeadingID3v2.Found);
  EXPECT_TRUE(layout.Flac.Found);
  MemoryFile same(odd + Flac());
  // With TID3v2HeaderRule::Valid the FLAC search skips only valid tags, so "fLaC" behind the odd
  // tag is not reached.
  layout = LocateTags(same, {.Parts = kLayoutFlac, .FlacSkips = TID3v2HeaderRule::Valid});
  EXPECT_FALSE(layout.Flac.Found);
  // A block running past the end leaves the walk incomplete.
  Bytes cut = Flac();
  // Byte 7 is the last length byte of the STREAMINFO header: 34 becomes 200, which runs past the
  // 54-byte file.
  cut[7] = 200;
  MemoryFile incomplete(cut);
  layout = LocateTags(incomplete);
  EXPECT_TRUE(layout.Flac.Found);
  EXPECT_FALSE(layout.Flac.Complete);
  // With no leading tag and an incomplete walk, LeadEnd is 0.
  EXPECT_EQ(layout.LeadEnd(), 0);
}

TEST(TagLayout, AppendedSearchNeverReturnsTheLeadingTag) {
  // A file shorter than the search window with a tag at its start only.
  MemoryFile file(Tag(4, 0x10, kFrames) + Audio(100));
  const TTagLayout layout = LocateTags(file);
  EXPECT_TRUE(layout.LeadingID3v2.Found);
  EXPECT_FALSE(layout.AppendedID3v2.Found);
  // A footer without its header is stray bytes.
  MemoryFile stray(Audio(400) + Header("3DI", 4, 0x10, 13));
  EXPECT_FALSE(LocateTags(stray).AppendedID3v2.Found);
}

} // namespace
} // namespace tunbrix
