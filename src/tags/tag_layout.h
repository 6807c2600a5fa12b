// Where each tag lies in an audio file: an ID3v2 tag and the FLAC metadata
// at the start; an APE tag, an appended ID3v2 tag, a Lyrics3 v2 block and an
// ID3v1 tag at the end; the audio between. Every tag reader and writer and
// the aggregate tag's rollback take their positions from here, so that one
// rule decides where a tag begins and ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/file_io.h"

namespace tunbrix {

constexpr int64_t kID3v2HeaderSize = 10; // a header and a footer alike
constexpr int kID3v1Size = 128;
// The bytes the ID3v1 test looks at: the tag and the 3 before it, which
// tell an APE header of the same shape apart.
constexpr int64_t kID3v1Probe = 131;
constexpr int64_t kLyrics3Trailer = 15; // six size digits and "LYRICS200"
constexpr int64_t kApeBlockSize = 32;   // an APE header or footer
// How far from the end of a file an APE footer or an appended ID3v2 tag is
// looked for.
constexpr int64_t kTagSearchWindow = 1024;
// Real FLAC files carry a handful of metadata blocks; a file claiming more
// is damaged, and reading it on would cost memory many times its size.
constexpr size_t kFlacMaxBlocks = 4096;

// Which headers count as an ID3v2 tag at the start of a file.
enum class TID3v2HeaderRule {
  Valid,        // "ID3", version 2 to 254, revision below 255, synchsafe size
  KnownVersion, // "ID3", version 2 to 4, synchsafe size: what a FLAC reader skips
};
bool IsID3v2Header(const uint8_t *bytes, TID3v2HeaderRule rule);
bool IsValidID3v2Header(const uint8_t *bytes);
bool IsValidID3v2Footer(const uint8_t *bytes);
// The footer flag means something from version 2.4 on only.
bool ID3v2HasFooter(const uint8_t *header);
// Header, body and footer of the tag with this header.
int64_t ID3v2TagLength(const uint8_t *header);

struct TID3v2Span {
  bool Found = false;
  int64_t Position = 0;
  uint8_t Header[kID3v2HeaderSize] = {};
  uint32_t BodySize() const; // the header's size field
  // May reach past the end of a file that was cut short.
  int64_t End() const { return Position + ID3v2TagLength(Header); }
};

struct TFlacBlockSpan {
  uint8_t Type = 0; // bits 0-6 of the header's first byte
  bool Last = false;
  int64_t Position = 0; // of the 4-byte header
  uint32_t Length = 0;  // of the body
};

struct TFlacSpan {
  bool Found = false; // "fLaC" stands where it should
  int64_t MarkerPosition = 0;
  // The block headers walked, up to the last block or to the first one that
  // does not fit the file.
  std::vector<TFlacBlockSpan> Blocks;
  bool Complete = false; // the walk reached the last block
  int64_t FirstBlockPos() const { return MarkerPosition + 4; }
  // Where the audio starts when Complete.
  int64_t MetadataEnd() const;
};

struct TSpan {
  bool Found = false;
  int64_t Position = 0;
  int64_t Size = 0;
  int64_t End() const { return Position + Size; }
};

struct TLyrics3Span : TSpan {
  // The end marker stands before the ID3v1 tag, but its size does not lead
  // to "LYRICSBEGIN": nothing may be cut on trust.
  bool Damaged = false;
};

struct TApeSpan {
  bool Found = false;
  // A footer ends where a tag must end, but its size cannot be right.
  bool Damaged = false;
  int64_t Position = 0; // of the header, or of the items when there is none
  int64_t FooterPosition = 0;
  bool HasHeader = false;                               // announced and really there
  uint32_t Version = 0, Size = 0, Count = 0, Flags = 0; // the footer's fields
  int64_t ItemsPosition() const { return FooterPosition - (int64_t(Size) - kApeBlockSize); }
  int64_t End() const { return FooterPosition + kApeBlockSize; }
};

// The parts a locate call looks for.
enum TLayoutPart : uint8_t {
  kLayoutLeadingID3v2 = 1,
  kLayoutFlac = 2,
  kLayoutID3v1 = 4, // with the Lyrics3 block before it
  kLayoutApe = 8,
  kLayoutAppendedID3v2 = 16,
  kLayoutAll = 31,
};

// Where an APE footer is looked for.
enum class TApeSearch {
  Window,     // the last plausible footer in the last kTagSearchWindow bytes
  BeforeTail, // that, else one right before the Lyrics3 block and ID3v1 tag
};

struct TLayoutOptions {
  uint8_t Parts = kLayoutAll;
  TID3v2HeaderRule FlacSkips = TID3v2HeaderRule::KnownVersion;
  TApeSearch Ape = TApeSearch::Window;
};

struct TTagLayout {
  int64_t FileSize = -1;
  uint8_t Located = 0; // parts looked for
  uint8_t Failed = 0;  // parts that could not be read: nothing is known of them
  TID3v2Span LeadingID3v2;
  TFlacSpan Flac;
  TSpan ID3v1;
  TLyrics3Span Lyrics3;
  TApeSpan Ape;
  // A tag behind the audio; one at the start is never taken for it.
  TID3v2Span AppendedID3v2;

  // All of these parts were looked for and read.
  bool Ok(uint8_t parts) const {
    return FileSize >= 0 && (Located & parts) == parts && (Failed & parts) == 0;
  }
  // Where the Lyrics3 block and ID3v1 tag begin; the file size without them.
  int64_t TailStart() const;
  // Where the audio begins: after the leading ID3v2 tag and, when the walk
  // was complete, the FLAC metadata; never past the end of the file.
  int64_t LeadEnd() const;
  // The first byte of the first tag found behind the audio.
  int64_t TrailStart() const;

  // The first bytes of the file, read once for every part that needs them.
  uint8_t Head[kID3v2HeaderSize] = {};
  size_t HeadSize = 0;
  bool HeadRead = false;
};

// Adds the parts of options.Parts not looked for yet to layout (the other
// options apply to the parts added by this call). A read error
// marks the parts it touches as Failed and leaves the rest as found.
void LocateTags(IFile &file, TTagLayout &layout, const TLayoutOptions &options);
TTagLayout LocateTags(IFile &file, const TLayoutOptions &options = {});

} // namespace tunbrix
