// The history drop-downs (destination folders, free-text lines, file-name
// patterns): the most recently used entry first.
#pragma once

#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

// A drop-down keeps at most this many entries before one more is added.
constexpr size_t kRecentEntryLimit = 10;

// Puts text at the top of entries: an entry equal to it without regard to
// letter case moves there and takes the spelling just used; otherwise text is
// inserted. A list that held more than kRecentEntryLimit entries loses its
// last one. Empty text changes nothing.
void AddRecentEntry(const WideString &text, std::vector<WideString> &entries);

} // namespace tunbrix
