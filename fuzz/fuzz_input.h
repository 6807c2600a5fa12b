// Shared pieces of the fuzz targets: the input as a file of an in-memory file
// system (with its extension when that matters), the input cut into several
// files, and a log that turns any fault a reader catches into a crash the
// fuzzer reports.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/assertions.h"
#include "foundation/byte_order.h"
#include "foundation/codepages.h"
#include "foundation/file_io.h"
#include "tags/oggpacketlib.h"

namespace tunbrix::fuzz {

inline Bytes ToBytes(const uint8_t *data, size_t size) { return Bytes(data, data + size); }

inline std::string_view ToText(const uint8_t *data, size_t size) {
  return {reinterpret_cast<const char *>(data), size};
}

// A reader catches its internal faults (a broken consistency check, an
// allocation for a hostile size) and logs them; on a small input each one is
// a fault of its own to look at.
inline DebugLog TrapLog() {
  return [](std::string_view line) {
    std::fprintf(stderr, "fault caught by a reader: %.*s\n", int(line.size()), line.data());
    std::abort();
  };
}

// Several files in one input: the parts between separator lines, so that a
// seed made of real files stays readable.
constexpr std::string_view kPartSeparator = "\n--8<--\n";

inline std::vector<std::string_view> SplitParts(std::string_view input, size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const size_t cut = input.find(kPartSeparator);
    if (cut == std::string_view::npos) break;
    parts.push_back(input.substr(0, cut));
    input.remove_prefix(cut + kPartSeparator.size());
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Gives every whole Ogg page in the bytes its right CRC, so that the fuzzer
// reaches the packets behind the page check instead of stopping at it.
inline void FixOggCrcs(Bytes &bytes) {
  for (size_t at = 0; at + kOggPageHeaderSize <= bytes.size(); ++at) {
    if (bytes[at] != 'O' || bytes[at + 1] != 'g' || bytes[at + 2] != 'g' || bytes[at + 3] != 'S')
      continue;
    const size_t segments = bytes[at + 26];
    const size_t table = at + kOggPageHeaderSize;
    if (table + segments > bytes.size()) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i)
      body += bytes[table + i];
    const size_t end = table + segments + body;
    if (end > bytes.size()) break;
    std::fill_n(bytes.begin() + at + 22, 4, uint8_t(0));
    PutLe(&bytes[at + 22], OggCrc(&bytes[at], end - at), 4);
    at = end - 1;
  }
}

// A file whose extension decides how it is read, as one input: the extension,
// a line break and the bytes ("flac\n" and a FLAC file). The file goes into
// fs; its path is returned. Ogg pages get their right CRCs first, so that the
// readers get behind the page check.
inline WideString PutNamedFile(MemoryFileSystem &fs, const uint8_t *data, size_t size) {
  std::string_view input = ToText(data, size);
  const size_t newline = input.substr(0, 8).find('\n');
  std::string_view extension;
  if (newline != std::string_view::npos) {
    extension = input.substr(0, newline);
    input.remove_prefix(newline + 1);
  }
  const WideString path = u"/fuzz/a." + Utf8ToWide(extension);
  Bytes bytes = ToBytes(input);
  if (extension == "ogg" || extension == "oga" || extension == "opus") FixOggCrcs(bytes);
  fs.SetFile(path, std::move(bytes));
  return path;
}

} // namespace tunbrix::fuzz
