#include "filelist/uri_list.h"

#include <algorithm>
#include <optional>
#include <string>

#include "foundation/file_io.h"

namespace tunbrix {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char p, char t) { return p == LowerAscii(t); });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%xx" becomes its byte; a "%" without two hex digits stays as it is.
std::string PercentDecoded(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(char(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
}

// The local path of one URL; nothing for any other URL.
std::optional<std::string> LocalPathOf(std::string_view url) {
  constexpr std::string_view kScheme = "file:";
  if (!StartsWithNoCase(url, kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  if (url.substr(0, 2) == "//") {
    url.remove_prefix(2);
    const size_t slash = std::min(url.find('/'), url.size());
    const std::string_view host = url.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost")))
      return std::nullopt;
    url.remove_prefix(slash);
  }
  // A "?" or "#" that a careless sender left unescaped is taken as part of
  // the name: a local file's URL has neither query nor fragment.
  std::string path = PercentDecoded(url);
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

} // namespace

std::vector<WideString> LocalPathsOfUriList(std::string_view text) {
  std::vector<WideString> paths;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (auto path = LocalPathOf(line)) paths.push_back(FromNativePath(*path));
  }
  return paths;
}

} // namespace tunbrix
