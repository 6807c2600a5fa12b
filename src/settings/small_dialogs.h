// What the small dialogs show that is not widget work: the About dialog's
// texts and lucky number, the bug report's lines and how they leave the
// program (an address for the mail program, or text for the clipboard), and
// the suggestions of the "Modify Tag Value" dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/build_links.h"
#include "foundation/codepages.h"
#include "foundation/system_info.h"
#include "foundation/version.h"

namespace tunbrix {

constexpr const char *kCompileDate = "21 Sep 2003";

// Where the About dialog links to and bug reports go; "" where the build names
// none.
struct TProductLinks {
  std::string webPage = kProductWebPage;
  std::string contact = kContactAddress;
};

// ---- About
// "(Compiled on 21 Sep 2003)"
std::string AboutCompiledLine();
constexpr const char *kAboutReadme = "Please read the readme and FAQ before asking for any help!";
// "mailto:" and the contact address; nullopt without an address.
std::optional<std::string> AboutContactUrl(const std::string &contact);
// "Your lucky number: " and a number from 0 to 2147483646, from a generator
// seeded anew from the clock on every call.
std::string AboutLuckyCaption();
// The same for a given seed.
std::string AboutLuckyCaption(uint64_t seed);

// ---- Bug report
struct TScreenInfo {
  int width = 0;
  int height = 0;
  std::optional<int> depth; // bits per pixel; nullopt when it cannot be read
};

struct TBugReportFacts {
  TProcessorInfo processor;
  std::optional<double> cpuSpeedMHz;
  std::optional<uint64_t> physicalMemory; // bytes
  std::optional<TSystemVersion> system;
  std::vector<TScreenInfo> screens; // handed in by the window
};

// This machine's facts; the speed measurement takes about one second.
TBugReportFacts QueryBugReportFacts(std::vector<TScreenInfo> screens);

// The report, line by line.
std::vector<std::string> BugReportLines(const TBugReportFacts &facts);
// The whole report as "Copy text" puts it on the clipboard.
std::string BugReportText(const std::vector<std::string> &lines);
// A "mailto:" address that opens a new message to the contact address with
// the report as its body; the window hands it to the desktop, nothing is sent.
// nullopt without an address.
std::optional<std::string> BugReportMailUrl(const std::vector<std::string> &lines,
                                            const std::string &contact);
// What "Send..." tells the user when the report went to the clipboard instead:
// the mail program could not be opened, or there is no address to write to.
WideString BugReportCopiedText(const std::string &contact);

// ---- Modify Tag Value
// The dialog's caption for an item that is edited and for a new one.
constexpr const char16_t *kModifyTagValueCaption = u"Modify Tag Value";
constexpr const char16_t *kAddTagValueCaption = u"Add New Tag Value";
// The name box's suggestions.
const std::vector<std::string> &TagValueNameSuggestions();

} // namespace tunbrix
