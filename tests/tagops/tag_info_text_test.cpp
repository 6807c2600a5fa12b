/*
 * Checks the text shown about an audio file and its tags: the size, length and channel wording,
 * and the stream lines that FileInfoLines builds from a CAudioFmt. Hand-set analyses on an empty
 * MemoryFileSystem cover the formatting rules. Files encoded by real tools are then compared with
 * what mutagen reads from them. ID3v2 TSIZ/TLEN frames and LAME headers are checked the same way.
 * The tests that need an encoder or mutagen skip themselves through TB_REQUIRE_TONE and
 * TB_REQUIRE_MUTAGEN when those are absent.
 */
#include "tagops/tag_info_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/audiofmtlib.h"
#include "foundation/file_io.h"
#include "support/test_support.h"
#include "support/tones.h"

namespace tunbrix {
namespace {

using test::RunTool;

// Below 1024 only the byte count is shown, with digits grouped by spaces. From 1024 a unit is
// added: KB rounded to a whole number, so 1536 gives 2 KB and 1048575 still reads 1 024 KB. MB and
// GB get two decimals, so 1572864 gives 1.50 MB. The short form drops the byte count whenever a
// unit applies.
TEST(TagInfoText, SizeTextsByThreshold) {
  struct Case {
    int64_t size;
    const char *full, *shortText;
  };
  const Case cases[] = {
      {0, "0 bytes", "0 bytes"},
      {1023, "1 023 bytes", "1 023 bytes"},
      {1024, "1 024 bytes  (1 KB)", "1 KB"},
      {1536, "1 536 bytes  (2 KB)", "2 KB"},
      {1048575, "1 048 575 bytes  (1 024 KB)", "1 024 KB"},
      {3 * 1048576 / 2, "1 572 864 bytes  (1.50 MB)", "1.50 MB"},
      {int64_t(1) << 30, "1 073 741 824 bytes  (1.00 GB)", "1.00 GB"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SizeText(c.size), c.full) << c.size;
    EXPECT_EQ(ShortSizeText(c.size), c.shortText) << c.size;
  }
}

TEST(TagInfoText, LengthWithHoursOnlyAboveOneHour) {
  // Hours appear only above one hour: 7261 s is 2 h 1 min 1 s, and the milliseconds after the
  // point come from the second argument, 7261042 giving .042. Exactly 3600 s stays as 60:00.000.
  EXPECT_EQ(LengthLine(7200 + 61, 7261042), "Length: 2:01:01.042");
  EXPECT_EQ(LengthLine(3600, 3600000), "Length: 60:00.000");
  EXPECT_EQ(LengthLine(0, 500), "Length: 0:00.500");
  // A zero length in milliseconds yields no line at all, just as zero channels yields no channel
  // text.
  EXPECT_EQ(LengthLine(0, 0), "");
  EXPECT_EQ(ChannelsText(0), "");
  EXPECT_EQ(ChannelsText(1), "Mono");
  EXPECT_EQ(ChannelsText(2), "Stereo");
  EXPECT_EQ(ChannelsText(6), "6 Channels");
}

// The stream lines of an analysis whose fields are set by hand.
std::vector<std::string> LinesOf(void (*set)(CAudioFmt &)) {
  // The file system is empty and the path does not exist. Setting Recognised by hand lets
  // FileInfoLines format whatever fields the callback set. A plain function pointer is taken, so
  // only capture-free lambdas can be passed.
  MemoryFileSystem fs;
  CAudioFmt a(fs, u"/none.ape");
  a.Recognised = true;
  set(a);
  return FileInfoLines(fs, a);
}

TEST(TagInfoText, MonkeyFlagsOnlyForOldVersions) {
  const auto old = LinesOf([](CAudioFmt &a) {
    a.StreamType = kStreamMonkey;
    // Version 3950 prints as v3.95. The 700.5 bitrate prints with three decimals, and flags 2 | 32
    // give 34 with both names listed.
    a.Version = 3950;
    a.ModeName = "Normal";
    a.BitrateExact = 700.5;
    a.BitsPerSample = 16;
    a.SampleRate = 44100;
    a.Channels = 2;
    a.FormatFlags = 2 | 32;
    a.LengthSec = 61;
    a.LengthMs = 61250;
    a.FileSize = 2048;
  });
  const std::vector<std::string> expected = {"Monkey's Audio v3.95, Mode: Normal",
                                             "700.500 kbit/s, 16 bit, 44100 Hz, Stereo",
                                             "Format Flags: 34 (CRC, WAV_NOT_STORED)",
                                             "Length: 1:01.250",
                                             "",
                                             "Filesize: 2 048 bytes  (2 KB)",
                                             "",
                                             "-------- Tags --------",
                                             "(no tags)"};
  EXPECT_EQ(old, expected);
  const auto newer = LinesOf([](CAudioFmt &a) {
    a.StreamType = kStreamMonkey;
    // At 3990 the mode is printed from ModeValue, because no ModeName is set, and no Format Flags
    // line may appear at all.
    a.Version = 3990;
    a.ModeValue = 2000;
  });
  EXPECT_EQ(newer[0], "Monkey's Audio v3.99, Mode: 2000");
  EXPECT_TRUE(std::none_of(newer.begin(), newer.end(),
                           [](const std::string &l) { return l.starts_with("Format Flags"); }));
  const auto noFlags = LinesOf([](CAudioFmt &a) {
    a.StreamType = kStreamMonkey;
    a.Version = 3930;
  });
  // Index 2 is the line after the title and rate lines. With no flags set it still appears for
  // this older version and reads "(none)".
  EXPECT_EQ(noFlags[2], "Format Flags: 0 (none)");
}

TEST(TagInfoText, UnrecognisedFileShowsOnlyItsSize) {
  MemoryFileSystem fs;
  // Recognised stays false and the file is absent, so only the size section, reading 0 bytes, and
  // the empty tags section remain.
  CAudioFmt a(fs, u"/gone.mp3");
  EXPECT_EQ(
      FileInfoLines(fs, a),
      (std::vector<std::string>{"Filesize: 0 bytes", "", "-------- Tags --------", "(no tags)"}));
}

// Rate, channels and duration as mutagen reads them (ffprobe misreads the
// length of a mono Musepack file).
std::map<std::string, std::string> Probe(const std::filesystem::path &file) {
  // Mutagen's numbers are printed as key=value lines and collected into a map. A format whose info
  // has no bitrate reports 0, and the test below reads that as "no bitrate to compare".
  return test::KeyValueLines(
      RunTool({"/usr/bin/python3", "-c",
               "import sys, mutagen\ni = mutagen.File(sys.argv[1]).info\n"
               "print('sample_rate=%d\\nchannels=%d\\nduration=%f\\nbitrate=%d' % "
               "(i.sample_rate, i.channels, i.length, getattr(i, 'bitrate', 0)))\n",
               file.string()}));
}

bool HasLine(const std::vector<std::string> &lines, const std::string &line) {
  // Only an exact, whole-line match counts.
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The rate, channels and length a peer reads are the ones the text shows.
TEST(TagInfoText, AgreesWithMutagenForEveryEncoder) {
  TB_REQUIRE_MUTAGEN();
  struct Case {
    const char *name;
    const char *firstLine; // prefix
  };
  const Case cases[] = {{"t.mp3", ""},
                        {"t.flac", "FLAC, Vendor: reference"},
                        {"t.ogg", "Ogg Vorbis, Vendor: Xiph"},
                        {"t.wv", "WavPack"},
                        {"t.mpc", "MusePack StreamVersion"}};
  // Each case encodes a 2.5 s mono 44.1 kHz tone. An empty firstLine prefix, used for MP3, accepts
  // any first line.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TB_REQUIRE_TONE(c.name);
    test::TempDir dir;
    test::TTone tone;
    tone.seconds = "2.5";
    tone.channels = 1;
    tone.rate = 44100;
    const auto file = test::MakeTone(dir, c.name, tone);
    RealFileSystem fs;
    CAudioFmt a(fs, FromNativePath(file.string()));
    const auto lines = FileInfoLines(fs, a);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with(c.firstLine)) << lines[0];
    const auto probe = Probe(file);
    ASSERT_EQ(probe.at("channels"), "1");
    // mutagen gives an Ogg file's nominal bitrate, the others' average (a
    // tenth either way: the peers count tags and headers in or out
    // differently), and none for WavPack.
    const bool ogg = std::string(c.name).ends_with(".ogg");
    // For Ogg the nominal rate line is wanted; for every other format it is a kbit/s line that
    // does not start with "Nominal".
    const auto rate = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) {
      return l.find(" kbit/s") != std::string::npos && l.starts_with("Nominal") == ogg;
    });
    ASSERT_NE(rate, lines.end());
    const double kbps = std::stod(probe.at("bitrate")) / 1000;
    if (kbps > 0) {
      // On the Nominal line a 17-character label is skipped before parsing. std::stod then reads
      // the leading number and ignores the " kbit/s" that follows.
      EXPECT_NEAR(std::stod(rate->substr(ogg ? 17 : 0)), kbps, kbps / 10) << *rate;
    }
    const std::string rateLine = ", " + probe.at("sample_rate") + " Hz, Mono";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
      return l.ends_with(rateLine);
    })) << JoinLines(lines);
    // ffprobe's duration, to the tenth of a second.
    const double seconds = std::stod(probe.at("duration"));
    const auto length = std::find_if(
        lines.begin(), lines.end(), [](const std::string &l) { return l.starts_with("Length: "); });
    ASSERT_NE(length, lines.end());
    // Skipping 10 characters passes "Length: 0:", so stod reads seconds and milliseconds. That
    // works only because the tone lasts well under a minute.
    const double shown = std::stod(length->substr(10)); // "Length: 0:ss.mmm"
    EXPECT_NEAR(shown, seconds, 0.1) << *length;
    // The size line must match SizeText of the size on disk, tags included.
    EXPECT_TRUE(HasLine(lines, "Filesize: " + SizeText(std::filesystem::file_size(file))));
  }
}

// TSIZ that matches the audio size says the file is complete; one byte more
// and one is missing.
TEST(TagInfoText, Id3v2SizeAndLengthFramesGoUnderOtherInfo) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_MUTAGEN();
  // extra 0 writes a TSIZ equal to the audio size, and extra 1 one byte larger.
  for (int extra : {0, 1}) {
    test::TempDir dir;
    const auto file = test::MakeTone(dir, "a.mp3");
    // Measured before the ID3 tag is saved, so this counts only the encoded audio and not the tag
    // that TSIZ leaves out.
    const auto audio = std::filesystem::file_size(file);
    RunTool({"/usr/bin/python3", "-c",
             "import sys\nfrom mutagen.id3 import ID3, TSIZ, TLEN, TIT2\n"
             "t = ID3()\nt.add(TIT2(encoding=0, text='x'))\n"
             "t.add(TSIZ(encoding=0, text=sys.argv[2]))\nt.add(TLEN(encoding=0, text='125000'))\n"
             "t.save(sys.argv[1], v2_version=3)\n",
             file.string(), std::to_string(audio + extra)});
    RealFileSystem fs;
    CAudioFmt a(fs, FromNativePath(file.string()));
    const auto lines = FileInfoLines(fs, a);
    const auto other = std::find(lines.begin(), lines.end(), "-------- Other info --------");
    ASSERT_NE(other, lines.end()) << JoinLines(lines);
    EXPECT_EQ(*(other - 1), "");
    // The Other info section must be last: its header plus exactly two lines, preceded by a blank
    // line.
    ASSERT_EQ(lines.end() - other, 3) << JoinLines(lines);
    // TLEN holds 125000 ms, shown as 2:05.
    EXPECT_EQ(other[1], "Assumed length from ID3v2-Tag: 2:05");
    // With TSIZ one byte too large, the shortfall is shown as -1 bytes.
    EXPECT_EQ(other[2], extra ? "Warning! File is incomplete: -1 bytes" : "File is complete!");
    const auto v2 = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string &l) { return l.starts_with("ID3 v2.3.0"); });
    ASSERT_NE(v2, lines.end()) << JoinLines(lines);
    // Three items means TIT2, TSIZ and TLEN; v2_version=3 is why the version reads 2.3.0.
    EXPECT_TRUE(v2->starts_with("ID3 v2.3.0 Tag (3 items, size: ")) << *v2;
  }
}

TEST(TagInfoText, LameTagRowsOfALameFile) {
  TB_REQUIRE_TONE("a.mp3");
  test::TempDir dir;
  // Encoding with -V 2 gives a VBR file with a LAME header, which the checks below rely on.
  const auto file = test::MakeTone(dir, "a.mp3", {}, {"-V", "2"});
  RealFileSystem fs;
  CAudioFmt a(fs, FromNativePath(file.string()));
  ASSERT_TRUE(a.LameTag && a.LameTag->Valid);
  const auto rows = LameTagRows(*a.LameTag);
  // LameTagRows has a fixed layout of 20 rows, so single rows are checked by position.
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0].first, "Version String");
  EXPECT_TRUE(rows[0].second.starts_with("LAME")) << rows[0].second;
  EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"VBR Method", a.LameTag->VbrMethodName}));
  EXPECT_EQ(rows[6].second == "yes" || rows[6].second == "no", true);
  EXPECT_TRUE(rows[18].second.ends_with(" dB"));
  EXPECT_EQ(rows[19].second, std::to_string(a.LameTag->MusicLength) + " bytes");
  const auto lines = FileInfoLines(fs, a);
  // The first stream line joins the MPEG version, the layer and the frame count.
  EXPECT_EQ(lines[0],
            a.VersionName + ", " + a.LayerName + ", " + std::to_string(a.FrameCount) + " frames");
  EXPECT_NE(lines[1].find(" kbit/s (VBR), 44100 Hz, "), std::string::npos) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("Encoder: Lame ")) << lines[2];
}

} // namespace
} // namespace tunbrix
