// The headless batch: "batch --script NAME [--dest DIR] [--preserve-dirs|
// --no-preserve-dirs] [--recursive|--no-recursive] [--dry-run] [--json]
// PATH...". The paths go into a new list as a drop puts them there, and the
// script runs over it as the mode button runs it.
#pragma once

#include <string>
#include <vector>

#include "app/headless.h"

namespace tunbrix {

// args are the words after "batch". Returns 0 when every entry ended OK (in
// a dry run: would run), 1 otherwise, 2 for a usage error or an unknown
// script.
int RunBatchCommand(const std::vector<std::string> &args, THeadlessStreams streams);

} // namespace tunbrix
