/*
 * Implements the tagged-block serialiser. Write* calls give each item an owned little-endian copy
 * of its value, while Parse makes items that point into the buffer being read. Pack runs CalcSize
 * on the first root, storing every container's totalSize_, and Serialise then writes those stored
 * sizes, so CalcSize must follow the last change. Unpack checks one root header, and Parse walks
 * the items and sub-containers recursively, with bounds checks and a depth limit. Read* take the
 * first item with the key and return the caller's default when there is none.
 */
#include "filelist/block_packer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/byte_order.h"

namespace tunbrix {
namespace {

constexpr size_t kContainerHeader = 12; // marker, length, key
constexpr size_t kItemHeader = 8;       // key, size

// The first `width` bytes of the item (fewer when it is shorter) as an
// unsigned little-endian number.
uint64_t LeadingValue(const CBlockItem &item, size_t width) {
  // The zeroed buffer gives zero-extension: a two-byte item 34 12 read with width 4 yields 0x1234.
  // Only min(DataSize, width) bytes are copied, so a longer item is cut to its first width bytes.
  uint8_t bytes[8] = {};
  std::memcpy(bytes, item.Data(), std::min(item.DataSize(), width));
  return ReadLe(bytes, width);
}

} // namespace

// ---- CBlockItem

void CBlockItem::SetData(TBlockType type, const void *data, size_t count) {
  Type = type;
  owned_.assign(static_cast<const uint8_t *>(data), count);
  // Clearing the borrowed pointer makes Data() return the owned copy.
  borrowed_ = nullptr;
  size_ = static_cast<int32_t>(count);
}

// Parsed bytes carry no type, so the item is marked Raw. A size of 0 or less is kept as given, and
// DataSize() reports it as no data.
void CBlockItem::BorrowData(const uint8_t *data, int32_t size) {
  Type = TBlockType::Raw;
  owned_.clear();
  borrowed_ = data;
  size_ = size;
}

// ---- CBlockContainer

CBlockItem &CBlockContainer::AddItem(uint32_t key) { return items_.emplace_back(key); }

// Each sub-container lives behind a unique_ptr, so a returned reference stays valid while more
// containers are added; this container becomes its Parent.
CBlockContainer &CBlockContainer::AddContainer(uint32_t key) {
  return *containers_.emplace_back(std::make_unique<CBlockContainer>(key, this));
}

// A linear search in insertion order, so with duplicate keys the earlier item wins.
const CBlockItem *CBlockContainer::FindItem(uint32_t key) const {
  for (const CBlockItem &item : items_)
    if (item.Key == key) return &item;
  return nullptr;
}

const CBlockContainer *CBlockContainer::FindContainer(uint32_t key) const {
  for (const auto &container : containers_)
    if (container->Key == key) return container.get();
  return nullptr;
}

void CBlockContainer::WriteText(uint32_t key, const WideString &text) {
  // Because nothing is written, reading this key back returns the reader's default, not an empty
  // text.
  if (text.empty()) return;
  const std::string utf8 = WideToUtf8(text);
  AddItem(key).SetData(TBlockType::Text, utf8.data(), utf8.size());
}

void CBlockContainer::WriteInt(uint32_t key, int32_t value) {
  uint8_t bytes[4];
  // The value's two's-complement bits are stored, and ReadInt casts back through uint32_t, so -1
  // round-trips as FF FF FF FF.
  PutLe(bytes, uint32_t(value), 4);
  AddItem(key).SetData(TBlockType::Int, bytes, 4);
}

void CBlockContainer::WriteInt64(uint32_t key, int64_t value) {
  uint8_t bytes[8];
  PutLe(bytes, uint64_t(value), 8);
  AddItem(key).SetData(TBlockType::Int64, bytes, 8);
}

void CBlockContainer::WriteDouble(uint32_t key, double value) {
  uint8_t bytes[8];
  // The double's IEEE bit pattern is stored unchanged, and ReadDouble bit_casts it back.
  PutLe(bytes, std::bit_cast<uint64_t>(value), 8);
  AddItem(key).SetData(TBlockType::Double, bytes, 8);
}

void CBlockContainer::WriteBool(uint32_t key, bool value) {
  const uint8_t byte = value ? 1 : 0;
  AddItem(key).SetData(TBlockType::Bool, &byte, 1);
}

void CBlockContainer::WriteRaw(uint32_t key, const void *data, size_t count) {
  AddItem(key).SetData(TBlockType::Raw, data, count);
}

WideString CBlockContainer::ReadText(uint32_t key, const WideString &defaultValue) const {
  const CBlockItem *item = FindItem(key);
  if (!item) return defaultValue;
  // An item without data decodes to an empty text.
  return Utf8ToWide(
      std::string_view(reinterpret_cast<const char *>(item->Data()), item->DataSize()));
}

int32_t CBlockContainer::ReadInt(uint32_t key, int32_t defaultValue) const {
  const CBlockItem *item = FindItem(key);
  return item ? int32_t(uint32_t(LeadingValue(*item, 4))) : defaultValue;
}

int64_t CBlockContainer::ReadInt64(uint32_t key, int64_t defaultValue) const {
  const CBlockItem *item = FindItem(key);
  return item ? int64_t(LeadingValue(*item, 8)) : defaultValue;
}

double CBlockContainer::ReadDouble(uint32_t key, double defaultValue) const {
  const CBlockItem *item = FindItem(key);
  return item ? std::bit_cast<double>(LeadingValue(*item, 8)) : defaultValue;
}

bool CBlockContainer::ReadBool(uint32_t key, bool defaultValue) const {
  const CBlockItem *item = FindItem(key);
  return item ? LeadingValue(*item, 1) != 0 : defaultValue;
}

// Example: one 4-byte int item and no sub-containers gives 12 + 8 + 4 = 24. Each sub-container's
// total is computed and cached on the way.
size_t CBlockContainer::CalcSize() {
  size_t size = kContainerHeader;
  for (const CBlockItem &item : items_)
    size += kItemHeader + item.DataSize();
  for (const auto &container : containers_)
    size += container->CalcSize();
  totalSize_ = size;
  return size;
}

uint8_t *CBlockContainer::Serialise(uint8_t *out) const {
  PutLe(out, kBlockMarker, 4);
  // The length field covers the key and the content, so the 24-byte container above stores 16.
  PutLe(out + 4, uint32_t(totalSize_ - 8), 4);
  PutLe(out + 8, Key, 4);
  out += kContainerHeader;
  for (const CBlockItem &item : items_) {
    PutLe(out, item.Key, 4);
    // The raw signed size is written while only DataSize() bytes follow, so a negative size stores
    // no data bytes.
    PutLe(out + 4, uint32_t(item.Size()), 4);
    out += kItemHeader;
    if (item.DataSize()) std::memcpy(out, item.Data(), item.DataSize());
    out += item.DataSize();
  }
  for (const auto &container : containers_)
    out = container->Serialise(out);
  return out;
}

// Consumes exactly length bytes. A block that opens with the marker word is read as a
// sub-container, and any other block is read as an item.
bool CBlockContainer::Parse(const uint8_t *source, size_t length, int depth) {
  if (depth > kMaxDepth) return false;
  size_t at = 0;
  while (at < length) {
    const size_t left = length - at;
    // Every block needs at least an item header, so fewer than 8 bytes left is damage.
    if (left < kItemHeader) return false;
    const uint8_t *block = source + at;
    if (Le32(block) == kBlockMarker) {
      if (left < kContainerHeader) return false;
      const uint32_t contentLength = Le32(block + 4); // key and content
      // contentLength includes the 4-byte key, so a value under 4 is malformed. The fit test
      // subtracts rather than adds, so a huge length cannot wrap. Example: 30 bytes left and a
      // length of 20 gives 16 bytes of content, which fits in the 18 bytes after the header.
      if (contentLength < 4 || contentLength - 4 > left - kContainerHeader) return false;
      // The sub-container is attached before its content is parsed, so after a failure it stays,
      // partly filled.
      CBlockContainer &sub = AddContainer(Le32(block + 8));
      if (!sub.Parse(block + kContainerHeader, contentLength - 4, depth + 1)) return false;
      at += kContainerHeader + (contentLength - 4);
      continue;
    }
    const int32_t size = int32_t(Le32(block + 4));
    const size_t dataSize = size > 0 ? size_t(size) : 0;
    if (dataSize > left - kItemHeader) return false;
    // The item keeps a pointer into source, so source must outlive this container.
    AddItem(Le32(block)).BorrowData(block + kItemHeader, size);
    at += kItemHeader + dataSize;
  }
  return true;
}

// ---- CBlockPacker

CBlockContainer &CBlockPacker::AddContainer(uint32_t key) {
  return *roots_.emplace_back(std::make_unique<CBlockContainer>(key));
}

const CBlockContainer *CBlockPacker::FindContainer(uint32_t key) const {
  for (const auto &container : roots_)
    if (container->Key == key) return container.get();
  return nullptr;
}

void CBlockPacker::Pack(Bytes &out) {
  // Only the first root is written; any further roots are ignored. Bytes already in out are kept.
  if (roots_.empty()) return;
  CBlockContainer &root = *roots_.front();
  const size_t size = root.CalcSize();
  const size_t start = out.size();
  out.resize(start + size);
  root.Serialise(out.data() + start);
}

Bytes CBlockPacker::Pack() {
  Bytes out;
  Pack(out);
  return out;
}

TUnpackResult CBlockPacker::Unpack(const uint8_t *source, size_t size, size_t &position) {
  // Comparing position with size first keeps size - position from wrapping.
  if (position > size || size - position < kItemHeader) return TUnpackResult::Damaged;
  const uint8_t *record = source + position;
  const size_t left = size - position;
  if (Le32(record) != kBlockMarker) {
    // A record without the marker is skipped as one 8-byte item header; its data bytes are not
    // skipped.
    position += kItemHeader;
    return TUnpackResult::NotContainer;
  }
  if (left < kContainerHeader) return TUnpackResult::Damaged;
  const uint32_t contentLength = Le32(record + 4);
  if (contentLength < 4 || contentLength - 4 > left - kContainerHeader)
    return TUnpackResult::Damaged;
  // The root is added before it is parsed, so a Damaged result can leave a partial root behind,
  // with position unchanged.
  CBlockContainer &root = AddContainer(Le32(record + 8));
  if (!root.Parse(record + kContainerHeader, contentLength - 4)) return TUnpackResult::Damaged;
  position += kContainerHeader + (contentLength - 4);
  return TUnpackResult::Container;
}

} // namespace tunbrix
