/*
 * Tests the byte-order helpers: fixed-width little- and big-endian reads, the variable-width Put,
 * Read and Append functions, synchsafe integers with seven bits per byte, and two bit readers.
 * BitReader reads from a byte buffer, most significant bit first. WordBitReader reads the same way
 * from a number holding a given count of bits. Both readers must return the same fields and flag
 * overrun alike, with bits past the end read as zeros.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/byte_order.h"

namespace tunbrix {
namespace {

TEST(ByteOrder, ReadsAndWritesEachWidthInBothOrders) {
  // The last byte has its top bit set, so any sign extension in a read would show in the 64-bit
  // results.
  const uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
  EXPECT_EQ(Le16(b), 0x0201u);
  EXPECT_EQ(Le24(b), 0x030201u);
  EXPECT_EQ(Le32(b), 0x04030201u);
  EXPECT_EQ(Le64(b), 0xF807060504030201ull);
  EXPECT_EQ(Be16(b), 0x0102u);
  EXPECT_EQ(Be24(b), 0x010203u);
  EXPECT_EQ(Be32(b), 0x01020304u);
  EXPECT_EQ(Be64(b), 0x01020304050607F8ull);
  for (size_t width = 1; width <= 8; ++width) {
    uint8_t le[8] = {}, be[8] = {};
    PutLe(le, Le64(b), width);
    // Shifting right keeps the first width bytes of the big-endian value. For width 2 that is
    // 0x0102, which PutBe writes as 01 02.
    PutBe(be, Be64(b) >> (8 * (8 - width)), width);
    EXPECT_EQ(ReadLe(le, width), ReadLe(b, width)) << width;
    EXPECT_EQ(ReadBe(be, width), ReadBe(b, width)) << width;
    std::vector<uint8_t> appendedLe, appendedBe;
    AppendLe(appendedLe, ReadLe(b, width), width);
    AppendBe(appendedBe, ReadBe(b, width), width);
    EXPECT_EQ(appendedLe, std::vector<uint8_t>(b, b + width)) << width;
    EXPECT_EQ(appendedBe, std::vector<uint8_t>(b, b + width)) << width;
  }
}

TEST(ByteOrder, SynchsafeNumbers) {
  struct Case {
    uint32_t value;
    uint8_t bytes[4];
  } cases[] = {{0, {0, 0, 0, 0}},
               {127, {0, 0, 0, 0x7F}},
               {128, {0, 0, 1, 0}},
               {0x101, {0, 0, 2, 1}},
               {kMaxSynchsafe, {0x7F, 0x7F, 0x7F, 0x7F}}};
  for (const Case &c : cases) {
    uint8_t out[4];
    PutSynchsafe(out, c.value);
    EXPECT_EQ(0, std::memcmp(out, c.bytes, 4)) << c.value;
    EXPECT_TRUE(IsSynchsafe(c.bytes));
    EXPECT_EQ(ReadSynchsafe(c.bytes), c.value);
  }
  // A byte with its top bit set cannot appear in a synchsafe number.
  const uint8_t notSynchsafe[4] = {0, 0, 0x80, 0};
  EXPECT_FALSE(IsSynchsafe(notSynchsafe));
}

TEST(ByteOrder, BitReaderReadsAcrossBytesAndFlagsOverrun) {
  const uint8_t data[3] = {0xFF, 0xFB, 0x90}; // an MPEG-1 Layer III frame sync
  BitReader bits(data, sizeof data);
  // Trace: the 11 ones come from 0xFF plus the top three bits of 0xFB. The rest of 0xFB, 11011,
  // gives 3, then 1, then a set flag. The top nibble of 0x90 gives 9, which leaves the position at
  // 20.
  EXPECT_EQ(bits.Read(11), 0x7FFu);
  EXPECT_EQ(bits.Read(2), 3u);
  EXPECT_EQ(bits.Read(2), 1u);
  EXPECT_TRUE(bits.ReadFlag());
  EXPECT_EQ(bits.Read(4), 9u);
  EXPECT_FALSE(bits.Overrun());
  // Skipping to exactly the end is not an overrun; only the next read past it is.
  bits.Skip(4);
  EXPECT_EQ(bits.BitPosition(), 24u);
  EXPECT_FALSE(bits.Overrun());
  EXPECT_EQ(bits.Read(3), 0u);
  EXPECT_TRUE(bits.Overrun());
}

// A header read whole into a number gives the same fields as the bytes.
TEST(ByteOrder, WordBitReaderAgreesWithBitReader) {
  const uint8_t data[8] = {0xFF, 0xFB, 0x90, 0x64, 0x00, 0x0F, 0xA5, 0x3C};
  const std::vector<std::vector<unsigned>> layouts = {
      {11, 2, 2, 1, 4, 2, 1, 1, 2, 2, 1, 1, 2}, // an MPEG audio frame header
      {20, 3, 5, 32, 4},                        // a FLAC-style packing over 64 bits
      {32, 32},
      {0, 1, 7, 8, 16, 0, 32},
      {60, 8}, // past the end: four bits of data, four zero bits
  };
  for (const auto &layout : layouts) {
    BitReader bytes(data, sizeof data);
    // The eight bytes read big-endian into one 64-bit word, so both readers walk the bits in the
    // same order.
    WordBitReader word(Be64(data), 64);
    for (unsigned count : layout)
      EXPECT_EQ(word.Read(count), bytes.Read(count)) << count;
    EXPECT_EQ(word.Overrun(), bytes.Overrun());
  }
}

TEST(ByteOrder, WordBitReaderPastItsWidth) {
  WordBitReader bits(0xABCDu, 16);
  EXPECT_EQ(bits.Read(4), 0xAu);
  // Read(4) took A and Skip(8) passes B and C, leaving only D; reading six bits gives D shifted
  // left by two, 0x34.
  bits.Skip(8);
  EXPECT_FALSE(bits.Overrun());
  EXPECT_EQ(bits.Read(6), 0x34u); // the last 4 bits, then two zero bits
  EXPECT_TRUE(bits.Overrun());
  EXPECT_EQ(bits.Read(32), 0u);

  WordBitReader skipped(0xFFu, 8);
  // Skipping past the width is enough to set the overrun flag, and later reads give zeros.
  skipped.Skip(9);
  EXPECT_TRUE(skipped.Overrun());
  EXPECT_EQ(skipped.Read(3), 0u);
}

} // namespace
} // namespace tunbrix
