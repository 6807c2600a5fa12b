#include "settings/recent_entries.h"

#include "foundation/text_types.h"

namespace tunbrix {

void AddRecentEntry(const WideString &text, std::vector<WideString> &entries) {
  if (text.empty()) return;
  const bool full = entries.size() > kRecentEntryLimit;
  const WideString lowered = LowerCaseW(text);
  // The equal entry goes; the text takes its place at the top.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (LowerCaseW(entries[i]) != lowered) continue;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  entries.insert(entries.begin(), text);
  if (full) entries.pop_back();
}

} // namespace tunbrix
