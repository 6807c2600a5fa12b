#include "filelist/number_text.h"

#include <charconv>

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

} // namespace tunbrix
