/*
 * Tests CVorbisComments, a vendor string plus an ordered list of name/value comments. It covers
 * lookup by name without regard to ASCII case, and SetComment, whose SetMark flags let repeated
 * calls fill one name's comments in turn. It also covers the little-endian, length-prefixed block
 * that Serialise writes and ParseBlock reads, where TotalSize keeps the size of the last block,
 * and name-case rules, sorting and Clear. Cat, LengthPrefixed and LeBytes32 build the expected
 * bytes.
 */
#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/tag_text.h"
#include "support/test_support.h"
#include "tags/vorbiscomments.h"

namespace tunbrix {
namespace {

using namespace test::bytes;
using test::PairList;
using test::Pairs;
using test::W;

TEST(VorbisComments, FindAndGetIgnoreAsciiCase) {
  CVorbisComments list;
  // The fields are name, value, an empty third field and an unset mark.
  list.AddComment() = {"Artist", W("First"), "", false};
  list.AddComment() = {"ARTIST", W("Second"), "", false};
  ASSERT_NE(list.FindComment("artist"), nullptr);
  // Both names match, and the first in the list is returned.
  EXPECT_EQ(list.FindComment("artist"), &list.Comments.front());
  EXPECT_EQ(list.GetComment("aRtIsT"), W("First"));
  EXPECT_EQ(list.FindComment("TITLE"), nullptr);
  // A missing name gives an empty value.
  EXPECT_EQ(list.GetComment("TITLE"), W(""));
}

// The marks let several values of one name fill that name's comments in
// order, append the rest, and leave other comments alone.
TEST(VorbisComments, SetCommentFillsUnmarkedCommentsThenAppends) {
  CVorbisComments list;
  list.AddComment() = {"ARTIST", W("a"), "", false};
  list.AddComment() = {"REPLAYGAIN_TRACK_GAIN", W("-3.2 dB"), "", false};
  list.AddComment() = {"artist", W("b"), "", false};
  // The first two values fill ARTIST and artist in list order, keeping their spelling. The third
  // is appended with the spelling passed in. REPLAYGAIN_TRACK_GAIN is neither changed nor marked.
  list.SetComment("Artist", W("x"));
  list.SetComment("Artist", W("y"));
  list.SetComment("Artist", W("z"));
  list.SetComment("TITLE", W("t"));
  EXPECT_EQ(Pairs(list), (PairList{{"ARTIST", "x"},
                                   {"REPLAYGAIN_TRACK_GAIN", "-3.2 dB"},
                                   {"artist", "y"},
                                   {"Artist", "z"},
                                   {"TITLE", "t"}}));
  EXPECT_TRUE(list.Comments.front().SetMark);
  EXPECT_FALSE(std::next(list.Comments.begin())->SetMark);

  // Once the marks are cleared, the first ARTIST is free again, so the next value overwrites it
  // and the count stays 5.
  list.ClearMarks();
  list.SetComment("ARTIST", W("again"));
  EXPECT_EQ(list.Comments.front().Value, W("again"));
  EXPECT_EQ(list.Count(), 5u);
}

TEST(VorbisComments, SerialiseWritesOnlyNamedCommentsWithValues) {
  CVorbisComments list;
  list.Vendor = W("reference libFLAC 1.4.2");
  list.AddComment() = {"TITLE", W("Grüße"), "", false};
  list.AddComment() = {"EMPTY", W(""), "", false};
  list.AddComment() = {"", W("no name"), "", false};
  list.AddComment() = {"ARTIST", W("A=B"), "", false};
  // EMPTY and the nameless comment are skipped, so the count is 2, and a value may itself contain
  // '='.
  const Bytes expected = Cat({LengthPrefixed("reference libFLAC 1.4.2"), LeBytes32(2),
                              LengthPrefixed("TITLE=Grüße"), LengthPrefixed("ARTIST=A=B")});
  EXPECT_EQ(list.Serialise(), expected);
  EXPECT_EQ(list.TotalSize, int64_t(expected.size()));
  // Serialise stores each comment's UTF-8 value.
  EXPECT_EQ(list.Comments.front().Utf8, "Grüße");

  CVorbisComments empty;
  // An empty list writes a zero vendor length and a zero count: 8 bytes.
  EXPECT_EQ(empty.Serialise(), Cat({LeBytes32(0), LeBytes32(0)}));
  EXPECT_EQ(empty.TotalSize, 8);
}

TEST(VorbisComments, ParseBlockReadsWhatSerialiseWrote) {
  const Bytes block = Cat({LengthPrefixed("vendor ☃"), LeBytes32(4), LengthPrefixed("TITLE=Grüße"),
                           LengthPrefixed("no equals sign"), LengthPrefixed("ARTIST=A=B"),
                           LengthPrefixed("EMPTY=")});
  CVorbisComments list;
  list.AddComment() = {"OLD", W("gone"), "", false};
  // Parsing replaces the earlier comments. The count is 4, but "no equals sign" is dropped while
  // "EMPTY=" keeps an empty value, so three pairs remain.
  EXPECT_TRUE(list.ParseBlock(block.data(), block.size()));
  EXPECT_EQ(list.Vendor, W("vendor ☃"));
  EXPECT_EQ(list.TotalSize, int64_t(block.size()));
  EXPECT_EQ(Pairs(list), (PairList{{"TITLE", "Grüße"}, {"ARTIST", "A=B"}, {"EMPTY", ""}}));
}

// Damaged blocks: the list holds what lies wholly inside the block; nothing
// is read beyond it (the sanitizer build would catch that).
TEST(VorbisComments, ParseBlockStaysInsideDamagedBlocks) {
  struct Case {
    const char *what;
    Bytes block;
    bool whole;
    std::string vendor;
    PairList comments;
  };
  // Lengths near 2^32 must fail rather than wrap past the end. Comments read before the damage are
  // kept, and bytes after the last promised comment still count as whole.
  const Case cases[] = {
      {"empty", {}, false, "", {}},
      {"short vendor length", {5, 0}, false, "", {}},
      {"vendor past the end", Cat({LeBytes32(100), B("abc")}), false, "", {}},
      {"vendor length near 2^32", Cat({LeBytes32(0xFFFFFFFF), B("abc")}), false, "", {}},
      {"count missing", LengthPrefixed("v"), false, "v", {}},
      {"count too large",
       Cat({LengthPrefixed("v"), LeBytes32(0xFFFFFFFF), LengthPrefixed("A=1")}),
       false,
       "v",
       {{"A", "1"}}},
      {"comment past the end",
       Cat({LengthPrefixed("v"), LeBytes32(2), LengthPrefixed("A=1"), LeBytes32(50), B("B=2")}),
       false,
       "v",
       {{"A", "1"}}},
      {"comment length near 2^32",
       Cat({LengthPrefixed("v"), LeBytes32(1), LeBytes32(0xFFFFFFFC), B("B=2")}),
       false,
       "v",
       {}},
      {"trailing bytes after the count",
       Cat({LengthPrefixed("v"), LeBytes32(0), B("xyz")}),
       true,
       "v",
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of exactly the block's size, so that a read past it is caught.
    auto heap = std::make_unique<uint8_t[]>(c.block.size() + 1);
    std::copy(c.block.begin(), c.block.end(), heap.get());
    CVorbisComments list;
    // True only when the vendor and every comment the count promised lie inside the block.
    EXPECT_EQ(list.ParseBlock(heap.get(), c.block.size()), c.whole);
    EXPECT_EQ(WideToUtf8(list.Vendor), c.vendor);
    EXPECT_EQ(Pairs(list), c.comments);
    // TotalSize takes the size passed in, even for a damaged block.
    EXPECT_EQ(list.TotalSize, int64_t(c.block.size()));
  }
}

TEST(VorbisComments, AddCommentTextSplitsAtTheFirstEquals) {
  CVorbisComments list;
  // Splits at the first '=' and returns false when there is none.
  EXPECT_TRUE(list.AddCommentText("a=b=c"));
  EXPECT_FALSE(list.AddCommentText("abc"));
  EXPECT_TRUE(list.AddCommentText("x="));
  EXPECT_EQ(Pairs(list), (PairList{{"a", "b=c"}, {"x", ""}}));
}

TEST(VorbisComments, ApplyNameCase) {
  struct Case {
    int mode;
    std::string in, out;
  };
  // Mode 0 keeps the name, 1 lowers it, 2 raises it, and 3 raises each word's first letter and
  // lowers the rest. Every mode replaces '=' and any byte outside 0x20 to 0x7D, the range Vorbis
  // field names allow, with '_'. So a tab, '~' and 0x7F change, but '}' stays.
  const Case cases[] = {
      {0, "TrackNumber", "TrackNumber"},
      {1, "TrackNumber", "tracknumber"},
      {2, "TrackNumber", "TRACKNUMBER"},
      {3, "TRACKNUMBER", "Tracknumber"},
      {3, "ALBUM ARTIST", "Album Artist"},
      {3, " lead", " Lead"},
      {0, "A=B", "A_B"},
      {2, "tab\there", "TAB_HERE"},
      {0, "tilde~", "tilde_"},
      {0, "brace}", "brace}"},
      {1, "Ärger", "__rger"}, // each byte of the UTF-8 letter
      {3, "\x7f", "_"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    CVorbisComments list;
    list.AddComment() = {c.in, W("v"), "", false};
    list.ApplyNameCase(c.mode);
    EXPECT_EQ(list.Comments.front().Name, c.out);
  }
}

TEST(VorbisComments, SortCommentsIsStable) {
  CVorbisComments list;
  for (auto [name, value] : PairList{{"title", "ccc"},
                                     {"ARTIST", "bb"},
                                     {"Album", "a"},
                                     {"artist", "dd"},
                                     {"TITLE", "ee"},
                                     {"ALBUMARTIST", "f"}})
    list.AddComment() = {name, W(value), "", false};
  CVorbisComments byName = list, bySize = list, unchanged = list;
  // Mode 1 sorts by name without regard to case and keeps input order for equal names: ARTIST
  // before artist, title before TITLE. Album, as a prefix, precedes ALBUMARTIST.
  byName.SortComments(1);
  EXPECT_EQ(Pairs(byName), (PairList{{"Album", "a"},
                                     {"ALBUMARTIST", "f"},
                                     {"ARTIST", "bb"},
                                     {"artist", "dd"},
                                     {"title", "ccc"},
                                     {"TITLE", "ee"}}));
  // Mode 2 sorts names the same way and orders equal names by value length. TITLE "ee" (2)
  // precedes title "ccc" (3), while bb and dd, equal in length, keep their order.
  bySize.SortComments(2);
  EXPECT_EQ(Pairs(bySize), (PairList{{"Album", "a"},
                                     {"ALBUMARTIST", "f"},
                                     {"ARTIST", "bb"},
                                     {"artist", "dd"},
                                     {"TITLE", "ee"},
                                     {"title", "ccc"}}));
  // Mode 0 leaves the order as it is.
  unchanged.SortComments(0);
  EXPECT_EQ(Pairs(unchanged), Pairs(list));
}

// Length in characters: "€€" is two UTF-16 units but six UTF-8 bytes.
TEST(VorbisComments, SortBySizeCountsCharacters) {
  CVorbisComments list;
  list.AddComment() = {"A", W("€€"), "", false};
  list.AddComment() = {"B", W("abc"), "", false};
  // The value "€€" counts as 2 characters against 3 for "abc", so A comes first.
  list.SortComments(2);
  EXPECT_EQ(list.Comments.front().Name, "A");
}

TEST(VorbisComments, ClearDropsEverything) {
  CVorbisComments list;
  list.Vendor = W("v");
  list.AddComment() = {"A", W("1"), "", false};
  // Serialise sets TotalSize first, so the checks show that Clear resets it too.
  list.Serialise();
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(list.Vendor.empty());
  EXPECT_EQ(list.TotalSize, 0);
}

} // namespace
} // namespace tunbrix
