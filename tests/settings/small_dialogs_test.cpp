/*
 * Checks the About dialog's strings and the bug report against fixed expectations. Sample facts go
 * through BugReportLines and are compared line by line, including the lines that replace a value
 * that could not be read. The lines are then turned into clipboard text and a mail link. A last
 * test checks the facts gathered from the running machine against the system's own tools.
 */
#include "settings/small_dialogs.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/test_support.h"

namespace tunbrix {
namespace {

TEST(AboutDialog, TwoOpeningsTwoLuckyNumbers) {
  const std::string first = AboutLuckyCaption();
  const std::string second = AboutLuckyCaption();
  ASSERT_TRUE(first.starts_with("Your lucky number: "));
  // Two openings without a seed must differ, so the caption cannot be a constant.
  EXPECT_NE(first, second);
  for (uint64_t seed : {0ull, 1ull, ~0ull}) {
    // Offset 19 is the length of "Your lucky number: ", so stoll sees only the number; the seeds
    // 0, 1 and all ones test both ends of the seed range against the bounds below.
    const long long n = std::stoll(AboutLuckyCaption(seed).substr(19));
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 2147483646);
  }
  EXPECT_EQ(AboutCompiledLine(), "(Compiled on 21 Sep 2003)");
  EXPECT_EQ(AboutContactUrl("reports@example.net"), "mailto:reports@example.net");
  EXPECT_EQ(AboutContactUrl(""), std::nullopt);
}

TBugReportFacts SampleFacts() {
  TBugReportFacts facts;
  facts.processor.count = 4;
  facts.processor.vendor = "GenuineIntel";
  facts.processor.name = "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz";
  facts.processor.family = 6;
  // 142 * 256 + 10 = 36362, the exact figure the expected ProcessorRevision line holds.
  facts.processor.revision = 142 * 256 + 10;
  // 1799.6 is expected to show rounded as "~1800 MHz".
  facts.cpuSpeedMHz = 1799.6;
  // This is exactly 512 MiB, and the expected TotalPhys line for it reads "513 MB".
  facts.physicalMemory = 536870912;
  facts.system = TSystemVersion{"Linux", "6.1.0-18-amd64", "#1 SMP"};
  // The second screen has no colour depth, so its Desktop line is expected to end after the
  // height.
  facts.screens = {{1920, 1080, 24}, {1280, 1024, std::nullopt}};
  return facts;
}

TEST(BugReport, LinesKeepTheirFormat) {
  const std::vector<std::string> expected = {
      "Version:     Tunbrix v.0.92 beta2",
      "Unicode:     TRUE",
      "CompileDate: 21 Sep 2003",
      "--------------------------------",
      "NumberOfProcessors: 4",
      "ProcessorType:      none on this system",
      "ProcessorLevel:     6",
      "ProcessorRevision:  36362",
      "CPUID:              GenuineIntel",
      "ProcessorName:      Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz",
      "CPUSpeed:          ~1800 MHz",
      "TotalPhys:          513 MB",
      "--------------------------------",
      "Version 6.1 (build 0: Linux 6.1.0-18-amd64 #1 SMP)",
      "PlatformID: none on Linux",
      "--------------------------------",
      "Desktop: 1920 x 1080 x 24",
      "Desktop: 1280 x 1024",
      "--------------------------------"};
  EXPECT_EQ(BugReportLines(SampleFacts()), expected);
}

TEST(BugReport, EachFailureHasItsOwnLineAndTheRestGoesOn) {
  TBugReportFacts facts = SampleFacts();
  facts.processor.vendor.clear();
  facts.cpuSpeedMHz.reset();
  facts.system.reset();
  const auto lines = BugReportLines(facts);
  // Index 8 is the CPUID slot and index 10 the CPUSpeed slot; each failure takes its line's place,
  // so the later indexes do not move.
  EXPECT_EQ(lines[8], "Error: GetCPUVendor() failed!");
  EXPECT_EQ(lines[10], "Error: GetCpuSpeed() failed!");
  EXPECT_EQ(lines[11], "TotalPhys:          513 MB");
  // A missing system gives one error line in place of both the version and PlatformID lines, so
  // index 14 is already the separator.
  EXPECT_EQ(lines[13], "Error: GetVersionEx() failed!");
  EXPECT_EQ(lines[14], "--------------------------------");
}

TEST(BugReport, ClipboardAndMailCarryEveryLine) {
  const auto lines = BugReportLines(SampleFacts());
  const std::string text = BugReportText(lines);
  // One newline per line, so the last line is terminated too.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(lines.size()));
  for (const auto &line : lines)
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
  const std::string url = BugReportMailUrl(lines, "reports@example.net").value_or("");
  EXPECT_TRUE(url.starts_with("mailto:reports@example.net?subject=Tunbrix%20v.0.92%20beta2%20"
                              "bugreport&body=Version%3A%20%20%20%20%20Tunbrix"))
      << url;
  // After "&body=" no raw space, newline or ampersand may remain, so the body cannot break the
  // link or start another parameter.
  EXPECT_EQ(url.find_first_of(" \n&", url.find("&body=") + 1), std::string::npos);
  // No address, no message: the window copies the text and says why.
  EXPECT_EQ(BugReportMailUrl(lines, ""), std::nullopt);
  EXPECT_NE(BugReportCopiedText("").find(u"names no address"), WideString::npos);
  EXPECT_NE(BugReportCopiedText("reports@example.net").find(u"message to reports@example.net."),
            WideString::npos);
}

// This machine, as the system's own tools describe it.
TEST(BugReport, ThisMachine) {
  const TBugReportFacts facts = QueryBugReportFacts({{800, 600, 32}});
  const auto lines = BugReportLines(facts);
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores > 0) {
    // hardware_concurrency may return 0 when the count is unknown, and the check is skipped then.
    EXPECT_EQ(lines[4], "NumberOfProcessors: " + std::to_string(cores));
  }
  const std::string uname = test::RunTool({"uname", "-r"});
  // Only the first line of the uname output is searched for in the version line.
  EXPECT_NE(lines[13].find(uname.substr(0, uname.find('\n'))), std::string::npos) << lines[13];
  EXPECT_TRUE(lines[11].starts_with("TotalPhys:          ")) << lines[11];
  // Offset 20 skips "TotalPhys:" and its padding; stoll stops at " MB".
  EXPECT_GT(std::stoll(lines[11].substr(20)), 1);
#if defined(__x86_64__) || defined(__i386__)
  // The CPU speed is required only on x86 builds.
  ASSERT_TRUE(facts.cpuSpeedMHz);
  EXPECT_GT(*facts.cpuSpeedMHz, 100);
#endif
}

} // namespace
} // namespace tunbrix
