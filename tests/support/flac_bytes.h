// FLAC files by hand: metadata blocks and a STREAMINFO of 44.1 kHz stereo
// 16-bit.
#pragma once

#include <cstdint>

#include "support/bytes.h"

namespace tunbrix::test::bytes {

inline Bytes FlacBlock(uint8_t type, bool last, const Bytes &body) {
  const auto n = uint32_t(body.size());
  return Cat(
      {{uint8_t(type | (last ? 0x80 : 0)), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}, body});
}

inline Bytes StreamInfo() {
  Bytes info = {0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0};
  const uint64_t packed = uint64_t(44100) << 44 | uint64_t(1) << 41 | uint64_t(15) << 36 | 44100;
  for (int i = 7; i >= 0; --i)
    info.push_back(uint8_t(packed >> (8 * i)));
  info.resize(34, 0);
  return info;
}

} // namespace tunbrix::test::bytes
