// The tag editor's "File info" and "Lame Tag" pages: what the stream
// analysis and the tags of one file say, as lines of text and rows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tunbrix {

class CAudioFmt;
class CLameTag;
class IFileSystem;

// "1 234 bytes  (1 KB)": the size, then its size in GB, MB or KB.
std::string SizeText(int64_t size);
// "1.50 MB": the size alone in its largest unit.
std::string ShortSizeText(int64_t size);
// "", "Mono", "Stereo" or "6 Channels".
std::string ChannelsText(uint32_t channels);
// "Length: " and the length, or "" when the stream has none.
std::string LengthLine(uint32_t lengthSec, uint32_t lengthMs);

// The information text of an analysed file, line by line (UTF-8). The
// encoder search of an MPEG stream runs again on fs.
std::vector<std::string> FileInfoLines(IFileSystem &fs, CAudioFmt &analysis);
// The lines joined by line breaks, as the page shows them.
std::string JoinLines(const std::vector<std::string> &lines);

// The "Lame Tag" page: (item, value) rows in the page's order.
std::vector<std::pair<std::string, std::string>> LameTagRows(const CLameTag &lame);

} // namespace tunbrix
