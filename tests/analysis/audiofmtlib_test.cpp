#include <gtest/gtest.h>

#include <cmath>

#include "analysis/audiofmtlib.h"
#include "foundation/assertions.h"
#include "support/bytes.h"
#include "support/test_support.h"
#include "support/tones.h"
#include "tags/tagcommon.h"

namespace tunbrix {
namespace {

// Stereo noise at 44.1 kHz, 16 bits, a second long unless said otherwise.
std::filesystem::path NoiseWav(const test::TempDir &dir, const std::string &seconds = "1") {
  return test::MakeWav(dir, "in.wav", {.seconds = seconds, .sound = {"whitenoise", "vol", "0.3"}});
}

void Tool(const std::vector<std::string> &argv) {
  const auto r = test::RunCommand(argv);
  ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
}

// Every format goes to its own reader by the extension, and the tags and
// stream values meet in one object.
TEST(CAudioFmt, DispatchesByExtensionAndJoinsTagsAndStream) {
  for (const char *tool : {"sox", "lame", "flac", "oggenc", "wavpack", "metaflac"})
    TB_REQUIRE_TOOL(tool);
  test::TempDir dir;
  const auto wav = NoiseWav(dir);
  const auto file = [&](const char *name) { return (dir.Path() / name).string(); };
  test::Encode(dir, wav, "a.mp3", {"-b", "128", "--id3v2-only", "--ta", "Sigur Rós"});
  test::Encode(dir, wav, "a.flac", {"-T", "ARTIST=Flacky"});
  Tool({"metaflac", "--set-tag=REPLAYGAIN_TRACK_GAIN=-3.21 dB", file("a.flac")});
  test::Encode(dir, wav, "a.ogg", {"-c", "TITLE=Oggy"});
  test::Encode(dir, wav, "a.wv");
  test::WriteFileBytes(dir.Path() / "a.xyz", "not audio at all");

  const struct {
    const char *name;
    uint8_t type;
    bool recognised;
    const char *item, *value;
  } cases[] = {
      {"a.mp3", kStreamMpeg, true, "Artist", "Sigur Rós"},
      {"a.flac", kStreamFlac, true, "ARTIST", "Flacky"},
      {"a.ogg", kStreamOggVorbis, true, "TITLE", "Oggy"},
      {"a.wv", kStreamWavPack, true, nullptr, nullptr},
      {"in.wav", kStreamWave, true, nullptr, nullptr},
      {"a.xyz", kStreamNone, false, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const CAudioFmt fmt(test::W(file(c.name)));
    EXPECT_EQ(fmt.StreamType, c.type);
    EXPECT_EQ(fmt.Recognised, c.recognised);
    EXPECT_EQ(fmt.FileSize, static_cast<int64_t>(std::filesystem::file_size(file(c.name))));
    ASSERT_NE(fmt.Tag, nullptr);
    if (c.item) {
      EXPECT_EQ(fmt.Tag->GetItem(c.item), test::W(c.value));
    }
    if (!c.recognised) continue;
    EXPECT_EQ(fmt.SampleRate, 44100u);
    EXPECT_EQ(fmt.Channels, 2u);
    // MP3 length comes from the audio size, which holds the encoder's delay
    // and padding frames: up to about 70 ms more than the source.
    EXPECT_NEAR(fmt.LengthMs, 1000, 100);
    // Decoded size: length × rate × bytes per sample × channels.
    const int bytes = fmt.BitsPerSample ? fmt.BitsPerSample / 8 : 2;
    EXPECT_EQ(fmt.UncompressedSize,
              static_cast<int64_t>(std::nearbyint(fmt.LengthMs / 1000.0 * 44100 * bytes * 2)));
  }
  const CAudioFmt mp3(test::W(file("a.mp3")));
  ASSERT_NE(mp3.LameTag, nullptr); // lame writes its tag into the Info frame
  EXPECT_EQ(mp3.BitrateKbps, 128u);
  EXPECT_EQ(mp3.Encoder.rfind("Lame 3.", 0), 0u) << mp3.Encoder;
  EXPECT_TRUE(mp3.Tag->HasID3v2);

  const CAudioFmt flac(test::W(file("a.flac")));
  EXPECT_TRUE(flac.Tag->HasVorbis);
  EXPECT_TRUE(flac.HasGain);
  EXPECT_EQ(flac.TrackGainText, "-3.21 dB");
  EXPECT_EQ(flac.LameTag, nullptr);

  const CAudioFmt none(u"");
  EXPECT_FALSE(none.Recognised);
  EXPECT_EQ(none.FileSize, 0);
}

// The readers of tags and stream share one open file: a whole analysis is
// one open and a few reads of the head and the tail, never the whole file.
TEST(CAudioFmt, OpensTheFileOnceAndReadsOnlyHeadAndTail) {
  for (const char *tool : {"sox", "lame", "flac", "oggenc"})
    TB_REQUIRE_TOOL(tool);
  test::TempDir dir;
  const auto wav = NoiseWav(dir, "20");
  const auto file = [&](const char *name) { return (dir.Path() / name).string(); };
  test::Encode(dir, wav, "a.mp3", {"-b", "128", "--tt", "Title"});
  test::Encode(dir, wav, "a.flac", {"-T", "ARTIST=Flacky"});
  test::Encode(dir, wav, "a.ogg", {"-c", "TITLE=Oggy"});
  RealFileSystem real;
  for (const char *name : {"a.mp3", "a.flac", "a.ogg", "in.wav"}) {
    SCOPED_TRACE(name);
    FaultInjector counter;
    FaultInjectingFileSystem counting(real, counter);
    const CAudioFmt fmt(counting, test::W(file(name)));
    EXPECT_TRUE(fmt.Recognised);
    EXPECT_EQ(fmt.LengthSec, 20u);
    EXPECT_LE(counter.stats.calls, 2 + 4); // open, size, reads
    EXPECT_LT(counter.stats.bytesRead, 64 * 1024);
    EXPECT_LT(counter.stats.bytesRead * 10, fmt.FileSize);
  }
}

// An ".oga" file may hold any Ogg codec: the first packet tells the reader,
// the encoder's comments come along.
TEST(CAudioFmt, AnOgaFileIsReadByWhatItHolds) {
  for (const char *tool : {"sox", "flac", "oggenc", "opusenc"})
    TB_REQUIRE_TOOL(tool);
  test::TempDir dir;
  const auto wav = NoiseWav(dir, "2");
  const struct {
    const char *made;
    std::vector<std::string> options;
    uint8_t streamType;
    uint32_t sampleRate;
  } cases[] = {
      {"v.ogg", {"-c", "TITLE=Named"}, kStreamOggVorbis, 44100},
      {"o.opus", {"--title", "Named"}, kStreamOggOpus, 48000},
      {"f.flac", {"--ogg", "-T", "TITLE=Named"}, kStreamOggFlac, 44100},
  };
  RealFileSystem real;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.made);
    const auto made = test::Encode(dir, wav, c.made, c.options);
    const auto oga = std::filesystem::path(made).replace_extension(".oga");
    std::filesystem::rename(made, oga);
    const CAudioFmt fmt(real, test::W(oga.string()));
    ASSERT_TRUE(fmt.Recognised);
    EXPECT_EQ(fmt.StreamType, c.streamType);
    EXPECT_EQ(fmt.SampleRate, c.sampleRate);
    EXPECT_EQ(fmt.Channels, 2u);
    EXPECT_EQ(fmt.LengthMs, 2000u);
    EXPECT_GT(fmt.BitrateKbps, 0u);
    EXPECT_TRUE(fmt.Tag->HasVorbis);
    EXPECT_EQ(fmt.Tag->GetItem("Title"), u"Named");
    EXPECT_FALSE(fmt.Tag->Vorbis.Vendor.empty());
  }
}

// Tags and stream read through the shared file: a failure of any single
// call, or a file cut anywhere, ends the whole analysis quietly with what was
// read; without a failure the result is the full one.
TEST(CAudioFmt, EveryFailingCallAndEveryCutEndsQuietly) {
  for (const char *tool : {"sox", "lame", "flac", "wavpack"})
    TB_REQUIRE_TOOL(tool);
  test::TempDir dir;
  const auto wav = NoiseWav(dir);
  const auto file = [&](const char *name) { return (dir.Path() / name).string(); };
  test::Encode(dir, wav, "a.mp3", {"-b", "96", "--add-id3v2", "--tt", "Title", "--ta", "Artist"});
  test::Encode(dir, wav, "a.flac", {"-T", "ARTIST=Flacky"});
  test::Encode(dir, wav, "a.wv", {"-w", "Artist=Wavy"});
  for (const char *name : {"a.mp3", "a.flac", "a.wv"}) {
    SCOPED_TRACE(name);
    const std::string bytes = test::ReadFileBytes(file(name));
    const Bytes whole(bytes.begin(), bytes.end());
    const WideString path = u"/" + test::W(name);
    const auto analyse = [&](IFileSystem &fs) { return std::make_unique<CAudioFmt>(fs, path); };
    MemoryFileSystem mem;
    mem.SetFile(path, whole);
    const auto full = analyse(mem);
    ASSERT_TRUE(full->Recognised);
    ASSERT_TRUE(full->Tag->HasTag);
    for (int failAt = 1;; ++failAt) {
      FaultInjector faults;
      faults.FailAt(failAt);
      FaultInjectingFileSystem failing(mem, faults);
      const auto r = analyse(failing);
      if (!faults.Failed()) {
        EXPECT_EQ(r->LengthMs, full->LengthMs);
        EXPECT_EQ(r->BitrateKbps, full->BitrateKbps);
        EXPECT_EQ(r->Tag->GetItem("Artist"), full->Tag->GetItem("Artist"));
        break;
      }
      if (r->Recognised) {
        EXPECT_EQ(r->StreamType, full->StreamType) << "call " << failAt;
      }
    }
    for (size_t length = 0; length < whole.size(); length += length < 300 ? 7 : 1999) {
      MemoryFileSystem cut;
      cut.SetFile(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
      const auto r = analyse(cut);
      EXPECT_EQ(r->FileSize, static_cast<int64_t>(length));
      if (r->Recognised) {
        EXPECT_EQ(r->StreamType, full->StreamType) << length;
      }
    }
  }
}

// A file whose reads anywhere in [from, to) break a consistency check.
class TBrokenMiddleFile final : public ForwardingFile {
public:
  TBrokenMiddleFile(std::unique_ptr<IFile> inner, int64_t from, int64_t to)
      : ForwardingFile(std::move(inner)), from_(from), to_(to) {}
  int64_t Read(void *buf, size_t count) override {
    Check(inner_->Position(), count);
    return inner_->Read(buf, count);
  }
  int64_t ReadFrom(int64_t position, void *buf, size_t count) override {
    Check(position, count);
    return inner_->ReadFrom(position, buf, count);
  }

private:
  void Check(int64_t position, size_t count) const {
    TB_CHECK(position + int64_t(count) <= from_ || position >= to_, "middle read");
  }
  int64_t from_, to_;
};

class TBrokenMiddleFileSystem final : public ForwardingFileSystem {
public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) override {
    auto file = inner_.Open(path, mode);
    if (!file) return file;
    return std::make_unique<TBrokenMiddleFile>(std::move(file), 100000, 550000);
  }
};

// Only the stream reader walks the chunks into the middle of the file, where
// the check breaks: the fault reaches the analysis's debug log as one line,
// and the analysis ends with what the chunks before it gave.
TEST(CAudioFmt, AReadersInternalFaultReachesTheDebugLog) {
  using namespace test::bytes;
  const auto chunk = [](const char *id, const Bytes &body) {
    return Cat({B(id), LeBytes32(uint32_t(body.size())), body});
  };
  const Bytes format = Cat({LeBytes16(1), LeBytes16(2), LeBytes32(44100), LeBytes32(176400),
                            LeBytes16(4), LeBytes16(16)});
  const Bytes body = Cat({B("WAVE"), chunk("fmt ", format), chunk("JUNK", Bytes(500000, 0)),
                          chunk("data", Bytes(100000, 0))});
  MemoryFileSystem mem;
  mem.SetFile(u"/a.wav", Cat({B("RIFF"), LeBytes32(uint32_t(body.size())), body}));
  TBrokenMiddleFileSystem broken(mem);
  std::vector<std::string> log;
  const CAudioFmt fmt(broken, u"/a.wav", TPictureRead::Whole,
                      [&](std::string_view line) { log.emplace_back(line); });
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("AnalyseRiffWave: middle read (audiofmtlib_test, line "))
      << log[0];
  EXPECT_EQ(fmt.SampleRate, 44100u);
  EXPECT_EQ(fmt.LengthMs, 0u);
  // Without a log the same fault passes silently.
  const CAudioFmt quiet(broken, u"/a.wav");
  EXPECT_EQ(quiet.SampleRate, 44100u);
}

// A damaged header can claim a length whose product with plausible rates,
// channel counts and sample sizes fits no integer: the uncompressed size is
// then unknown. Absurd rates and channel counts are not recognised at all.
TEST(CAudioFmt, AbsurdStreamValuesGiveAnUnknownUncompressedSize) {
  using namespace test::bytes;
  const Bytes descriptor =
      Cat({B("MAC "), LeBytes16(3990), LeBytes16(0), LeBytes32(52), LeBytes32(24), LeBytes32(8),
           LeBytes32(0), LeBytes32(4000), LeBytes32(0), LeBytes32(0), Bytes(16, 0)});
  const auto file = [&](uint16_t bits, uint16_t channels, uint32_t rate) {
    const Bytes header =
        Cat({LeBytes16(2000), LeBytes16(0xDA00), LeBytes32(0xB0B0B000), LeBytes32(0xB0B0B000),
             LeBytes32(0xB0B0B0B0), LeBytes16(bits), LeBytes16(channels), LeBytes32(rate)});
    return Cat({descriptor, header, Bytes(130, 0)});
  };
  MemoryFileSystem mem;
  mem.SetFile(u"/a.ape", file(32, 255, 768000));
  const CAudioFmt fmt(mem, u"/a.ape");
  EXPECT_EQ(fmt.SampleRate, 768000u);
  EXPECT_EQ(fmt.UncompressedSize, 0);
  mem.SetFile(u"/b.ape", file(0xB0B0, 0xB0B0, 0xB0B0B0B0));
  const CAudioFmt absurd(mem, u"/b.ape");
  EXPECT_EQ(absurd.SampleRate, 0u);
  EXPECT_EQ(absurd.UncompressedSize, 0);
}

TEST(CAudioFmt, InfoCommandShowsEveryResultAndTheLameTag) {
  for (const char *tool : {"sox", "lame", "flac"})
    TB_REQUIRE_TOOL(tool);
  test::TempDir dir;
  const auto wav = NoiseWav(dir);
  const std::string mp3 = test::Encode(dir, wav, "a.mp3", {"-V", "4"}).string();
  const std::string flac = test::Encode(dir, wav, "a.flac").string();
  const auto info = test::RunCommand({test::Executable().string(), "info", "--json", mp3, flac});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  const auto seen = test::RunCommand(
      {"/usr/bin/python3", "-c",
       "import json,sys; m, f = json.load(sys.stdin)\n"
       "keys = ['FileName','StreamType','Recognised','IsVBR','BitrateKbps','BitrateExact',"
       "'SampleRate','Channels','LengthMs','FileSize','Encoder','LameTag','Tag']\n"
       "print(all(k in m and k in f for k in keys))\n"
       "print(m['StreamType'], m['IsVBR'], m['LameTag']['VbrMethodName'] != '', f['StreamType'],"
       " f['LameTag'])"},
      info.out);
  ASSERT_EQ(seen.exitCode, 0) << seen.err;
  EXPECT_EQ(seen.out, "True\n1 True True 3 None\n");
}

} // namespace
} // namespace tunbrix
