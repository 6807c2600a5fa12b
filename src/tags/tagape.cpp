/*
 * Reads, edits and writes the APE tag at the end of a file. Read gets the footer's position and
 * fields from LocateTags, reads the item block between header and footer, and parses it into
 * Items. SetItem, SetPictures and direct edits change Items. Write then runs FixUp to settle the
 * version, flags, key case and order, builds header, items and footer with BuildTag, and hands
 * ReplaceTail everything from the old tag's start to the end of the file. LocateTail decides where
 * that start lies and which trailing bytes are read beforehand. SetMark on each item links SetItem
 * calls made between two writes.
 */
#include "tags/tagape.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "foundation/byte_order.h"
#include "tags/file_patch.h"
#include "tags/tag_layout.h"

namespace tunbrix {
namespace {

constexpr int64_t kBlockSize = kApeBlockSize; // header or footer
// Bits of the flags field of a header or footer. A written version 2 header carries HasHeader and
// IsHeader and its footer HasHeader only; a version 1 footer gets a zero flags field (see
// BuildTag).
constexpr uint32_t kHasHeader = 1u << 31;
constexpr uint32_t kNoFooter = 1u << 30;
constexpr uint32_t kIsHeader = 1u << 29;
constexpr uint32_t kWrittenHeaderFlags = kHasHeader | kIsHeader;
constexpr uint32_t kWrittenFooterFlags = kHasHeader;

// Appends one 32-byte block: the 8-byte preamble, four little-endian 32-bit fields and 8 zero
// reserved bytes, 8 + 16 + 8 = 32 = kBlockSize.
void PutBlock(Bytes &out, uint32_t version, uint32_t size, uint32_t count, uint32_t flags) {
  out.insert(out.end(), {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'});
  AppendLe(out, version, 4);
  AppendLe(out, size, 4);
  AppendLe(out, count, 4);
  AppendLe(out, flags, 4);
  out.insert(out.end(), 8, 0);
}

// The braces follow the member order of TApeTagFlags: HasHeader, NoFooter, IsHeader, then Binary
// (bit 1), Locator (bit 2) and ReadOnly (bit 0).
TApeTagFlags DecodeTagFlags(uint32_t f) {
  return {(f & kHasHeader) != 0, (f & kNoFooter) != 0, (f & kIsHeader) != 0,
          (f & 2) != 0,          (f & 4) != 0,         (f & 1) != 0};
}

// The inverse of the decoding in ParseItems. Binary and Locator stay separate bits, so an item of
// type 3 is written back with both bits set.
uint32_t EncodeItemFlags(const TApeItemFlags &f) {
  return (f.ReadOnly ? 1u : 0u) | (f.Binary ? 2u : 0u) | (f.Locator ? 4u : 0u);
}

// The end of a file as a writer sees it: where the old tag starts (or where
// a new one goes) and the bytes that stay behind it.
struct TApeTail {
  // Where ReplaceTail starts. This is the old tag's Position, or TailStart when there is no tag,
  // so that a new tag lands just before the Lyrics3 block and ID3v1 tag.
  int64_t tagStart = 0;
  bool hasTag = false;
  // The bytes from the old tag's end, or from the tail start, up to the end of the file.
  Bytes kept;
};

// nullopt on an I/O error and for a damaged tag whose extent is unknown.
std::optional<TApeTail> LocateTail(IFile &file) {
  // BeforeTail also accepts a footer right before the Lyrics3 block and ID3v1 tag when the window
  // search finds none, so a writer starts at that tag instead of placing a new one in front of it.
  const TTagLayout layout = LocateTags(file, {.Parts = kLayoutApe, .Ape = TApeSearch::BeforeTail});
  // A damaged footer gives no trustworthy Position. Cutting from it could take audio bytes, so the
  // caller fails instead.
  if (!layout.Ok(kLayoutApe) || layout.Ape.Damaged) return std::nullopt;
  const TApeSpan &ape = layout.Ape;
  const int64_t keptStart = ape.Found ? ape.End() : layout.TailStart();
  const int64_t keptSize = layout.FileSize - keptStart;
  auto kept = ReadUpTo(file, keptStart, size_t(keptSize));
  // A short read is rejected. Otherwise the bytes ReplaceTail overwrites would be only partly
  // written back.
  if (!kept || int64_t(kept->size()) != keptSize) return std::nullopt;
  return TApeTail{ape.Found ? ape.Position : keptStart, ape.Found, std::move(*kept)};
}

// Returns the bytes up to the first zero, or all n bytes when there is none. For n == 0 it returns
// an empty view without calling memchr, since p may then come from an empty RawValue.
std::string_view UpToZero(const uint8_t *p, size_t n) {
  if (n == 0) return {};
  const auto *zero = static_cast<const uint8_t *>(std::memchr(p, 0, n));
  return {reinterpret_cast<const char *>(p), zero ? size_t(zero - p) : n};
}

// Items stop at the first one that does not fit the block whole: a key
// without its zero byte or a value running past the end is damage, not data.
std::vector<CApeTagItem> ParseItems(const Bytes &block, uint32_t count, bool v2) {
  std::vector<CApeTagItem> items;
  size_t pos = 0;
  // Each item needs 8 bytes of size and flags plus at least one key byte. pos never passes
  // block.size(), because an item that would overrun stops the loop first. Example: with 20 bytes
  // left, valueSize 5 and key "Title" end at pos + 8 + 6 + 5 = pos + 19.
  for (uint32_t k = 0; k < count && block.size() - pos > 8; ++k) {
    const uint32_t valueSize = Le32(&block[pos]);
    // Only the low byte of the 4-byte flags field is read; the read-only and type bits all lie in
    // it.
    const uint8_t flags = block[pos + 4];
    const size_t keyStart = pos + 8;
    const auto *zero =
        static_cast<const uint8_t *>(std::memchr(&block[keyStart], 0, block.size() - keyStart));
    if (!zero) break;
    const size_t valueStart = size_t(zero - block.data()) + 1;
    // The size is compared with the bytes left rather than added to valueStart, so a huge
    // valueSize cannot wrap around.
    if (valueSize > block.size() - valueStart) break;
    CApeTagItem item;
    item.Flags = {(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
    item.Key.assign(reinterpret_cast<const char *>(&block[keyStart]), zero - &block[keyStart]);
    item.RawValue.assign(block.begin() + valueStart, block.begin() + valueStart + valueSize);
    // Value gets only the first zero-separated value, while RawValue keeps them all.
    const std::string_view text = UpToZero(item.RawValue.data(), item.RawValue.size());
    // Under version 1 every item, binary or not, is decoded as code page 1252. Under version 2
    // only non-binary items are decoded as UTF-8, so binary items keep an empty Value.
    if (!v2)
      item.Value = Cp1252ToWide(text);
    else if (!item.Flags.Binary)
      item.Value = Utf8ToWide(text);
    items.push_back(std::move(item));
    pos = valueStart + valueSize;
  }
  return items;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Capitalised raises the first character and each one after a blank and lowers the rest: "album
// ARTIST" becomes "Album Artist".
std::string CasedKey(std::string key, TNameCase nameCase) {
  switch (nameCase) {
  case kNameLower: std::transform(key.begin(), key.end(), key.begin(), LowerAscii); break;
  case kNameUpper: std::transform(key.begin(), key.end(), key.begin(), UpperAscii); break;
  case kNameCapitalised:
    for (size_t i = 0; i < key.size(); ++i)
      key[i] = i == 0 || key[i - 1] == ' ' ? UpperAscii(key[i]) : LowerAscii(key[i]);
    break;
  default: break;
  }
  // Keys that other readers take for the start of another tag.
  if (key == "ID3" || key == "TAG" || key == "OggS" || key == "MP+") key[0] = '_';
  // Bytes outside printable ASCII become '_'. A written key therefore never holds the zero byte
  // that ends it.
  for (char &c : key)
    if (uint8_t(c) < 32 || uint8_t(c) > 126) c = '_';
  return key;
}

// Compares byte values after ASCII upper-casing, so "album" and "Album" compare equal and
// stable_sort keeps their order.
bool KeyLess(const CApeTagItem &a, const CApeTagItem &b) {
  return std::lexicographical_compare(
      a.Key.begin(), a.Key.end(), b.Key.begin(), b.Key.end(),
      [](char x, char y) { return uint8_t(UpperAscii(x)) < uint8_t(UpperAscii(y)); });
}

// Only text items are rebuilt. Version 1 gets code page 1252 with a terminating zero; version 2
// gets UTF-8 with none.
void RebuildRawValue(CApeTagItem &item, bool v2) {
  if (!item.IsText()) return;
  if (!v2) {
    const std::string text = WideToCp1252(item.Value);
    item.RawValue.assign(text.begin(), text.end());
    item.RawValue.push_back(0);
    return;
  }
  const std::string text = WideToUtf8(item.Value);
  // Further values after a zero byte stay as long as the first is unchanged.
  const Bytes &raw = item.RawValue;
  // Example: Value "A" with raw "A\0B" passes the test (size 3 > 2, raw[1] is zero, raw[0] is 'A')
  // and keeps its bytes. Raw "A" alone or "X\0B" is replaced by "A".
  const bool furtherValues = raw.size() > text.size() + 1 && raw[text.size()] == 0 &&
                             std::equal(text.begin(), text.end(), raw.begin(),
                                        [](char c, uint8_t b) { return uint8_t(c) == b; });
  if (!furtherValues) item.RawValue.assign(text.begin(), text.end());
}

bool IsPictureItem(const CApeTagItem &item) {
  return item.Flags.Binary && IsApePictureKey(item.Key);
}

// The value is the description, a zero byte and the image; some writers
// leave the description out.
std::optional<TPictureView> PictureOf(const CApeTagItem &item) {
  const std::span<const uint8_t> raw = item.RawValue;
  const auto *zero = static_cast<const uint8_t *>(std::memchr(raw.data(), 0, raw.size()));
  // bare means the value itself starts with image bytes. A zero byte is then taken as the end of a
  // description only when the bytes after it also look like an image, since image data can contain
  // zeros.
  const bool bare = !SniffImageMimeType(raw).empty();
  const size_t afterZero = zero ? size_t(zero - raw.data()) + 1 : 0;
  size_t start = 0;
  if (zero && (!bare || !SniffImageMimeType(raw.subspan(afterZero)).empty()))
    start = afterZero;
  else if (!bare)
    return std::nullopt;
  // start equal to the size means a description followed by nothing: there is no image.
  if (start >= raw.size()) return std::nullopt;
  TPictureView view;
  view.Type = PictureTypeOfApeKey(item.Key);
  view.Image = raw.subspan(start);
  view.MimeType = SniffImageMimeType(view.Image);
  if (start > 0) view.Description = Utf8ToWide(UpToZero(raw.data(), start - 1));
  return view;
}

CApeTagItem PictureItem(const TTagPicture &picture) {
  CApeTagItem item;
  item.Flags.Binary = true;
  item.Key = ApePictureKey(picture.Type);
  const std::string description = WideToUtf8(picture.Description);
  item.RawValue.reserve(description.size() + 1 + picture.Size());
  item.RawValue.assign(description.begin(), description.end());
  // The zero byte is written even after an empty description.
  item.RawValue.push_back(0);
  if (picture.Image)
    item.RawValue.insert(item.RawValue.end(), picture.Image->begin(), picture.Image->end());
  return item;
}

} // namespace

// Gives one entry for each picture item, in the order of Items.
std::vector<std::optional<TPictureView>> CAPETag::PictureViews() const {
  std::vector<std::optional<TPictureView>> views;
  for (const auto &item : Items)
    if (IsPictureItem(item)) views.push_back(PictureOf(item));
  return views;
}

void CAPETag::SetPictures(const std::vector<TTagPicture> &wanted) {
  const TPictureSync sync = PlanPictureSync(PictureViews(), wanted);
  // KeepPictures drops the picture items the plan does not keep. Then each added picture whose key
  // is already taken is skipped.
  KeepPictures(Items, sync, IsPictureItem);
  for (const TTagPicture *picture : sync.Add)
    if (!FindItem(ApePictureKey(picture->Type))) Items.push_back(PictureItem(*picture));
}

int64_t CAPETag::ItemsSize() const {
  int64_t sum = 0;
  for (const auto &item : Items)
    sum += int64_t(item.Key.size() + item.RawValue.size()) + 9;
  return sum;
}

const CApeTagItem *CAPETag::FindItem(std::string_view key) const {
  for (const auto &item : Items)
    if (SameTextAscii(item.Key, key)) return &item;
  return nullptr;
}

// A new key is appended. An item unmarked since the last write whose text is unchanged stays as
// read. Otherwise the item becomes a plain text item, and its cleared RawValue is rebuilt by
// FixUp. Repeated calls before a write join: "A" then "B" gives "A, B". An empty value adds
// nothing, and a marked item whose Value is empty takes the new value.
void CAPETag::SetItem(std::string_view key, const WideString &value) {
  auto found = std::find_if(Items.begin(), Items.end(),
                            [key](const CApeTagItem &i) { return SameTextAscii(i.Key, key); });
  CApeTagItem *item = found == Items.end() ? nullptr : &*found;
  if (!item) {
    Items.push_back({});
    item = &Items.back();
    item->Key = key;
    item->Value = value;
  } else if (!item->SetMark && !item->Flags.Binary && item->Value == value) {
    // The same text again: the item stays as read, with its flags and any
    // further values.
  } else {
    item->Flags = {};
    item->RawValue.clear();
    if (!item->SetMark || item->Value.empty())
      item->Value = value;
    else if (!value.empty())
      item->Value += u", " + value;
  }
  item->SetMark = true;
}

void CAPETag::FixUp() {
  if (Version != 2000) Version = 1000;
  const bool v2 = Version == 2000;
  if (!v2)
    for (auto &item : Items)
      item.Flags.Locator = false; // version 1 knows text items only
  // Version 1 drops binary items. Empty items are dropped too: text items by their Value, the
  // others by their RawValue.
  std::erase_if(Items, [v2](const CApeTagItem &item) {
    if (item.Flags.Binary && !v2) return true;
    return item.IsText() ? item.Value.empty() : item.RawValue.empty();
  });
  for (auto &item : Items) {
    RebuildRawValue(item, v2);
    // Picture keys are names readers look for as they are.
    if (!IsPictureItem(item)) item.Key = CasedKey(std::move(item.Key), NameCase);
  }
  if (NameSort == kSortByName) std::stable_sort(Items.begin(), Items.end(), KeyLess);
  // Size order compares the RawValue that RebuildRawValue has just set, so the order matches the
  // bytes written.
  if (NameSort == kSortBySize)
    std::stable_sort(Items.begin(), Items.end(), [](const auto &a, const auto &b) {
      return a.RawValue.size() < b.RawValue.size();
    });
}

Bytes CAPETag::BuildTag() const {
  const bool v2 = Version == 2000;
  // The size field counts the items and the footer but not the header, which matches ItemsPosition
  // on read. One 18-byte item gives size 50, and a version 2 tag of 32 + 18 + 32 = 82 bytes.
  const auto size = uint32_t(ItemsSize() + kBlockSize);
  const auto count = uint32_t(Items.size());
  Bytes out;
  if (v2) PutBlock(out, 2000, size, count, kWrittenHeaderFlags);
  for (const auto &item : Items) {
    // Stored in 4 bytes; Write has already checked that the whole tag stays within 32 bits.
    AppendLe(out, item.RawValue.size(), 4);
    AppendLe(out, EncodeItemFlags(item.Flags), 4);
    out.insert(out.end(), item.Key.begin(), item.Key.end());
    out.push_back(0);
    out.insert(out.end(), item.RawValue.begin(), item.RawValue.end());
  }
  PutBlock(out, v2 ? 2000u : 1000u, size, count, v2 ? kWrittenFooterFlags : 0);
  return out;
}

TagResult CAPETag::Read(IFileSystem &fs, const WideString &path) {
  // All read state is reset first, so a failed read leaves an empty tag rather than the previous
  // one.
  Items.clear();
  PictureFacts.clear();
  TagFlags = {};
  TagSize = 0;
  auto file = fs.Open(path, FileMode::Read);
  if (!file) return kTagFailed;
  const TTagLayout layout = LocateTags(*file, {kLayoutApe});
  const TApeSpan &ape = layout.Ape;
  // A tag that announces zero items counts as no tag.
  if (!layout.Ok(kLayoutApe) || !ape.Found || ape.Count == 0) return kTagFailed;
  const int64_t itemsSize = int64_t(ape.Size) - kBlockSize;
  auto block = ReadUpTo(*file, ape.ItemsPosition(), size_t(itemsSize));
  if (!block || int64_t(block->size()) != itemsSize) return kTagFailed;
  Version = int(ape.Version);
  TagFlags = DecodeTagFlags(ape.Flags);
  // From the header, or from the first item when there is none, to the end of the footer.
  TagSize = ape.End() - ape.Position;
  Items = ParseItems(*block, ape.Count, ape.Version == 2000);
  block.reset();
  // Facts come only from pictures that could be read. Every picture item leaves Items, including
  // the unreadable ones.
  if (PictureRead == TPictureRead::FactsOnly) {
    for (const auto &view : PictureViews())
      if (view) PictureFacts.push_back(tunbrix::PictureFacts(*view, view->Image.size()));
    std::erase_if(Items, IsPictureItem);
  }
  return kTagDone;
}

TagResult CAPETag::Write(IFileSystem &fs, const WideString &path, bool id3v1Follows) {
  FixUp();
  // Cleared before any I/O, so even a failed write ends the current round of SetItem calls.
  for (auto &item : Items)
    item.SetMark = false; // the next round of SetItem starts afresh
  // The whole tag, with both blocks, must fit the 32-bit size fields.
  if (ItemsSize() + 2 * kBlockSize > int64_t(UINT32_MAX)) return kTagFailed;
  auto file = fs.Open(path, FileMode::ReadWrite);
  if (!file) return kTagFailed;
  auto tail = LocateTail(*file);
  if (!tail) return kTagFailed;
  // With no items the replacement holds at most the kept tail, so the old tag goes away, and the
  // result below is still kTagFailed.
  Bytes replacement = Items.empty() ? Bytes{} : BuildTag();
  // Without id3v1Follows the Lyrics3 and ID3v1 bytes are left out of the replacement.
  if (id3v1Follows) replacement.insert(replacement.end(), tail->kept.begin(), tail->kept.end());
  if (!ReplaceTail(*file, tail->tagStart, replacement)) return kTagFailed;
  if (Items.empty()) {
    TagSize = 0;
    TagFlags = {};
    return kTagFailed;
  }
  const bool v2 = Version == 2000;
  // The same length BuildTag produced: 32 more for the version 2 header.
  TagSize = ItemsSize() + kBlockSize * (v2 ? 2 : 1);
  TagFlags = DecodeTagFlags(v2 ? kWrittenFooterFlags : 0);
  return kTagDone;
}

TagResult CAPETag::Remove(IFileSystem &fs, const WideString &path) {
  auto file = fs.Open(path, FileMode::ReadWrite);
  if (!file) return kTagFailed;
  auto tail = LocateTail(*file);
  if (!tail) return kTagFailed;
  if (!tail->hasTag) return kTagNothing;
  // The bytes behind the tag are written at the tag's start. Without a tag, the function returns
  // kTagNothing before writing anything.
  if (!ReplaceTail(*file, tail->tagStart, tail->kept)) return kTagFailed;
  TagSize = 0;
  TagFlags = {};
  return kTagDone;
}

} // namespace tunbrix
