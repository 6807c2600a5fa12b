// Numbers as the list shows them: always with "." as the decimal separator,
// whatever the process locale says.
#pragma once

#include <cstdint>
#include <string>

namespace tunbrix {

// printf's "%.<decimals>f".
std::string FixedText(double value, int decimals);
// printf's "%g".
std::string GeneralText(double value);
// A whole number with a blank between each group of three digits:
// "1 234 567", "-1".
std::string GroupedText(int64_t value);
// value rounded to a whole number (halves away from zero), then grouped.
std::string GroupedText(double value);

} // namespace tunbrix
