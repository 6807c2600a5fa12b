// The paths of a text/uri-list, the form in which file managers hand over
// dropped files.
#pragma once

#include <string_view>
#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

// The local files the list names, in order: "file:" URLs without a host or
// with "localhost", %-escapes decoded to the name's bytes (a name that is not
// UTF-8 keeps them). Comments, other URLs and names with a NUL are passed over.
std::vector<WideString> LocalPathsOfUriList(std::string_view text);

} // namespace tunbrix
