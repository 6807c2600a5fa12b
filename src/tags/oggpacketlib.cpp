/*
 * Reads Ogg pages and gathers the Vorbis headers and play length from them. The free functions
 * handle single pages at given offsets: CRC, the end of the page run, reading and rendering.
 * COggStream reads pages one after another from the file's current position. It follows the serial
 * of the first page it sees and joins the page bodies into one byte stream. ReadData, SyncTo and
 * ReadCommentBlock draw on that stream. COggVorbis::Read calls them in a fixed order: open,
 * identification header, comment header, then a backward search for the last granule.
 */
#include "tags/oggpacketlib.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "foundation/byte_order.h"

namespace tunbrix {
namespace {

// Eight tables, so that eight bytes are folded in per step: the setup
// header page is read on every analysis and is kilobytes long.
using TOggCrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Row 0 holds the CRC of each single byte, shifted most significant bit first. Each later row t
// moves row t-1 through one more zero byte. This lets one lookup stand for a byte that lies t
// places before the end of an 8-byte group.
constexpr TOggCrcTables MakeOggCrcTables() {
  TOggCrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n << 24;
    for (int k = 0; k < 8; ++k)
      c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    tables[0][n] = c;
  }
  for (size_t t = 1; t < tables.size(); ++t)
    for (uint32_t n = 0; n < 256; ++n)
      tables[t][n] = (tables[t - 1][n] << 8) ^ tables[0][tables[t - 1][n] >> 24];
  return tables;
}

constexpr TOggCrcTables kOggCrc = MakeOggCrcTables();

constexpr int64_t kTailWindow = 4096;
// Consecutive windows overlap by 32 bytes, so a header cut by one window's
// start lies whole in the next one.
constexpr int64_t kTailStepBack = 8160;
// The Vorbis headers open their stream; a stream that does not show them
// this soon is something else, and searching on would read the whole file.
constexpr int64_t kMaxHeaderSkip = 65536;
// Texts are read in pieces so that a length field that lies never makes us
// allocate more than the data actually present.
constexpr size_t kTextChunk = 65536;
// The first bytes of a long comment that tell whether it is a picture and
// what the picture says about itself.
constexpr size_t kPictureHead = 4096;

// Bytes read into buf, fewer only at the end of the file; -1 on failure.
int64_t ReadFull(IFile &file, void *buf, size_t count) {
  // A single Read may return fewer bytes than asked, so the loop keeps reading until count is
  // reached, the file ends (a 0 return) or an error occurs.
  auto *out = static_cast<uint8_t *>(buf);
  size_t have = 0;
  while (have < count) {
    const int64_t got = file.Read(out + have, count - have);
    if (got < 0) return -1;
    if (got == 0) break;
    have += size_t(got);
  }
  return int64_t(have);
}

// Byte 4 is the stream structure version, and only version 0 is accepted.
bool IsPageStart(const uint8_t *p) { return std::memcmp(p, "OggS", 4) == 0 && p[4] == 0; }

} // namespace

uint32_t OggCrcUpdate(uint32_t crc, const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  const auto &t = kOggCrc;
  // Slicing by eight: the first four bytes are XORed into the CRC as a big-endian word, and the
  // last four are looked up directly. Each of the eight lookups uses the row that matches how many
  // bytes follow it in the group.
  for (; size >= 8; p += 8, size -= 8) {
    crc ^= Be32(p);
    crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 0xFFu] ^ t[5][(crc >> 8) & 0xFFu] ^
          t[4][crc & 0xFFu] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  // Any remaining 0–7 bytes are folded in one at a time with row 0, which gives the same result as
  // the sliced loop.
  for (; size > 0; ++p, --size)
    crc = (crc << 8) ^ t[0][((crc >> 24) ^ *p) & 0xFFu];
  return crc;
}

std::optional<int64_t> OggPagesEnd(IFile &file) {
  // A page header is at most this long: 27 fixed bytes plus up to 255 lacing values.
  constexpr size_t kLongestHeader = kOggPageHeaderSize + 255;
  const int64_t size = file.Size();
  if (size < 0) return std::nullopt;
  int64_t end = 0;
  for (;;) {
    const auto header = ReadUpTo(file, end, kLongestHeader);
    if (!header) return std::nullopt;
    // The first offset that does not begin a page is returned. Example: pages of 100 and 200 bytes
    // followed by 50 stray bytes return 300.
    if (header->size() < kOggPageHeaderSize || !IsPageStart(header->data())) return end;
    const size_t segments = (*header)[kOggPageHeaderSize - 1];
    if (header->size() < kOggPageHeaderSize + segments) return end;
    int64_t body = 0;
    for (size_t i = 0; i < segments; ++i)
      body += (*header)[kOggPageHeaderSize + i];
    const int64_t next = end + int64_t(kOggPageHeaderSize + segments) + body;
    // A page whose stated body runs past the file's end is not counted, so the run ends just
    // before it.
    if (next > size) return end;
    end = next;
  }
}

TOggPageRead ReadOggPage(IFile &file, int64_t position, TOggPage &page) {
  uint8_t header[kOggPageHeaderSize];
  const auto head = ReadUpTo(file, position, sizeof header);
  if (!head) return TOggPageRead::Failed;
  if (head->size() < sizeof header || !IsPageStart(head->data())) return TOggPageRead::NoPage;
  // The header is copied into a local array because the CRC field must be zeroed before the CRC is
  // computed over it.
  std::memcpy(header, head->data(), sizeof header);
  page.Position = position;
  page.HeaderType = header[5];
  // The granule is read as an unsigned value and then cast, so an all-ones field becomes -1.
  page.Granule = int64_t(Le64(header + 6));
  page.Serial = Le32(header + 14);
  page.Sequence = Le32(header + 18);
  const auto lacing = ReadUpTo(file, position + int64_t(sizeof header), header[26]);
  if (!lacing) return TOggPageRead::Failed;
  if (lacing->size() < header[26]) return TOggPageRead::NoPage;
  page.Lacing = std::move(*lacing);
  size_t bodySize = 0;
  for (const uint8_t value : page.Lacing)
    bodySize += value;
  auto body = ReadUpTo(file, position + int64_t(sizeof header + page.Lacing.size()), bodySize);
  if (!body) return TOggPageRead::Failed;
  if (body->size() < bodySize) return TOggPageRead::NoPage;
  page.Body = std::move(*body);
  const uint32_t storedCrc = Le32(header + 22);
  // The CRC covers the page with its own CRC field set to zero.
  std::memset(header + 22, 0, 4);
  uint32_t crc = OggCrcUpdate(0, header, sizeof header);
  crc = OggCrcUpdate(crc, page.Lacing.data(), page.Lacing.size());
  page.CrcOk = OggCrcUpdate(crc, page.Body.data(), page.Body.size()) == storedCrc;
  return TOggPageRead::Ok;
}

Bytes RenderOggPage(const TOggPage &page) {
  Bytes out{'O', 'g', 'g', 'S', 0, page.HeaderType};
  out.reserve(size_t(page.Size()));
  AppendLe(out, uint64_t(page.Granule), 8);
  AppendLe(out, page.Serial, 4);
  AppendLe(out, page.Sequence, 4);
  // The CRC field is written as zero first and patched below, once the CRC of the whole page is
  // known.
  AppendLe(out, 0, 4);
  out.push_back(uint8_t(page.Lacing.size()));
  out.insert(out.end(), page.Lacing.begin(), page.Lacing.end());
  out.insert(out.end(), page.Body.begin(), page.Body.end());
  PutLe(out.data() + 22, OggCrc(out.data(), out.size()), 4);
  return out;
}

// ---- COggStream -----------------------------------------------------------

bool COggStream::Open(IFileSystem &fs, const WideString &path) {
  return Open(fs.Open(path, FileMode::Read));
}

bool COggStream::Open(std::unique_ptr<IFile> file) {
  // Close clears haveSerial_, so the first page read below sets StreamSerial afresh.
  Close();
  if (!file) return false;
  file_ = std::move(file);
  // Close left ended_ true. Without this reset, NextPage would refuse to read.
  ended_ = false;
  return NextPage();
}

void COggStream::Close() {
  file_.reset();
  body_.clear();
  bodyPos_ = 0;
  haveSerial_ = false;
  ended_ = true;
  StreamSerial = 0;
  LastPageEos = false;
}

bool COggStream::NextPage() { return Advance(0); }

bool COggStream::Advance(size_t passable) {
  // Any unread rest of the current page is dropped, so ReadData always continues with the next
  // page.
  body_.clear();
  bodyPos_ = 0;
  passed_ = 0;
  if (ended_) return false;
  if (ReadPage(passable)) return true;
  // ReadPage may have sized body_ before it failed, so it is cleared again. After that, ended_
  // keeps every later call returning false.
  body_.clear();
  ended_ = true;
  return false;
}

bool COggStream::ReadPage(size_t passable) {
  for (;;) {
    uint8_t header[kOggPageHeaderSize];
    // Pages are read in order from the file's current position. Because of this, LastGranule must
    // put the position back after it searches the tail.
    if (ReadFull(*file_, header, sizeof header) != int64_t(sizeof header)) return false;
    if (!IsPageStart(header)) return false;
    const uint32_t serial = Le32(header + 14);
    // Only the first page read after Open sets the serial. Every later page of another serial is
    // passed over below.
    if (!haveSerial_) {
      StreamSerial = serial;
      haveSerial_ = true;
    }
    const uint32_t storedCrc = Le32(header + 22);
    std::memset(header + 22, 0, 4);
    uint32_t crc = OggCrcUpdate(0, header, sizeof header);

    uint8_t segments[255];
    const size_t segmentCount = header[26];
    if (ReadFull(*file_, segments, segmentCount) != int64_t(segmentCount)) return false;
    crc = OggCrcUpdate(crc, segments, segmentCount);
    size_t bodySize = 0;
    for (size_t i = 0; i < segmentCount; ++i)
      bodySize += segments[i];

    if (serial != StreamSerial) {
      const int64_t here = file_->Position();
      // Pages of other streams are passed over by seeking past their bodies. Their CRCs are never
      // checked.
      if (here < 0 || !file_->Seek(here + int64_t(bodySize))) return false;
      continue;
    }
    // A page with an empty body goes down the normal path, so its CRC is still checked.
    if (bodySize > 0 && bodySize <= passable) {
      const int64_t here = file_->Position();
      // The size check catches a truncated page, because a seek past the end of the file could
      // still succeed.
      if (here < 0 || here + int64_t(bodySize) > file_->Size()) return false;
      passed_ = bodySize;
      return file_->Seek(here + int64_t(bodySize));
    }
    body_.resize(bodySize);
    if (ReadFull(*file_, body_.data(), bodySize) != int64_t(bodySize)) return false;
    // The page counts as read only when the CRC taken over header, lacing and body matches the
    // stored one.
    return OggCrcUpdate(crc, body_.data(), bodySize) == storedCrc;
  }
}

size_t COggStream::ReadData(void *buffer, size_t count) {
  auto *out = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  while (done < count) {
    if (bodyPos_ == body_.size()) {
      // When skipping (out is null), the bytes still to skip are passed as passable, and any page
      // whose whole body fits is seeked over. Example: skipping 10000 bytes over 4000-byte pages
      // seeks past two pages, reads the third, and skips 2000 bytes of its body.
      if (!Advance(out ? 0 : count - done)) break;
      // passed_ is zero after a page that was read normally. It then adds nothing, and the copy
      // branch consumes that page.
      done += passed_;
      continue;
    }
    const size_t n = std::min(count - done, body_.size() - bodyPos_);
    if (out) std::memcpy(out + done, body_.data() + bodyPos_, n);
    bodyPos_ += n;
    done += n;
  }
  return done;
}

bool COggStream::SyncTo(const void *pattern, size_t length, int64_t maxSkip) {
  if (length == 0) return true;
  Bytes window(length);
  if (ReadData(window.data(), length) != length) return false;
  // skipped counts the one-byte slides made. With maxSkip 0, only the first length bytes are
  // compared.
  for (int64_t skipped = 0;; ++skipped) {
    if (std::memcmp(window.data(), pattern, length) == 0) return true;
    if (maxSkip >= 0 && skipped >= maxSkip) return false;
    uint8_t next = 0;
    if (ReadData(&next, 1) != 1) return false;
    std::memmove(window.data(), window.data() + 1, length - 1);
    window[length - 1] = next;
  }
}

bool COggStream::FindLastPage(const Bytes &block, int64_t &granule) {
  if (block.size() < kOggPageHeaderSize) return false;
  // The loop starts at the last offset where a whole 27-byte header fits and walks back. As a
  // result, the first match found is the latest page in the block.
  for (size_t i = block.size() - kOggPageHeaderSize + 1; i-- > 0;) {
    const uint8_t *p = &block[i];
    // The cheap first-byte test rejects most offsets before the full capture-pattern compare runs.
    if (p[0] != 'O' || !IsPageStart(p)) continue;
    // Only our own stream counts: in a multiplexed or chained file the last
    // page may belong to another one, whose granules mean something else.
    if (haveSerial_ && Le32(p + 14) != StreamSerial) continue;
    // A page on which no packet ends carries no position.
    const auto position = int64_t(Le64(p + 6));
    if (position == -1) continue;
    granule = position;
    LastPageEos = (p[5] & kOggEndOfStream) != 0;
    return true;
  }
  return false;
}

int64_t COggStream::LastGranule() {
  LastPageEos = false;
  const int64_t size = FileSize();
  if (size < 0) return -1;
  const int64_t keep = file_->Position();
  int64_t granule = -1;
  // Windows move back by 4064 bytes each time. Example: with a file of 10000 bytes, the reads
  // start at 5904, then 1840, then 0, and the search ends after the read at 0.
  int64_t start = std::max<int64_t>(0, size - kTailWindow);
  for (;;) {
    const auto block = ReadUpTo(*file_, start, size_t(kTailWindow));
    if (!block || FindLastPage(*block, granule) || start == 0) break;
    start = std::max<int64_t>(0, start + int64_t(block->size()) - kTailStepBack);
  }
  // The reading position is restored so that sequential page reading can continue where it was.
  if (keep >= 0) file_->Seek(keep);
  return granule;
}

int64_t COggStream::FileSize() {
  if (!file_) return -1;
  const int64_t size = file_->Size();
  // Any negative size is reported as -1.
  return size < 0 ? -1 : size;
}

// ---- COggVorbis -----------------------------------------------------------

namespace {

bool ReadLe32(COggStream &stream, uint32_t &value) {
  uint8_t b[4];
  if (stream.ReadData(b, 4) != 4) return false;
  value = Le32(b);
  return true;
}

bool ReadText(COggStream &stream, uint32_t length, std::string &text) {
  text.clear();
  // The text grows only as data actually arrives. Example: a length of 200000 reads pieces of
  // 65536, 65536, 65536 and 3392 bytes.
  while (text.size() < length) {
    const size_t have = text.size();
    const size_t piece = std::min<size_t>(kTextChunk, length - have);
    text.resize(have + piece);
    if (stream.ReadData(text.data() + have, piece) != piece) return false;
  }
  return true;
}

} // namespace

void COggVorbis::Reset() {
  // The comment list is not cleared here. Read clears whichever list comments_ currently points
  // to.
  Stream.Close();
  Version = 0;
  Channels = 0;
  SampleRate = 0;
  BitrateMaximum = BitrateNominal = BitrateMinimum = 0;
  BlockSize0 = BlockSize1 = 0;
  FramingFlag = false;
  Valid = false;
  LastGranule = -1;
  FileSize = -1;
}

bool COggVorbis::Read(IFileSystem &fs, const WideString &path) {
  return Read(fs.Open(path, FileMode::Read));
}

bool COggVorbis::Read(std::unique_ptr<IFile> file) {
  Reset();
  comments_->Clear();
  // Open keeps the file even when its first page fails, so FileSize is still known in that case.
  // It is -1 only when no file was given.
  const bool opened = Stream.Open(std::move(file));
  FileSize = Stream.FileSize();
  // ReadIdentification returns true whenever its 23 bytes were read, even when Valid comes out
  // false. So comments and length are read for an invalid identification header as well.
  if (opened && ReadIdentification()) {
    ReadComments();
    // The length does not depend on the comments, so a damaged comment page
    // still leaves it known.
    LastGranule = Stream.LastGranule();
  }
  Stream.Close();
  return Valid;
}

bool COggVorbis::ReadIdentification() {
  static const uint8_t kPacket[7] = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
  uint8_t h[23];
  // The 23 bytes after the packet type and name hold: version (4), channels (1), sample rate (4),
  // three bitrates (4 each), the block-size byte and the framing byte.
  if (!Stream.SyncTo(kPacket, sizeof kPacket, kMaxHeaderSkip)) return false;
  if (Stream.ReadData(h, sizeof h) != sizeof h) return false;
  Version = Le32(h);
  Channels = h[4];
  SampleRate = Le32(h + 5);
  BitrateMaximum = int32_t(Le32(h + 9));
  BitrateNominal = int32_t(Le32(h + 13));
  BitrateMinimum = int32_t(Le32(h + 17));
  // The low nibble is the short block exponent and the high nibble the long one.
  BlockSize0 = h[21] & 0x0F;
  BlockSize1 = h[21] >> 4;
  FramingFlag = (h[22] & 1) != 0;
  Valid = Version == 0 && Channels > 0 && BlockSize1 >= BlockSize0 && SampleRate > 0 && FramingFlag;
  return true;
}

void COggVorbis::ReadComments() {
  static const uint8_t kPacket[7] = {0x03, 'v', 'o', 'r', 'b', 'i', 's'};
  // The comment packet is searched for from wherever the identification header ended.
  if (Stream.SyncTo(kPacket, sizeof kPacket, kMaxHeaderSkip)) ReadCommentBlock(Stream, *comments_);
}

uint64_t ReadCommentBlock(COggStream &stream, CVorbisComments &list, uint64_t limit) {
  uint64_t total = 0;
  // Each field must lie inside the block.
  const auto number = [&](uint32_t &value) {
    // total never exceeds limit, so limit - total cannot underflow. A field that does not fit in
    // what remains stops the read.
    if (limit - total < 4 || !ReadLe32(stream, value)) return false;
    total += 4;
    return true;
  };
  const auto textOf = [&](size_t length, std::string &out) {
    if (length > limit - total || !ReadText(stream, length, out)) return false;
    total += length;
    return true;
  };
  uint32_t length = 0, count = 0;
  std::string text, tail;
  if (!number(length) || !textOf(length, text)) return total;
  list.Vendor = Utf8ToWide(text);
  // The 4 bytes of the comment count are counted before they are read.
  list.TotalSize = int64_t(total) + 4; // with the count
  if (!number(count)) return total;
  for (uint32_t i = 0; i < count; ++i) {
    // The whole comment length is checked against the limit here. So both the 4096-byte head and
    // the skipped rest below are known to fit.
    if (!number(length) || length > limit - total) return total;
    if (list.PictureRead == TPictureRead::FactsOnly && length > kPictureHead) {
      // A picture's image is passed over, not read.
      if (!textOf(kPictureHead, text)) return total;
      const size_t rest = length - kPictureHead;
      if (list.AddPictureFacts(text, length)) {
        // The skip goes through ReadData with no buffer, so the image's whole pages are seeked
        // over unread. Example: a 100000-byte picture reads 4096 bytes and skips 95904.
        if (stream.ReadData(nullptr, rest) != rest) return total;
        total += rest;
        list.TotalSize = int64_t(total);
        continue;
      }
      // When the head is not taken as a picture, the rest is read and the whole is treated as an
      // ordinary comment.
      if (!textOf(rest, tail)) return total;
      text += tail;
    } else if (!textOf(length, text)) {
      return total;
    }
    // TotalSize advances only after each whole comment, so a comment that fails part-way is not
    // counted.
    list.TotalSize = int64_t(total);
    list.AddCommentText(text); // a text without "=" is no comment and is skipped
  }
  return total;
}

} // namespace tunbrix
