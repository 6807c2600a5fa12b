// Monkey's Audio headers built by hand (no tool here writes the format): the
// old header before version 3.98 and the descriptor form after it, checked
// against mutagen where it reads the same fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "analysis/streamformats.h"
#include "support/analyse_bytes.h"
#include "support/bytes.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

using namespace test::bytes;

TAudioFmtResult Analyse(const Bytes &file, const TTagFacts &tags = {}) {
  // Runs AnalyseMonkey on the bytes as a file named a.ape, with no tag facts unless a test gives
  // them.
  return test::AnalyseBytes(AnalyseMonkey, "a.ape", file, tags);
}

// mutagen's sample rate, channels and length ("" without mutagen).
std::string Mutagen(const Bytes &file) {
  // Prints rate, channels and length to three decimals, so one line can be compared. Tests skip
  // when this comes back empty.
  return test::MutagenOnBytes("import sys, mutagen.monkeysaudio as m\n"
                              "i = m.MonkeysAudio(sys.argv[1]).info\n"
                              "print(i.sample_rate, i.channels, '%.3f' % i.length)",
                              "a.ape", S(file));
}

// Fixed three decimals match mutagen's '%.3f', e.g. 664552 / 44100 gives "15.069".
std::string Seconds(double s) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(3);
  out << s;
  return out.str();
}

// ---- The old header ----------------------------------------------------------------

struct TOld {
  // Version 3930 is below the descriptor form. Flags 4 stores the peak level, and level 3000 is
  // named High.
  uint16_t version = 3930, level = 3000, flags = 4, channels = 2;
  uint32_t rate = 44100, frames = 10, finalBlocks = 1000, peak = 32000;
  size_t size = 10000;
};

// "MAC ", version, level, flags, channels, rate, WAV header bytes,
// terminating bytes, frames, final frame blocks, peak level; then zeros.
Bytes Old(const TOld &h) {
  // Ten fields of 2 or 4 bytes after the signature make a 36-byte header: 4 + 4 × 2 + 6 × 4.
  Bytes out = Cat({B("MAC "), LeBytes16(h.version), LeBytes16(h.level), LeBytes16(h.flags),
                   LeBytes16(h.channels), LeBytes32(h.rate), LeBytes32(44), LeBytes32(0),
                   LeBytes32(h.frames), LeBytes32(h.finalBlocks), LeBytes32(h.peak)});
  // A size under 36 cuts the header, as NoFramesAndCutHeaders does with 35.
  out.resize(h.size, 0);
  return out;
}

TEST(MonkeyOldHeader, Fields) {
  TTagFacts tags;
  // Tag bytes are taken off the file size before the bitrate is worked out.
  tags.totalTagSize = 200;
  const auto r = Analyse(Old({}), tags);
  ASSERT_TRUE(r.Recognised);
  EXPECT_EQ(r.StreamType, kStreamMonkey);
  EXPECT_EQ(r.Version, 3930u);
  EXPECT_EQ(r.ModeValue, 3000u);
  EXPECT_EQ(r.ModeName, "High");
  EXPECT_EQ(r.FormatFlags, 4u);
  EXPECT_EQ(r.Channels, 2u);
  EXPECT_EQ(r.SampleRate, 44100u);
  EXPECT_EQ(r.BitsPerSample, 16u);
  EXPECT_TRUE(r.HasGain);
  EXPECT_EQ(r.TrackPeakValue, 32000u);
  // 9 full frames of 73728 blocks and 1000 more: 664552 samples, 15.069 s.
  EXPECT_EQ(r.LengthMs, 15069u);
  EXPECT_EQ(r.LengthSec, 15u);
  // Bits over milliseconds is kbit/s: 9800 × 8 / 15069 ≈ 5.20, truncated to 5.
  EXPECT_DOUBLE_EQ(r.BitrateExact, (10000.0 - 200) * 8 / 15069);
  EXPECT_EQ(r.BitrateKbps, 5u);

  const std::string peer = Mutagen(Old({}));
  if (peer.empty()) GTEST_SKIP() << "missing tool: mutagen";
  EXPECT_EQ(peer, "44100 2 " + Seconds(664552 / 44100.0) + "\n");
}

// The frame size is not stored: it grew with the versions, and version 3.80
// used the larger one at level 4000 (Extra High) already.
TEST(MonkeyOldHeader, BlocksPerFrameByVersion) {
  // Blocks per frame, from the cases: 73728 from version 3900 and 294912 from 3950. Before 3900 it
  // is 9216, except 73728 at level 4000 from version 3800.
  struct {
    uint16_t version, level;
    uint32_t blocks;
  } const cases[] = {
      {3700, 2000, 9216},  {3800, 3000, 9216},   {3800, 4000, 73728},
      {3899, 4000, 73728}, {3899, 5000, 9216},   {3900, 1000, 73728},
      {3949, 2000, 73728}, {3950, 2000, 294912}, {3979, 5000, 294912},
  };
  for (const auto &c : cases) {
    TOld h;
    h.version = c.version;
    h.level = c.level;
    // With two frames and no final blocks the length is exactly one full frame, e.g. 9216 × 1000 /
    // 44100 = 208 ms.
    h.frames = 2;
    h.finalBlocks = 0;
    const auto r = Analyse(Old(h));
    EXPECT_EQ(r.LengthMs, uint32_t(uint64_t(c.blocks) * 1000 / 44100))
        << c.version << " " << c.level;
  }
}

TEST(MonkeyOldHeader, SampleSizeAndPeakFromTheFlags) {
  struct {
    uint16_t flags;
    uint32_t bits;
    bool peak;
  } const cases[] = {
      {0, 16, false}, {1, 8, false}, {8, 24, false}, {2 | 4 | 16, 16, true}, {8 | 4, 24, true}};
  // Flag 1 means 8 bits and flag 8 means 24, otherwise 16. Flag 4 alone decides whether the stored
  // peak is kept.
  for (const auto &c : cases) {
    TOld h;
    h.flags = c.flags;
    const auto r = Analyse(Old(h));
    EXPECT_EQ(r.BitsPerSample, c.bits) << c.flags;
    EXPECT_EQ(r.HasGain, c.peak) << c.flags;
    EXPECT_EQ(r.TrackPeakValue, c.peak ? 32000u : 0u) << c.flags;
    EXPECT_EQ(r.FormatFlags, c.flags);
  }
}

TEST(MonkeyOldHeader, NoFramesAndCutHeaders) {
  TOld h;
  // Zero frames still counts as a stream, with length and bitrate at 0.
  h.frames = 0;
  auto r = Analyse(Old(h));
  EXPECT_TRUE(r.Recognised);
  EXPECT_EQ(r.LengthMs, 0u);
  EXPECT_EQ(r.BitrateExact, 0);
  h = {};
  // One byte short of the 36-byte header: not a stream, yet the version already read and the file
  // size stay.
  h.size = 35;
  r = Analyse(Old(h));
  EXPECT_FALSE(r.Recognised);
  EXPECT_EQ(r.Version, 3930u);
  EXPECT_EQ(r.FileSize, 35);
  // A zero rate at full size is still a stream, and the length stays 0.
  h.rate = 0;
  h.size = 36;
  r = Analyse(Old(h));
  EXPECT_TRUE(r.Recognised);
  EXPECT_EQ(r.LengthMs, 0u);
}

// A header no real stream has is no stream, and nothing of it is kept.
TEST(MonkeyOldHeader, ImplausibleValuesAreNoStream) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    bool recognised;
  } cases[] = {
      {3496, 44100, false}, {2, 3958069274u, false}, {0, 44100, false},
      {255, 768000, true},  {256, 44100, false},
  };
  // Rejected headers clear version, rate and channels, while FileSize still reports the 10000
  // bytes. 255 channels at 768000 Hz is the largest case accepted here.
  for (const auto &c : cases) {
    TOld h;
    h.channels = c.channels;
    h.rate = c.rate;
    const auto r = Analyse(Old(h));
    EXPECT_EQ(r.Recognised, c.recognised) << c.channels << " " << c.rate;
    if (!c.recognised) {
      EXPECT_EQ(r.Version + r.SampleRate + r.Channels, 0u);
      EXPECT_EQ(r.FileSize, 10000);
    }
  }
}

// ---- The descriptor form -----------------------------------------------------------

struct TNew {
  // Version 3990 selects the descriptor form; 52 and 24 are the lengths New() writes by default.
  uint16_t version = 3990;
  uint32_t descriptorLength = 52, headerLength = 24;
  uint16_t level = 2000, flags = 0;
  uint32_t blocksPerFrame = 73728, finalBlocks = 5000, frames = 3;
  uint16_t bits = 24, channels = 2;
  uint32_t rate = 48000;
  size_t size = 20000;
};

// Descriptor: "MAC ", version, padding, its length, the header's length, seek
// table, WAV header, frame data (two words), terminating bytes, MD5; extra
// descriptor bytes up to its length; the header: level, flags, blocks per
// frame, final frame blocks, frames, bits, channels, rate.
Bytes New(const TNew &h) {
  Bytes out = Cat({B("MAC "), LeBytes16(h.version), LeBytes16(0), LeBytes32(h.descriptorLength),
                   LeBytes32(h.headerLength), LeBytes32(12), LeBytes32(44), LeBytes32(19000),
                   LeBytes32(0), LeBytes32(0), Bytes(16, 0xEE)});
  // Descriptor lengths above 52 add 0xDD filler that the reader must pass over. Below 52 nothing
  // is cut, so the header still starts at byte 52.
  out.resize(std::max<size_t>(52, h.descriptorLength), 0xDD);
  // The header is 24 bytes (2 + 2 + 4 + 4 + 4 + 2 + 2 + 4), so a header length of 20 stops before
  // the rate.
  out = Cat({out, LeBytes16(h.level), LeBytes16(h.flags), LeBytes32(h.blocksPerFrame),
             LeBytes32(h.finalBlocks), LeBytes32(h.frames), LeBytes16(h.bits),
             LeBytes16(h.channels), LeBytes32(h.rate)});
  out.resize(h.size, 0);
  return out;
}

TEST(MonkeyNewHeader, Fields) {
  const auto r = Analyse(New({}));
  ASSERT_TRUE(r.Recognised);
  EXPECT_EQ(r.StreamType, kStreamMonkey);
  EXPECT_EQ(r.Version, 3990u);
  EXPECT_EQ(r.ModeValue, 2000u);
  EXPECT_EQ(r.ModeName, "Normal");
  EXPECT_EQ(r.BitsPerSample, 24u);
  EXPECT_EQ(r.Channels, 2u);
  EXPECT_EQ(r.SampleRate, 48000u);
  EXPECT_FALSE(r.HasGain);
  // 2 × 73728 + 5000 = 152456 samples: 3.176 s.
  EXPECT_EQ(r.LengthMs, 3176u);
  EXPECT_EQ(r.LengthSec, 3u);
  // No tag facts, so all 20000 bytes count: 160000 / 3176 ≈ 50.38 kbit/s, truncated to 50.
  EXPECT_DOUBLE_EQ(r.BitrateExact, 20000.0 * 8 / 3176);
  EXPECT_EQ(r.BitrateKbps, 50u);

  const std::string peer = Mutagen(New({}));
  if (peer.empty()) GTEST_SKIP() << "missing tool: mutagen";
  EXPECT_EQ(peer, "48000 2 " + Seconds(152456 / 48000.0) + "\n");
}

TEST(MonkeyNewHeader, LevelNames) {
  const std::pair<uint16_t, const char *> cases[] = {
      {1000, "Fast"},   {2000, "Normal"},    {3000, "High"}, {4000, "Extra High"},
      {5000, "Insane"}, {6000, "BrainDead"}, {1500, ""},     {0, ""}};
  // Unknown levels keep their value and get an empty name.
  for (const auto &[level, name] : cases) {
    TNew h;
    h.level = level;
    const auto r = Analyse(New(h));
    EXPECT_EQ(r.ModeValue, level);
    EXPECT_EQ(r.ModeName, name) << level;
  }
}

TEST(MonkeyNewHeader, DescriptorAndHeaderLengths) {
  struct {
    const char *what;
    TNew h;
    bool recognised;
    uint32_t rate;
  } cases[] = {
      {"a longer descriptor is passed over", {}, true, 48000},
      {"a header of 20 bytes ends before the rate", {}, true, 0},
      {"a longer header is read as far as known", {}, true, 48000},
      {"a descriptor shorter than its own fields", {}, false, 0},
      {"no frames", {}, false, 48000},
  };
  cases[0].h.descriptorLength = 60;
  cases[1].h.headerLength = 20;
  cases[2].h.headerLength = 40;
  cases[3].h.descriptorLength = 40;
  // Unlike the old header, zero frames here means no stream, though the rate read is kept.
  cases[4].h.frames = 0;
  for (const auto &c : cases) {
    const auto r = Analyse(New(c.h));
    EXPECT_EQ(r.Recognised, c.recognised) << c.what;
    EXPECT_EQ(r.SampleRate, c.rate) << c.what;
    EXPECT_EQ(r.StreamType, c.recognised ? kStreamMonkey : kStreamNone) << c.what;
    if (c.rate == 0) {
      EXPECT_EQ(r.LengthMs, 0u) << c.what;
    }
  }
}

TEST(MonkeyNewHeader, CutHeadersAndHugeCounts) {
  // 6 stops after the version, 51 is one byte short of the descriptor, 57 ends inside the header,
  // and 75 is one byte short of the 76 bytes.
  for (size_t size : {6, 51, 57, 75}) {
    TNew h;
    h.size = size;
    const auto r = Analyse(New(h));
    EXPECT_FALSE(r.Recognised) << size;
    EXPECT_EQ(r.FileSize, int64_t(size));
  }
  // Milliseconds beyond 32 bits: the header is taken, the length is not.
  TNew h;
  // About 1.8e19 samples at 1 Hz is far more milliseconds than 32 bits hold, so length and bitrate
  // are 0 while the header is kept.
  h.frames = h.blocksPerFrame = 0xFFFFFFFF;
  h.rate = 1;
  const auto r = Analyse(New(h));
  EXPECT_TRUE(r.Recognised);
  EXPECT_EQ(r.LengthMs, 0u);
  EXPECT_EQ(r.BitrateKbps, 0u);
}

TEST(MonkeysAudio, StartsBehindAnID3v2TagAndNeedsItsSignature) {
  TTagFacts tags;
  // The 512-byte ID3v2 tag is skipped to find the signature. Its size is taken off before the
  // bitrate, which comes out as for the bare file.
  tags.id3v2AtStart = true;
  tags.id3v2Size = tags.totalTagSize = 512;
  const Bytes file = Cat({Bytes(512, 0), New({})});
  const auto r = Analyse(file, tags);
  EXPECT_TRUE(r.Recognised);
  EXPECT_DOUBLE_EQ(r.BitrateExact, 20000.0 * 8 / 3176);
  // Without the tag facts the reader looks at byte 0, finds zeros, and rejects the file.
  EXPECT_FALSE(Analyse(file).Recognised);
  Bytes wrong = New({});
  // A single wrong signature byte rejects the file and leaves Version at 0.
  wrong[3] = '_';
  EXPECT_FALSE(Analyse(wrong).Recognised);
  EXPECT_EQ(Analyse(wrong).Version, 0u);
}

} // namespace
} // namespace tunbrix
