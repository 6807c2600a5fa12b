/*
 * Builds the texts of the about box and the bug report. QueryBugReportFacts gathers processor,
 * speed, memory and system version, plus the screens the caller passes in. BugReportLines turns
 * these facts into labelled lines in a fixed order, with rows of hyphens between the groups.
 * BugReportText joins the lines, and BugReportMailUrl percent-encodes the subject and body into a
 * mailto link, giving nullopt when no contact is given. BugReportCopiedText gives the message
 * shown when the report was put on the clipboard instead.
 */
#include "settings/small_dialogs.h"

#include <chrono>
#include <random>

#include "filelist/number_text.h"

namespace tunbrix {

namespace {

const std::string kHyphens(32, '-');

std::string Optional(const std::optional<int> &value, const std::string &none) {
  return value ? std::to_string(*value) : none;
}

// The release's leading "major.minor.patch" numbers; 0 where one is missing.
void ReleaseNumbers(const std::string &release, int numbers[3]) {
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    numbers[i] = 0;
    size_t end = pos;
    while (end < release.size() && release[end] >= '0' && release[end] <= '9')
      ++end;
    if (end == pos) return;
    // At most 9 digits are converted, which keeps std::stoi within int range.
    numbers[i] = std::stoi(release.substr(pos, std::min<size_t>(end - pos, 9)));
    if (end >= release.size() || release[end] != '.') return;
    pos = end + 1;
  }
}

// Without system facts, writes a single error line in place of the two version lines.
void VersionLines(const std::optional<TSystemVersion> &system, std::vector<std::string> &out) {
  if (!system) {
    out.push_back("Error: GetVersionEx() failed!");
    return;
  }
  int n[3];
  ReleaseNumbers(system->release, n);
  // The kernel's full description takes the place of the service pack.
  const std::string extra = system->sysname + " " + system->release + " " + system->version;
  out.push_back("Version " + std::to_string(n[0]) + "." + std::to_string(n[1]) + " (build " +
                std::to_string(n[2]) + ": " + extra + ")");
  out.push_back("PlatformID: none on " + system->sysname);
}

// Keeps the unreserved characters A-Z, a-z, 0-9 and "-_.~"; every other byte becomes '%' and two
// uppercase hex digits, so a space gives "%20" and a newline "%0A".
std::string PercentEncoded(const std::string &text) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

} // namespace

std::string AboutCompiledLine() { return std::string("(Compiled on ") + kCompileDate + ")"; }

std::optional<std::string> AboutContactUrl(const std::string &contact) {
  if (contact.empty()) return std::nullopt;
  return "mailto:" + contact;
}

std::string AboutLuckyCaption(uint64_t seed) {
  // The same seed always gives the same caption; the number is drawn from 0 to 2147483646
  // inclusive.
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int64_t> number(0, 2147483646);
  return "Your lucky number: " + std::to_string(number(random));
}

std::string AboutLuckyCaption() {
  const uint64_t clock =
      uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  // The random device's value is shifted into the upper 32 bits, so the seed does not rest on the
  // clock count alone.
  return AboutLuckyCaption(clock ^ (uint64_t(std::random_device{}()) << 32));
}

TBugReportFacts QueryBugReportFacts(std::vector<TScreenInfo> screens) {
  TBugReportFacts facts;
  facts.processor = QueryProcessorInfo();
  facts.cpuSpeedMHz = MeasureCpuSpeed(SystemSpeedClocks());
  facts.physicalMemory = QueryPhysicalMemory();
  facts.system = QuerySystemVersion();
  facts.screens = std::move(screens);
  return facts;
}

std::vector<std::string> BugReportLines(const TBugReportFacts &facts) {
  const TProcessorInfo &cpu = facts.processor;
  std::vector<std::string> out;
  out.push_back(std::string("Version:     ") + kProductVersion);
  out.push_back("Unicode:     TRUE");
  out.push_back(std::string("CompileDate: ") + kCompileDate);
  out.push_back(kHyphens);
  out.push_back("NumberOfProcessors: " + std::to_string(cpu.count));
  out.push_back("ProcessorType:      none on this system");
  out.push_back("ProcessorLevel:     " + Optional(cpu.family, "unknown"));
  out.push_back("ProcessorRevision:  " + Optional(cpu.revision, "unknown"));
  // An empty vendor string is reported as a failure rather than printed as an empty value.
  out.push_back(cpu.vendor.empty() ? "Error: GetCPUVendor() failed!"
                                   : "CPUID:              " + cpu.vendor);
  if (!cpu.name.empty()) out.push_back("ProcessorName:      " + cpu.name);
  out.push_back(facts.cpuSpeedMHz
                    ? "CPUSpeed:          ~" + FixedText(*facts.cpuSpeedMHz, 0) + " MHz"
                    : "Error: GetCpuSpeed() failed!");
  out.push_back(facts.physicalMemory
                    ? "TotalPhys:          " + std::to_string(*facts.physicalMemory / 1048576 + 1) +
                          " MB"
                    : "TotalPhys:          unknown");
  out.push_back(kHyphens);
  VersionLines(facts.system, out);
  out.push_back(kHyphens);
  // One line per screen; the colour depth is appended only when it is known.
  for (const TScreenInfo &screen : facts.screens)
    out.push_back("Desktop: " + std::to_string(screen.width) + " x " +
                  std::to_string(screen.height) +
                  (screen.depth ? " x " + std::to_string(*screen.depth) : ""));
  out.push_back(kHyphens);
  return out;
}

std::string BugReportText(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  return text;
}

std::optional<std::string> BugReportMailUrl(const std::vector<std::string> &lines,
                                            const std::string &contact) {
  const std::optional<std::string> to = AboutContactUrl(contact);
  // Without a contact address there is no link to build.
  if (!to) return std::nullopt;
  return *to + "?subject=" + PercentEncoded(std::string(kProductVersion) + " bugreport") +
         "&body=" + PercentEncoded(BugReportText(lines));
}

// The message depends on whether this build names an address; the contact is converted from UTF-8
// into the wide text.
WideString BugReportCopiedText(const std::string &contact) {
  if (contact.empty())
    return u"This build of the program names no address for bug reports. The report is on the "
           u"clipboard; paste it into your report.";
  return u"No mail program could be opened. The report is on the clipboard; paste it into a "
         u"message to " +
         Utf8ToWide(contact) + u".";
}

const std::vector<std::string> &TagValueNameSuggestions() {
  // Built once on the first call and returned by reference, so the list lives for the whole run.
  static const std::vector<std::string> names = {"Artist", "Title", "Album",  "Track",
                                                 "Year",   "Genre", "Comment"};
  return names;
}

} // namespace tunbrix
