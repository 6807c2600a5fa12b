// Small pieces shared by the stream readers: signatures, the rounding of
// results, conversions into the 32-bit result fields that refuse to
// overflow, and the opening of a file that records its size. Fixed-width
// fields are read with foundation/byte_order.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/audioresult.h"
#include "foundation/file_io.h"

namespace tunbrix::streamread {

inline bool SameBytes(const uint8_t *p, const char *text, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (p[i] != static_cast<uint8_t>(text[i])) return false;
  return true;
}

// Nearest integer, halves to the even one.
double RoundEven(double value);

// A value for a 32-bit result field; false (an arithmetic error that ends the
// analysis) when it is negative, not a number or too large.
bool ToU32(double value, uint32_t &out);
bool ToU32(uint64_t value, uint32_t &out);
inline bool RoundToU32(double value, uint32_t &out) { return ToU32(RoundEven(value), out); }

// Opens the file for reading and sets result.FileSize; nullptr when it cannot
// be opened or its size is unknown.
std::unique_ptr<IFile> OpenStream(IFileSystem &fs, const WideString &path, TAudioFmtResult &result);

// The stream's bytes: the file without its tags, never below 0.
int64_t AudioBytes(const TAudioFmtResult &result, const TTagFacts &tags);

// True when the file name ends in this extension (lower-case, with its dot),
// whatever its case.
bool HasExtension(const WideString &path, const std::u16string &extension);

// "%.2f dB", always with "." whatever the locale.
std::string GainText(double decibels);

// The header values a real stream can have. A header beyond them is damage
// or not audio at all, and its stream is not recognised:
// - up to 768 kHz, the highest PCM rate in use; 1-bit DSD up to 12.288 MHz
//   (DSD256). A rate of 0 is an unknown one here: where a format cannot
//   leave it open, its reader refuses 0 itself;
// - 1 to 255 channels;
// - at most 64 bits per sample (0 is for the caller to judge: compressed
//   WAVE formats store it).
constexpr uint32_t kMaxSampleRate = 768000;
constexpr uint32_t kMaxDsdSampleRate = 12288000;
constexpr uint32_t kMaxChannels = 255;
constexpr uint32_t kMaxBitsPerSample = 64;
bool PlausibleStream(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample);

// Forgets every result of a stream found to be implausible; FileSize stays.
void ForgetStream(TAudioFmtResult &result);

// LengthMs and LengthSec from a sample count by integer division (both 0
// without a sample rate); false on overflow.
bool SetLengthFromSamples(uint64_t samples, uint32_t sampleRate, TAudioFmtResult &result);

// BitrateExact = bytes × 8 ÷ LengthMs (kbit/s) and BitrateKbps its rounding,
// when LengthMs is not 0 (else both 0); false on overflow.
bool SetBitrateFromLength(int64_t bytes, TAudioFmtResult &result);

} // namespace tunbrix::streamread
