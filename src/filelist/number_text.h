// Numbers as the list shows them: always with "." as the decimal separator,
// whatever the process locale says.
#pragma once

#include <string>

namespace tunbrix {

// printf's "%.<decimals>f".
std::string FixedText(double value, int decimals);
// printf's "%g".
std::string GeneralText(double value);

} // namespace tunbrix
