/*
 * Helpers shared by the stream readers: rounding, narrowing into 32-bit result fields, opening a
 * file while recording its size, and deriving length and bitrate from sample and byte counts.
 * Every conversion reports a value that does not fit as false instead of wrapping, so a reader can
 * stop and keep what it has already set. SetBitrateFromLength reads LengthMs, so
 * SetLengthFromSamples or another length setter has to run before it.
 */
#include "analysis/streamread.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/text_types.h"

namespace tunbrix::streamread {

double RoundEven(double value) {
  // The default floating-point environment rounds to nearest, ties to even.
  return std::nearbyint(value);
}

bool ToU32(double value, uint32_t &out) {
  // The negated comparison also rejects NaN; the fractional part of an accepted value is truncated
  // by the cast.
  if (!(value >= 0) || value > double(std::numeric_limits<uint32_t>::max())) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

bool ToU32(uint64_t value, uint32_t &out) {
  if (value > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

std::unique_ptr<IFile> OpenStream(IFileSystem &fs, const WideString &path,
                                  TAudioFmtResult &result) {
  auto file = fs.Open(path, FileMode::Read);
  if (!file) return nullptr;
  const int64_t size = file->Size();
  // A negative size counts as unknown; the file is closed when the pointer goes out of scope, and
  // FileSize stays untouched.
  if (size < 0) return nullptr;
  result.FileSize = size;
  return file;
}

int64_t AudioBytes(const TAudioFmtResult &result, const TTagFacts &tags) {
  const int64_t bytes = result.FileSize - tags.totalTagSize;
  return bytes > 0 ? bytes : 0;
}

bool HasExtension(const WideString &path, const std::u16string &extension) {
  return LowerCaseW(ExtractFileExtW(path)) == extension;
}

std::string GainText(double decibels) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, decibels, std::chars_format::fixed, 2);
  if (end.ec != std::errc()) return {};
  return std::string(text, end.ptr) + " dB";
}

bool SetLengthFromSamples(uint64_t samples, uint32_t sampleRate, TAudioFmtResult &result) {
  result.LengthMs = result.LengthSec = 0;
  if (sampleRate == 0) return true;
  uint64_t scaled = 0;
  // Overflow is checked before dividing; e.g. 441000 samples at 44100 Hz give LengthMs 10000 and
  // LengthSec 10.
  if (__builtin_mul_overflow(samples, uint64_t(1000), &scaled)) return false;
  return ToU32(scaled / sampleRate, result.LengthMs) &&
         ToU32(samples / sampleRate, result.LengthSec);
}

bool SetBitrateFromLength(int64_t bytes, TAudioFmtResult &result) {
  result.BitrateExact = 0;
  result.BitrateKbps = 0;
  if (result.LengthMs == 0 || bytes <= 0) return true;
  // Bytes × 8 per millisecond equals kbit/s: 1,000,000 bytes over 10000 ms give 800.
  result.BitrateExact = double(bytes) * 8 / result.LengthMs;
  return RoundToU32(result.BitrateExact, result.BitrateKbps);
}

bool PlausibleStream(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
  // Only 1-bit streams get the DSD ceiling; every other sample size, 0 included, is held to the
  // PCM one.
  const uint32_t maxRate = bitsPerSample == 1 ? kMaxDsdSampleRate : kMaxSampleRate;
  return sampleRate <= maxRate && channels >= 1 && channels <= kMaxChannels &&
         bitsPerSample <= kMaxBitsPerSample;
}

void ForgetStream(TAudioFmtResult &result) {
  // A default record replaces every field; only the file name and size are carried over.
  TAudioFmtResult fresh;
  fresh.FileName = std::move(result.FileName);
  fresh.FileSize = result.FileSize;
  result = std::move(fresh);
}

} // namespace tunbrix::streamread
