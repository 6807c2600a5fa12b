/*
 * Keeps folder captions newest first. Add compares them ignoring case, Load appends stored entries
 * after any already present, and Save cuts the list to kMaxRecentFolders.
 */
#include "app/recent_folders.h"

#include "foundation/text_types.h"
#include "settings/settings.h"

namespace tunbrix {

WideString RecentFolderCaption(const WideString &path) {
  // "/" stays as it is, while "/music/" becomes "/music".
  if (path.size() > 1 && path.back() == u'/') return path.substr(0, path.size() - 1);
  return path;
}

void CRecentFolders::Add(const WideString &path) {
  const WideString caption = RecentFolderCaption(path);
  const WideString lowered = LowerCaseW(caption);
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Because case is ignored, adding "/Music/" moves an existing "/music" to the top without
    // changing its spelling.
    if (LowerCaseW(entries_[i]) != lowered) continue;
    // The entry keeps its own spelling; it only moves.
    const WideString kept = entries_[i];
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    entries_.insert(entries_.begin(), kept);
    return;
  }
  entries_.insert(entries_.begin(), caption);
}

void CRecentFolders::Load(const std::vector<WideString> &stored) {
  // Load does not remove duplicates or apply the limit.
  for (const WideString &path : stored)
    entries_.push_back(RecentFolderCaption(path));
}

std::vector<WideString> CRecentFolders::Save() const {
  const size_t count = std::min(entries_.size(), static_cast<size_t>(kMaxRecentFolders));
  return {entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count)};
}

} // namespace tunbrix
