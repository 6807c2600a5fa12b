// The readers that lean on the tag layer (FLAC, Ogg Vorbis), the Shorten
// signature and the Vorbis quality estimate.
#include "analysis/streamformats.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "analysis/streamread.h"
#include "tags/oggflac.h"
#include "tags/oggpacketlib.h"
#include "tags/tagflacvorbis.h"

namespace tunbrix {

using namespace streamread;

namespace {

// Length from seconds, both roundings to even, and the bitrate of the audio
// bytes over them.
void SetLengthAndBitrate(double seconds, int64_t audioBytes, TAudioFmtResult &r) {
  // Both roundings go through RoundEven, so 2.5 s gives LengthSec 2 and 2500 ms. If either does
  // not fit 32 bits, the bitrate fields keep their earlier values.
  if (!RoundToU32(seconds, r.LengthSec) || !RoundToU32(seconds * 1000, r.LengthMs)) return;
  // Bytes ÷ 125 is kbit, so 1,000,000 audio bytes over 10 s give 800 kbit/s; negative audio bytes
  // count as 0, and at 0 seconds BitrateExact keeps its earlier value.
  if (seconds > 0) r.BitrateExact = double(std::max<int64_t>(audioBytes, 0)) / 125 / seconds;
  // Runs even when the line above was skipped, rounding whatever BitrateExact already holds.
  RoundToU32(r.BitrateExact, r.BitrateKbps);
}

// A FLAC stream of samples samples, whichever container holds it; false
// when STREAMINFO tells no stream that could be.
bool TakeFlacStream(const TFlacStreamInfo &info, uint8_t streamType, uint64_t samples,
                    int64_t audioBytes, TAudioFmtResult &result) {
  // Checked before any field is set, so an implausible STREAMINFO leaves result as it was. A
  // sample rate of 0 passes here; the division below then gives infinity or NaN, which RoundToU32
  // refuses, so no length or bitrate is set.
  if (!PlausibleStream(info.SampleRate, info.Channels, info.BitsPerSample)) return false;
  result.Recognised = true;
  result.StreamType = streamType;
  result.SampleRate = info.SampleRate;
  result.Channels = info.Channels;
  result.BitsPerSample = info.BitsPerSample;
  SetLengthAndBitrate(double(samples) / info.SampleRate, audioBytes, result);
  return true;
}

} // namespace

void AnalyseFlac(IFileSystem &fs, const WideString &path, const TTagFacts &tags,
                 CVorbisComments &comments, TAudioFmtResult &result, const DebugLog &log) {
  // What was found before the fault stays.
  Guarded("AnalyseFlac", log, [&] {
    comments.Clear();
    auto file = OpenStream(fs, path, result);
    if (!file) return;
    CFlacVorbisTag flac;
    // Without the whole metadata the audio's size is unknown, and without a
    // sound STREAMINFO there is nothing to tell.
    if (flac.ReadInfoAndComments(*file, comments) != 0 || !flac.Valid) return;
    // The audio bytes are the file less its tags less the FLAC metadata blocks.
    TakeFlacStream(flac.StreamInfo, kStreamFlac, flac.StreamInfo.TotalSamples,
                   AudioBytes(result, tags) - flac.MetadataSize, result);
  });
}

void AnalyseOggVorbis(IFileSystem &fs, const WideString &path, const TTagFacts &tags,
                      CVorbisComments &comments, TAudioFmtResult &result, const DebugLog &log) {
  Guarded("AnalyseOggVorbis", log, [&] {
    COggVorbis ogg;
    ogg.UseComments(&comments);
    ogg.Read(fs, path);
    // These readers open the file themselves, so the size comes from them, and only when they
    // learned it.
    if (ogg.FileSize >= 0) result.FileSize = ogg.FileSize;
    // Negative channels are refused before the cast to unsigned; 0 bits per sample is passed
    // because Vorbis stores no sample size.
    if (!ogg.Valid || ogg.Channels < 0 ||
        !PlausibleStream(ogg.SampleRate, uint32_t(ogg.Channels), 0))
      return;
    result.Recognised = true;
    result.StreamType = kStreamOggVorbis;
    // Vorbis is always reported as variable bitrate.
    result.IsVBR = true;
    result.Channels = uint32_t(ogg.Channels);
    result.SampleRate = ogg.SampleRate;
    // The nominal bitrate from the header, negative values clamped to 0.
    result.ModeValue = uint32_t(std::max<int32_t>(ogg.BitrateNominal, 0));
    // The last granule position counts samples: 441000 at 44100 Hz gives 10 s; without a positive
    // granule the length is 0.
    const double seconds = ogg.LastGranule > 0 ? double(ogg.LastGranule) / ogg.SampleRate : 0;
    // The comment packet's size is taken off the audio bytes along with the tags.
    SetLengthAndBitrate(seconds, AudioBytes(result, tags) - comments.TotalSize, result);
  });
}

namespace {

// The gain of an R128 comment, as a text that says what it is relative to.
std::string R128GainText(const CVorbisComments &comments, std::string_view name) {
  // An absent or unreadable gain gives an empty text, which keeps HasGain false below.
  const auto gain = R128GainDb(comments.GetComment(name));
  return gain ? GainText(*gain) + " (to -23 LUFS, on top of the output gain)" : std::string();
}

} // namespace

void AnalyseOggOpus(IFileSystem &fs, const WideString &path, const TTagFacts &tags,
                    CVorbisComments &comments, TAudioFmtResult &result,
                    std::unique_ptr<TOpusHead> &head, const DebugLog &log) {
  Guarded("AnalyseOggOpus", log, [&] {
    COggOpus opus;
    opus.UseComments(&comments);
    opus.Read(fs, path);
    if (opus.FileSize >= 0) result.FileSize = opus.FileSize;
    // Opus always decodes at the fixed output rate, so only the channel count can fail the check.
    if (!opus.Valid || !PlausibleStream(kOpusOutputRate, uint32_t(opus.Head.Channels), 0)) return;
    result.Recognised = true;
    result.StreamType = kStreamOggOpus;
    result.Version = opus.Head.Version;
    result.Channels = uint32_t(opus.Head.Channels);
    result.SampleRate = kOpusOutputRate;
    result.Encoder = WideToSys(comments.Vendor);
    result.TrackGainText = R128GainText(comments, "R128_TRACK_GAIN");
    result.AlbumGainText = R128GainText(comments, "R128_ALBUM_GAIN");
    result.HasGain = !result.TrackGainText.empty() || !result.AlbumGainText.empty();
    // The caller receives its own copy of the parsed header.
    head = std::make_unique<TOpusHead>(opus.Head);
    // Pre-skip samples are decoded but discarded: a last granule of 480312 with pre-skip 312 gives
    // 480000 samples, 10 s at 48 kHz; zero or fewer samples give a length of 0.
    const int64_t samples = opus.LastGranule - opus.Head.PreSkip;
    const double seconds = samples > 0 ? double(samples) / kOpusOutputRate : 0;
    SetLengthAndBitrate(seconds, AudioBytes(result, tags) - comments.TotalSize, result);
  });
}

void AnalyseOggFlac(IFileSystem &fs, const WideString &path, const TTagFacts &tags,
                    CVorbisComments &comments, TAudioFmtResult &result, const DebugLog &log) {
  Guarded("AnalyseOggFlac", log, [&] {
    COggFlac flac;
    flac.UseComments(&comments);
    flac.Read(fs, path);
    if (flac.FileSize >= 0) result.FileSize = flac.FileSize;
    const TFlacStreamInfo &info = flac.StreamInfo;
    // STREAMINFO may leave the length untold; the last page tells it then.
    const uint64_t samples = info.TotalSamples > 0
                                 ? info.TotalSamples
                                 : uint64_t(std::max<int64_t>(flac.LastGranule, 0));
    // An invalid stream sets nothing beyond FileSize; a valid one can still be refused by
    // TakeFlacStream.
    if (flac.Valid)
      TakeFlacStream(info, kStreamOggFlac, samples, AudioBytes(result, tags) - comments.TotalSize,
                     result);
  });
}

void AnalyseShorten(IFileSystem &fs, const WideString &path, const TTagFacts &tags,
                    TAudioFmtResult &result, const DebugLog &log) {
  Guarded("AnalyseShorten", log, [&] {
    auto file = OpenStream(fs, path, result);
    // 64 bytes are read though only the first five are used, so a file shorter than that is not
    // recognised.
    uint8_t h[64];
    if (!file || !ReadAt(*file, tags.StartPosition(), h, sizeof h) || !SameBytes(h, "ajkg", 4))
      return;
    // The version byte is kept even when it is 4 or more, which leaves the stream unrecognised.
    result.Version = h[4];
    if (result.Version < 4) {
      result.Recognised = true;
      result.StreamType = kStreamShorten;
    }
  });
}

// The bitrate is scaled to what a 44.1 kHz stereo stream of the same quality would need, then
// mapped piecewise onto quality × 100.
int EstimateVorbisQuality(int64_t nominalBitrate, uint32_t sampleRate, uint32_t channels) {
  double e = double(nominalBitrate);
  // The encoder spends fewer bits on lower rates and on fewer channels.
  if (sampleRate != 0 && sampleRate < 44100) {
    // Three bands below 44100 Hz: 22051 to 44099, 11026 to 22050, and below 11026; a rate of 0 or
    // 44100 and above is not scaled.
    if (sampleRate >= 22051)
      e *= 1.0666816663;
    else if (sampleRate < 11026)
      e *= 2.5197834646;
    else
      e *= 1.6552227998;
  }
  // Counts other than 1, 4, 6 and 8 are not scaled.
  switch (channels) {
  case 1: e *= 1.4884302326; break;
  case 4: e /= 2.6874262724; break;
  case 6: e /= 4.0311394086; break;
  case 8: e /= 5.3748525448; break;
  default: break;
  }
  double quality;
  // The pieces meet at their boundaries: 128000 gives 400 by both neighbouring formulas, 256000
  // gives 800, 320000 gives 900. A mono 44.1 kHz stream at 86000 scales to about 128004, and
  // 128004 ÷ 320 ≈ 400.01 rounds to quality 400.
  if (e >= 320000)
    quality = RoundEven((e - 320000) / 1800) + 900;
  else if (e >= 256000)
    quality = RoundEven(e / 640) + 400;
  else if (e >= 128000)
    quality = RoundEven(e / 320);
  else if (e >= 64000)
    quality = RoundEven(e / 160) - 400;
  else if (e >= 45000)
    quality = RoundEven((e - 45000) / 190) - 100;
  else
    return kVorbisQualityTooLow;
  // Huge bitrates are clamped to the largest int; no lower clamp is needed, as everything below
  // 45000 returned already.
  return int(std::min(quality, double(std::numeric_limits<int>::max())));
}

} // namespace tunbrix
