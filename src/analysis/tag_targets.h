// Which tag formats a file's stream can carry, and the one way to write and
// remove tags that every caller above uses: a format the stream cannot carry
// would make the file undecodable for other players, so it is refused
// before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/audioresult.h"
#include "foundation/file_io.h"
#include "tags/taglib.h"

namespace tunbrix {

struct TRunContext;

// The formats a stream of this analysis can carry; 0 for a stream that was
// not recognised. A FLAC stream carries ID3v2 only to keep the tag it has
// (hasID3v2): other programs choke on a new one in front of it.
uint8_t CarriableTagFormats(const TAudioFmtResult &stream, bool hasID3v2);

// Why a write or removal was refused before the file was touched.
enum class TTagRefusal {
  None,              // not refused: the formats were handed to CTAG
  Unrecognised,      // the stream is not one the program knows: no tag goes in
  NotCarriable,      // a format named on its own that the stream cannot carry
  NothingFits,       // of "every format" or the formats present, none fits
  NothingForLyrics3, // Lyrics3 alone, and no value needs it
};

struct TTagTargetResult {
  TagResult Result = kTagFailed;
  TTagRefusal Refusal = TTagRefusal::None;
  uint8_t StreamType = kStreamNone;
  uint8_t Refused = 0;       // the formats refused (NotCarriable)
  uint8_t Targets = 0;       // the formats handed to CTAG
  uint8_t FailedFormats = 0; // those of them that failed
  bool FileLocked = false;   // another process held the file too long
};

// Writes the tag's items into the chosen formats of the file (kTagPresentOnly
// adds the formats tag was read with) after analysing the file. Formats
// named one by one must all fit the stream, else nothing is written; of
// every format (AllTagFormats) and of the formats present only those that
// fit are written. A Lyrics3 tag brings the ID3v1 tag it hangs on when the
// file has none, and is left out when no value is too long for ID3v1.
TTagTargetResult WriteTagsToFile(IFileSystem &fs, const WideString &path, CTAG &tag,
                                 uint8_t formats, const TRunContext *runner = nullptr);

// Removes the chosen formats as WriteTagsToFile writes them: of every format
// only those the stream can carry, a format named on its own only when the
// stream can carry it.
TTagTargetResult RemoveTagsFromFile(IFileSystem &fs, const WideString &path, uint8_t formats,
                                    const TRunContext *runner = nullptr);

// One sentence saying why the call was refused, naming the formats and the
// kind of file; "" when it was not refused.
std::string RefusalText(const TTagTargetResult &result, const std::string &fileName, bool removing);

// The formats in bits joined for a sentence: "ID3v2", "ID3v1 and APE".
std::string TagFormatNames(uint8_t bits, std::string_view conjunction);

// One sentence saying why writing (or removing) went wrong, naming the file
// as fileName and the cause the file system kept (clear its last error
// before the call); "" when the call succeeded.
std::string TagTargetFailureText(IFileSystem &fs, const TTagTargetResult &result,
                                 const std::string &fileName, const WideString &path,
                                 bool removing);

} // namespace tunbrix
