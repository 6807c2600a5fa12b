/*
 * Reads, builds, writes and removes the 128-byte ID3v1 tag that LocateTags finds. Parse and Build
 * map fixed fields: title, artist and album of 30 bytes at 3, 33 and 63, a 4-byte year at 93, the
 * comment at 97 and the genre byte at 127. A zero at byte 125 with a track number at 126 marks
 * ID3v1.1; otherwise those two bytes end a 30-byte comment.
 */
#include "tags/tagid3.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "tags/file_patch.h"
#include "tags/tag_layout.h"

namespace tunbrix {
namespace {

constexpr int kTitleAt = 3, kArtistAt = 33, kAlbumAt = 63, kYearAt = 93, kCommentAt = 97;
constexpr int kZeroOrComment29 = 125, kTrackOrComment30 = 126, kGenreAt = 127;
constexpr int kTextSize = 30, kYearSize = 4;

// The file's size and ID3v1 tag; nullopt when they cannot be read.
std::optional<TTagLayout> LocateID3v1(IFile &file) {
  TTagLayout layout = LocateTags(file, {kLayoutID3v1});
  if (!layout.Ok(kLayoutID3v1)) return std::nullopt;
  return layout;
}

// Blanks and control characters go at both ends.
std::string Trimmed(std::string text) {
  // The cast keeps bytes of 0x80 and above from counting as blanks; an all-blank text becomes
  // empty.
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

// The bytes up to the first zero byte.
std::string UpToZero(const uint8_t *bytes, size_t count) {
  const auto *end = std::find(bytes, bytes + count, uint8_t{0});
  return std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(end - bytes));
}

// At most maxSize bytes are copied; the rest of the field keeps Build's zero fill, so longer text
// is cut and no terminator is needed.
void Put(Bytes &tag, int at, const std::string &text, size_t maxSize) {
  std::memcpy(tag.data() + at, text.data(), std::min(text.size(), maxSize));
}

} // namespace

void CID3::Parse(const uint8_t *tag) {
  Title = Trimmed(UpToZero(tag + kTitleAt, kTextSize));
  Artist = Trimmed(UpToZero(tag + kArtistAt, kTextSize));
  Album = Trimmed(UpToZero(tag + kAlbumAt, kTextSize));
  Year = Trimmed(UpToZero(tag + kYearAt, kYearSize));
  Genre = tag[kGenreAt];
  // A trailing zero taken from byte 126 is trimmed off again, since zero counts as blank.
  if (tag[kZeroOrComment29] != 0) { // ID3v1.0: the comment has all 30 bytes
    Comment = Trimmed(UpToZero(tag + kCommentAt, 29) + static_cast<char>(tag[kTrackOrComment30]));
    Track = 0;
  } else {
    Comment = Trimmed(UpToZero(tag + kCommentAt, 29));
    Track = tag[kTrackOrComment30];
  }
}

Bytes CID3::Build() const {
  Bytes tag(kID3v1Size, 0);
  std::memcpy(tag.data(), "TAG", 3);
  Put(tag, kTitleAt, Title, kTextSize);
  Put(tag, kArtistAt, Artist, kTextSize);
  Put(tag, kAlbumAt, Album, kTextSize);
  Put(tag, kYearAt, Year, kYearSize);
  // With a track the comment is cut to 28 bytes so byte 125 stays zero: Track 5 gives bytes 125
  // and 126 of 0 and 5.
  if (Track != 0) {
    Put(tag, kCommentAt, Comment, 28);
    tag[kZeroOrComment29] = 0;
    tag[kTrackOrComment30] = Track;
  } else {
    // Without a track the comment keeps its 30th byte (ID3v1.0).
    Put(tag, kCommentAt, Comment, 29);
    // A comment of 30 bytes or more puts its 30th character into byte 126.
    if (Comment.size() >= 30) tag[kTrackOrComment30] = static_cast<uint8_t>(Comment[29]);
  }
  tag[kGenreAt] = Genre;
  return tag;
}

TagResult CID3::Read(IFileSystem &fs, const WideString &path) {
  *this = CID3();
  auto file = fs.Open(path, FileMode::Read);
  if (!file) return kTagFailed;
  const auto layout = LocateID3v1(*file);
  // A file too short to tell an ID3v1 tag from an APE tag has none readable.
  if (!layout || layout->FileSize < kID3v1Probe) return kTagFailed;
  if (!layout->ID3v1.Found) return kTagNothing;
  uint8_t tag[kID3v1Size];
  if (!ReadAt(*file, layout->ID3v1.Position, tag, sizeof tag)) return kTagFailed;
  Parse(tag);
  TagSize = kID3v1Size;
  return kTagDone;
}

TagResult CID3::Write(IFileSystem &fs, const WideString &path) {
  const Bytes tag = Build();
  auto file = fs.Open(path, FileMode::ReadWrite);
  if (!file) return kTagFailed;
  const auto layout = LocateID3v1(*file);
  if (!layout) return kTagFailed;
  // Without an old tag the new one goes at the file's end.
  const int64_t start = layout->ID3v1.Found ? layout->ID3v1.Position : layout->FileSize;
  return ReplaceTail(*file, start, tag) ? kTagDone : kTagFailed;
}

TagResult CID3::Remove(IFileSystem &fs, const WideString &path) {
  int64_t size = 0;
  {
    auto file = fs.Open(path, FileMode::Read);
    const auto layout = file ? LocateID3v1(*file) : std::nullopt;
    if (!layout || layout->FileSize < kID3v1Probe) return kTagFailed;
    if (!layout->ID3v1.Found) return kTagNothing;
    size = layout->FileSize;
  }
  auto file = fs.Open(path, FileMode::ReadWrite);
  // The size checks that nobody changed the file in between.
  if (!file || file->Size() != size || !file->Truncate(size - kID3v1Size)) return kTagFailed;
  return kTagDone;
}

} // namespace tunbrix
