/*
 * Formats numbers with std::to_chars, which leaves the decimal separator at "." under any locale.
 * A conversion that does not fit its buffer gives an empty string instead of a number. Grouping
 * writes the digits of the magnitude and puts a blank before every run of three counted from the
 * right.
 */
#include "filelist/number_text.h"

#include <charconv>
#include <cmath>

namespace tunbrix {

// to_chars never consults the locale, unlike printf.
std::string FixedText(double value, int decimals) {
  char text[400];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return result.ec == std::errc() ? std::string(text, result.ptr) : std::string();
}

std::string GeneralText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  return result.ec == std::errc() ? std::string(text, result.ptr) : std::string();
}

std::string GroupedText(int64_t value) {
  // Through the unsigned magnitude, so that the smallest value has one too.
  const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  const std::string digits = std::to_string(magnitude);
  std::string out = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 there are seven digits, so blanks go before i = 1 and i = 4, giving "1 234 567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

std::string GroupedText(double value) { return GroupedText(int64_t(std::llround(value))); }

} // namespace tunbrix
