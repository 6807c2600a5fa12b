// Ogg Opus analysis against files of opusenc, checked with opusinfo and
// mutagen; damaged headers are not recognised.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "analysis/audiofmtlib.h"
#include "analysis/tag_targets.h"
#include "support/bytes.h"
#include "support/ogg_bytes.h"
#include "support/test_support.h"
#include "support/tones.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;
using namespace test::bytes;
using test::RunTool;
using test::W;

// opusinfo's facts of the first stream: "Pre-skip", "Playback gain",
// "Channels", "Original sample rate", "Playback length" (in ms).
std::map<std::string, std::string> OpusInfoFacts(const std::string &file) {
  // Keeps only tab-indented "key: value" lines. The first occurrence wins, so a later stream in
  // the same file does not overwrite the first stream's facts.
  std::map<std::string, std::string> facts;
  std::istringstream lines(RunTool({"opusinfo", file}));
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos || line.empty() || line[0] != '\t') continue;
    const std::string key = line.substr(1, colon - 1);
    if (!facts.count(key)) facts[key] = line.substr(colon + 2);
  }
  // "0m:02.000s"
  const std::string length = facts["Playback length"];
  int minutes = 0;
  double seconds = 0;
  // "0m:02.000s" becomes (0 × 60 + 2.000) × 1000 = "2000". If parsing fails, the value stays "0".
  std::sscanf(length.c_str(), "%dm:%lfs", &minutes, &seconds);
  facts["Playback length"] = std::to_string(std::lround((minutes * 60 + seconds) * 1000));
  return facts;
}

// mutagen's length in ms, channels and vendor.
std::string MutagenFacts(const std::string &file) {
  // Prints the rounded length in ms, the channels and the vendor string on one line, which the
  // tests compare whole.
  return RunTool({"/usr/bin/python3", "-c", R"(
import sys
from mutagen.oggopus import OggOpus
f = OggOpus(sys.argv[1])
print(round(f.info.length * 1000), f.info.channels, f.tags.vendor)
)",
                  file});
}

// Sets the output gain (Q7.8 dB) in the identification header of the file.
void SetOutputGain(const std::string &file, int16_t gain) {
  std::string bytes = test::ReadFileBytes(file);
  // The first page's body starts after its 27-byte header and the segment table, whose length is
  // byte 26. With one segment the body starts at 28, and the gain goes into body bytes 16-17,
  // little-endian.
  const size_t body = 27 + uint8_t(bytes[26]);
  bytes[body + 16] = char(uint16_t(gain) & 0xFF);
  bytes[body + 17] = char(uint16_t(gain) >> 8);
  // The CRC field at 22-25 must be zero while the checksum is computed. The sum covers the page up
  // to the end of a 19-byte OpusHead.
  bytes.replace(22, 4, 4, '\0');
  const Bytes crc = LeBytes32(OggCrc(bytes.data(), body + 19));
  bytes.replace(22, 4, S(crc));
  test::WriteFileBytes(file, bytes);
}

TEST(OggOpusAnalysis, AgreesWithOpusinfoAndMutagen) {
  for (const char *tool : {"opusenc", "opusinfo", "sox"})
    TB_REQUIRE_TOOL(tool);
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  const struct {
    const char *name;
    test::TTone tone;
    std::vector<std::string> options;
    int16_t outputGain;
    const char *trackGain, *albumGain;
  } cases[] = {
      {"mono.opus", {16000, 1, 16, "1"}, {}, 0, "", ""},
      {"stereo.opus", {44100, 2, 16, "2"}, {}, 0, "", ""},
      {"surround.opus", {48000, 6, 16, "1"}, {"--bitrate", "256"}, 0, "", ""},
      {"gain.opus",
       {22050, 2, 16, "1.5"},
       {"--comment", "R128_TRACK_GAIN=-256", "--comment", "R128_ALBUM_GAIN=640"},
       -384,
       "-1.00 dB (to -23 LUFS, on top of the output gain)",
       "2.50 dB (to -23 LUFS, on top of the output gain)"},
      {"opus.ogg", {44100, 2, 16, "1"}, {}, 0, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string made = test::MakeTone(dir, "t.opus", c.tone, c.options).string();
    const std::string file = (dir.Path() / c.name).string();
    stdfs::rename(made, file);
    if (c.outputGain) SetOutputGain(file, c.outputGain);
    auto info = OpusInfoFacts(file);
    const CAudioFmt fmt(W(file));
    ASSERT_TRUE(fmt.Recognised);
    EXPECT_EQ(fmt.StreamType, kStreamOggOpus);
    // Opus decodes at 48000 Hz whatever the input was. The input rate, such as 16000, is checked
    // through OpusHead.
    EXPECT_EQ(fmt.SampleRate, 48000u);
    EXPECT_EQ(std::to_string(fmt.Channels), info["Channels"]);
    ASSERT_NE(fmt.OpusHead, nullptr);
    EXPECT_EQ(std::to_string(fmt.OpusHead->InputSampleRate) + " Hz", info["Original sample rate"]);
    EXPECT_EQ(std::to_string(fmt.OpusHead->PreSkip), info["Pre-skip"]);
    std::ostringstream gain;
    gain << fmt.OpusHead->OutputGainDb() << " dB";
    EXPECT_EQ(gain.str(), info["Playback gain"]);
    EXPECT_EQ(std::to_string(fmt.LengthMs), info["Playback length"]);
    EXPECT_EQ(MutagenFacts(file), std::to_string(fmt.LengthMs) + " " +
                                      std::to_string(fmt.Channels) + " " + fmt.Encoder + "\n");
    // The audio's bitrate: the file without its comment header.
    const auto size = double(stdfs::file_size(file));
    // Bytes times 8 divided by milliseconds is kbit/s. The comment header's TotalSize is removed
    // first.
    EXPECT_NEAR(fmt.BitrateExact, (size - fmt.Tag->Vorbis.TotalSize) * 8 / fmt.LengthMs, 0.01);
    EXPECT_EQ(fmt.TrackGainText, c.trackGain);
    EXPECT_EQ(fmt.AlbumGainText, c.albumGain);
    // Gain counts as present exactly when the case expects track gain text.
    EXPECT_EQ(fmt.HasGain, *c.trackGain != 0);
    EXPECT_EQ(fmt.Tag->GetItem("Encoder"), u"opusenc from opus-tools 0.2");
    EXPECT_TRUE(fmt.Tag->HasVorbis);
    EXPECT_EQ(CarriableTagFormats(fmt, false), kTagVorbis);
  }
}

// A chained file is as long as its first stream, as mutagen says too.
TEST(OggOpusAnalysis, ChainedFileHasTheLengthOfItsFirstStream) {
  for (const char *tool : {"opusenc", "sox"})
    TB_REQUIRE_TOOL(tool);
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  const std::string one = test::MakeTone(dir, "one.opus", {48000, 2, 16, "1"}).string();
  const std::string two = test::MakeTone(dir, "two.opus", {48000, 1, 16, "3"}).string();
  const std::string file = (dir.Path() / "chain.opus").string();
  test::WriteFileBytes(file, test::ReadFileBytes(one) + test::ReadFileBytes(two));
  const CAudioFmt fmt(W(file));
  ASSERT_TRUE(fmt.Recognised);
  // The first stream is a stereo second and the second a mono three seconds, so 2 channels and
  // 1000 ms can only come from the first.
  EXPECT_EQ(fmt.Channels, 2u);
  EXPECT_EQ(fmt.LengthMs, 1000u);
  EXPECT_EQ(MutagenFacts(file), "1000 2 " + fmt.Encoder + "\n");
}

// Ogg header-type flags: 2 marks the beginning of a stream and 4 its end.
constexpr uint8_t kFirst = 2, kLast = 4;

// Version 1, channels, pre-skip 312, input rate 48000, output gain 0 and the mapping family make
// 19 bytes, followed by the family's table if any.
Bytes Head(uint8_t channels, uint8_t family, const Bytes &table = {}) {
  return Cat({B("OpusHead"),
              {1, channels},
              LeBytes16(312),
              LeBytes32(48000),
              LeBytes16(0),
              {family},
              table});
}

Bytes File(const Bytes &head) {
  // The last granule position 48312 is 312 of pre-skip plus 48000 samples, which is the 1000 ms
  // the later test expects. The tags hold vendor "v" and no comments.
  return Cat({Page(5, 0, 0, kFirst, head),
              Page(5, 1, 0, 0, Cat({B("OpusTags"), LengthPrefixed("v"), LeBytes32(0)})),
              Page(5, 2, 48312, kLast, NoSyncAudio(100))});
}

// Headers no encoder writes are not recognised; nothing is read from them.
TEST(OggOpusAnalysis, ImpossibleHeadersAreNotRecognised) {
  const Bytes good = Head(2, 0);
  const struct {
    const char *what;
    Bytes file;
    bool recognised;
  } cases[] = {
      {"sound", File(good), true},
      {"truncated OpusHead", File(Bytes(good.begin(), good.begin() + 15)), false},
      {"no channels", File(Head(0, 0)), false},
      {"family 1, table names channel 3 of 3", File(Head(2, 1, {2, 1, 0, 3})), false},
      {"family 1, table cut short", File(Head(3, 1, {2, 1, 0})), false},
      {"first page only", Page(5, 0, 0, kFirst, good), true},
  };
  for (const auto &c : cases) {
    MemoryFileSystem mem;
    mem.SetFile(u"/a.opus", c.file);
    const CAudioFmt fmt(mem, u"/a.opus");
    EXPECT_EQ(fmt.Recognised, c.recognised) << c.what;
    EXPECT_EQ(fmt.OpusHead != nullptr, c.recognised) << c.what;
    EXPECT_EQ(fmt.FileSize, int64_t(c.file.size())) << c.what;
    if (!c.recognised) {
      EXPECT_EQ(fmt.Channels, 0u) << c.what;
    }
  }
  // One bit flipped in the first page: its CRC fails, nothing is read.
  Bytes damaged = File(good);
  damaged[40] ^= 1;
  MemoryFileSystem mem;
  mem.SetFile(u"/a.opus", damaged);
  EXPECT_FALSE(CAudioFmt(mem, u"/a.opus").Recognised);
}

// Cut anywhere, read at any failing call: no crash, and whatever is
// recognised has the header's values.
TEST(OggOpusAnalysis, CutFilesAndFailingCallsEndTheAnalysisQuietly) {
  const Bytes file = File(Head(2, 0));
  // Tries every prefix from empty to whole. A prefix may or may not be recognised, but any that is
  // must report 2 channels.
  for (size_t length = 0; length <= file.size(); ++length) {
    MemoryFileSystem mem;
    mem.SetFile(u"/a.opus", Bytes(file.begin(), file.begin() + std::ptrdiff_t(length)));
    const CAudioFmt fmt(mem, u"/a.opus");
    if (fmt.Recognised) {
      EXPECT_EQ(fmt.Channels, 2u) << length;
    }
  }
  MemoryFileSystem mem;
  mem.SetFile(u"/a.opus", file);
  // Fails the first, second, third call and so on. The loop ends at the first run in which no call
  // was failed, and that run must give the full result.
  for (int failAt = 1;; ++failAt) {
    FaultInjector faults;
    faults.FailAt(failAt);
    FaultInjectingFileSystem fs(mem, faults);
    const CAudioFmt fmt(fs, u"/a.opus");
    if (!faults.Failed()) {
      EXPECT_TRUE(fmt.Recognised);
      EXPECT_EQ(fmt.LengthMs, 1000u);
      break;
    }
    if (fmt.Recognised) {
      EXPECT_EQ(fmt.Channels, 2u) << failAt;
    }
  }
}

} // namespace
} // namespace tunbrix
