/*
 * Turns a finished stream analysis into JSON members or into indented "Name: value" lines. Three
 * visitor templates walk the result fields, the LAME tag and the Opus header in a fixed order. The
 * JSON sink and the text sink receive the same calls, so both forms list the same fields in the
 * same order. AnalyseReadableFile opens the file once for its check and passes that open file
 * through a forwarding file system, so the analysis reuses it. OneLine and HexOf keep every text
 * value on a single line.
 */
#include "app/audio_info.h"

#include <charconv>
#include <string_view>

#include "app/json_writer.h"

namespace tunbrix {
namespace {

// One visitor over the fields keeps the JSON and the text form in step. A
// visitor has number(name, int64_t), real(name, double), flag(name, bool)
// and text(name, const std::string &).
template <typename V> void VisitResults(const TAudioFmtResult &r, V &&v) {
  // Each name here is both the JSON key and the text label, and the call order is the output
  // order, so adding or renaming a field changes both forms at once.
  v.number("StreamType", r.StreamType);
  v.flag("Recognised", r.Recognised);
  v.flag("IsVBR", r.IsVBR);
  v.number("Version", r.Version);
  v.number("Layer", r.Layer);
  v.number("BitrateKbps", r.BitrateKbps);
  v.real("BitrateExact", r.BitrateExact);
  v.number("SampleRate", r.SampleRate);
  v.number("Channels", r.Channels);
  v.number("BitsPerSample", r.BitsPerSample);
  v.number("FrameCount", r.FrameCount);
  v.number("LengthSec", r.LengthSec);
  v.number("LengthMs", r.LengthMs);
  v.number("ChannelMode", r.ChannelMode);
  v.number("ModeValue", r.ModeValue);
  v.number("FormatFlags", r.FormatFlags);
  v.number("MaxBand", r.MaxBand);
  v.number("FileSize", r.FileSize);
  v.number("UncompressedSize", r.UncompressedSize);
  v.text("FormatTagName", r.FormatTagName);
  v.text("ModeName", r.ModeName);
  v.text("ChannelModeName", r.ChannelModeName);
  v.text("VersionName", r.VersionName);
  v.text("LayerName", r.LayerName);
  v.flag("HasGain", r.HasGain);
  v.number("TrackPeakValue", r.TrackPeakValue);
  v.number("AlbumPeakValue", r.AlbumPeakValue);
  v.text("TrackGainText", r.TrackGainText);
  v.text("AlbumGainText", r.AlbumGainText);
  v.text("Encoder", r.Encoder);
}

template <typename V> void VisitLameTag(const CLameTag &t, V &&v) {
  v.number("VbrQuality", t.VbrQuality);
  v.text("VersionString", t.VersionString);
  v.number("TagRevision", t.TagRevision);
  v.number("VbrMethod", t.VbrMethod);
  v.text("VbrMethodName", t.VbrMethodName);
  v.flag("IsCBR", t.IsCBR);
  v.number("Lowpass", t.Lowpass);
  v.number("AthType", t.AthType);
  v.flag("NsPsyTune", t.NsPsyTune);
  v.flag("NsSafeJoint", t.NsSafeJoint);
  v.flag("NoGapContinued", t.NoGapContinued);
  v.flag("NoGapContinuation", t.NoGapContinuation);
  v.number("MinimumBitrate", t.MinimumBitrate);
  v.number("EncoderDelay", t.EncoderDelay);
  v.number("PaddedSamples", t.PaddedSamples);
  v.number("NoiseShaping", t.NoiseShaping);
  v.number("StereoMode", t.StereoMode);
  v.text("StereoModeName", t.StereoModeName);
  v.flag("UnwiseSettings", t.UnwiseSettings);
  v.number("SourceFrequency", t.SourceFrequency);
  v.text("SourceFrequencyName", t.SourceFrequencyName);
  v.real("Mp3Gain", t.Mp3Gain);
  v.number("Surround", t.Surround);
  v.text("SurroundName", t.SurroundName);
  v.number("Preset", t.Preset);
  v.text("PresetName", t.PresetName);
  v.number("MusicLength", t.MusicLength);
}

template <typename V> void VisitOpusHead(const TOpusHead &h, V &&v) {
  v.number("Version", h.Version);
  v.number("Channels", h.Channels);
  v.number("InputSampleRate", h.InputSampleRate);
  // This value comes from a constant, not from the header, and is printed beside the stored input
  // rate.
  v.number("OutputSampleRate", kOpusOutputRate);
  v.number("PreSkip", h.PreSkip);
  v.real("OutputGain", h.OutputGainDb());
  v.number("MappingFamily", h.MappingFamily);
  v.number("StreamCount", h.StreamCount);
  v.number("CoupledCount", h.CoupledCount);
}

struct TJsonFields {
  TJsonWriter &json;
  // Each call writes its key and then its value, so the visitor order becomes the member order
  // inside whatever object the caller has opened.
  void number(const char *name, int64_t value) { json.Key(name).Int(value); }
  void real(const char *name, double value) { json.Key(name).Double(value); }
  void flag(const char *name, bool value) { json.Key(name).Bool(value); }
  void text(const char *name, const std::string &value) { json.Key(name).String(value); }
};

// "Name: value" lines appended to out, each behind the indent.
struct TTextFields {
  std::string &out;
  std::string_view indent;
  void line(const char *name, std::string_view value) {
    // Every value goes through OneLine, so a value holding a line break still yields exactly one
    // line.
    out.append(indent).append(name).append(": ").append(OneLine(value)) += '\n';
  }
  void number(const char *name, int64_t value) {
    // 24 characters hold any int64_t, which needs at most 19 digits plus a sign.
    char digits[24];
    line(name, {digits, std::to_chars(digits, digits + sizeof digits, value).ptr});
  }
  void real(const char *name, double value) {
    // With no format given, to_chars writes the shortest text that reads back as the same double.
    char digits[32];
    line(name, {digits, std::to_chars(digits, digits + sizeof digits, value).ptr});
  }
  void flag(const char *name, bool value) { line(name, value ? "yes" : "no"); }
  void text(const char *name, const std::string &value) { line(name, value); }
};

// Hands the file opened for the readability check to the first read-only
// open of its path; every other call goes to the inner file system.
class COpenedFileSystem final : public ForwardingFileSystem {
public:
  // path_ keeps a reference to the caller's string, so that string must outlive this object; in
  // AnalyseReadableFile both live until the function returns.
  COpenedFileSystem(IFileSystem &inner, const WideString &path, std::unique_ptr<IFile> file)
      : ForwardingFileSystem(inner), path_(path), file_(std::move(file)) {}
  std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) override {
    // Moving file_ out leaves it null, so only the first read-only open of the same path receives
    // the checked file; a second open, or an open for writing, goes to the inner file system.
    if (file_ && mode == FileMode::Read && path == path_) return std::move(file_);
    return inner_.Open(path, mode);
  }

private:
  const WideString &path_;
  std::unique_ptr<IFile> file_;
};

} // namespace

std::unique_ptr<CAudioFmt> AnalyseReadableFile(IFileSystem &fs, const WideString &path) {
  auto file = fs.Open(path, FileMode::Read);
  // A negative size means the size is unknown, and that case gets the same nullptr as a file that
  // cannot be opened.
  if (!file || file->Size() < 0) return nullptr;
  // The analysis is built against the wrapper, so its own read of path reuses this handle instead
  // of opening the file again.
  COpenedFileSystem opened(fs, path, std::move(file));
  return std::make_unique<CAudioFmt>(opened, path);
}

namespace {

// An object of the part's fields, or null without the part.
template <typename T, typename Visit>
void PartJson(TJsonWriter &json, const char *key, const T *part, Visit visit) {
  json.Key(key);
  // A missing part still writes its key, with null, so every object carries the same keys.
  if (!part) {
    json.Null();
    return;
  }
  json.BeginObject();
  visit(*part, TJsonFields{json});
  json.EndObject();
}

template <typename T, typename Visit>
void PartText(std::string &out, const char *key, const T *part, Visit visit) {
  // In text form a missing part is left out entirely, heading included.
  if (!part) return;
  out.append(key) += ":\n";
  // Part fields are indented two spaces under their "Key:" heading, while the top-level results
  // get no indent.
  visit(*part, TTextFields{out, "  "});
}

} // namespace

void WriteAudioJson(TJsonWriter &json, const CAudioFmt &fmt) {
  VisitResults(fmt, TJsonFields{json});
  // The parts come after the results, which leaves the caller free to add further members after
  // them.
  PartJson(json, "LameTag", fmt.LameTag.get(), VisitLameTag<TJsonFields>);
  PartJson(json, "Opus", fmt.OpusHead.get(), VisitOpusHead<TJsonFields>);
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The high nibble comes first: byte 0x1B gives '1' and then 'b'.
    hex.append(1, kHex[byte >> 4]).append(1, kHex[byte & 15]);
  }
  return hex;
}

std::string OneLine(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above, such as UTF-8 sequences, reach the default branch and pass through
    // unchanged.
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\0': out += "\\0"; break;
    default:
      // Other control bytes and DEL become a hex escape: 0x01 gives \x01 and 0x7F gives \x7f.
      if (byte < 0x20 || byte == 0x7F) {
        out.append("\\x").append(HexOf({&c, 1}));
      } else {
        out += c;
      }
    }
  }
  return out;
}

void AppendAudioInfoText(std::string &out, const CAudioFmt &fmt) {
  VisitResults(fmt, TTextFields{out, ""});
  PartText(out, "LameTag", fmt.LameTag.get(), VisitLameTag<TTextFields>);
  PartText(out, "Opus", fmt.OpusHead.get(), VisitOpusHead<TTextFields>);
}

} // namespace tunbrix
