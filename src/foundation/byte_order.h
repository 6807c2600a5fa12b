// Fixed-width numbers in the byte orders that file formats use: little- and
// big-endian of 2 to 8 bytes, ID3v2's synchsafe integers (7 bits a byte), and
// a reader of bit fields that do not fall on byte boundaries. Every field of
// a header is read and written through these, so none is spelled out twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tunbrix {

// Unsigned value of the `width` bytes at p (width 1 to 8). The loops are
// unrolled so that a fixed width compiles to one load (and a byte swap):
// checksums read words this way in their inner loops.
constexpr uint64_t ReadLe(const uint8_t *p, size_t width) {
  uint64_t value = 0;
#pragma GCC unroll 8
  for (size_t i = width; i-- > 0;) value = value << 8 | p[i];
  return value;
}
constexpr uint64_t ReadBe(const uint8_t *p, size_t width) {
  uint64_t value = 0;
#pragma GCC unroll 8
  for (size_t i = 0; i < width; ++i) value = value << 8 | p[i];
  return value;
}

constexpr uint16_t Le16(const uint8_t *p) { return uint16_t(ReadLe(p, 2)); }
constexpr uint32_t Le24(const uint8_t *p) { return uint32_t(ReadLe(p, 3)); }
constexpr uint32_t Le32(const uint8_t *p) { return uint32_t(ReadLe(p, 4)); }
constexpr uint64_t Le64(const uint8_t *p) { return ReadLe(p, 8); }
constexpr uint16_t Be16(const uint8_t *p) { return uint16_t(ReadBe(p, 2)); }
constexpr uint32_t Be24(const uint8_t *p) { return uint32_t(ReadBe(p, 3)); }
constexpr uint32_t Be32(const uint8_t *p) { return uint32_t(ReadBe(p, 4)); }
constexpr uint64_t Be64(const uint8_t *p) { return ReadBe(p, 8); }

// Writes the low `width` bytes of value at out.
constexpr void PutLe(uint8_t *out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out[i] = uint8_t(value >> (8 * i));
}
constexpr void PutBe(uint8_t *out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out[i] = uint8_t(value >> (8 * (width - 1 - i)));
}

// Appends the low `width` bytes of value.
inline void AppendLe(std::vector<uint8_t> &out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
inline void AppendBe(std::vector<uint8_t> &out, uint64_t value, size_t width) {
  for (size_t i = width; i-- > 0;) out.push_back(uint8_t(value >> (8 * i)));
}

// A 28-bit number in four bytes of 7 bits each, most significant first.
constexpr uint32_t kMaxSynchsafe = 0x0FFFFFFF;
constexpr bool IsSynchsafe(const uint8_t *p) { return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0; }
constexpr uint32_t ReadSynchsafe(const uint8_t *p) {
  return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 |
         uint32_t(p[3] & 0x7F);
}
// Values above kMaxSynchsafe lose their high bits; callers check the range.
constexpr void PutSynchsafe(uint8_t *out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (7 * (3 - i)) & 0x7F);
}

// Reads bit fields most significant bit first, as MPEG-style headers are laid
// out. Reading past the end gives zero bits and sets Overrun(), so a caller
// checks once after a group of fields instead of before each.
class BitReader {
public:
  BitReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  // The next `count` bits (0 to 32) as an unsigned number.
  uint32_t Read(unsigned count) {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) value = value << 1 | NextBit();
    return value;
  }
  bool ReadFlag() { return NextBit() != 0; }
  void Skip(size_t bits) { position_ += bits; }
  size_t BitPosition() const { return position_; }
  bool Overrun() const { return position_ > size_ * 8; }

private:
  uint32_t NextBit() {
    const size_t byte = position_ / 8;
    const unsigned shift = 7 - position_ % 8;
    ++position_;
    return byte < size_ ? (data_[byte] >> shift) & 1u : 0u;
  }
  const uint8_t *data_;
  size_t size_;
  size_t position_ = 0;
};

// Bit fields, most significant first, of a header of up to 64 bits already
// held in one number (a byte, or read with Be16, Be32 or Be64). Each field
// costs one shift and mask where BitReader loops over single bits, so the
// headers read for every file, or at every position of a frame search, use
// this one. Reading past `width` gives zero bits and sets Overrun().
class WordBitReader {
public:
  // The fields lie in the low `width` bits (1 to 64) of word.
  constexpr WordBitReader(uint64_t word, unsigned width) : word_(word), left_(width) {}
  // The next `count` bits (0 to 32) as an unsigned number.
  constexpr uint32_t Read(unsigned count) {
    if (count == 0) return 0;
    if (count > left_) {
      const unsigned missing = count - left_;
      const uint32_t rest = Read(left_);
      overrun_ = true;
      return missing >= 32 ? 0 : rest << missing;
    }
    left_ -= count;
    return uint32_t((word_ >> left_) & ((uint64_t(1) << count) - 1));
  }
  constexpr bool ReadFlag() { return Read(1) != 0; }
  constexpr void Skip(unsigned count) {
    overrun_ = overrun_ || count > left_;
    left_ = count > left_ ? 0 : left_ - count;
  }
  constexpr bool Overrun() const { return overrun_; }

private:
  uint64_t word_;
  unsigned left_;
  bool overrun_ = false;
};

} // namespace tunbrix
