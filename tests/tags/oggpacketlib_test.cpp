/*
 * Tests the Ogg page reader COggStream, the page CRC functions and the Vorbis header reader
 * COggVorbis, using both hand-built byte files and files made by real encoders. Local helpers
 * build pages and Vorbis identification and comment packets byte by byte, and they walk a file's
 * pages without the library so that tests can find page offsets, flags and bodies. Dump turns
 * everything the reader found into text lines, so results compare as strings, including against a
 * mutagen script. Files are served from an in-memory file system, and some tests wrap it in a
 * fault-injecting one to count the bytes read or to fail a chosen call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

#include "support/bytes.h"
#include "support/ogg_bytes.h"
#include "support/test_support.h"
#include "support/tones.h"
#include "tags/oggpacketlib.h"

namespace tunbrix {
namespace {

using namespace test::bytes;
using test::W;

// ---- Building pages by hand ------------------------------------------------

constexpr uint8_t kContinued = 1, kFirst = 2, kLast = 4;

// A page of exactly `size` bytes (at least 28) with a body of filler bytes.
Bytes PageOfSize(size_t size, uint32_t serial, uint32_t sequence, int64_t granule, uint8_t flags) {
  // Chooses enough lacing segments for the body that remains once the segment table's own bytes
  // are taken out. For size 300: (273+255)/256 gives 2 segments and a body of 300-27-2 = 271
  // bytes. The cap of 255 fits the largest page, 27+255+65025 bytes, whose body is exactly
  // 255*255.
  const int segments = int(std::min<size_t>(255, (size - 27 + 255) / 256));
  // The computed segment count is passed to Page along with the filler body, so the page comes out
  // at exactly `size` bytes.
  return Page(serial, sequence, granule, flags, Bytes(size - 27 - segments, 0x5A), segments);
}

// Lays out the Vorbis identification packet: type byte 1 and "vorbis", then version, channels,
// rate, the maximum, nominal and minimum bitrates, one byte holding both block sizes, and the
// framing byte. That is 30 bytes in all. With the default 0xB8 the reader reports BlockSize0 8 and
// BlockSize1 11.
Bytes IdHeader(uint8_t channels, uint32_t rate, int32_t nominal = 128000, uint8_t blockSizes = 0xB8,
               uint8_t framing = 1, uint32_t version = 0) {
  return Cat({{1},
              B("vorbis"),
              LeBytes32(version),
              {channels},
              LeBytes32(rate),
              LeBytes32(0),
              LeBytes32(uint32_t(nominal)),
              LeBytes32(0),
              {blockSizes, framing}});
}

// The comment packet; `count` replaces the true number of texts when given.
Bytes CommentHeader(const std::string &vendor, const std::vector<std::string> &texts,
                    int64_t count = -1) {
  // Type byte 3 and "vorbis", then the vendor with its 32-bit length, then the count. Each text
  // follows as a length and its bytes.
  Bytes out = Cat({{3},
                   B("vorbis"),
                   LeBytes32(uint32_t(vendor.size())),
                   B(vendor),
                   LeBytes32(uint32_t(count < 0 ? texts.size() : count))});
  for (const auto &t : texts)
    out = Cat({out, LeBytes32(uint32_t(t.size())), B(t)});
  // Ends with the framing byte 1.
  return Cat({out, {1}});
}

// The serial of the stream under test; other serials, such as 0xBAD, mark pages of a foreign
// stream.
constexpr uint32_t kSerial = 0x1234;

// First page with the identification header, second with the comments.
Bytes HeadPages(const Bytes &comments, uint32_t serial = kSerial) {
  // The identification header is always 2 channels at 44100 Hz, which is why the bad-input dumps
  // built on HeadPages show those values. Both pages carry granule 0, and only the first has the
  // beginning-of-stream flag.
  return Cat({Page(serial, 0, 0, kFirst, IdHeader(2, 44100)), Page(serial, 1, 0, 0, comments)});
}

// ---- Walking the pages of a file -------------------------------------------

struct TPageInfo {
  // Offset of the capture pattern "OggS" in the file.
  size_t offset = 0;
  // Whole page length: header, segment table and body.
  size_t size = 0;
  // First body byte, just after the segment table.
  size_t bodyOffset = 0;
  uint8_t flags = 0;
  int64_t granule = 0;
  uint32_t serial = 0;
};

// Little-endian read of four bytes; the caller must keep at+4 within the buffer.
uint32_t Get32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// Walks the pages independently of the library and does not check CRCs. It stops at the first
// place without "OggS" or at a page that runs past the end, so a cut or mangled file yields fewer
// pages.
std::vector<TPageInfo> Pages(const Bytes &file) {
  std::vector<TPageInfo> pages;
  size_t at = 0;
  // A page needs at least its 27-byte fixed header to be read here.
  while (at + 27 <= file.size() && std::equal(file.begin() + at, file.begin() + at + 4, "OggS")) {
    TPageInfo p;
    p.offset = at;
    p.flags = file[at + 5];
    // The granule is stored as two little-endian halves, so a position of -1 reads back as -1.
    p.granule = int64_t(uint64_t(Get32(file, at + 6)) | uint64_t(Get32(file, at + 10)) << 32);
    p.serial = Get32(file, at + 14);
    // Byte 26 holds the number of lacing values, and the body length is their sum.
    const size_t segments = file[at + 26];
    p.bodyOffset = at + 27 + segments;
    // A segment table cut off by the end of the file ends the walk without adding the page.
    if (p.bodyOffset > file.size()) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i)
      body += file[at + 27 + i];
    // For example, lacing values 255 and 16 give 27+2+271 = 300 bytes.
    p.size = 27 + segments + body;
    if (at + p.size > file.size()) break;
    pages.push_back(p);
    at += p.size;
  }
  return pages;
}

Bytes Slice(const Bytes &file, const TPageInfo &p) {
  return Bytes(file.begin() + p.offset, file.begin() + p.offset + p.size);
}

// The CRC is taken over the whole page with its field at 22..25 zeroed, then stored there
// little-endian. This is the same procedure the CRC test checks on oggenc's pages.
void FixCrc(Bytes &file, const TPageInfo &p) {
  std::fill_n(file.begin() + p.offset + 22, 4, 0);
  const Bytes crc = LeBytes32(OggCrc(&file[p.offset], p.size));
  std::copy(crc.begin(), crc.end(), file.begin() + p.offset + 22);
}

// ---- Reading ---------------------------------------------------------------

// Everything the reader found, one fact a line, comments last.
std::string Dump(COggVorbis &ogg) {
  char line[160];
  // The fields appear in a fixed order, with vendor and comment values converted from wide text to
  // UTF-8, so two readers' results can be compared as one string.
  std::snprintf(line, sizeof line,
                "valid=%d\nchannels=%d\nrate=%u\nbitrate=%d\ngranule=%lld\nvendor=", ogg.Valid,
                ogg.Channels, ogg.SampleRate, ogg.BitrateNominal, (long long)ogg.LastGranule);
  std::string out = line + WideToUtf8(ogg.Comments().Vendor) + "\n";
  out += "totalsize=" + std::to_string(ogg.Comments().TotalSize) + "\n";
  // Comments keep the reader's order and duplicates, one name=value pair per line.
  for (const auto &c : ogg.Comments().Comments)
    out += c.Name + "=" + WideToUtf8(c.Value) + "\n";
  return out;
}

// A fresh file system and reader are made on each call, so nothing carries over between files.
// Read's result is dropped because the dump's valid line reports it.
std::string ReadDump(const Bytes &file) {
  MemoryFileSystem mem;
  mem.SetFile(u"/a.ogg", file);
  COggVorbis ogg;
  ogg.Read(mem, u"/a.ogg");
  return Dump(ogg);
}

// The same facts as Dump, from mutagen; the granule is that of mutagen's own
// search for the last page of the stream.
const char *const kMutagenDump = R"(
import sys
from mutagen.oggvorbis import OggVorbis
from mutagen.ogg import OggPage
f = OggVorbis(sys.argv[1])
with open(sys.argv[1], 'rb') as fo:
    last = OggPage.find_last(fo, f.info.serial, finishing=True)
out = ['valid=1', 'channels=%d' % f.info.channels, 'rate=%d' % f.info.sample_rate,
       'bitrate=%d' % f.info.bitrate, 'granule=%d' % last.position, 'vendor=' + f.tags.vendor,
       'totalsize=%d' % len(f.tags.write(framing=False))]
out += [k + '=' + v for k, v in f.tags]
sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('utf-8'))
)";

// The script prints valid=1 unconditionally, so it is compared only with files the reader accepts.
std::string MutagenDump(const std::string &file) {
  return test::RunTool({"/usr/bin/python3", "-c", kMutagenDump, file});
}

// An Ogg Vorbis file made by oggenc from a sox WAV, returned as its bytes.
Bytes Encode(const test::TempDir &dir, const std::string &name, int rate, int channels,
             const std::string &seconds, const std::vector<std::string> &oggencArgs = {},
             const std::string &signal = "sine") {
  // Only the sine signal gets a frequency argument; other signals are passed with none.
  test::TTone tone{rate, channels, 16, seconds, {signal}};
  if (signal == "sine") tone.sound.push_back("440");
  // MakeTone returns the path of the encoded file, which is read back as bytes.
  return B(test::ReadFileBytes(test::MakeTone(dir, name, tone, oggencArgs)));
}

// Writes the bytes into the temporary directory so that tools working on paths can read them.
void Save(const test::TempDir &dir, const std::string &name, const Bytes &bytes) {
  test::WriteFileBytes(dir.Path() / name, std::string(bytes.begin(), bytes.end()));
}

// ---- The CRC ---------------------------------------------------------------

TEST(OggCrc, MatchesTheCheckValueAndContinuesOverPieces) {
  const std::string text = "123456789";
  EXPECT_EQ(OggCrc(text.data(), text.size()), 0x89A1897Fu);
  // Feeding the first 4 bytes to OggCrc and the other 5 through OggCrcUpdate must give the same
  // value as one pass over all 9 bytes.
  EXPECT_EQ(OggCrcUpdate(OggCrc(text.data(), 4), text.data() + 4, 5), 0x89A1897Fu);
  // An empty input gives zero.
  EXPECT_EQ(OggCrc(nullptr, 0), 0u);
}

// Requires the tone helper, because the file comes from a real encoder.
TEST(OggCrc, RecomputesTheCrcOfEveryPageThatOggencWrote) {
  TB_REQUIRE_TONE("a.ogg");
  test::TempDir dir;
  const Bytes file = Encode(dir, "a.ogg", 44100, 2, "3");
  const auto pages = Pages(file);
  ASSERT_GT(pages.size(), 3u);
  size_t covered = 0;
  for (const auto &p : pages) {
    Bytes page = Slice(file, p);
    const uint32_t stored = Get32(page, 22);
    // The stored CRC is zeroed before recomputing, just as FixCrc does.
    std::fill_n(page.begin() + 22, 4, 0);
    EXPECT_EQ(OggCrc(page.data(), page.size()), stored) << "page at " << p.offset;
    covered += p.size;
  }
  // The pages together must cover the whole file, which shows the walk found every page with no
  // gap.
  EXPECT_EQ(covered, file.size());
}

// ---- The page layer --------------------------------------------------------

TEST(OggStream, DeliversTheBodiesOfItsOwnPagesAsOneStream) {
  // Streams 7 and 9 interleave. The stream takes its serial from the first page and then joins
  // only serial 7's bodies, so it should see "abcdefghij".
  const Bytes file =
      Cat({Page(7, 0, 0, kFirst, B("abc")), Page(9, 0, 0, kFirst, B("XXXX")),
           Page(7, 1, 5, 0, B("defgh")), Page(9, 1, 5, 0, B("YY")), Page(7, 2, 8, kLast, B("ij"))});
  MemoryFileSystem mem;
  mem.SetFile(u"/f", file);
  COggStream s;
  ASSERT_TRUE(s.Open(mem, u"/f"));
  EXPECT_EQ(s.StreamSerial, 7u);
  EXPECT_EQ(s.FileSize(), int64_t(file.size()));
  char buf[16] = {};
  // Two bytes from the first page, "abc".
  EXPECT_EQ(s.ReadData(buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "ab");
  EXPECT_EQ(s.ReadData(nullptr, 2), 2u); // "cd", skipped across the page boundary
  // Asks for 16 but gets only the 6 bytes that are left, taken across two pages.
  EXPECT_EQ(s.ReadData(buf, 16), 6u);
  EXPECT_EQ(std::string(buf, 6), "efghij");
  // At the end of the data a read gives 0, and NextPage finds nothing.
  EXPECT_EQ(s.ReadData(buf, 1), 0u);
  EXPECT_FALSE(s.NextPage());

  // SyncTo finds a pattern that straddles a page boundary and goes on after it.
  ASSERT_TRUE(s.Open(mem, u"/f"));
  EXPECT_TRUE(s.SyncTo("cde", 3));
  // After a successful SyncTo, reading resumes just after the matched pattern.
  EXPECT_EQ(s.ReadData(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "fgh");
  EXPECT_FALSE(s.SyncTo("zz", 2)); // slides to the end of the data
  ASSERT_TRUE(s.Open(mem, u"/f"));
  EXPECT_FALSE(s.SyncTo("fgh", 3, 4)); // would need a slide of 5
  ASSERT_TRUE(s.Open(mem, u"/f"));
  // In the joined data "fgh" starts at offset 5, so a limit of 5 is the least that lets it be
  // found.
  EXPECT_TRUE(s.SyncTo("fgh", 3, 5));

  // A stream that was never opened reports -1 for its sizes and reads nothing.
  COggStream closed;
  EXPECT_EQ(closed.FileSize(), -1);
  EXPECT_EQ(closed.LastGranule(), -1);
  EXPECT_EQ(closed.ReadData(buf, 4), 0u);
  EXPECT_FALSE(closed.NextPage());
}

TEST(OggStream, StopsForGoodAtADamagedPage) {
  Bytes second = Page(7, 1, 5, 0, B("defgh"));
  // Byte 30 is the third body byte, since the body begins after 27 header bytes and 1 lacing
  // value; the CRC then fails.
  second[30] ^= 0x01; // one body bit
  const Bytes file = Cat({Page(7, 0, 0, kFirst, B("abc")), second, Page(7, 2, 8, kLast, B("ij"))});
  MemoryFileSystem mem;
  mem.SetFile(u"/f", file);
  COggStream s;
  ASSERT_TRUE(s.Open(mem, u"/f"));
  char buf[16];
  EXPECT_EQ(s.ReadData(buf, 16), 3u); // only the first page; the good third one is not reached
  EXPECT_FALSE(s.NextPage());

  // A header that is not "OggS" with version 0 ends the data too.
  for (size_t at : {size_t(0), size_t(4)}) {
    Bytes bad = file;
    bad[at] ^= 0x01;
    mem.SetFile(u"/g", bad);
    EXPECT_FALSE(s.Open(mem, u"/g")) << at;
    EXPECT_EQ(s.ReadData(buf, 16), 0u) << at;
  }
}

// ---- The last granule ------------------------------------------------------

// The head pages, an audio page, and a final page of `finalSize` bytes that
// ends the file; the file's end fixes where the 4 KiB windows fall, so the
// final page's size decides where its header lies among them.
Bytes WithFinalPage(size_t finalSize, const Bytes &trailer = {}) {
  // Sequence numbers 0 to 3: two head pages, a 5000-byte audio page at granule 1000, then the
  // end-of-stream page at granule 4242, followed by an optional trailer.
  return Cat({HeadPages(CommentHeader("v", {})), PageOfSize(5000, kSerial, 2, 1000, 0),
              PageOfSize(finalSize, kSerial, 3, 4242, kLast), trailer});
}

TEST(OggLastGranule, FindsTheFinalPageWhereverItsHeaderFallsAmongTheWindows) {
  // The windows are [E-4096, E), [E-8160, E-4064), [E-12224, E-8128), ...
  std::vector<size_t> sizes;
  for (size_t s = 28; s <= 64; ++s)
    sizes.push_back(s); // header in the last 32 bytes of the file
  // Each base is a window edge from the list above, and sizes within 30 bytes of it put the final
  // page's header on either side of that edge.
  for (size_t base : {size_t(4096), size_t(8160), size_t(8128), size_t(12224)})
    for (size_t s = base - 30; s <= base + 30; ++s)
      sizes.push_back(s);                // straddling a window's start or end
  // This 65307-byte page puts its header well back, behind several windows.
  sizes.push_back(27 + 255 + 255 * 255); // the largest page there is
  for (size_t size : sizes) {
    const Bytes file = WithFinalPage(size);
    // Checks that the test built the final page at the requested size.
    ASSERT_EQ(Pages(file).back().size, size);
    MemoryFileSystem mem;
    mem.SetFile(u"/f", file);
    COggStream s;
    ASSERT_TRUE(s.Open(mem, u"/f"));
    EXPECT_EQ(s.LastGranule(), 4242) << "final page of " << size << " bytes";
    EXPECT_TRUE(s.LastPageEos) << size;
  }
}

TEST(OggLastGranule, CountsOnlyPagesOfTheStreamThatCarryAPosition) {
  // Header-shaped bytes that claim serial 0xBAD, granule 9999 and the end flag. The expected
  // results show they do not count.
  const Bytes fakeHeader = Cat({B("OggS"), {0, kLast}, Le64(9999), LeBytes32(0xBAD), Bytes(13, 0)});
  struct Case {
    const char *what;
    Bytes trailer;
    int64_t granule;
    bool eos;
  } cases[] = {
      {"another stream's page last", PageOfSize(300, 0xBAD, 0, 777, kLast), 4242, true},
      {"a page without position last", PageOfSize(300, kSerial, 4, -1, 0), 4242, true},
      {"a later page of ours without EOS", PageOfSize(300, kSerial, 4, 5000, 0), 5000, false},
      {"a tag after the pages", Cat({B("TAG"), Bytes(125, 'x')}), 4242, true},
      {"a header of another stream in the data", Cat({fakeHeader, Bytes(64, 1)}), 4242, true},
  };
  for (const auto &c : cases) {
    MemoryFileSystem mem;
    // The 600-byte final page carries granule 4242, and each trailer goes after it.
    mem.SetFile(u"/f", WithFinalPage(600, c.trailer));
    COggStream s;
    ASSERT_TRUE(s.Open(mem, u"/f"));
    EXPECT_EQ(s.LastGranule(), c.granule) << c.what;
    EXPECT_EQ(s.LastPageEos, c.eos) << c.what;
  }

  // With no page of a known position the search runs to the start and gives up.
  const Bytes none = Cat({Page(kSerial, 0, -1, kFirst, IdHeader(2, 44100)),
                          PageOfSize(20000, kSerial, 1, -1, 0), PageOfSize(20000, 0xBAD, 0, 5, 0)});
  MemoryFileSystem mem;
  mem.SetFile(u"/f", none);
  FaultInjector faults;
  FaultInjectingFileSystem fs(mem, faults);
  COggStream s;
  ASSERT_TRUE(s.Open(fs, u"/f"));
  const int64_t before = faults.stats.bytesRead;
  EXPECT_EQ(s.LastGranule(), -1);
  EXPECT_FALSE(s.LastPageEos);
  // Reading at least the whole file's length shows that the search went back to the start before
  // giving -1.
  EXPECT_GE(faults.stats.bytesRead - before, int64_t(none.size()));
}

TEST(OggLastGranule, KeepsTheReadingPosition) {
  const Bytes file = WithFinalPage(3000);
  MemoryFileSystem mem;
  mem.SetFile(u"/f", file);
  COggStream s;
  ASSERT_TRUE(s.Open(mem, u"/f"));
  uint8_t id[30];
  // Exactly the 30-byte identification packet.
  ASSERT_EQ(s.ReadData(id, 30), 30u);
  EXPECT_EQ(s.LastGranule(), 4242);
  uint8_t next[7];
  // The search must restore the position, so the next bytes are the start of the comment packet.
  ASSERT_EQ(s.ReadData(next, 7), 7u); // the comment page, read after the search
  EXPECT_EQ(Bytes(next, next + 7), Cat({{3}, B("vorbis")}));
}

// ---- The Vorbis headers, hand-built ----------------------------------------

TEST(OggVorbis, ReadsTheHeadersOfAHandBuiltStream) {
  const Bytes file = Cat(
      {Page(kSerial, 0, 0, kFirst, IdHeader(2, 44100, 160000)),
       Page(kSerial, 1, 0, 0,
            CommentHeader("Vëndor", {"TITLE=Tïtle", "NOEQUALS", "EMPTY=", "A=b=c", "=nameless"})),
       PageOfSize(900, kSerial, 2, 123456, kLast)});
  MemoryFileSystem mem;
  mem.SetFile(u"/f", file);
  COggVorbis ogg;
  EXPECT_TRUE(ogg.Read(mem, u"/f"));
  EXPECT_EQ(ogg.Version, 0u);
  EXPECT_EQ(ogg.Channels, 2);
  EXPECT_EQ(ogg.SampleRate, 44100u);
  EXPECT_EQ(ogg.BitrateMaximum, 0);
  EXPECT_EQ(ogg.BitrateNominal, 160000);
  EXPECT_EQ(ogg.BitrateMinimum, 0);
  EXPECT_EQ(ogg.BlockSize0, 8);
  // 0xB8 splits into its low nibble 8 for BlockSize0 and high nibble 11 for BlockSize1.
  EXPECT_EQ(ogg.BlockSize1, 11);
  EXPECT_TRUE(ogg.FramingFlag);
  EXPECT_EQ(ogg.LastGranule, 123456);
  EXPECT_EQ(ogg.FileSize, int64_t(file.size()));
  // The text without "=" is skipped but still counted in the block's size.
  const int64_t total = 8 + 7 + (4 + 12) + (4 + 8) + (4 + 6) + (4 + 5) + (4 + 9);
  EXPECT_EQ(Dump(ogg), "valid=1\nchannels=2\nrate=44100\nbitrate=160000\ngranule=123456\n"
                       "vendor=Vëndor\ntotalsize=" +
                           std::to_string(total) + "\nTITLE=Tïtle\nEMPTY=\nA=b=c\n=nameless\n");
}

TEST(OggVorbis, JudgesTheIdentificationHeader) {
  struct Case {
    const char *what;
    Bytes header;
    bool valid;
  } cases[] = {
      {"good", IdHeader(1, 8000), true},
      {"equal block sizes", IdHeader(1, 8000, 0, 0x88), true},
      {"version 1", IdHeader(1, 8000, 0, 0xB8, 1, 1), false},
      {"no channels", IdHeader(0, 8000), false},
      {"no sample rate", IdHeader(1, 0), false},
      {"block size 1 below 0", IdHeader(1, 8000, 0, 0x8B), false},
      {"framing bit clear", IdHeader(1, 8000, 0, 0xB8, 0xFE), false},
  };
  for (const auto &c : cases) {
    MemoryFileSystem mem;
    mem.SetFile(u"/f", Cat({Page(kSerial, 0, 0, kFirst, c.header),
                            Page(kSerial, 1, 0, 0, CommentHeader("v", {"A=1"}))}));
    COggVorbis ogg;
    // Read's result matches the Valid field in every case.
    EXPECT_EQ(ogg.Read(mem, u"/f"), c.valid) << c.what;
    EXPECT_EQ(ogg.Valid, c.valid) << c.what;
    EXPECT_EQ(ogg.Comments().Count(), 1u) << c.what; // the comments are read all the same
  }
}

TEST(OggVorbis, FindsHeadersAfterStrayBytesButNotFarAway) {
  MemoryFileSystem mem;
  // Four stray bytes sit before the identification header and two before the comment header, and
  // both headers are still found.
  mem.SetFile(u"/near", Cat({Page(kSerial, 0, 0, kFirst, Cat({B("junk"), IdHeader(2, 48000)})),
                             Page(kSerial, 1, 0, 0, Cat({B("xx"), CommentHeader("v", {"A=1"})}))}));
  COggVorbis ogg;
  EXPECT_TRUE(ogg.Read(mem, u"/near"));
  EXPECT_EQ(ogg.SampleRate, 48000u);
  // The lookup of "a" finds "A=1", so the name match ignores case.
  EXPECT_EQ(ogg.Comments().GetComment("a"), u"1");

  // A stream that does not begin with Vorbis headers is given up early
  // instead of being read to its end.
  Bytes far = Page(kSerial, 0, 0, kFirst, B("OpusHead"));
  for (uint32_t i = 1; i <= 40; ++i)
    far = Cat({far, PageOfSize(4000, kSerial, i, i * 1000, 0)});
  far = Cat({far, Page(kSerial, 41, 50000, kLast, IdHeader(2, 48000))});
  mem.SetFile(u"/far", far);
  FaultInjector faults;
  FaultInjectingFileSystem fs(mem, faults);
  EXPECT_FALSE(ogg.Read(fs, u"/far"));
  EXPECT_EQ(ogg.SampleRate, 0u);
  // Under 64 KiB plus two pages read shows the search was cut short rather than run to the end.
  EXPECT_LT(faults.stats.bytesRead, 65536 + 2 * 4000);
}

TEST(OggVorbis, ReadsIntoTheListItIsGiven) {
  MemoryFileSystem mem;
  mem.SetFile(u"/f", HeadPages(CommentHeader("vendor", {"ARTIST=Me"})));
  CVorbisComments mine;
  mine.AddCommentText("OLD=gone");
  mine.Vendor = u"old";
  COggVorbis ogg;
  // From here, Read fills the caller's list in place of the reader's own.
  ogg.UseComments(&mine);
  ogg.Read(mem, u"/f");
  EXPECT_EQ(&ogg.Comments(), &mine);
  // The old entry is gone: Read clears the list before filling it, and it replaces the vendor too.
  ASSERT_EQ(mine.Count(), 1u);
  EXPECT_EQ(mine.GetComment("artist"), u"Me");
  EXPECT_EQ(mine.Vendor, u"vendor");

  // With nullptr the reader goes back to its own list and leaves the caller's untouched.
  ogg.UseComments(nullptr);
  ogg.Read(mem, u"/f");
  EXPECT_NE(&ogg.Comments(), &mine);
  EXPECT_EQ(ogg.Comments().Count(), 1u);
  EXPECT_EQ(mine.Count(), 1u);
}

// ---- Damaged files ---------------------------------------------------------

TEST(OggVorbis, ADamagedFirstPageGivesNothing) {
  const Bytes good = WithFinalPage(700);
  const auto pages = Pages(good);
  COggVorbis ogg;
  MemoryFileSystem mem;
  mem.SetFile(u"/good", good);
  ASSERT_TRUE(ogg.Read(mem, u"/good"));

  Bytes bad = good;
  // Body byte 12 is the first byte of the rate, after 1+6+4+1 bytes of type, "vorbis", version and
  // channels.
  bad[pages[0].bodyOffset + 12] ^= 0x40; // inside the sample rate; the CRC no longer matches
  mem.SetFile(u"/bad", bad);
  EXPECT_FALSE(ogg.Read(mem, u"/bad")); // the same object: nothing of the good file stays
  // Every field is reset, the granule to -1, yet FileSize still reports the damaged file's length.
  EXPECT_EQ(Dump(ogg), "valid=0\nchannels=0\nrate=0\nbitrate=0\ngranule=-1\nvendor=\n"
                       "totalsize=0\n");
  EXPECT_EQ(ogg.FileSize, int64_t(bad.size()));
  EXPECT_FALSE(ogg.Read(mem, u"/missing"));
  // A file that cannot be opened sets FileSize to -1.
  EXPECT_EQ(ogg.FileSize, -1);

  // A damaged comment page keeps the stream parameters and the length.
  bad = good;
  // Comment body byte 9 lies in the vendor length, which runs from byte 7 to byte 10. The whole
  // comment block is lost, while the rate and the final granule stay.
  bad[pages[1].bodyOffset + 9] ^= 0x01;
  mem.SetFile(u"/bad2", bad);
  EXPECT_TRUE(ogg.Read(mem, u"/bad2"));
  EXPECT_EQ(Dump(ogg), "valid=1\nchannels=2\nrate=44100\nbitrate=128000\ngranule=4242\nvendor=\n"
                       "totalsize=0\n");
}

TEST(OggVorbis, BadInputEndsReadingQuietly) {
  const std::string big(70000, 'x');
  // A whole comment page whose bytes the cases cut short.
  const Bytes truncatedPage = Page(kSerial, 1, 0, 0, CommentHeader("v", {"A=1"}));
  const Bytes shortId = IdHeader(1, 8000);
  struct Case {
    const char *what;
    Bytes file;
    std::string dump;
  } cases[] = {
      {"empty file",
       {},
       "valid=0\nchannels=0\nrate=0\nbitrate=0\ngranule=-1\nvendor=\ntotalsize=0\n"},
      {"header only", B("OggS"),
       "valid=0\nchannels=0\nrate=0\nbitrate=0\ngranule=-1\nvendor=\n"
       "totalsize=0\n"},
      {"segment table past the end",
       Cat({Page(kSerial, 0, 0, kFirst, IdHeader(2, 44100)),
            Bytes(truncatedPage.begin(), truncatedPage.begin() + 30)}),
       "valid=1\nchannels=2\nrate=44100\nbitrate=128000\ngranule=0\nvendor=\ntotalsize=0\n"},
      {"body past the end",
       Cat({Page(kSerial, 0, 0, kFirst, IdHeader(2, 44100)),
            Bytes(truncatedPage.begin(), truncatedPage.end() - 3)}),
       "valid=1\nchannels=2\nrate=44100\nbitrate=128000\ngranule=0\nvendor=\ntotalsize=0\n"},
      {"vendor length past the data",
       HeadPages(Cat({{3}, B("vorbis"), LeBytes32(0xFFFFFFF0), B("vendor")})),
       "valid=1\nchannels=2\nrate=44100\nbitrate=128000\ngranule=0\nvendor=\ntotalsize=0\n"},
      {"comment count past the data", HeadPages(CommentHeader("v", {"A=1", "B=2"}, 0xFFFFFFFF)),
       "valid=1\nchannels=2\nrate=44100\nbitrate=128000\ngranule=0\nvendor=v\ntotalsize=23\n"
       "A=1\nB=2\n"},
      {"comment length past the data",
       HeadPages(Cat({{3},
                      B("vorbis"),
                      LeBytes32(1),
                      B("v"),
                      LeBytes32(2),
                      LeBytes32(3),
                      B("A=1"),
                      LeBytes32(0xFFFFFF00),
                      B("B=2")})),
       "valid=1\nchannels=2\nrate=44100\nbitrate=128000\ngranule=0\nvendor=v\ntotalsize=16\n"
       "A=1\n"},
      {"comment header missing", Page(kSerial, 0, 0, kFirst, IdHeader(1, 8000)),
       "valid=1\nchannels=1\nrate=8000\nbitrate=128000\ngranule=0\nvendor=\ntotalsize=0\n"},
      {"identification header cut short",
       Page(kSerial, 0, 0, kFirst, Bytes(shortId.begin(), shortId.end() - 1)),
       "valid=0\nchannels=0\nrate=0\nbitrate=0\ngranule=-1\nvendor=\ntotalsize=0\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ReadDump(c.file), c.dump) << c.what;
}

// Random files, and real files cut short or with random bytes changed (with
// and without fixing the page CRCs): reading must end, inside its buffers.
TEST(OggVorbis, SurvivesRandomAndMangledFiles) {
  // A fixed seed makes every run use the same inputs.
  std::mt19937 random(20240611);
  for (int i = 0; i < 200; ++i) {
    Bytes junk(random() % 9000);
    for (auto &b : junk)
      b = uint8_t(random());
    // Copying 5 characters also copies the terminating zero, which becomes a version byte of 0.
    if (i % 2 && junk.size() > 5) std::copy_n("OggS", 5, junk.begin()); // with "OggS" and 0
    // The result is ignored; reading must simply finish within its buffers.
    ReadDump(junk);
  }

  const Bytes good =
      Cat({HeadPages(CommentHeader("vendor", {"A=1", "TITLE=x", "B="})),
           PageOfSize(300, kSerial, 2, 10, 0), PageOfSize(200, kSerial, 3, 20, kLast)});
  const std::string full = ReadDump(good);
  const auto pages = Pages(good);
  // Cut inside the head pages, the file must not read as whole; cut later,
  // the headers are all there and only the length may suffer.
  for (size_t n = 0; n < good.size(); ++n) {
    const std::string dump = ReadDump(Bytes(good.begin(), good.begin() + n));
    // Below the offset of the first audio page the head pages are incomplete.
    if (n < pages[2].offset) {
      EXPECT_NE(dump, full) << "a file cut to " << n << " bytes";
    }
  }
  for (int i = 0; i < 3000; ++i) {
    Bytes bad = good;
    // Only the two head pages are mangled, since that is where headers are parsed.
    const auto &page = pages[random() % 2]; // the head pages, where the headers are parsed
    for (int k = 0; k < 3; ++k)
      bad[page.offset + random() % page.size] = uint8_t(random());
    // The first read meets the stale CRC; FixCrc then lets the mangled content itself reach the
    // header parser.
    ReadDump(bad);
    // The CRC is fixed only when the mangled file still walks into as many pages as the good one.
    if (Pages(bad).size() == pages.size()) FixCrc(bad, page);
    ReadDump(bad);
  }
}

TEST(OggVorbis, AFailureAtAnyCallEndsReadingWithoutHarm) {
  const Bytes file = WithFinalPage(5000);
  const std::string full = ReadDump(file);
  // Run n fails the nth call to the file system. The loop ends at the first run in which Read
  // finishes before the fault is reached, and that run must give the full result.
  for (int64_t failAt = 1;; ++failAt) {
    MemoryFileSystem mem;
    mem.SetFile(u"/f", file);
    FaultInjector faults;
    faults.FailAt(failAt);
    FaultInjectingFileSystem fs(mem, faults);
    COggVorbis ogg;
    ogg.Read(fs, u"/f");
    // Reading never writes, even when interrupted, and the file stays as it was.
    EXPECT_EQ(faults.stats.bytesWritten, 0);
    EXPECT_EQ(mem.GetFile(u"/f"), file);
    if (!faults.Failed()) {
      EXPECT_EQ(Dump(ogg), full);
      break;
    }
    // Reading this file should take fewer than 100 calls.
    ASSERT_LT(failAt, 100);
  }
}

// ---- Real files and peers --------------------------------------------------

TEST(OggVorbisPeers, AgreesWithMutagenAndVorbiscomment) {
  TB_REQUIRE_TONE("a.ogg");
  TB_REQUIRE_TOOL("vorbiscomment");
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  const struct {
    int rate, channels;
    const char *quality;
  } formats[] = {{44100, 1, "2"}, {44100, 2, "5"}, {22050, 1, "0"}, {22050, 2, "3"}};
  for (const auto &f : formats) {
    const std::string name = std::to_string(f.rate) + "-" + std::to_string(f.channels) + ".ogg";
    Encode(dir, name, f.rate, f.channels, "2.5", {"-q", f.quality});
    const std::string path = (dir.Path() / name).string();
    // Duplicate GENRE names, an empty value and non-ASCII text must all survive in order.
    const std::string comments = "ARTIST=Ärger Ünal\nTITLE=Schnee ☃\nGENRE=Rock\nGENRE=Pop\n"
                                 "EMPTY=\nDESCRIPTION=line one and more\n";
    const auto w = test::RunCommand({"vorbiscomment", "-w", "-R", path}, comments);
    ASSERT_EQ(w.exitCode, 0) << w.err;

    RealFileSystem fs;
    COggVorbis ogg;
    ASSERT_TRUE(ogg.Read(fs, W(path))) << name;
    EXPECT_EQ(Dump(ogg), MutagenDump(path)) << name;
    EXPECT_EQ(ogg.FileSize, int64_t(std::filesystem::file_size(path)));
    // Valid block-size exponents lie from 6 to 13, with BlockSize0 never above BlockSize1.
    EXPECT_GE(ogg.BlockSize0, 6) << name;
    EXPECT_LE(ogg.BlockSize0, ogg.BlockSize1) << name;
    EXPECT_LE(ogg.BlockSize1, 13) << name;

    const auto listed = test::RunCommand({"vorbiscomment", "-l", "-R", path});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::string ours;
    for (const auto &c : ogg.Comments().Comments)
      ours += c.Name + "=" + WideToUtf8(c.Value) + "\n";
    // Our list must match vorbiscomment's listing and the text written, duplicates and order
    // included.
    EXPECT_EQ(ours, listed.out) << name;
    EXPECT_EQ(ours, comments) << name;
  }
}

TEST(OggVorbisPeers, ReadsACommentHeaderThatSpansSeveralPages) {
  TB_REQUIRE_TONE("a.ogg");
  TB_REQUIRE_TOOL("vorbiscomment");
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  // A 100000-character text forces the comment packet onto more than one page.
  std::string longText(100000, ' ');
  for (size_t i = 0; i < longText.size(); ++i)
    longText[i] = char('a' + i % 26);
  Encode(dir, "long.ogg", 44100, 2, "1", {"-c", "DESCRIPTION=" + longText, "-c", "TITLE=after"});
  Encode(dir, "many.ogg", 22050, 1, "1");
  std::string many;
  // Four thousand short comments test the same case through many entries.
  for (int i = 0; i < 4000; ++i)
    many += "NUMBER" + std::to_string(i) + "=value number " + std::to_string(i) + "\n";
  ASSERT_EQ(
      test::RunCommand({"vorbiscomment", "-w", "-R", (dir.Path() / "many.ogg").string()}, many)
          .exitCode,
      0);

  for (const char *name : {"long.ogg", "many.ogg"}) {
    const std::string path = (dir.Path() / name).string();
    const Bytes bytes = B(test::ReadFileBytes(path));
    const auto pages = Pages(bytes);
    ASSERT_GT(pages.size(), 3u);
    // Page 2 continuing a packet shows that the comment header did spill over.
    EXPECT_TRUE(pages[2].flags & kContinued) << name << ": the comments fit on one page";
    MemoryFileSystem mem;
    mem.SetFile(u"/f", bytes);
    COggVorbis ogg;
    ASSERT_TRUE(ogg.Read(mem, u"/f"));
    // The comment block is larger than 64 KiB, so it is read beyond any early header search.
    EXPECT_GT(ogg.Comments().TotalSize, 65536);
    EXPECT_EQ(Dump(ogg), MutagenDump(path)) << name;
  }
}

// Pages of two files, serial numbers 1111 and 2222, interleaved one by one
// (all first pages first, as a multiplexed file has them) and one after the
// other (a chained file: the second stream starts when the first ends).
// Every page keeps its own CRC, so nothing needs rewriting.
TEST(OggVorbisPeers, ReadsOnlyTheFirstStreamOfAMultiplexedOrChainedFile) {
  TB_REQUIRE_TONE("a.ogg");
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  // The -s option sets the stream serial.
  const Bytes a = Encode(dir, "a.ogg", 44100, 2, "2", {"-s", "1111", "-c", "ARTIST=first"});
  const Bytes b = Encode(dir, "b.ogg", 22050, 1, "20", {"-s", "2222", "-c", "ARTIST=second"});
  const auto pa = Pages(a), pb = Pages(b);
  Bytes muxed;
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    if (i < pa.size()) muxed = Cat({muxed, Slice(a, pa[i])});
    if (i < pb.size()) muxed = Cat({muxed, Slice(b, pb[i])});
  }
  // Since b has more pages, the last pages in the multiplexed file are stream 2222's, and the
  // final-granule search must skip them.
  ASSERT_GT(pb.size(), pa.size()); // so the last pages are the second stream's
  Save(dir, "muxed.ogg", muxed);
  Save(dir, "chained.ogg", Cat({a, b}));

  const std::string first = ReadDump(a);
  // Two seconds at 44100 Hz give granule 88200.
  EXPECT_NE(first.find("granule=88200\n"), std::string::npos) << first;
  EXPECT_NE(first.find("ARTIST=first\n"), std::string::npos) << first;
  for (const char *name : {"muxed.ogg", "chained.ogg"}) {
    const std::string path = (dir.Path() / name).string();
    // Both combined files must read exactly like a on its own.
    EXPECT_EQ(ReadDump(B(test::ReadFileBytes(path))), first) << name;
    EXPECT_EQ(MutagenDump(path), first) << name;
  }

  // The page layer hands out the first stream's bodies and nothing else.
  MemoryFileSystem mem;
  mem.SetFile(u"/m", muxed);
  COggStream s;
  ASSERT_TRUE(s.Open(mem, u"/m"));
  EXPECT_EQ(s.StreamSerial, 1111u);
  // Sums the body bytes of a's pages alone.
  size_t bodies = 0;
  for (const auto &p : pa)
    bodies += p.size - (p.bodyOffset - p.offset);
  // Skipping the whole file's length returns only stream 1111's body bytes.
  EXPECT_EQ(s.ReadData(nullptr, muxed.size()), bodies);
}

// A long file is read at its head pages and in a few 4 KiB blocks at its end.
TEST(OggVorbisPeers, ReadsOnlyTheHeadPagesAndTheEndOfALongFile) {
  TB_REQUIRE_TONE("a.ogg");
  test::TempDir dir;
  // 240 seconds of white noise at the highest quality gives a file over 10 MB.
  const Bytes file = Encode(dir, "long.ogg", 44100, 2, "240", {"-q", "10"}, "whitenoise");
  ASSERT_GT(file.size(), 10000000u);
  size_t headEnd = 0;
  // Pages at granule 0 are the head pages, and headEnd marks where the last of them ends.
  for (const auto &p : Pages(file))
    if (p.granule == 0) headEnd = p.offset + p.size;
  ASSERT_GT(headEnd, 0u);
  RealFileSystem real;
  FaultInjector faults;
  FaultInjectingFileSystem fs(real, faults);
  COggVorbis ogg;
  ASSERT_TRUE(ogg.Read(fs, W((dir.Path() / "long.ogg").string())));
  EXPECT_EQ(ogg.LastGranule, 240 * 44100);
  // The reader may take no more than the head pages plus three 4 KiB blocks from the end.
  EXPECT_LE(faults.stats.bytesRead, int64_t(headEnd + 3 * 4096));
}

// A file of another codec in an Ogg container is left unrecognised early.
TEST(OggVorbisPeers, GivesUpOnAnOpusFileEarly) {
  TB_REQUIRE_TONE("n.opus");
  test::TempDir dir;
  const std::string opus =
      test::MakeTone(dir, "n.opus", {48000, 2, 16, "20", {"whitenoise"}}, {"--bitrate", "256"})
          .string();
  // The file is much larger than the read budget below, so a reader that went through the whole
  // file would exceed it.
  ASSERT_GT(std::filesystem::file_size(opus), 400000u);
  RealFileSystem real;
  FaultInjector faults;
  FaultInjectingFileSystem fs(real, faults);
  COggVorbis ogg;
  EXPECT_FALSE(ogg.Read(fs, W(opus)));
  EXPECT_EQ(ogg.Channels, 0);
  EXPECT_EQ(ogg.Comments().Count(), 0u);
  // The reader recognises no Vorbis header, fills in nothing, and stops well short of the file's
  // end.
  EXPECT_LT(faults.stats.bytesRead, 150000);
}

} // namespace
} // namespace tunbrix
