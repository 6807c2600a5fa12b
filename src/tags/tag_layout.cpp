/*
 * Finds where tags lie in a file: a leading ID3v2 tag, FLAC metadata blocks, an ID3v1 tag with the
 * Lyrics3 block before it, an APE tag and an appended ID3v2 tag. TLocator fills a TTagLayout whose
 * Located and Failed bit masks record each part. A later call therefore handles only the parts not
 * yet located. The head bytes are read once for the parts that depend on the leading tag. The
 * ID3v1/Lyrics3 tail is located once and shared with the APE and appended-ID3v2 searches, which
 * fall back to the spot just before it. The TTagLayout accessors at the end combine the found
 * spans into where the leading and trailing regions lie.
 */
#include "tags/tag_layout.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/byte_order.h"
#include "tags/tagcommon.h"

namespace tunbrix {
namespace {

// Bits of the APE flags field: one marks the block as a header rather than a footer, the other
// says the tag has a header.
constexpr uint32_t kApeIsHeader = 1u << 29;
constexpr uint32_t kApeHasHeader = 1u << 31;

bool Matches(const uint8_t *bytes, std::string_view text) {
  return std::memcmp(bytes, text.data(), text.size()) == 0;
}

bool IsID3v2Marker(const uint8_t *b, std::string_view marker) {
  // Only the marker, a version byte of at least 2 and not 255, a revision byte that is not 255,
  // and a synchsafe size are checked. The flags byte is not checked.
  return Matches(b, marker) && b[3] != 255 && b[3] >= 2 && b[4] != 255 && IsSynchsafe(b + 6);
}

// A run of decimal digits and nothing else.
std::optional<int64_t> Digits(const uint8_t *bytes, size_t count) {
  // An empty run gives 0.
  int64_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
    value = value * 10 + (bytes[i] - '0');
  }
  return value;
}

// Where one of the markers begins among the first `starts` positions of
// bytes, last first. memchr finds the candidates: walking a search window
// byte by byte cost more than all the rest of finding the tags.
std::vector<size_t> MarkerPositions(const Bytes &bytes, size_t starts,
                                    std::initializer_list<std::string_view> markers) {
  std::vector<size_t> found;
  // starts limits where a marker may begin, not where it ends. A match may reach beyond starts as
  // long as it stays inside bytes.
  starts = std::min(starts, bytes.size());
  for (const std::string_view marker : markers) {
    const uint8_t *begin = bytes.data();
    for (const uint8_t *p = begin; p < begin + starts;) {
      const void *hit = std::memchr(p, marker[0], size_t(begin + starts - p));
      if (!hit) break;
      p = static_cast<const uint8_t *>(hit);
      if (size_t(p - begin) + marker.size() <= bytes.size() && Matches(p, marker))
        found.push_back(size_t(p - begin));
      ++p;
    }
  }
  // Hits of all markers are merged and sorted with the highest offset first. Callers take the
  // candidate nearest the end of the file first.
  std::sort(found.begin(), found.end(), std::greater<>());
  return found;
}

// The last count bytes of the file (all of a shorter file).
std::optional<Bytes> ReadLast(IFile &file, int64_t size, int64_t count) {
  // In a file shorter than count, the whole file is read. A short read counts as a failure.
  count = std::min(count, size);
  auto bytes = ReadUpTo(file, size - count, size_t(count));
  if (!bytes || int64_t(bytes->size()) != count) return std::nullopt;
  return bytes;
}

class TLocator {
public:
  TLocator(IFile &file, TTagLayout &layout) : file_(file), l_(layout) {}

  void Run(const TLayoutOptions &options) {
    // Only the parts that were asked for and not located by an earlier call are worked on.
    const uint8_t wanted = options.Parts & ~l_.Located;
    if (wanted == 0) return;
    if (l_.FileSize < 0) l_.FileSize = file_.Size();
    // With the size unknown, every wanted part is marked located and failed, so none is tried
    // again.
    if (l_.FileSize < 0) {
      l_.Located |= wanted;
      l_.Failed |= wanted;
      return;
    }
    // These parts need the head: the leading tag moves where FLAC begins, and the appended search
    // must not reach back into it.
    constexpr uint8_t kNeedHead = kLayoutLeadingID3v2 | kLayoutFlac | kLayoutAppendedID3v2;
    const bool headOk = !(wanted & kNeedHead) || ReadHead();
    if (!headOk) {
      l_.Located |= wanted & kNeedHead;
      l_.Failed |= wanted & kNeedHead;
    }
    if (wanted & kLayoutID3v1) EnsureTail();
    if ((wanted & kLayoutFlac) && headOk) Locate(kLayoutFlac, [&] { return LocateFlac(options); });
    if (wanted & kLayoutApe) Locate(kLayoutApe, [&] { return LocateApe(options.Ape); });
    if ((wanted & kLayoutAppendedID3v2) && headOk)
      Locate(kLayoutAppendedID3v2, [&] { return LocateAppended(); });
  }

private:
  template <typename Step> void Locate(uint8_t part, Step step) {
    // The part counts as located before the step runs, so a failed step is not retried either.
    l_.Located |= part;
    if (!step()) l_.Failed |= part;
  }

  // The ID3v1 tag and Lyrics3 block are found once for every part that
  // needs to know where they begin.
  bool EnsureTail() {
    if (!(l_.Located & kLayoutID3v1)) Locate(kLayoutID3v1, [&] { return LocateTail(); });
    return (l_.Failed & kLayoutID3v1) == 0;
  }

  bool ReadHead() {
    // The head is read at most once per layout. Later calls only report whether that read failed.
    if (l_.HeadRead) return (l_.Failed & kLayoutLeadingID3v2) == 0;
    l_.HeadRead = true;
    // Reading the head locates the leading ID3v2 tag too, even when that part was not asked for.
    l_.Located |= kLayoutLeadingID3v2;
    const auto head = ReadUpTo(file_, 0, size_t(std::min(l_.FileSize, kID3v2HeaderSize)));
    if (!head) {
      l_.Failed |= kLayoutLeadingID3v2;
      return false;
    }
    l_.HeadSize = head->size();
    std::copy(head->begin(), head->end(), l_.Head);
    if (l_.HeadSize == kID3v2HeaderSize && IsValidID3v2Header(l_.Head)) {
      l_.LeadingID3v2.Found = true;
      std::memcpy(l_.LeadingID3v2.Header, l_.Head, kID3v2HeaderSize);
    }
    // Finding no ID3v2 header is not a failure. Only a read error returns false.
    return true;
  }

  bool LocateFlac(const TLayoutOptions &options) {
    TFlacSpan &flac = l_.Flac;
    const int64_t size = l_.FileSize;
    const bool skip = l_.HeadSize == kID3v2HeaderSize && IsID3v2Header(l_.Head, options.FlacSkips);
    // The "fLaC" marker is looked for right after a leading ID3v2 tag, but only when the header
    // meets options.FlacSkips. Otherwise it is looked for at offset 0.
    flac.MarkerPosition = skip ? ID3v2TagLength(l_.Head) : 0;
    if (flac.MarkerPosition + 4 > size) return true;
    uint8_t b[4];
    if (!ReadAt(file_, flac.MarkerPosition, b, 4)) return false;
    if (!Matches(b, "fLaC")) return true;
    flac.Found = true;
    int64_t pos = flac.FirstBlockPos();
    while (flac.Blocks.size() < kFlacMaxBlocks) {
      if (pos + 4 > size) return true;
      if (!ReadAt(file_, pos, b, 4)) return false;
      // The block header holds a last-block bit, a 7-bit type and a 24-bit big-endian length.
      // Example: a block at p with length 34 puts the next one at p + 38.
      const TFlacBlockSpan block{uint8_t(b[0] & 0x7F), (b[0] & 0x80) != 0, pos, Be24(b + 1)};
      // A block that runs past the file ends the walk with Complete still false. LeadEnd then
      // ignores the FLAC blocks.
      if (block.Length > size - pos - 4) return true;
      flac.Blocks.push_back(block);
      pos += 4 + block.Length;
      if (block.Last) {
        flac.Complete = true;
        return true;
      }
    }
    return true;
  }

  // The ID3v1 tag and the Lyrics3 block before it.
  bool LocateTail() {
    const int64_t size = l_.FileSize;
    if (size < kID3v1Probe) return true;
    const auto last = ReadLast(file_, size, kID3v1Probe + 12);
    if (!last) return false;
    const uint8_t *end = last->data() + last->size();
    // The ID3v1 tag is detected within the last kID3v1Probe bytes of the read.
    if (!DetectID3v1(end - kID3v1Probe)) return true;
    l_.ID3v1 = {true, size - kID3v1Size, kID3v1Size};
    const int64_t trailer = kLyrics3Trailer + kID3v1Size;
    // The Lyrics3 trailer sits just before the ID3v1 tag. Its 6 size digits are followed by
    // "LYRICS200".
    if (size < trailer || !Matches(end - trailer + 6, "LYRICS200")) return true;
    const auto digits = Digits(end - trailer, 6);
    // Size digits that are no number, or a size of 0, mean no block.
    if (!digits || *digits == 0) return true;
    TLyrics3Span &lyrics = l_.Lyrics3;
    // The digits give the block's size without its trailer, so the block starts that far before
    // the trailer.
    lyrics.Position = size - trailer - *digits;
    lyrics.Size = *digits + kLyrics3Trailer;
    uint8_t begin[11];
    // A size too small to hold "LYRICSBEGIN", or one reaching before the file's start, marks the
    // block as damaged instead of found.
    if (*digits < int64_t(sizeof begin) || lyrics.Position < 0) {
      lyrics.Damaged = true;
      return true;
    }
    if (!ReadAt(file_, lyrics.Position, begin, sizeof begin)) return false;
    lyrics.Damaged = !Matches(begin, "LYRICSBEGIN");
    lyrics.Found = !lyrics.Damaged;
    return true;
  }

  // A footer that can stand where it lies: not a header, and its items fit
  // between the start of the file and it.
  static bool PlausibleApeFooter(const uint8_t *p, int64_t position) {
    const uint32_t size = Le32(p + 12);
    // The size field counts the items plus this footer. So it must be at least one block long, and
    // the items must fit before the footer's position.
    return (Le32(p + 20) & kApeIsHeader) == 0 && size >= kApeBlockSize &&
           int64_t(size) - kApeBlockSize <= position;
  }

  // Whether a footer at footerAt would run into the ID3v1 tag that ends the
  // file: such "APETAGEX" bytes are audio that the ID3v1 tag now follows.
  bool StraddlesID3v1(const Bytes &last, int64_t base, int64_t footerAt) const {
    const int64_t id3v1At = l_.FileSize - kID3v1Size;
    const int64_t probeAt = l_.FileSize - kID3v1Probe;
    // Only a footer that starts before the ID3v1 tag and ends inside it, with the probe area
    // inside the buffer, is tested.
    if (probeAt < base || footerAt >= id3v1At || footerAt + kApeBlockSize <= id3v1At) return false;
    return DetectID3v1(last.data() + (probeAt - base));
  }

  bool TakeApeFooter(const uint8_t *p, int64_t position) {
    TApeSpan &ape = l_.Ape;
    ape.Found = true;
    ape.FooterPosition = position;
    ape.Version = Le32(p + 8);
    ape.Size = Le32(p + 12);
    ape.Count = Le32(p + 16);
    ape.Flags = Le32(p + 20);
    ape.Position = ape.ItemsPosition();
    // A header is looked for only when the version is at least 2000 and the flags claim one. Its
    // "APETAGEX" marker must be really there before Position moves back to include it.
    if (ape.Version >= 2000 && (ape.Flags & kApeHasHeader) && ape.Position >= kApeBlockSize) {
      uint8_t preamble[8];
      if (!ReadAt(file_, ape.Position - kApeBlockSize, preamble, sizeof preamble)) return false;
      ape.HasHeader = Matches(preamble, "APETAGEX");
      if (ape.HasHeader) ape.Position -= kApeBlockSize;
    }
    return true;
  }

  bool LocateApe(TApeSearch search) {
    const int64_t size = l_.FileSize;
    const auto last = ReadLast(file_, size, kTagSearchWindow);
    if (!last) return false;
    const int64_t base = size - int64_t(last->size());
    if (last->size() > size_t(kApeBlockSize)) {
      for (const size_t i :
           MarkerPositions(*last, last->size() - kApeBlockSize + 1, {"APETAGEX"})) {
        const uint8_t *p = last->data() + i;
        // The candidates come last first, so the footer nearest the end of the file that is
        // plausible wins.
        if (StraddlesID3v1(*last, base, base + int64_t(i))) continue;
        if (PlausibleApeFooter(p, base + int64_t(i))) return TakeApeFooter(p, base + int64_t(i));
      }
    }
    if (search == TApeSearch::Window) return true;
    if (!EnsureTail()) return false;
    // The fallback looks only at a footer ending exactly where the Lyrics3 block or ID3v1 tag
    // begins. That is the file's end when there is neither.
    const int64_t footerAt = l_.TailStart() - kApeBlockSize;
    if (footerAt < 0) return true;
    uint8_t footer[kApeBlockSize];
    if (!ReadAt(file_, footerAt, footer, sizeof footer)) return false;
    if (!Matches(footer, "APETAGEX")) return true;
    if (PlausibleApeFooter(footer, footerAt)) return TakeApeFooter(footer, footerAt);
    // "APETAGEX" is present here but its fields do not fit, so the tag is marked damaged rather
    // than found.
    l_.Ape.Damaged = true;
    return true;
  }

  // The header of the tag whose footer lies at footerAt, when it is really
  // there: a footer alone could be stray bytes in the audio.
  std::optional<bool> HeaderOfFooter(int64_t footerAt, const uint8_t *footer) {
    // The header must lie one body size plus one header size before the footer, and not inside the
    // leading tag.
    const int64_t start = footerAt - ReadSynchsafe(footer + 6) - kID3v2HeaderSize;
    if (start < LeadingEnd()) return false;
    uint8_t header[kID3v2HeaderSize];
    // nullopt means a read error, false means no matching header, and true means the tag was
    // taken.
    if (!ReadAt(file_, start, header, sizeof header)) return std::nullopt;
    // The header must itself announce a footer and carry the same size bytes as the footer.
    if (!IsValidID3v2Header(header) || !ID3v2HasFooter(header) ||
        std::memcmp(header + 6, footer + 6, 4) != 0)
      return false;
    Take(start, header);
    return true;
  }

  void Take(int64_t position, const uint8_t *header) {
    l_.AppendedID3v2.Found = true;
    l_.AppendedID3v2.Position = position;
    std::memcpy(l_.AppendedID3v2.Header, header, kID3v2HeaderSize);
  }

  int64_t LeadingEnd() const {
    // A leading tag whose stated length reaches past the file's end is clamped to the file size.
    return l_.LeadingID3v2.Found ? std::min(l_.LeadingID3v2.End(), l_.FileSize) : 0;
  }

  // The last header (whose tag fits the file) or footer (with its header in
  // place) in the search window, else a footer right before the Lyrics3
  // block and ID3v1 tag, which may be too large for the window.
  bool LocateAppended() {
    const int64_t size = l_.FileSize;
    if (size < kID3v2HeaderSize) return true;
    const auto block = ReadLast(file_, size, kTagSearchWindow);
    if (!block) return false;
    const int64_t base = size - int64_t(block->size());
    const int64_t from = LeadingEnd();
    const size_t starts = block->size() - kID3v2HeaderSize + 1;
    for (const size_t i : MarkerPositions(*block, starts, {"ID3", "3DI"})) {
      const uint8_t *p = block->data() + i;
      const int64_t at = base + int64_t(i);
      // The offsets fall from here on, so once one lies inside the leading tag, all the rest do
      // too.
      if (at < from) break;
      if (IsValidID3v2Header(p)) {
        // A header is taken only when the whole tag it describes fits inside the file.
        if (at + ID3v2TagLength(p) <= size) {
          Take(at, p);
          return true;
        }
      } else if (IsValidID3v2Footer(p)) {
        const auto found = HeaderOfFooter(at, p);
        if (!found) return false;
        if (*found) return true;
      }
    }
    if (!EnsureTail()) return false;
    const int64_t tail = l_.TailStart();
    // With no tail, the window already reached the file's end. A tail closer to the start than a
    // header and a footer leaves no room for a tag.
    if (tail == size || tail < 2 * kID3v2HeaderSize) return true;
    uint8_t footer[kID3v2HeaderSize];
    if (!ReadAt(file_, tail - kID3v2HeaderSize, footer, sizeof footer)) return false;
    if (!IsValidID3v2Footer(footer)) return true;
    // Not finding the header is not a failure. Only a read error makes this return false.
    return HeaderOfFooter(tail - kID3v2HeaderSize, footer).has_value();
  }

  IFile &file_;
  TTagLayout &l_;
};

} // namespace

bool IsID3v2Header(const uint8_t *b, TID3v2HeaderRule rule) {
  if (rule == TID3v2HeaderRule::Valid) return IsID3v2Marker(b, "ID3");
  // This rule accepts only versions 2 to 4 and does not check the revision byte.
  return Matches(b, "ID3") && b[3] >= 2 && b[3] <= 4 && IsSynchsafe(b + 6);
}
bool IsValidID3v2Header(const uint8_t *bytes) { return IsID3v2Marker(bytes, "ID3"); }
bool IsValidID3v2Footer(const uint8_t *bytes) { return IsID3v2Marker(bytes, "3DI"); }

// Only version 4 headers carry the footer flag, bit 0x10 of the flags byte.
bool ID3v2HasFooter(const uint8_t *header) { return header[3] >= 4 && (header[5] & 0x10); }

int64_t ID3v2TagLength(const uint8_t *header) {
  // Example: a body of 1000 bytes with the footer flag set gives 1000 plus two header sizes.
  return kID3v2HeaderSize + ReadSynchsafe(header + 6) +
         (ID3v2HasFooter(header) ? kID3v2HeaderSize : 0);
}

uint32_t TID3v2Span::BodySize() const { return ReadSynchsafe(Header + 6); }

int64_t TFlacSpan::MetadataEnd() const {
  // With no blocks read, the metadata is taken to end where the first block would begin.
  if (Blocks.empty()) return FirstBlockPos();
  return Blocks.back().Position + 4 + Blocks.back().Length;
}

int64_t TTagLayout::TailStart() const {
  // The Lyrics3 block lies before the ID3v1 tag, so its start wins when both are present.
  if (Lyrics3.Found) return Lyrics3.Position;
  if (ID3v1.Found) return ID3v1.Position;
  return FileSize;
}

int64_t TTagLayout::LeadEnd() const {
  int64_t end = LeadingID3v2.Found ? std::min(LeadingID3v2.End(), FileSize) : 0;
  // The FLAC blocks count only when the last-block flag was reached.
  if (Flac.Found && Flac.Complete) end = std::max(end, Flac.MetadataEnd());
  return end;
}

int64_t TTagLayout::TrailStart() const {
  int64_t start = TailStart();
  // The earliest start among the trailing parts is returned, so the trailing region covers all of
  // them.
  if (Ape.Found) start = std::min(start, Ape.Position);
  if (AppendedID3v2.Found) start = std::min(start, AppendedID3v2.Position);
  return start;
}

void LocateTags(IFile &file, TTagLayout &layout, const TLayoutOptions &options) {
  // The given layout is updated in place, and parts it already located are not searched again.
  TLocator(file, layout).Run(options);
}

TTagLayout LocateTags(IFile &file, const TLayoutOptions &options) {
  TTagLayout layout;
  LocateTags(file, layout, options);
  return layout;
}

} // namespace tunbrix
