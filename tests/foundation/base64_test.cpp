/*
 * Checks that Base64Encode and Base64Decode round-trip short inputs, including empty input, one or
 * two padding characters and non-text bytes. It also checks that decoding skips CR and LF, and
 * that malformed text decodes to an empty optional.
 */
#include <gtest/gtest.h>

#include "foundation/base64.h"
#include "support/bytes.h"

namespace tunbrix {
namespace {

using namespace test::bytes;

TEST(Base64, EncodesAndDecodesTheVectorsOfTheStandard) {
  const struct {
    std::string plain;
    const char *encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {std::string("\xFF\xFE\0", 3), "//4A"}};
  for (const auto &c : cases) {
    EXPECT_EQ(Base64Encode(B(c.plain)), c.encoded);
    EXPECT_EQ(Base64Decode(c.encoded), B(c.plain)) << c.encoded;
  }
  // Line breaks of writers that wrap long texts are passed over.
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\n"), B("foobar"));
}

TEST(Base64, RejectsWhatIsNotBase64) {
  // These are rejected: a length that is not a multiple of four, a foreign character, too much
  // padding, a character after padding, text after a padded block, a space, and leading padding.
  for (const char *bad : {"Zm9", "Zm9v!", "Z===", "Zg=a", "Zg==Zg==", "Zm 9v", "=Zm9"})
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
}

} // namespace
} // namespace tunbrix
