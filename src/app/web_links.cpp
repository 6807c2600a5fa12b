/*
 * Reads a web-links file out of a pack and turns every line that is neither empty nor starting
 * with ";" into a link, with the whole line as its caption and its second tab field as its
 * address.
 */
#include "app/web_links.h"

#include "foundation/datapaklib.h"
#include "foundation/text_types.h"

namespace tunbrix {

namespace {

// The second tab-separated field of a caption, as the entry opens it.
std::string SecondField(const std::string &line) {
  std::string buffer = line;
  size_t position = 0;
  if (!NextToken(buffer, position, '\t')) return {};
  return NextToken(buffer, position, '\t').value_or("");
}

} // namespace

std::vector<TWebLink> ParseWebLinks(const std::string &bytes) {
  std::vector<TWebLink> links;
  size_t start = 0;
  // The "<=" still lets a last line with no line break through. A CRLF leaves an empty line
  // between its CR and LF, and that empty line is skipped.
  while (start <= bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line[0] != ';')
      links.push_back({SysToWide(line), SysToWide(SecondField(line))});
    start = end + 1;
  }
  return links;
}

std::vector<TWebLink> LoadWebLinks(CDataPak &pack, const WideString &fileName) {
  if (fileName.empty()) return {};
  const std::optional<Bytes> bytes = pack.ReadFile(WideToUtf8(fileName));
  if (!bytes) return {};
  return ParseWebLinks(std::string(bytes->begin(), bytes->end()));
}

} // namespace tunbrix
