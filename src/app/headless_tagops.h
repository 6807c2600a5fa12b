// The headless batch tag commands: "tags from-name", "tags rename",
// "tags convert" and "tags remove-all" over the named files, as if they were
// the selected entries of the list.
#pragma once

#include <string>
#include <vector>

#include "app/headless.h"

namespace tunbrix {

class IFileSystem;
struct TRunContext;
struct TSettings;

inline constexpr const char *kBatchTagUsage =
    "tunbrix tags from-name|rename|convert|remove-all [--json] FILE...\n";

// Whether word (the one after "tags") names one of these commands.
bool IsBatchTagCommand(const std::string &word);

// args are the words after "tags". Prints each file's final status text, or
// with --json an array of objects with FileName (the new name after a
// rename), RenamedFrom (the old one, only then), Status, StatusText and
// StatusDetail. Returns 0 when every file ended with status OK, 1 when one
// did not, 2 for a usage error.
int RunBatchTagCommand(const std::vector<std::string> &args, THeadlessStreams streams,
                       IFileSystem &fs, const TSettings &settings, const TRunContext *runner);

} // namespace tunbrix
