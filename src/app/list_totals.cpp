/*
 * Works out the status-bar figures. SumListTotals adds up every entry's source size and play
 * length. TotalsPanels turns the totals into the first panel's text (file count, size in MB or GB,
 * h:mm:ss length and an optional ABR hint worked out from the fit-to-space megabytes) and into a
 * time estimate for panel 3 from the script's speed.
 */
#include "app/list_totals.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "filelist/number_text.h"
#include "filelist/tunbrix_types.h"

namespace tunbrix {

namespace {

constexpr int64_t kGigabyte = 1073741824;
constexpr double kMegabyte = 1048576.0;

std::string LengthText(int64_t lengthMs) {
  // Zero or negative lengths add nothing. For example, 3725000 ms is 3725 s and gives ", 1:02:05".
  if (lengthMs <= 0) return {};
  const long long s = lengthMs / 1000;
  char text[64];
  std::snprintf(text, sizeof text, ", %lld:%.2lld:%.2lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string EstimateText(int64_t seconds) {
  char text[64];
  const long long e = seconds;
  // Hours are padded to two columns with a blank, so 3725 s gives "Estimated time:  1:02:05".
  std::snprintf(text, sizeof text, "Estimated time: %2lld:%.2lld:%.2lld", e / 3600, e % 3600 / 60,
                e % 60);
  return text;
}

} // namespace

TListTotals SumListTotals(const CFileList &list) {
  TListTotals totals;
  for (size_t row = 0; row < list.Count(); ++row) {
    const CFileListItemInfo &source = list.Item(row).Source;
    totals.bytes += source.FileSize;
    totals.lengthMs += source.LengthMs;
    ++totals.files;
  }
  return totals;
}

double FitToSpaceMegabytes(const std::string &text) {
  std::string number = text;
  std::replace(number.begin(), number.end(), ',', '.');
  double value = 0;
  const char *end = number.data() + number.size();
  const auto [last, error] = std::from_chars(number.data(), end, value);
  // Partial numbers such as "700MB", empty text and infinities all give 0.
  if (error != std::errc() || last != end || !std::isfinite(value)) return 0;
  return value;
}

TTotalsPanels TotalsPanels(const TListTotals &totals, int64_t scriptSpeed, bool showHintABR,
                           const std::string &fitToSpace) {
  TTotalsPanels panels;
  std::string length = LengthText(totals.lengthMs);
  if (showHintABR && totals.lengthMs > 0) {
    const double megabytes = FitToSpaceMegabytes(fitToSpace);
    panels.fitToSpace = GeneralText(megabytes);
    // Megabytes times 8192 gives kilobits, and dividing by seconds gives kbps; 700 MB over 3600 s
    // is 5734400 / 3600, which shows as "1592.9".
    const double abr = megabytes * 8192 / (static_cast<double>(totals.lengthMs) / 1000);
    length += ", Use ABR: " + FixedText(abr, 1) + " kbps";
  }
  // From 1073741824 bytes up the size shows in GB, below that in MB of 1048576 bytes.
  const bool inGigabytes = totals.bytes >= kGigabyte;
  const double size = static_cast<double>(totals.bytes) / (inGigabytes ? kGigabyte : kMegabyte);
  panels.panel1 = Utf8ToWide(std::to_string(totals.files) + " Files, " + FixedText(size, 2) +
                             (inGigabytes ? " GB" : " MB") + length);
  // With no bytes or no measured speed, panel 3 is cleared. An estimate of 2^31 seconds or more
  // leaves panel3 empty, so the panel keeps its text.
  if (totals.bytes <= 0 || scriptSpeed <= 0) {
    panels.panel3 = WideString();
  } else if (const int64_t seconds = totals.bytes / scriptSpeed; seconds < (int64_t{1} << 31)) {
    panels.panel3 = AsciiToWide(EstimateText(seconds));
  }
  return panels;
}

} // namespace tunbrix
