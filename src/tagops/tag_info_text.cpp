/*
 * Turns a stream analysis and its tags into the lines of a file-info page. FileInfoLines drives it
 * in this order: the stream lines from StreamLines, then length, file size and compression ratio,
 * then a Tags section from TagLines, then the ReplayGain lines. Last comes an Other info section
 * holding what TagLines drew from the ID3v2 TLEN and TSIZ frames. StreamLines may call
 * DetectEncoder on an MPEG stream, which is why the analysis is passed non-const.
 */
#include "tagops/tag_info_text.h"

#include <cstdio>

#include "analysis/audiofmtlib.h"
#include "analysis/lametag.h"
#include "analysis/mpegaudio.h"
#include "analysis/streamformats.h"
#include "filelist/number_text.h"
#include "foundation/codepages.h"
#include "tags/tagcommon.h"

namespace tunbrix {

namespace {

// Binary units: a KB is 1024 bytes, an MB 1024 KB, a GB 1024 MB.
constexpr int64_t kKB = 1024;
constexpr int64_t kMB = kKB * 1024;
constexpr int64_t kGB = kMB * 1024;

std::string Num(int64_t value) { return std::to_string(value); }

// Left-pads the decimal text with zeros up to width; a longer text is kept whole, so Padded(7, 3)
// gives "007" and Padded(1234, 3) gives "1234".
std::string Padded(int64_t value, int width) {
  std::string text = std::to_string(value);
  if (int(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

// "%.3f kbit/s[, %d bit], %d Hz, %s"
std::string BitrateLine(const TAudioFmtResult &r, bool withBits, const std::string &suffix = "") {
  // The suffix goes right after the unit, so a VBR stream reads "192.000 kbit/s (VBR), 44100 Hz,
  // Stereo"; withBits puts the bit depth before the sample rate.
  std::string line = FixedText(r.BitrateExact, 3) + " kbit/s" + suffix;
  if (withBits) line += ", " + Num(r.BitsPerSample) + " bit";
  return line + ", " + Num(r.SampleRate) + " Hz, " + ChannelsText(r.Channels);
}

std::string ModeText(const TAudioFmtResult &r) {
  // The mode name when the analysis has one, otherwise its number.
  return r.ModeName.empty() ? Num(r.ModeValue) : r.ModeName;
}

std::string MonkeyFlagsLine(uint32_t flags) {
  // Each known bit adds its name with ", " behind it; bits outside this table show only in the
  // number.
  static const std::pair<uint32_t, const char *> kFlags[] = {
      {1, "8_BIT, "},          {2, "CRC, "},
      {4, "PEAK_LEVEL, "},     {8, "24_BIT, "},
      {16, "SEEK_ELEMENTS, "}, {32, "WAV_NOT_STORED, "}};
  std::string names;
  for (const auto &[bit, name] : kFlags)
    if (flags & bit) names += name;
  // Without a known flag there is no list to close: say so plainly.
  if (names.empty()) return "Format Flags: " + Num(flags) + " (none)";
  // Every name ends in ", ", so swapping the last two characters for ")" closes the list: flags 3
  // give "Format Flags: 3 (8_BIT, CRC)".
  names.replace(names.size() - 2, 2, ")");
  return "Format Flags: " + Num(flags) + " (" + names;
}

std::string VorbisVendor(const CTAG &tag) { return WideToUtf8(tag.Vorbis.Vendor); }

// Appends the lines that describe the stream itself, chosen by stream type; tag is null when the
// file has no tag object, and each use checks it.
void StreamLines(IFileSystem &fs, CAudioFmt &a, std::vector<std::string> &out) {
  const CTAG *tag = a.Tag.get();
  switch (a.StreamType) {
  case kStreamMpeg:
    out.push_back(a.VersionName + ", " + a.LayerName + ", " + Num(a.FrameCount) + " frames");
    out.push_back(BitrateLine(a, false, a.IsVBR ? " (VBR)" : ""));
    // The encoder search runs only with a tag; a.Encoder is shown below whether or not it ran.
    if (tag) DetectEncoder(fs, a.FileName, TagFactsOf(*tag), a);
    if (!a.Encoder.empty()) out.push_back("Encoder: " + a.Encoder);
    break;
  case kStreamMusePack:
    out.push_back("MusePack StreamVersion " + GeneralText(a.Version / 10.0) + ", " +
                  Num(a.FrameCount) + " frames, Profile: " + ModeText(a));
    out.push_back(BitrateLine(a, false));
    // Only a ChannelMode of 1 counts as mid/side; every other value reads as disabled.
    out.push_back(a.ChannelMode == 1 ? "Mid/Side Stereo: Enabled" : "Mid/Side Stereo: Disabled");
    if (!a.Encoder.empty()) out.push_back("Encoder: " + a.Encoder);
    break;
  case kStreamFlac:
  case kStreamOggFlac: {
    const std::string name = a.StreamType == kStreamFlac ? "FLAC" : "Ogg FLAC";
    // The vendor string exists only when Vorbis comments were read; otherwise the name stands
    // alone.
    out.push_back(tag && tag->HasVorbis ? name + ", Vendor: " + VorbisVendor(*tag) : name);
    out.push_back(BitrateLine(a, true));
    break;
  }
  case kStreamOggVorbis: {
    out.push_back(tag && tag->HasVorbis ? "Ogg Vorbis, Vendor: " + VorbisVendor(*tag)
                                        : "Ogg Vorbis");
    out.push_back(BitrateLine(a, false));
    // Here ModeValue is the nominal bitrate in bit/s, so 128000 shows as 128.000 kbit/s. The
    // quality estimate comes in hundredths, so 500 shows as q=5.00, and it is dropped when it
    // equals kVorbisQualityTooLow.
    if (a.ModeValue > 0) {
      const int q = EstimateVorbisQuality(a.ModeValue, a.SampleRate, a.Channels);
      out.push_back("Nominal bitrate: " + FixedText(a.ModeValue / 1000.0, 3) + " kbit/s" +
                    (q != kVorbisQualityTooLow ? " (q=" + FixedText(q / 100.0, 2) + ")" : ""));
    } else {
      out.push_back("Nominal bitrate: not set");
    }
    break;
  }
  case kStreamOggOpus:
    out.push_back(tag && tag->HasVorbis ? "Ogg Opus, Vendor: " + VorbisVendor(*tag) : "Ogg Opus");
    out.push_back(BitrateLine(a, false));
    // The Opus head is optional; an input sample rate of 0 is shown as not set.
    if (a.OpusHead) {
      const TOpusHead &h = *a.OpusHead;
      out.push_back(
          "Input sample rate: " + (h.InputSampleRate ? Num(h.InputSampleRate) + " Hz" : "not set") +
          ", Pre-skip: " + Num(h.PreSkip) + ", Output gain: " + FixedText(h.OutputGainDb(), 2) +
          " dB");
    }
    break;
  case kStreamWave:
    out.push_back("RIFF WAVE");
    out.push_back(a.FormatTagName);
    out.push_back(BitrateLine(a, a.BitsPerSample > 0));
    break;
  case kStreamMonkey:
    // Version is shown divided by 1000, and the format-flags line is written only for versions up
    // to 3970.
    out.push_back("Monkey's Audio v" + GeneralText(a.Version / 1000.0) + ", Mode: " + ModeText(a));
    out.push_back(BitrateLine(a, true));
    if (a.Version <= 3970) out.push_back(MonkeyFlagsLine(a.FormatFlags));
    break;
  case kStreamShorten: out.push_back("Shorten v" + Num(a.Version)); break;
  case kStreamWavPack:
    out.push_back("WavPack");
    out.push_back(BitrateLine(a, a.BitsPerSample > 0));
    break;
  default: break; // a CD track has no line of its own
  }
}

// A whole number t >= 0 in the frame's text.
bool FrameNumber(const CID3v2 &id3v2, const char *frame, int &value) {
  // False when the frame is missing or empty, is not a decimal number, or is negative.
  const WideString text = id3v2.GetFrameText(frame, u"");
  return !text.empty() && ParseDecimal(text, value) && value >= 0;
}

void TagLines(const CAudioFmt &a, const CTAG &tag, std::vector<std::string> &out,
              std::vector<std::string> &otherInfo) {
  // Tracks whether any tag line was written, so a file without tags still gets "(no tags)".
  bool any = false;
  if (tag.HasID3v1) {
    any = true;
    const std::string size = Num(tag.ID3v1.TagSize);
    // A nonzero track byte is what marks the tag as version 1.1.
    out.push_back(tag.ID3v1.Track != 0 ? "ID3 v1.1 Tag (size: " + size + " bytes)"
                                       : "ID3 v1.0 Tag present (size: " + size + " bytes)");
  }
  if (tag.HasLyrics3) {
    any = true;
    out.push_back("Lyrics3 v2.00 Tag (" + Num(tag.Lyrics3.FieldCount()) +
                  " items, size: " + Num(tag.Lyrics3.TagSize) + " bytes)");
  }
  if (tag.HasID3v2) {
    any = true;
    const CID3v2 &v2 = tag.ID3v2;
    std::string line = "ID3 v2." + Num(v2.Version) + "." + Num(v2.Revision) + " Tag (" +
                       Num(v2.FrameCount()) + " items, size: " + GroupedText(v2.TotalSize) +
                       " bytes)";
    // The offset is added only when TagPosition is nonzero, as 16 hex digits: position 4096 gives
    // 0x0000000000001000.
    if (v2.TagPosition != 0) {
      char hex[24];
      std::snprintf(hex, sizeof hex, "%.16llX", static_cast<unsigned long long>(v2.TagPosition));
      line += std::string(" (offset: 0x") + hex + ")";
    }
    out.push_back(line);
    int t = 0;
    // TLEN holds milliseconds, shown as m:ss: 245500 gives 4:05.
    if (FrameNumber(v2, "TLEN", t))
      otherInfo.push_back("Assumed length from ID3v2-Tag: " + Num(t / 60000) + ":" +
                          Padded((t / 1000) % 60, 2));
    int z = 0;
    if (FrameNumber(v2, "TSIZ", z)) {
      // The file size, cut to its low 32 bits, minus the tag size and the TSIZ audio size:
      // 5,000,000 - 4,096 - 4,995,904 = 0 reads as complete. Any other result, below zero too,
      // gives the warning.
      const int64_t d = int64_t(uint32_t(a.FileSize)) - v2.TotalSize - z;
      otherInfo.push_back(d != 0 ? "Warning! File is incomplete: " + GroupedText(d) + " bytes"
                                 : "File is complete!");
    }
  }
  if (tag.HasAPE) {
    any = true;
    out.push_back("APE Tag v" + GeneralText(tag.APE.Version / 1000.0) + " (" +
                  Num(tag.APE.ItemCount()) + " items, size: " + GroupedText(tag.APE.TagSize) +
                  " bytes)");
  }
  if (tag.HasVorbis) {
    any = true;
    out.push_back("Vorbis (" + Num(tag.Vorbis.Count()) +
                  " items, size: " + GroupedText(tag.Vorbis.TotalSize) + " bytes)");
  }
  if (!any) out.push_back("(no tags)");
}

void GainLines(const TAudioFmtResult &a, std::vector<std::string> &out) {
  // Without gain data nothing is written, not even the heading; zero peaks and empty gain texts
  // are left out one by one.
  if (!a.HasGain) return;
  out.push_back("");
  out.push_back("-------- ReplayGain --------");
  if (a.TrackPeakValue != 0) out.push_back("TitlePeak: " + Num(a.TrackPeakValue));
  if (!a.TrackGainText.empty()) out.push_back("TitleGain: " + a.TrackGainText);
  if (a.AlbumPeakValue != 0) out.push_back("AlbumPeak: " + Num(a.AlbumPeakValue));
  if (!a.AlbumGainText.empty()) out.push_back("AlbumGain: " + a.AlbumGainText);
}

std::string YesNo(bool flag) { return flag ? "yes" : "no"; }

} // namespace

std::string SizeText(int64_t size) {
  std::string text = GroupedText(size) + " bytes";
  if (size >= kGB) return text + "  (" + FixedText(double(size) / kGB, 2) + " GB)";
  if (size >= kMB) return text + "  (" + FixedText(double(size) / kMB, 2) + " MB)";
  // KB go through GroupedText rather than two fixed decimals like GB and MB.
  if (size >= kKB) return text + "  (" + GroupedText(double(size) / kKB) + " KB)";
  return text;
}

std::string ShortSizeText(int64_t size) {
  if (size >= kGB) return FixedText(double(size) / kGB, 2) + " GB";
  if (size >= kMB) return FixedText(double(size) / kMB, 2) + " MB";
  if (size >= kKB) return GroupedText(double(size) / kKB) + " KB";
  return GroupedText(size) + " bytes";
}

std::string ChannelsText(uint32_t channels) {
  if (channels == 0) return "";
  if (channels == 1) return "Mono";
  if (channels == 2) return "Stereo";
  return Num(channels) + " Channels";
}

std::string LengthLine(uint32_t lengthSec, uint32_t lengthMs) {
  // Only the last three digits of lengthMs are used, as milliseconds; lengthSec gives the rest.
  const std::string ms = Padded(lengthMs % 1000, 3);
  // Above one hour the form is h:mm:ss.mmm: 3725 s with 3725123 ms gives 1:02:05.123, while
  // exactly 3600 s still takes the minute form 60:00.mmm.
  if (lengthSec > 3600)
    return "Length: " + Num(lengthSec / 3600) + ":" + Padded(lengthSec / 60 % 60, 2) + ":" +
           Padded(lengthSec % 60, 2) + "." + ms;
  // Outside the hour form, a lengthMs of 0 means no length and the line stays empty.
  if (lengthMs != 0)
    return "Length: " + Num(lengthSec / 60) + ":" + Padded(lengthSec % 60, 2) + "." + ms;
  return "";
}

std::vector<std::string> FileInfoLines(IFileSystem &fs, CAudioFmt &analysis) {
  std::vector<std::string> out;
  if (analysis.Recognised) {
    StreamLines(fs, analysis, out);
    if (std::string length = LengthLine(analysis.LengthSec, analysis.LengthMs); !length.empty())
      out.push_back(length);
    out.push_back("");
    out.push_back("Filesize: " + SizeText(analysis.FileSize));
    // The file size as a percentage of the uncompressed size: 25,000,000 of 50,000,000 bytes gives
    // 50.00%.
    if (analysis.UncompressedSize > 0)
      out.push_back("Uncompressed: " + ShortSizeText(analysis.UncompressedSize) + " (" +
                    FixedText(double(analysis.FileSize) * 100 / analysis.UncompressedSize, 2) +
                    "%)");
  } else {
    out.push_back("Filesize: " + SizeText(analysis.FileSize));
  }
  out.push_back("");
  out.push_back("-------- Tags --------");
  std::vector<std::string> otherInfo;
  // Built once, so TagLines gets a tag reference even when the analysis has no tag object.
  static const CTAG kNoTag = [] {
    CTAG none;
    none.HasTag = false;
    return none;
  }();
  TagLines(analysis, analysis.Tag ? *analysis.Tag : kNoTag, out, otherInfo);
  GainLines(analysis, out);
  // Lines gathered by TagLines are held back until after the ReplayGain section.
  if (!otherInfo.empty()) {
    out.push_back("");
    out.push_back("-------- Other info --------");
    out.insert(out.end(), otherInfo.begin(), otherInfo.end());
  }
  return out;
}

std::string JoinLines(const std::vector<std::string> &lines) {
  std::string text;
  // A break goes only between lines, never after the last; an empty line becomes a blank line in
  // the text.
  for (size_t i = 0; i < lines.size(); ++i)
    text += (i ? "\n" : "") + lines[i];
  return text;
}

std::vector<std::pair<std::string, std::string>> LameTagRows(const CLameTag &l) {
  // Rows in the page's order; flags become yes or no, and the gain gets six decimals.
  return {{"Version String", l.VersionString},
          {"Tag Revision", Num(l.TagRevision)},
          {"Preset Used", l.PresetName},
          {"VBR Method", l.VbrMethodName},
          {"VBR Quality", Num(l.VbrQuality)},
          {"Lowpass", Num(l.Lowpass)},
          {"--nspsytune", YesNo(l.NsPsyTune)},
          {"Safe Joint Stereo", YesNo(l.NsSafeJoint)},
          {"--nogap (continued)", YesNo(l.NoGapContinued)},
          {"--nogap (continuation)", YesNo(l.NoGapContinuation)},
          {"ATH Type", Num(l.AthType)},
          {"Minimum Bitrate", Num(l.MinimumBitrate)},
          {"Encoder Delay", Num(l.EncoderDelay)},
          {"Padded Samples", Num(l.PaddedSamples)},
          {"Noise Shaping", Num(l.NoiseShaping)},
          {"Stereo Mode", l.StereoModeName},
          {"Unwise Settings", YesNo(l.UnwiseSettings)},
          {"Input Frequency", l.SourceFrequencyName},
          {"Gain", FixedText(l.Mp3Gain, 6) + " dB"},
          {"MusicLength", Num(l.MusicLength) + " bytes"}};
}

} // namespace tunbrix
