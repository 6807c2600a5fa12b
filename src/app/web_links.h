// The "Recommended Sites" menu: one entry per line of the web-links file, a
// display name and an address separated by a tab.
#pragma once

#include <string>
#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

class CDataPak;

struct TWebLink {
  WideString caption; // the whole line; the tab puts the address in the right-hand column
  WideString address; // the second tab-separated field; "" opens nothing
};

// The entries of a file's bytes: lines split at CR and LF, empty lines and
// those starting with ";" skipped.
std::vector<TWebLink> ParseWebLinks(const std::string &bytes);

// LoadWebLinks: the file through the pack (a loose file wins); none when it
// is missing, empty or unnamed.
std::vector<TWebLink> LoadWebLinks(CDataPak &pack, const WideString &fileName);

} // namespace tunbrix
