// Writing the comments of Ogg Vorbis files through the external program
// "vorbiscomment.exe" (found as "vorbiscomment" where programs have no
// extension), which rewrites the stream's comment header for us.
//
// The program reads the file and writes the new version into a uniquely
// named temporary file of ours; that replaces the file as every other tag
// writer replaces one (see ReplaceFileContents), so two writes at once never
// share a temporary name, a failure leaves the file as it was, and the file
// keeps its links, owner, mode and attributes. Bytes after the last Ogg page,
// which the program drops, are carried over.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/WinExc32.h"
#include "foundation/codepages.h"
#include "foundation/file_io.h"
#include "tags/tagcommon.h"
#include "tags/vorbiscomments.h"

namespace tunbrix {

// Replaces all comments of file by the list's comments with a value, and
// clears the marks of SetComment for the next round. The vendor is not
// passed: the file keeps its own. Returns the program's exit code (0
// success), the runner's start-failure code when it could not be started,
// kStillActive when it was aborted, and 1 when its input, its output or the
// replacement of the file failed.
uint32_t WriteOggComments(IFileSystem &fs, const TRunContext &context, const WideString &file,
                          CVorbisComments &comments);

// Removes all comments of file: kTagDone, or kTagFailed when the program
// failed or the file could not be replaced.
TagResult ClearOggComments(IFileSystem &fs, const TRunContext &context, const WideString &file);

// The program's input: "name=value\n" per comment with a name and a value,
// as UTF-8, with the program's escapes ("\\", "\n", "\r", "\0"), so that a
// value keeps its line breaks and no text can pose as a further comment. A
// line break in a name, which no name may hold, becomes a space.
std::string OggCommentInput(const CVorbisComments &comments);

} // namespace tunbrix
