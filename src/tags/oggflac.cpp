#include "tags/oggflac.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/byte_order.h"
#include "tags/tagpicture.h"

namespace tunbrix {
namespace {

// "\x7F" "FLAC", version 1.0, header count, "fLaC", then the STREAMINFO
// block's 4-byte header and body.
constexpr size_t kFirstPacketSize = 13 + 4 + kFlacStreamInfoSize;
// Enough of a PICTURE block for the fields before the image but for absurd
// texts.
constexpr uint32_t kPictureHead = 4096;

// A block body of length bytes, read as it comes.
bool ReadBody(COggStream &stream, uint32_t length, Bytes &body) {
  body.resize(length);
  return stream.ReadData(body.data(), length) == length;
}

// The facts of a PICTURE block; the image is passed over.
bool TakePictureFacts(COggStream &stream, uint32_t length, std::vector<TTagPicture> &facts) {
  Bytes head;
  if (!ReadBody(stream, std::min(length, kPictureHead), head)) return false;
  auto picture = FlacPictureFacts(head, length);
  const size_t rest = length - head.size();
  if (picture) {
    facts.push_back(std::move(*picture));
    return stream.ReadData(nullptr, rest) == rest;
  }
  Bytes tail;
  if (!ReadBody(stream, uint32_t(rest), tail)) return false;
  head.insert(head.end(), tail.begin(), tail.end());
  if (const auto view = ParseFlacPicture(head))
    facts.push_back(PictureFacts(*view, view->Image.size()));
  return true;
}

} // namespace

bool IsOggFlacPacket(const uint8_t *data, size_t size) {
  static constexpr uint8_t kMagic[] = {0x7F, 'F', 'L', 'A', 'C'};
  return size >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

bool COggFlac::Read(IFileSystem &fs, const WideString &path) {
  Valid = false;
  StreamInfo = {};
  LastGranule = FileSize = -1;
  comments_->Clear();
  COggStream stream;
  const bool opened = stream.Open(fs, path);
  FileSize = stream.FileSize();
  uint8_t first[kFirstPacketSize];
  if (!opened || stream.ReadData(first, sizeof first) != sizeof first ||
      !IsOggFlacPacket(first, sizeof first) || first[5] != 1 ||
      std::memcmp(first + 9, "fLaC", 4) != 0 || (first[13] & 0x7F) != kFlacStreamInfo ||
      Be24(first + 14) != kFlacStreamInfoSize)
    return false;
  StreamInfo = DecodeFlacStreamInfo(first + 17);
  Valid =
      StreamInfo.MinBlockSize >= 16 && StreamInfo.MaxBlockSize >= 16 && StreamInfo.SampleRate > 0;
  if (!Valid) return false;
  ReadBlocks(stream, (first[13] & 0x80) != 0);
  // The length does not depend on the comments, so a damaged header page
  // still leaves it known.
  LastGranule = stream.LastGranule();
  return Valid;
}

void COggFlac::ReadBlocks(COggStream &stream, bool last) {
  CVorbisComments &list = *comments_;
  const bool factsOnly = list.PictureRead == TPictureRead::FactsOnly;
  Bytes body;
  // Each header packet is one block; the flagged one is the last.
  while (!last) {
    uint8_t h[4];
    if (stream.ReadData(h, sizeof h) != sizeof h) break;
    last = (h[0] & 0x80) != 0;
    const uint8_t type = h[0] & 0x7F;
    uint32_t length = Be24(h + 1);
    if (type == kFlacVorbisComment && length > 7) {
      length -= uint32_t(ReadCommentBlock(stream, list, length));
    } else if (type == kFlacPicture && factsOnly) {
      if (!TakePictureFacts(stream, length, list.PictureFacts)) break;
      continue;
    } else if (type == kFlacPicture) {
      if (!ReadBody(stream, length, body)) break;
      if (ParseFlacPicture(body)) list.Pictures.push_back(std::move(body));
      continue;
    }
    if (stream.ReadData(nullptr, length) != length) break;
  }
}

} // namespace tunbrix
