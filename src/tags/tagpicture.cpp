/*
 * Converts pictures between the aggregate tag's shared-image record, views into a format's own
 * bytes, the FLAC picture structure and APE keys, and plans how a format's held entries become a
 * wanted set. Reading goes through TakeBe32 and TakeCounted, which check that the bytes lie inside
 * the span before moving pos, so a damaged length gives nullopt instead of a read past the end.
 * ParseFlacPicture and FlacPictureFacts share TakeFlacPictureFields: the first needs the image
 * inside body, the second only the fields, checking the image length against bodySize.
 * PlanPictureSync matches with SamePicture, so a kept entry must equal a wanted picture in every
 * image byte.
 */
#include "tags/tagpicture.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "tags/tagcommon.h"

namespace tunbrix {
namespace {

// Display name and the word used inside APE keys, indexed by type number.
struct TPictureType {
  const char *Name;
  const char *ApeWord;
};

// By type number, as ID3v2 and FLAC number them.
constexpr TPictureType kTypes[] = {
    {"Other", "Other"},
    {"File Icon", "Icon"},
    {"Other File Icon", "Other Icon"},
    {"Front Cover", "Front"},
    {"Back Cover", "Back"},
    {"Leaflet", "Leaflet"},
    {"Media", "Media"},
    {"Lead Artist", "Lead Artist"},
    {"Artist", "Artist"},
    {"Conductor", "Conductor"},
    {"Band", "Band"},
    {"Composer", "Composer"},
    {"Lyricist", "Lyricist"},
    {"Recording Location", "Recording Location"},
    {"During Recording", "During Recording"},
    {"During Performance", "During Performance"},
    {"Video Capture", "Video Capture"},
    {"Fish", "Fish"},
    {"Illustration", "Illustration"},
    {"Band Logotype", "Band Logotype"},
    {"Publisher Logotype", "Publisher Logotype"},
};
// Type numbers from kTypeCount up have no entry: they show as "Other (n)" and are keyed as Other.
constexpr uint32_t kTypeCount = uint32_t(std::size(kTypes));

constexpr std::string_view kApeKeyStart = "Cover Art (";

// False when data is shorter than at plus the magic, so memcmp never reads past the end.
bool StartsWith(std::span<const uint8_t> data, std::string_view magic, size_t at = 0) {
  return data.size() >= at + magic.size() &&
         std::memcmp(data.data() + at, magic.data(), magic.size()) == 0;
}

void PutBe32(Bytes &out, uint64_t value) { AppendBe(out, value, 4); }

// A 32-bit big-endian length, then the bytes, as the FLAC structure stores the MIME type and the
// description.
void PutCounted(Bytes &out, std::string_view text) {
  PutBe32(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// Reads a big-endian number or a counted text at pos, when it lies inside.
bool TakeBe32(std::span<const uint8_t> data, size_t &pos, uint32_t &value) {
  // Written as size - pos rather than pos + 4 so the check cannot overflow; pos never passes size,
  // since each take moves it only by what was checked.
  if (data.size() - pos < 4) return false;
  value = Be32(data.data() + pos);
  pos += 4;
  return true;
}

bool TakeCounted(std::span<const uint8_t> data, size_t &pos, std::string_view &text) {
  uint32_t length = 0;
  // The length is checked against what is left after the count, so a length of 0xFFFFFFFF in a
  // 100-byte body fails.
  if (!TakeBe32(data, pos, length) || data.size() - pos < length) return false;
  text = {reinterpret_cast<const char *>(data.data() + pos), length};
  pos += length;
  return true;
}

} // namespace

// The view borrows the shared image and stays valid only while that image lives; a facts-only
// picture gives an empty span.
TPictureView TTagPicture::View() const {
  TPictureView view{*this, {}};
  if (Image) view.Image = *Image;
  return view;
}

TTagPicture MakeTagPicture(const TPictureView &view) {
  // The view's bytes are copied once into a new shared buffer; copies of the result share it.
  return {view, std::make_shared<const Bytes>(view.Image.begin(), view.Image.end())};
}

TTagPicture PictureFacts(const TPictureInfo &info, size_t size) {
  // Image stays null, so Size() reports ImageSize.
  TTagPicture facts{info, nullptr};
  facts.ImageSize = size;
  return facts;
}

// Goes by Size(), so a facts-only picture compares with a whole one by size alone; image bytes are
// never compared.
bool SameFacts(const TTagPicture &a, const TTagPicture &b) {
  return a.Type == b.Type && SameTextAscii(a.MimeType, b.MimeType) &&
         a.Description == b.Description && a.Size() == b.Size();
}

// The size check comes first, so the three-iterator std::equal never runs past the end of b.
bool SamePicture(const TPictureView &a, const TPictureView &b) {
  return a.Type == b.Type && SameTextAscii(a.MimeType, b.MimeType) &&
         a.Description == b.Description && a.Image.size() == b.Image.size() &&
         std::equal(a.Image.begin(), a.Image.end(), b.Image.begin());
}

std::string PictureTypeName(uint32_t type) {
  // 3 gives "Front Cover", 42 gives "Other (42)".
  if (type < kTypeCount) return kTypes[type].Name;
  return "Other (" + std::to_string(type) + ")";
}

std::string PictureSummary(const TPictureInfo &info, size_t size) {
  // Type 3, "image/png", 2048 bytes and no description give "Front Cover, image/png, 2048 bytes".
  std::string text = PictureTypeName(info.Type) + ", " +
                     (info.MimeType.empty() ? std::string("unknown type") : info.MimeType) + ", " +
                     std::to_string(size) + " bytes";
  if (!info.Description.empty()) text += ", " + WideToUtf8(info.Description);
  return text;
}

std::string ApePictureKey(uint32_t type) {
  // A type beyond the table uses Other's word: type 30 gives "Cover Art (Other)".
  return std::string(kApeKeyStart) + kTypes[type < kTypeCount ? type : kPictureOther].ApeWord + ")";
}

bool IsApePictureKey(std::string_view key) {
  // At least one character must lie between "Cover Art (" and the closing ")", so "Cover Art ()"
  // is not a picture key.
  return StartsWithAscii(key, kApeKeyStart) && key.size() > kApeKeyStart.size() + 1 &&
         key.back() == ')';
}

uint32_t PictureTypeOfApeKey(std::string_view key) {
  if (!IsApePictureKey(key)) return kPictureOther;
  // The word between the parentheses: "Cover Art (Back)" gives "Back", which finds type 4.
  const std::string_view word =
      key.substr(kApeKeyStart.size(), key.size() - kApeKeyStart.size() - 1);
  for (uint32_t type = 0; type < kTypeCount; ++type)
    if (SameTextAscii(word, kTypes[type].ApeWord)) return type;
  return kPictureOther;
}

std::string SniffImageMimeType(std::span<const uint8_t> image) {
  // Only leading signatures are checked; WebP also needs "WEBP" at offset 8.
  if (StartsWith(image, "\xFF\xD8\xFF")) return "image/jpeg";
  if (StartsWith(image, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (StartsWith(image, "GIF87a") || StartsWith(image, "GIF89a")) return "image/gif";
  if (StartsWith(image, "BM")) return "image/bmp";
  if (StartsWith(image, "RIFF") && StartsWith(image, "WEBP", 8)) return "image/webp";
  // The TIFF signatures hold a zero byte, so their length is given explicitly; a view made from
  // the bare literal would end at that zero.
  if (StartsWith(image, std::string_view("II*\0", 4)) ||
      StartsWith(image, std::string_view("MM\0*", 4)))
    return "image/tiff";
  return {};
}

namespace {

// The fields before the image; pos then points at the image, whose length
// is in length.
std::optional<TPictureView> TakeFlacPictureFields(std::span<const uint8_t> body, size_t &pos,
                                                  uint32_t &length) {
  // Fields are read in stored order; the first that runs past body ends the read with nullopt.
  TPictureView p;
  std::string_view mime, description;
  if (!TakeBe32(body, pos, p.Type) || !TakeCounted(body, pos, mime) ||
      !TakeCounted(body, pos, description) || !TakeBe32(body, pos, p.Width) ||
      !TakeBe32(body, pos, p.Height) || !TakeBe32(body, pos, p.Depth) ||
      !TakeBe32(body, pos, p.Colours) || !TakeBe32(body, pos, length))
    return std::nullopt;
  p.MimeType = std::string(mime);
  p.Description = Utf8ToWide(description);
  return p;
}

} // namespace

std::optional<TPictureView> ParseFlacPicture(std::span<const uint8_t> body) {
  size_t pos = 0;
  uint32_t length = 0;
  auto p = TakeFlacPictureFields(body, pos, length);
  // The image is a subspan of body, not a copy, so the result is only valid while body is.
  if (!p || body.size() - pos < length) return std::nullopt;
  p->Image = body.subspan(pos, length);
  return p;
}

std::optional<TTagPicture> FlacPictureFacts(std::span<const uint8_t> head, uint64_t bodySize) {
  size_t pos = 0;
  uint32_t length = 0;
  const auto p = TakeFlacPictureFields(head, pos, length);
  // Checking bodySize < pos first keeps bodySize - pos from wrapping around when head reaches past
  // the claimed body size.
  if (!p || bodySize < pos || bodySize - pos < length) return std::nullopt;
  return PictureFacts(*p, length);
}

Bytes FlacPictureBody(const TPictureView &p) {
  const std::string description = WideToUtf8(p.Description);
  Bytes out;
  // 32 covers the eight 32-bit numbers: type, two text lengths, four dimensions and the image
  // length.
  out.reserve(32 + p.MimeType.size() + description.size() + p.Image.size());
  PutBe32(out, p.Type);
  PutCounted(out, p.MimeType);
  PutCounted(out, description);
  for (const uint32_t n : {p.Width, p.Height, p.Depth, p.Colours})
    PutBe32(out, n);
  PutBe32(out, p.Image.size());
  out.insert(out.end(), p.Image.begin(), p.Image.end());
  return out;
}

bool HoldsPictures(const std::vector<std::optional<TPictureView>> &held) {
  return std::any_of(held.begin(), held.end(),
                     [](const std::optional<TPictureView> &p) { return p.has_value(); });
}

TPictureSync PlanPictureSync(const std::vector<std::optional<TPictureView>> &held,
                             const std::vector<TTagPicture> &wanted) {
  TPictureSync sync;
  // Every entry starts kept; only readable entries that match no wanted picture are dropped, so
  // damaged entries survive.
  sync.Keep.assign(held.size(), true);
  std::vector<bool> matched(wanted.size(), false);
  for (size_t i = 0; i < held.size(); ++i) {
    if (!held[i]) continue;
    size_t j = 0;
    // The first unmatched wanted picture equal to this entry; with two equal held covers and one
    // wanted cover, the first entry stays and the second goes.
    while (j < wanted.size() && (matched[j] || !SamePicture(*held[i], wanted[j].View())))
      ++j;
    if (j < wanted.size())
      matched[j] = true;
    else
      sync.Keep[i] = false;
  }
  for (size_t j = 0; j < wanted.size(); ++j)
    if (!matched[j]) sync.Add.push_back(&wanted[j]);
  return sync;
}

} // namespace tunbrix
