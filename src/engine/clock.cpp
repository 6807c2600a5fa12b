/*
 * Reads the steady clock as fractional seconds for elapsed-time arithmetic.
 */
#include "engine/clock.h"

#include <chrono>

namespace tunbrix {

double CSteadyClock::Now() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

} // namespace tunbrix
