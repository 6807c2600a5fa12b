/*
 * Loads the FLAC metadata blocks that LocateTags finds into Blocks, decodes STREAMINFO and the
 * Vorbis comment block, and writes edited blocks back. The writers follow one order: ReadBlocks
 * records FirstBlockPos, MetadataSize and Valid, the caller edits Blocks (the comment body and the
 * PICTURE blocks), and WriteBlocks asks PlanMetadata for the new area, which sets Rewrite. Without
 * Rewrite the old area is overwritten at the same size; with it the file is copied through a
 * temporary file with the new area between the leading bytes and the audio.
 */
#include "tags/tagflacvorbis.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "foundation/byte_order.h"
#include "tags/file_patch.h"
#include "tags/tag_layout.h"

namespace tunbrix {
namespace {

// A block header is one byte holding the type and, in bit 0x80, the last-block flag, then the body
// length as 3 big-endian bytes; callers keep length within kFlacMaxBlockLength.
void PutHeader(Bytes &out, uint8_t typeAndLast, uint32_t length) {
  out.push_back(typeAndLast);
  AppendBe(out, length, 3);
}

} // namespace

// Reads the 34-byte body: 16-bit block sizes, 24-bit frame sizes, then 8 bit-packed bytes from
// offset 10 with the sample rate, the channels and bits per sample (stored minus one, so a channel
// field of 1 gives 2) and the sample count; the MD5 fills bytes 18 to 33.
TFlacStreamInfo DecodeFlacStreamInfo(const uint8_t *p) {
  TFlacStreamInfo info;
  info.MinBlockSize = Be16(p);
  info.MaxBlockSize = Be16(p + 2);
  info.MinFrameSize = Be24(p + 4);
  info.MaxFrameSize = Be24(p + 7);
  BitReader bits(p + 10, 8);
  info.SampleRate = bits.Read(20);
  info.Channels = bits.Read(3) + 1;
  info.BitsPerSample = bits.Read(5) + 1;
  info.TotalSamples = uint64_t(bits.Read(4)) << 32 | bits.Read(32);
  std::memcpy(info.MD5.data(), p + 18, info.MD5.size());
  return info;
}

namespace {

// The vendor bytes of a comment block body, when they lie inside it.
std::optional<std::string_view> VendorBytes(const Bytes &body) {
  // The first 4 bytes are the little-endian vendor length; comparing it with size - 4 cannot
  // overflow. A 10-byte body claiming 7 vendor bytes is rejected, since only 6 follow.
  if (body.size() < 4) return std::nullopt;
  const uint32_t length = Le32(body.data());
  if (length > body.size() - 4) return std::nullopt;
  return std::string_view(reinterpret_cast<const char *>(body.data() + 4), length);
}

} // namespace

bool CFlacVorbisTag::TakePictureFacts(IFile &file, int64_t position, uint32_t length,
                                      std::vector<TTagPicture> &facts) {
  // Enough for the fields before the image but for absurd texts.
  constexpr uint32_t kHead = 4096;
  // The first pass reads at most 4096 bytes, in case the fields before the image fit;
  // FlacPictureFacts gets the full length to size the image. Otherwise the second pass reads the
  // whole block. Only a failed or short read returns false.
  for (const uint32_t want : {std::min(length, kHead), length}) {
    const auto bytes = ReadUpTo(file, position, want);
    if (!bytes || bytes->size() != want) return false;
    if (const auto picture = FlacPictureFacts(*bytes, length)) {
      facts.push_back(*picture);
      return true;
    }
    if (want == length) return true; // a damaged structure: no picture
  }
  return true;
}

TagResult CFlacVorbisTag::ReadBlocks(IFile &file, std::vector<TTagPicture> *pictureFacts) {
  Blocks.clear();
  FirstBlockPos = MetadataSize = 0;
  Valid = Rewrite = false;
  const TTagLayout layout = LocateTags(file, {kLayoutFlac});
  const TFlacSpan &flac = layout.Flac;
  // Blocks walked before a read error or a block running past the end of
  // the file are read all the same: damage late in the metadata does not
  // hide what came before it.
  if (!flac.Found) return kTagFailed;
  FirstBlockPos = flac.FirstBlockPos();
  for (const TFlacBlockSpan &span : flac.Blocks) {
    if (span.Type == kFlacPicture && pictureFacts) {
      if (!TakePictureFacts(file, span.Position + 4, span.Length, *pictureFacts)) return kTagFailed;
    } else if (span.Type != kFlacPadding) {
      TFlacBlock block{span.Type, Bytes(span.Length)};
      if (!ReadAt(file, span.Position + 4, block.Body.data(), span.Length)) return kTagFailed;
      Blocks.push_back(std::move(block));
    }
    // Every walked block counts, padding and pictures left out of Blocks too, so MetadataSize is
    // the whole area on disk that PlanMetadata may reuse.
    MetadataSize += 4 + int64_t(span.Length);
  }
  // Blocks read before damage stay, but only a complete walk sets Valid, and WriteBlocks writes
  // nothing without it.
  Valid = layout.Ok(kLayoutFlac) && flac.Complete;
  return Valid ? kTagDone : kTagFailed;
}

TagResult CFlacVorbisTag::ReadBlocks(IFileSystem &fs, const WideString &path) {
  auto file = fs.Open(path, FileMode::Read);
  if (!file) {
    *this = CFlacVorbisTag();
    return kTagFailed;
  }
  return ReadBlocks(*file);
}

TagResult CFlacVorbisTag::ReadInfoAndComments(IFile &file, CVorbisComments &comments) {
  comments.Clear();
  StreamInfo = {};
  // A damaged block late in the metadata does not hide what came before it.
  std::vector<TTagPicture> facts;
  const bool factsOnly = comments.PictureRead == TPictureRead::FactsOnly;
  // The result is ignored: the file counts as readable when STREAMINFO was read, even if later
  // blocks are damaged.
  ReadBlocks(file, factsOnly ? &facts : nullptr);
  const TFlacBlock *info = FindBlock(kFlacStreamInfo);
  if (!info || info->Body.size() < kFlacStreamInfoSize) return kTagFailed;
  StreamInfo = DecodeFlacStreamInfo(info->Body.data());
  if (StreamInfo.MinBlockSize < 16 || StreamInfo.MaxBlockSize < 16 || StreamInfo.SampleRate == 0)
    return kTagFailed;
  const TFlacBlock *block = FindBlock(kFlacVorbisComment);
  // A body of at least 8 bytes holds the vendor length and the comment count, 4 bytes each.
  if (block && block->Body.size() > 7) comments.ParseBlock(block->Body.data(), block->Body.size());
  // Moved, not copied: a picture may be large.
  for (TFlacBlock &picture : Blocks)
    if (picture.Type == kFlacPicture) comments.Pictures.push_back(std::move(picture.Body));
  // In facts mode PICTURE blocks never reached Blocks, so the loop above moved nothing.
  comments.PictureFacts = std::move(facts);
  return kTagDone;
}

TagResult CFlacVorbisTag::ReadInfoAndComments(IFileSystem &fs, const WideString &path,
                                              CVorbisComments &comments) {
  auto file = fs.Open(path, FileMode::Read);
  if (!file) {
    comments.Clear();
    *this = CFlacVorbisTag();
    return kTagFailed;
  }
  return ReadInfoAndComments(*file, comments);
}

TagResult CFlacVorbisTag::WriteComments(IFileSystem &fs, const WideString &path,
                                        CVorbisComments &comments) {
  comments.ClearMarks(); // the next round of SetComment starts afresh
  auto file = fs.Open(path, FileMode::ReadWrite);
  if (!file || ReadBlocks(*file) != kTagDone) return kTagFailed;
  TFlacBlock *block = FindBlock(kFlacVorbisComment);
  if (block) {
    // The file's vendor replaces comments.Vendor, so Serialise writes the vendor the file already
    // had; an unreadable one leaves comments.Vendor as it was.
    if (auto vendor = VendorBytes(block->Body)) comments.Vendor = Utf8ToWide(*vendor);
  } else {
    // A missing comment block is added after all other kept blocks.
    block = &Blocks.emplace_back(TFlacBlock{kFlacVorbisComment, {}});
  }
  block->Body = comments.Serialise(false);
  ReplacePictureBlocks(comments.Pictures);
  return WriteBlocks(fs, path, *file);
}

TagResult CFlacVorbisTag::RemoveComments(IFileSystem &fs, const WideString &path) {
  auto file = fs.Open(path, FileMode::ReadWrite);
  if (!file || ReadBlocks(*file) != kTagDone) return kTagFailed;
  // The count before erasing tells whether any PICTURE block went; with neither pictures nor a
  // comment block nothing is written.
  const size_t blocks = Blocks.size();
  std::erase_if(Blocks, [](const TFlacBlock &b) { return b.Type == kFlacPicture; });
  TFlacBlock *block = FindBlock(kFlacVorbisComment);
  if (!block) return Blocks.size() == blocks ? kTagDone : WriteBlocks(fs, path, *file);
  const auto vendor = VendorBytes(block->Body);
  if (vendor && !vendor->empty()) {
    // Keeps the vendor length and vendor and appends a zero comment count: vendor "abc" gives 4 +
    // 3 + 4 = 11 bytes.
    Bytes body(block->Body.begin(), block->Body.begin() + 4 + vendor->size());
    body.insert(body.end(), 4, 0);
    block->Body = std::move(body);
  } else {
    // An empty or unreadable vendor drops the whole block; the pointer difference gives its index.
    Blocks.erase(Blocks.begin() + (block - Blocks.data()));
  }
  return WriteBlocks(fs, path, *file);
}

// Pictures go where the first PICTURE block was, else right after the first comment block, else at
// the end: [STREAMINFO, COMMENT, PICTURE, APPLICATION, PICTURE] with two pictures becomes
// [STREAMINFO, COMMENT, new, new, APPLICATION].
void CFlacVorbisTag::ReplacePictureBlocks(const std::vector<Bytes> &pictures) {
  const auto isType = [](uint8_t type) {
    return [type](const TFlacBlock &b) { return b.Type == type; };
  };
  auto at = std::find_if(Blocks.begin(), Blocks.end(), isType(kFlacPicture));
  if (at == Blocks.end()) {
    at = std::find_if(Blocks.begin(), Blocks.end(), isType(kFlacVorbisComment));
    if (at != Blocks.end()) ++at;
  }
  std::vector<TFlacBlock> replaced(std::make_move_iterator(Blocks.begin()),
                                   std::make_move_iterator(at));
  for (const Bytes &picture : pictures)
    replaced.push_back({kFlacPicture, picture});
  for (; at != Blocks.end(); ++at)
    if (at->Type != kFlacPicture) replaced.push_back(std::move(*at));
  Blocks = std::move(replaced);
}

TFlacBlock *CFlacVorbisTag::FindBlock(uint8_t type) {
  for (auto &block : Blocks)
    if (block.Type == type) return &block;
  return nullptr;
}

std::optional<Bytes> CFlacVorbisTag::PlanMetadata() {
  int64_t need = 0;
  for (const auto &block : Blocks) {
    if (block.Body.size() > kFlacMaxBlockLength) return std::nullopt;
    need += 4 + int64_t(block.Body.size());
  }
  // The padding that keeps the area's size; when it is too small (or too
  // large for one block) the area is laid out afresh.
  int64_t padding = MetadataSize - need - 4;
  // Staying in place needs at least one padding byte. With MetadataSize 8196 and need 4000 the
  // padding body is 4192 bytes; with need 8194 it would be -2, so the area gets kFlacNewPadding
  // instead.
  Rewrite = MetadataSize < need + 5 || padding > kFlacMaxBlockLength;
  if (Rewrite) padding = kFlacNewPadding;
  Bytes out;
  out.reserve(static_cast<size_t>(need + 4 + padding));
  for (const auto &block : Blocks) {
    PutHeader(out, block.Type, static_cast<uint32_t>(block.Body.size()));
    out.insert(out.end(), block.Body.begin(), block.Body.end());
  }
  // Only the padding block, always last, carries the 0x80 flag.
  PutHeader(out, 0x80 | kFlacPadding, static_cast<uint32_t>(padding));
  out.insert(out.end(), static_cast<size_t>(padding), 0);
  return out;
}

TagResult CFlacVorbisTag::WriteBlocks(IFileSystem &fs, const WideString &path, IFile &file) {
  if (!Valid) return kTagFailed;
  const auto metadata = PlanMetadata();
  if (!metadata) return kTagFailed;
  // In place the area keeps its size, so the audio does not move.
  if (!Rewrite) return OverwriteRange(file, FirstBlockPos, *metadata) ? kTagDone : kTagFailed;
  // After a rewrite FirstBlockPos and MetadataSize still describe the old file; each writer reads
  // the blocks again first.
  const int64_t audioStart = FirstBlockPos + MetadataSize;
  const int64_t size = file.Size();
  if (size < audioStart) return kTagFailed;
  const bool ok = RewriteThroughTempFile(fs, path, u"flac", [&](IFile &temp) {
    return CopyRange(file, 0, FirstBlockPos, temp) &&
           temp.Write(metadata->data(), metadata->size()) &&
           CopyRange(file, audioStart, size - audioStart, temp);
  });
  return ok ? kTagDone : kTagFailed;
}

} // namespace tunbrix
