// Pictures in tags (cover art): the record that the pictures of every format
// fold into, the picture types, the FLAC picture structure that FLAC PICTURE
// blocks and the METADATA_BLOCK_PICTURE comments of Vorbis and Opus share,
// and how a format's pictures are brought to a wanted set without touching
// the ones it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/codepages.h"
#include "foundation/file_io.h"

namespace tunbrix {

constexpr uint32_t kPictureOther = 0;
constexpr uint32_t kPictureFrontCover = 3;

// What a picture says about itself.
struct TPictureInfo {
  uint32_t Type = kPictureFrontCover;
  std::string MimeType; // "image/jpeg"; "-->" when the data is a link
  WideString Description;
  // Of the FLAC structure; 0 where unknown.
  uint32_t Width = 0, Height = 0, Depth = 0, Colours = 0;
};

// A picture as a format holds it: the image is a view into the format's
// own bytes.
struct TPictureView : TPictureInfo {
  std::span<const uint8_t> Image;
};

// Whether a tag read takes the pictures' images or only what the pictures
// say about themselves. A list of thousands of files needs no image, and
// only a tag read whole can be written back.
enum class TPictureRead { Whole, FactsOnly };

// A picture of the aggregate tag. Its image is held once, shared by every
// copy of the tag and every picture made from it; a picture read as facts
// only has no image, just its size.
struct TTagPicture : TPictureInfo {
  std::shared_ptr<const Bytes> Image;
  size_t ImageSize = 0; // without an image
  size_t Size() const { return Image ? Image->size() : ImageSize; }
  TPictureView View() const;
};

// The picture with a copy of the image: the one copy the tag holds.
TTagPicture MakeTagPicture(const TPictureView &view);
// What a picture says about itself, its image of size bytes left out.
TTagPicture PictureFacts(const TPictureInfo &info, size_t size);
// The same type, MIME type, description and size: as near to the same
// picture as facts tell.
bool SameFacts(const TTagPicture &a, const TTagPicture &b);

// Same type, MIME type (ASCII case-insensitive), description and image
// bytes: the same picture in whichever format it is stored.
bool SamePicture(const TPictureView &a, const TPictureView &b);

// "Front Cover", "Back Cover", ...; "Other (42)" beyond the known types.
std::string PictureTypeName(uint32_t type);
// "Front Cover, image/jpeg, 123456 bytes", then ", " and the description
// when it has one (UTF-8).
std::string PictureSummary(const TPictureInfo &info, size_t size);

// The word of an APE picture key, "Front" in "Cover Art (Front)"; the key of
// a type; whether a key names a picture and which type its word names
// (ASCII case-insensitive; an unknown word is Other).
std::string ApePictureKey(uint32_t type);
bool IsApePictureKey(std::string_view key);
uint32_t PictureTypeOfApeKey(std::string_view key);

// The MIME type of an image by its first bytes (JPEG, PNG, GIF, BMP, WebP,
// TIFF); "" when it is none of them.
std::string SniffImageMimeType(std::span<const uint8_t> image);

// The FLAC picture structure (numbers 32-bit big-endian): type, MIME type,
// description (UTF-8), width, height, depth, colours, then the image. nullopt
// when a length runs past the end of body.
std::optional<TPictureView> ParseFlacPicture(std::span<const uint8_t> body);
// The facts of a FLAC picture structure of bodySize bytes from its first
// bytes (head); nullopt when head ends before the image or the image's
// length does not fit bodySize.
std::optional<TTagPicture> FlacPictureFacts(std::span<const uint8_t> head, uint64_t bodySize);
Bytes FlacPictureBody(const TPictureView &picture);

// How the picture entries a format holds become the wanted pictures: an
// entry that shows a wanted picture (not matched by an earlier entry) stays
// as it is, byte for byte; an entry that shows none goes; an entry that
// cannot be read (nullopt) stays, opaque. The wanted pictures no entry shows
// are added, in their order.
struct TPictureSync {
  std::vector<bool> Keep; // per entry held
  std::vector<const TTagPicture *> Add;
};
// Whether entries hold a picture that can be read.
bool HoldsPictures(const std::vector<std::optional<TPictureView>> &held);
TPictureSync PlanPictureSync(const std::vector<std::optional<TPictureView>> &held,
                             const std::vector<TTagPicture> &wanted);

// Drops from entries the pictures that sync does not keep; isPicture tells
// the entries that hold pictures (in the order sync was planned over).
template <class Entry, class IsPicture>
void KeepPictures(std::vector<Entry> &entries, const TPictureSync &sync, IsPicture isPicture) {
  std::vector<Entry> kept;
  size_t held = 0;
  for (auto &entry : entries)
    if (!isPicture(entry) || sync.Keep[held++]) kept.push_back(std::move(entry));
  entries = std::move(kept);
}

} // namespace tunbrix
