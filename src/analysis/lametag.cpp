/*
 * Turns a LAME tag's bytes into CLameTag's fields and its coded numbers into display names. Decode
 * clears the object, needs at least kDecodedBytes bytes, reads fixed byte offsets and packed bit
 * fields through WordBitReader, fills every name field from the lookup helpers, and only then sets
 * Valid. ParseLameVersion reads a leading "major.minor" through ReadNumber, which caps how many
 * digits it takes.
 */
#include "analysis/lametag.h"

#include <array>

#include "foundation/byte_order.h"

namespace tunbrix {

namespace {

constexpr std::array<const char *, 10> kVbrMethodNames = {"0",
                                                          "Constant Bitrate",
                                                          "ABR",
                                                          "vbr-old / vbr-rh",
                                                          "vbr-mtrh",
                                                          "vbr-new / vbr-mt",
                                                          "full VBR method 4",
                                                          "7",
                                                          "constant bitrate 2 pass",
                                                          "abr 2 pass"};
constexpr std::array<const char *, 8> kStereoModeNames = {
    "Mono", "Stereo", "Dual", "Joint", "Force", "Auto", "Intensity", "Undefined"};
constexpr std::array<const char *, 4> kSurroundNames = {"no surround info", "DPL encoding",
                                                        "DPL2 encoding", "Ambisonic encoding"};
constexpr std::array<const char *, 4> kSourceFrequencyNames = {"32kHz or smaller", "44.1kHz",
                                                               "48kHz", "higher than 48kHz"};

// Enough digits for any version LAME writes, few enough never to overflow.
constexpr size_t kMaxVersionDigits = 6;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at text[pos...]; nullopt when there are none.
std::optional<unsigned> ReadNumber(std::string_view text, size_t &pos) {
  const size_t start = pos;
  unsigned value = 0;
  // The cap stops after six digits: "1234567.1" yields 123456 with pos left at the "7", which then
  // fails the '.' check in ParseLameVersion.
  while (pos < text.size() && IsDigit(text[pos]) && pos - start < kMaxVersionDigits)
    value = value * 10 + unsigned(text[pos++] - '0');
  if (pos == start) return std::nullopt;
  return value;
}

} // namespace

// An unknown method comes back as its number, 12 giving "12".
std::string LameVbrMethodName(unsigned method) {
  return method < kVbrMethodNames.size() ? kVbrMethodNames[method] : std::to_string(method);
}

// Unlike the method and surround names, a mode with no name gives an empty string.
std::string LameStereoModeName(unsigned mode) {
  return mode < kStereoModeNames.size() ? kStereoModeNames[mode] : std::string();
}

std::string LameSurroundName(unsigned surround) {
  return surround < kSurroundNames.size() ? kSurroundNames[surround] : std::to_string(surround);
}

std::string LameSourceFrequencyName(unsigned frequency) {
  return frequency < kSourceFrequencyNames.size() ? kSourceFrequencyNames[frequency]
                                                  : std::string();
}

// Values 8 to 320 read as a bitrate, 128 giving "ABR 128 kbit/s"; 1000 to 1007 are named; anything
// else, such as 500, gives "Unknown (500)".
std::string LamePresetName(unsigned preset) {
  if (preset >= 8 && preset <= 320) return "ABR " + std::to_string(preset) + " kbit/s";
  switch (preset) {
  case 1000: return "R3mix";
  case 1001: return "Standard";
  case 1002: return "Extreme";
  case 1003: return "Insane";
  case 1004: return "Fast Standard";
  case 1005: return "Fast Extreme";
  case 1006: return "Medium";
  case 1007: return "Fast Medium";
  default: return "Unknown (" + std::to_string(preset) + ")";
  }
}

// Only the leading pair counts: "3.100 (beta)" gives 3 and 100, while "3", "3." and ".99" give
// nullopt.
std::optional<TLameVersion> ParseLameVersion(std::string_view text) {
  size_t pos = 0;
  const auto major = ReadNumber(text, pos);
  if (!major || pos >= text.size() || text[pos] != '.') return std::nullopt;
  ++pos;
  const auto minor = ReadNumber(text, pos);
  if (!minor) return std::nullopt;
  return TLameVersion{*major, *minor};
}

void CLameTag::Clear() { *this = CLameTag(); }

bool CLameTag::Decode(std::span<const uint8_t> bytes) {
  Clear();
  // On short input the object stays as Clear left it.
  if (bytes.size() < kDecodedBytes) return false;
  const uint8_t *q = bytes.data();
  VbrQuality = q[0];
  // The nine bytes are taken as they are, zero bytes included.
  VersionString.assign(reinterpret_cast<const char *>(q + 1), 9);
  WordBitReader head(Be16(q + 10), 16);
  TagRevision = uint8_t(head.Read(4));
  VbrMethod = uint8_t(head.Read(4));
  // The lowpass byte is stored times 100: 195 gives 19500.
  Lowpass = head.Read(8) * 100;
  // q[12..19] hold the peak amplitude and the radio and audiophile gains.
  WordBitReader flags(q[20], 8);
  NoGapContinuation = flags.ReadFlag();
  NoGapContinued = flags.ReadFlag();
  NsSafeJoint = flags.ReadFlag();
  NsPsyTune = flags.ReadFlag();
  AthType = uint8_t(flags.Read(4));
  // The reads below use all 64 bits: 8+12+12+2+1+3+2+1+7+2+3+11.
  WordBitReader settings(Be64(q + 21), 64);
  MinimumBitrate = uint8_t(settings.Read(8));
  EncoderDelay = uint16_t(settings.Read(12));
  PaddedSamples = uint16_t(settings.Read(12));
  SourceFrequency = uint8_t(settings.Read(2));
  UnwiseSettings = settings.ReadFlag();
  StereoMode = uint8_t(settings.Read(3));
  NoiseShaping = uint8_t(settings.Read(2));
  const bool gainNegative = settings.ReadFlag();
  // The gain moves in steps of 1.5: a value of 4 with the sign bit set gives -6.0.
  Mp3Gain = float(settings.Read(7)) * 1.5f;
  if (gainNegative) Mp3Gain = -Mp3Gain;
  settings.Skip(2);
  Surround = uint8_t(settings.Read(3));
  Preset = uint16_t(settings.Read(11));
  // Bytes 21 to 28 belong to the settings word, so the length starts at 29.
  MusicLength = Be32(q + 29);
  VbrMethodName = LameVbrMethodName(VbrMethod);
  // Only method 1 counts as CBR; method 8, "constant bitrate 2 pass", does not.
  IsCBR = VbrMethod == 1;
  StereoModeName = LameStereoModeName(StereoMode);
  SourceFrequencyName = LameSourceFrequencyName(SourceFrequency);
  SurroundName = LameSurroundName(Surround);
  PresetName = LamePresetName(Preset);
  // Valid is set last, once every field and name is filled.
  Valid = true;
  return true;
}

} // namespace tunbrix
