// Where the batch reads the time, so that elapsed and remaining times can be
// tested with exact values.
#pragma once

namespace tunbrix {

class IClock {
public:
  virtual ~IClock() = default;
  // Seconds since an arbitrary fixed moment; only differences are used.
  virtual double Now() = 0;
};

// A monotonic clock: setting the system time during a batch changes nothing.
class CSteadyClock final : public IClock {
public:
  double Now() override;
};

} // namespace tunbrix
