#include "foundation/system_info.h"

#include <gtest/gtest.h>

namespace tunbrix {
namespace {

TEST(SystemInfo, CpuInfoOfSeveralProcessors) {
  const std::string text = "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 23\n"
                           "model\t\t: 49\nmodel name\t: AMD EPYC 7B12\nstepping\t: 0\n\n"
                           "processor\t: 1\nvendor_id\t: AuthenticAMD\nmodel name\t: other\n";
  const TProcessorInfo info = ParseCpuInfo(text);
  EXPECT_EQ(info.count, 2);
  EXPECT_EQ(info.vendor, "AuthenticAMD");
  EXPECT_EQ(info.name, "AMD EPYC 7B12");
  EXPECT_EQ(info.family, 23);
  EXPECT_EQ(info.revision, 49 * 256);
  // An ARM board names no vendor and no family.
  const TProcessorInfo arm = ParseCpuInfo("processor\t: 0\nBogoMIPS\t: 108.00\n");
  EXPECT_EQ(arm.count, 1);
  EXPECT_EQ(arm.vendor, "");
  EXPECT_FALSE(arm.family);
}

TEST(SystemInfo, MemTotal) {
  EXPECT_EQ(ParseMemTotal("MemFree: 10 kB\nMemTotal:        524288 kB\n"), 536870912u);
  EXPECT_FALSE(ParseMemTotal("MemFree: 10 kB\n"));
}

// The clocks handed in: the tick advances one millisecond per read and the
// counter 3000 cycles per read.
TEST(SystemInfo, SpeedOverOneSecondOfTicks) {
  uint64_t tick = 500, cycles = 0;
  TSpeedClocks clocks{[&] { return tick++; },
                      [&]() -> std::optional<uint64_t> { return cycles += 3000; }};
  const auto mhz = MeasureCpuSpeed(clocks);
  ASSERT_TRUE(mhz);
  EXPECT_DOUBLE_EQ(*mhz, 0.003);
  clocks.cycles = [] { return std::optional<uint64_t>(); };
  EXPECT_FALSE(MeasureCpuSpeed(clocks));
}

} // namespace
} // namespace tunbrix
