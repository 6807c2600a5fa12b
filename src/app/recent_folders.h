// The "Recent" menu of the Add Folder button: the folders added to the list,
// most recent first, and their stored form in the settings.
#pragma once

#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

class CRecentFolders {
public:
  // AddRecentFolder: the folder moves to the top, or is inserted there. No
  // limit within a run.
  void Add(const WideString &path);
  // LoadRecentFolders: appends the stored folders as they are.
  void Load(const std::vector<WideString> &stored);
  // SaveRecentFolders: at most the first kMaxRecentFolders.
  std::vector<WideString> Save() const;
  const std::vector<WideString> &Entries() const { return entries_; }

private:
  std::vector<WideString> entries_;
};

// A folder as the menu shows it: without its trailing "/", except the root.
WideString RecentFolderCaption(const WideString &path);

} // namespace tunbrix
