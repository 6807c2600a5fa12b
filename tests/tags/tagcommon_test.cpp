/*
 * Checks the tag helpers shared by all formats: genre text to index and back, the "track/total"
 * parser, and ID3v1 detection on a file's tail. Each test compares literal inputs with expected
 * values. The tables therefore record the accepted spellings: a bare or parenthesised number, a
 * case-insensitive name or a long enough prefix, with 255 when nothing matches.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tags/tagcommon.h"

namespace tunbrix {
namespace {

TEST(TagCommon, GenreIndex) {
  const struct {
    std::u16string text;
    int index;
  } cases[] = {
      {u"(17)", 17},      {u"17", 17},        {u"Rock", 17},
      {u"rOcK", 17},      {u"Roc", 17},       {u"Ro", 255},
      {u"Hip", 7},        {u"(Rock)", 0},     {u"300", 300},
      {u"", 255},         {u"Synthpop", 147}, {u"Synthpopx", 255},
      {u"Alt. Rock", 40}, {u"(4)Disco", 4},   {u"nothing like it", 255},
      {u"-3", 255},
  };
  for (const auto &c : cases)
    EXPECT_EQ(GenreIndex(c.text), c.index) << WideToUtf8(c.text);
}

TEST(TagCommon, GenreNames) {
  EXPECT_EQ(GenreName(0), u"Blues");
  EXPECT_EQ(GenreName(123), u"A Cappella");
  EXPECT_EQ(GenreName(147), u"Synthpop");
  EXPECT_EQ(GenreName(148), u"");
  EXPECT_EQ(GenreName(-1), u"");
  // Every index below kGenreCount must survive a name round trip, so a name that looks up to a
  // different index fails here.
  for (int i = 0; i < kGenreCount; ++i)
    EXPECT_EQ(GenreIndex(GenreName(i)), i) << i;
}

TEST(TagCommon, ParseTrack) {
  EXPECT_EQ(ParseTrack(u"3/12"), std::make_pair(3, 12));
  EXPECT_EQ(ParseTrack(u"3"), std::make_pair(3, 0));
  EXPECT_EQ(ParseTrack(u"a/b"), std::make_pair(0, 0));
  EXPECT_EQ(ParseTrack(u"07/x"), std::make_pair(7, 0));
  EXPECT_EQ(ParseTrack(u""), std::make_pair(0, 0));
  // An eleven-digit number is too large for the int result and gives (0, 0).
  EXPECT_EQ(ParseTrack(u"99999999999"), std::make_pair(0, 0));
}

TEST(TagCommon, ID3v1DetectionSkipsTheApeTrap) {
  // The buffer stands for a file's last 131 bytes, so offset 3 is where a 128-byte ID3v1 tag
  // begins and where its "TAG" marker sits.
  uint8_t tail[131] = {};
  std::memcpy(tail + 3, "TAG", 3);
  EXPECT_TRUE(DetectID3v1(tail));
  // "APETAGEX" at end -131 contains "TAG" at end -128.
  std::memcpy(tail, "APETAGEX", 8);
  EXPECT_FALSE(DetectID3v1(tail));
  std::memset(tail, 0, sizeof tail);
  EXPECT_FALSE(DetectID3v1(tail));
}

} // namespace
} // namespace tunbrix
