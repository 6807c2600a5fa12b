/*
 * Checks the picture helpers used by the tag code. It covers building and parsing the counted,
 * big-endian FLAC picture body, naming picture types and APE cover keys, one-line picture
 * summaries, image types recognised from their first bytes, and planning which held pictures a
 * write keeps or adds. Test pictures come from the Picture helper and are compared through their
 * View().
 */
#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/picture_bytes.h"
#include "tags/tagpicture.h"

namespace tunbrix {
namespace {

using namespace test::bytes;

TEST(FlacPictureStructure, BuildsAndParsesEveryField) {
  TTagPicture p = Picture(4, "image/png", u"Back \u00e9\u4e2d", B("\x89PNG\r\n\x1A\n..."));
  p.Width = 640;
  p.Height = 480;
  p.Depth = 24;
  p.Colours = 0;
  // The description is counted in UTF-8 bytes, so "Back é中" takes 5 + 2 + 3 = 10.
  const Bytes body = FlacPictureBody(p.View());
  // type, MIME type and description counted, four numbers, counted image.
  EXPECT_EQ(body.size(), 4 + 4 + 9 + 4 + 10 + 16 + 4 + 11u);
  // The first eight bytes are the type, 4, and the length of "image/png", 9.
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 8), BigEndian(4) + BigEndian(9));
  const auto parsed = ParseFlacPicture(body);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(SamePicture(*parsed, p.View()));
  EXPECT_EQ(parsed->Width, 640u);
  EXPECT_EQ(parsed->Height, 480u);
  EXPECT_EQ(parsed->Depth, 24u);
  // Cut anywhere, a length runs past the end: no picture, no read outside.
  for (size_t n = 0; n < body.size(); ++n)
    EXPECT_FALSE(ParseFlacPicture(std::span(body.data(), n))) << n;
}

TEST(PictureNames, TypesApeKeysAndSummaries) {
  // Numbers 0 to 20 have names; any higher number becomes "Other (n)".
  EXPECT_EQ(PictureTypeName(3), "Front Cover");
  EXPECT_EQ(PictureTypeName(20), "Publisher Logotype");
  EXPECT_EQ(PictureTypeName(21), "Other (21)");
  const struct {
    const char *key;
    bool picture;
    uint32_t type;
  } keys[] = {{"Cover Art (Front)", true, 3},          {"COVER ART (back)", true, 4},
              {"Cover Art (Band Logotype)", true, 19}, {"Cover Art (Unheard Of)", true, 0},
              {"Cover Art Front", false, 0},           {"Cover Art ()", false, 0}};
  // Keys match without regard to case. An unknown name inside the parentheses is still a picture
  // key, with type 0. A key with no parentheses or empty ones is not a picture key.
  for (const auto &k : keys) {
    EXPECT_EQ(IsApePictureKey(k.key), k.picture) << k.key;
    EXPECT_EQ(PictureTypeOfApeKey(k.key), k.type) << k.key;
  }
  EXPECT_EQ(ApePictureKey(3), "Cover Art (Front)");
  // A type with no key of its own falls back to "Other".
  EXPECT_EQ(ApePictureKey(99), "Cover Art (Other)");
  // The size shown comes from the second argument, and an empty description leaves nothing after
  // it.
  EXPECT_EQ(PictureSummary(Picture(3, "image/jpeg", u"", Bytes(123456)), 123456),
            "Front Cover, image/jpeg, 123456 bytes");
  // Type 0 reads "Other", an empty MIME type reads "unknown type", and the description comes last
  // in UTF-8.
  EXPECT_EQ(PictureSummary(Picture(0, "", u"sleeve \u00e9", {}), 5),
            "Other, unknown type, 5 bytes, sleeve \xC3\xA9");
}

TEST(PictureNames, ImageTypesByTheirFirstBytes) {
  const struct {
    std::string start;
    const char *mime;
  } cases[] = {{"\xFF\xD8\xFF\xE0", "image/jpeg"},
               {"\x89PNG\r\n\x1A\n", "image/png"},
               {"GIF89a", "image/gif"},
               {"BM", "image/bmp"},
               {std::string("RIFF\0\0\0\0WEBP", 12), "image/webp"},
               {std::string("II*\0", 4), "image/tiff"},
               {"\xFF\xD8", ""},
               {"cover.jpg", ""}};
  // Only a full pattern counts: the first two JPEG bytes alone, or a file name, give an empty MIME
  // type.
  for (const auto &c : cases)
    EXPECT_EQ(SniffImageMimeType(B(c.start)), c.mime) << c.start;
}

TEST(PictureSync, KeepsWhatIsWantedDropsTheRestAddsTheMissing) {
  const TTagPicture a = Picture(3, "image/jpeg", u"a",
                                B("\xFF\xD8\xFF"
                                  "aaa"));
  const TTagPicture b = Picture(4, "image/jpeg", u"b",
                                B("\xFF\xD8\xFF"
                                  "bbb"));
  const TTagPicture c = Picture(3, "image/png", u"c", B("ccc"));
  // A picture differing only in its type, or only in MIME type case.
  TTagPicture aBack = a;
  aBack.Type = 4;
  TTagPicture aUpper = a;
  aUpper.MimeType = "IMAGE/JPEG";
  const std::vector<std::optional<TPictureView>> held = {a.View(), std::nullopt, b.View(),
                                                         aUpper.View(), aBack.View()};
  // Each wanted copy needs its own held match. The first a takes held[0]. The second cannot reuse
  // it, so it takes aUpper, because MIME case is ignored but type is not. Nothing held matches c,
  // so c is added.
  const std::vector<TTagPicture> wanted = {a, a, c};
  const TPictureSync sync = PlanPictureSync(held, wanted);
  // The second a is matched by the entry in upper case; b and the back
  // cover go; the damaged entry stays.
  EXPECT_EQ(sync.Keep, (std::vector<bool>{true, true, false, true, false}));
  ASSERT_EQ(sync.Add.size(), 1u);
  EXPECT_EQ(sync.Add[0]->Description, u"c");
  // A list with only unparsable entries holds no pictures.
  EXPECT_FALSE(HoldsPictures({std::nullopt}));
  EXPECT_TRUE(HoldsPictures(held));
}

} // namespace
} // namespace tunbrix
