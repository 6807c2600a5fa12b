// How a failed file call is worded: one sentence that names the file and
// the cause, the same in every command and in the list's status details.
#pragma once

#include <string>
#include <string_view>

namespace tunbrix {

// The cause of a failed file call (an errno value) in a few words, such as
// "permission denied" or "no space left on the device"; "" for 0.
std::string FileErrorText(int error);

// The sentence for a file that could not be handled for verb ("read",
// "written", "opened"): "NAME does not exist." for a missing file (in every
// command alike), "NAME is a folder, not a file.", else
// "NAME cannot be VERB: CAUSE." (without the cause when error is 0).
std::string FileProblem(const std::string &name, std::string_view verb, int error);

// what (a sentence without its full stop) with ": CAUSE" when error is not
// 0, and the full stop.
std::string WithCause(const std::string &what, int error);

// "cannot change NAME: the file is locked by another program."
std::string LockedFileText(const std::string &name);

} // namespace tunbrix
