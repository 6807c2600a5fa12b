// A small tagged-block serialiser. A container is the marker word, its
// length (total size - 8), its key, then its items and its sub-containers; an
// item is a key, a size and that many bytes. All integers little-endian. The
// value type is not stored: each key has a fixed meaning to its reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/codepages.h"
#include "foundation/file_io.h"

namespace tunbrix {

constexpr uint32_t kBlockMarker = 0xFFFFFFFF;

// A four-character key whose bytes read as the text in the file.
constexpr uint32_t FourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
         uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

// What a writer put in; kept in memory only.
enum class TBlockType : uint8_t { Raw, Text, Int, Int64, Double, Bool };

class CBlockItem {
public:
  explicit CBlockItem(uint32_t key) : Key(key) {}
  // An owned copy of the bytes.
  void SetData(TBlockType type, const void *data, size_t count);
  // Points into a parsed buffer, which must outlive the item.
  void BorrowData(const uint8_t *data, int32_t size);
  const uint8_t *Data() const { return borrowed_ ? borrowed_ : owned_.data(); }
  bool OwnsData() const { return !borrowed_; }
  // Bytes of data; 0 or less means none.
  int32_t Size() const { return size_; }
  size_t DataSize() const { return size_ > 0 ? size_t(size_) : 0; }

  uint32_t Key;
  TBlockType Type = TBlockType::Raw;

private:
  std::basic_string<uint8_t> owned_; // short values need no allocation
  const uint8_t *borrowed_ = nullptr;
  int32_t size_ = 0;
};

class CBlockContainer {
public:
  explicit CBlockContainer(uint32_t key, CBlockContainer *parent = nullptr)
      : Key(key), Parent(parent) {}
  CBlockContainer(const CBlockContainer &) = delete;
  CBlockContainer &operator=(const CBlockContainer &) = delete;

  // The new item stays valid until the next item is added.
  CBlockItem &AddItem(uint32_t key);
  CBlockContainer &AddContainer(uint32_t key);
  // The first of that key, or nullptr.
  const CBlockItem *FindItem(uint32_t key) const;
  const CBlockContainer *FindContainer(uint32_t key) const;
  const std::vector<CBlockItem> &Items() const { return items_; }
  const std::vector<std::unique_ptr<CBlockContainer>> &Containers() const { return containers_; }

  // An empty text writes nothing.
  void WriteText(uint32_t key, const WideString &text);
  void WriteInt(uint32_t key, int32_t value);
  void WriteInt64(uint32_t key, int64_t value);
  void WriteDouble(uint32_t key, double value);
  void WriteBool(uint32_t key, bool value);
  void WriteRaw(uint32_t key, const void *data, size_t count);

  // The default for a missing key; an item without data reads 0, false or
  // empty; shorter items read zero-extended.
  WideString ReadText(uint32_t key, const WideString &defaultValue = {}) const;
  int32_t ReadInt(uint32_t key, int32_t defaultValue = 0) const;
  int64_t ReadInt64(uint32_t key, int64_t defaultValue = 0) const;
  double ReadDouble(uint32_t key, double defaultValue = 0) const;
  bool ReadBool(uint32_t key, bool defaultValue = false) const;

  // The total size of this container, computed for it and every sub-container.
  size_t CalcSize();
  size_t TotalSize() const { return totalSize_; }
  // Writes the header, the items, then each sub-container (after CalcSize);
  // the position after what it wrote.
  uint8_t *Serialise(uint8_t *destination) const;
  // Reads items and sub-containers from exactly length bytes; the items
  // point into source. False when a block does not fit: what was read stays.
  bool Parse(const uint8_t *source, size_t length) { return Parse(source, length, 0); }

  uint32_t Key;
  CBlockContainer *Parent;

private:
  // Nesting deeper than any writer makes is damage, not a reason to run out of stack.
  static constexpr int kMaxDepth = 64;
  bool Parse(const uint8_t *source, size_t length, int depth);

  std::vector<CBlockItem> items_;
  std::vector<std::unique_ptr<CBlockContainer>> containers_;
  size_t totalSize_ = 0;
};

// What Unpack found.
enum class TUnpackResult {
  Container,    // a root container was read
  NotContainer, // the record did not start with the marker; skipped 8 bytes
  Damaged,      // the record does not fit in the bytes left or is malformed
};

class CBlockPacker {
public:
  CBlockContainer &AddContainer(uint32_t key);
  const CBlockContainer *FindContainer(uint32_t key) const;
  const std::vector<std::unique_ptr<CBlockContainer>> &Containers() const { return roots_; }
  // The first root container's bytes, appended to out; nothing without one.
  void Pack(Bytes &out);
  Bytes Pack();
  // Reads one record from source[position, size) and moves position behind
  // it. The containers point into source.
  TUnpackResult Unpack(const uint8_t *source, size_t size, size_t &position);

private:
  std::vector<std::unique_ptr<CBlockContainer>> roots_;
};

} // namespace tunbrix
