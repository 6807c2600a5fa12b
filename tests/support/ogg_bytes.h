// Hand-made Ogg pages for fixtures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "support/bytes.h"
#include "tags/oggpacketlib.h"

namespace tunbrix::test::bytes {

inline Bytes Le64(int64_t v) {
  return Cat({LeBytes32(uint32_t(v)), LeBytes32(uint32_t(uint64_t(v) >> 32))});
}

// A page with a correct CRC. The body is laced greedily into `segments`
// lacing values (by default as many 255s as fit and the remainder).
inline Bytes Page(uint32_t serial, uint32_t sequence, int64_t granule, uint8_t flags,
                  const Bytes &body, int segments = -1) {
  if (segments < 0) segments = int(body.size() / 255 + 1);
  EXPECT_LE(segments, 255);
  EXPECT_LE(body.size(), size_t(segments) * 255);
  Bytes lacing;
  size_t left = body.size();
  for (int i = 0; i < segments; ++i) {
    lacing.push_back(uint8_t(std::min<size_t>(left, 255)));
    left -= lacing.back();
  }
  Bytes page = Cat({B("OggS"),
                    {0, flags},
                    Le64(granule),
                    LeBytes32(serial),
                    LeBytes32(sequence),
                    LeBytes32(0),
                    {uint8_t(segments)},
                    lacing,
                    body});
  const Bytes crc = LeBytes32(OggCrc(page.data(), page.size()));
  std::copy(crc.begin(), crc.end(), page.begin() + 22);
  return page;
}

} // namespace tunbrix::test::bytes
