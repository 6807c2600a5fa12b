/*
 * Converts bytes to and from Base64 text through one alphabet string: the encoder indexes it with
 * 6-bit values, and the decoder uses a 256-entry reverse table built from it at compile time.
 * Decoding fills a 24-bit group four characters at a time and rejects anything that breaks the
 * group or padding rules.
 */
#include "foundation/base64.h"

#include <array>

namespace tunbrix {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotInAlphabet = -1;

// Every byte starts as not-in-alphabet, so "=" and every byte outside the 64 characters stay -1.
constexpr std::array<int8_t, 256> DecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto &v : table)
    v = kNotInAlphabet;
  for (int i = 0; i < 64; ++i)
    table[uint8_t(kAlphabet[i])] = int8_t(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecode = DecodeTable();

} // namespace

std::string Base64Encode(std::span<const uint8_t> data) {
  std::string out;
  // Four characters for each started group of three bytes, e.g. 5 bytes reserve 8.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t n = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = data.size() - i;
  // One leftover byte gives two characters and "==", two give three characters and "=".
  if (rest > 0) {
    const uint32_t n = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Bytes> Base64Decode(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  int filled = 0;  // places of the group so far
  int padding = 0; // "=" among them
  bool ended = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (ended) return std::nullopt; // a padded group is the last
    if (c == '=') {
      // Only the last one or two places of a group.
      if (filled < 2) return std::nullopt;
      ++padding;
    } else {
      const int8_t v = kDecode[uint8_t(c)];
      if (v == kNotInAlphabet || padding > 0) return std::nullopt;
      // The first character fills bits 23 to 18, the fourth bits 5 to 0.
      group |= uint32_t(v) << (18 - 6 * filled);
    }
    if (++filled < 4) continue;
    out.push_back(uint8_t(group >> 16));
    // One "=" drops the group's last byte, two drop its last two.
    if (padding < 2) out.push_back(uint8_t(group >> 8));
    if (padding < 1) out.push_back(uint8_t(group));
    ended = padding > 0;
    group = 0;
    filled = 0;
  }
  // A partial group at the end fails; empty text gives an empty result.
  if (filled != 0) return std::nullopt;
  return out;
}

} // namespace tunbrix
