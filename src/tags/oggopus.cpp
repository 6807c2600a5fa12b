#include "tags/oggopus.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/byte_order.h"
#include "tags/file_patch.h"
#include "tags/oggflac.h"

namespace tunbrix {
namespace {

constexpr size_t kMagicSize = 8;
constexpr uint8_t kHeadMagic[kMagicSize] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
constexpr uint8_t kTagsMagic[kMagicSize] = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
constexpr size_t kHeadSize = 19;
constexpr size_t kSegment = 255;
constexpr size_t kMaxSegments = 255;
// A comment header that shrank is rewritten in place, its padding grown, as
// long as the padding stays below this; beyond it the file is made smaller.
constexpr size_t kPaddingKeptUpTo = 65536;
// Room left for later edits when the header must grow: opusenc's own amount.
constexpr size_t kNewPadding = 512;

bool HasMagic(const Bytes &packet, const uint8_t (&magic)[kMagicSize]) {
  return packet.size() >= kMagicSize && std::memcmp(packet.data(), magic, kMagicSize) == 0;
}

// The two header packets of the file's first stream and the pages that
// carry the comment header.
struct THeaderPages {
  uint32_t Serial = 0;
  Bytes Head;
  bool HeadComplete = false;
  bool HeadAlone = false; // the only packet of the stream's first page, as it must be
  Bytes Tags;
  bool TagsComplete = false;
  bool TagsEndPage = false; // nothing follows it on its last page
  std::vector<TOggPage> TagsPages;
  int64_t RegionStart = 0; // the first of those pages
  int64_t RegionEnd = 0;   // behind the last of them
  // Pages of other streams between them: position and size.
  std::vector<std::pair<int64_t, int64_t>> Others;
};

enum class TWalk { Ok, NotOgg, Failed };

// Adds the segments of one page of the stream to the packets being put
// together; packet counts the packets completed.
void TakeSegments(const TOggPage &page, int pageOfStream, int &packet, THeaderPages &h) {
  size_t at = 0;
  for (size_t i = 0; i < page.Lacing.size() && packet < 2; ++i) {
    const size_t n = page.Lacing[i];
    Bytes &target = packet == 0 ? h.Head : h.Tags;
    target.insert(target.end(), page.Body.begin() + at, page.Body.begin() + at + n);
    at += n;
    if (n == kSegment) continue;
    const bool lastOnPage = i + 1 == page.Lacing.size();
    if (packet == 0) {
      h.HeadComplete = true;
      h.HeadAlone = pageOfStream == 0 && lastOnPage;
    } else {
      h.TagsComplete = true;
      h.TagsEndPage = lastOnPage;
    }
    ++packet;
  }
}

// Walks the pages from the start of the file until both header packets are
// complete, a page is damaged or the pages end.
TWalk ReadHeaderPages(IFile &file, THeaderPages &h) {
  int64_t position = 0;
  int packet = 0;
  int pageOfStream = 0;
  TOggPage page;
  while (packet < 2) {
    const TOggPageRead read = ReadOggPage(file, position, page);
    if (read == TOggPageRead::Failed) return TWalk::Failed;
    if (read == TOggPageRead::NoPage || !page.CrcOk) break;
    if (position == 0) h.Serial = page.Serial;
    position += page.Size();
    if (page.Serial != h.Serial) {
      if (!h.TagsPages.empty()) h.Others.emplace_back(page.Position, page.Size());
      continue;
    }
    const bool carriesTags = packet == 1;
    TakeSegments(page, pageOfStream++, packet, h);
    if (!carriesTags) continue;
    if (h.TagsPages.empty()) h.RegionStart = page.Position;
    h.RegionEnd = position;
    h.TagsPages.push_back(std::move(page));
    page = TOggPage();
  }
  return position == 0 ? TWalk::NotOgg : TWalk::Ok;
}

// The length of the comment block (vendor, count, comments) at the start
// of data; nullopt when it runs past the end.
std::optional<size_t> CommentBlockLength(const uint8_t *data, size_t size) {
  size_t at = 0;
  auto field = [&](uint32_t &value) {
    if (size - at < 4) return false;
    value = Le32(data + at);
    at += 4;
    return true;
  };
  uint32_t length = 0, count = 0;
  if (!field(length) || length > size - at) return std::nullopt;
  at += length;
  if (!field(count)) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    if (!field(length) || length > size - at) return std::nullopt;
    at += length;
  }
  return at;
}

// What a rewrite keeps of the old comment header.
struct TOldTags {
  WideString Vendor;
  size_t Count = 0;
  Bytes Kept; // data behind the comments marked to be kept
};

std::optional<TOldTags> ParseOldTags(const Bytes &packet) {
  if (!HasMagic(packet, kTagsMagic)) return std::nullopt;
  const uint8_t *block = packet.data() + kMagicSize;
  const size_t size = packet.size() - kMagicSize;
  const auto length = CommentBlockLength(block, size);
  if (!length) return std::nullopt;
  CVorbisComments old;
  old.ParseBlock(block, *length);
  TOldTags tags{old.Vendor, Le32(block + 4 + Le32(block)), {}};
  // Behind the comments, data whose first byte has its lowest bit set must
  // survive an edit; anything else there is padding.
  if (*length < size && (block[*length] & 1)) tags.Kept.assign(block + *length, block + size);
  return tags;
}

// A sound stream whose comment header can be rebuilt: the identification
// header alone on the first page, the comment header whole and alone on its
// last page, so that the audio begins on the page after it.
bool Writable(const THeaderPages &h) {
  return h.HeadComplete && h.HeadAlone && ParseOpusHead(h.Head.data(), h.Head.size()) &&
         h.TagsComplete && h.TagsEndPage && !h.TagsPages.empty();
}

// The packet laid out on new pages of the stream, numbered from sequence.
std::vector<TOggPage> Paginate(const Bytes &packet, uint32_t serial, uint32_t sequence) {
  // The last segment is shorter than 255 bytes, empty when the packet fills
  // its segments exactly: that is how the packet's end is told.
  const size_t segments = packet.size() / kSegment + 1;
  std::vector<TOggPage> pages;
  size_t at = 0;
  for (size_t done = 0; done < segments;) {
    TOggPage page;
    page.HeaderType = pages.empty() ? 0 : kOggContinued;
    page.Serial = serial;
    page.Sequence = sequence + uint32_t(pages.size());
    const size_t n = std::min(kMaxSegments, segments - done);
    for (size_t i = 0; i < n; ++i, ++done) {
      const size_t length = std::min(kSegment, packet.size() - at);
      page.Lacing.push_back(uint8_t(length));
      page.Body.insert(page.Body.end(), packet.begin() + at, packet.begin() + at + length);
      at += length;
    }
    // Only the page on which the packet ends has a position.
    page.Granule = done == segments ? 0 : -1;
    pages.push_back(std::move(page));
  }
  return pages;
}

// The new header fills the old pages exactly: their bodies change, nothing moves.
bool WriteInPlace(IFile &file, const THeaderPages &h, const Bytes &packet) {
  auto region = ReadUpTo(file, h.RegionStart, size_t(h.RegionEnd - h.RegionStart));
  if (!region || int64_t(region->size()) != h.RegionEnd - h.RegionStart) return false;
  size_t at = 0;
  for (TOggPage page : h.TagsPages) {
    std::copy_n(packet.begin() + at, page.Body.size(), page.Body.begin());
    at += page.Body.size();
    const Bytes bytes = RenderOggPage(page);
    std::copy(bytes.begin(), bytes.end(), region->begin() + (page.Position - h.RegionStart));
  }
  return OverwriteRange(file, h.RegionStart, *region);
}

// Copies the pages from position to the end of the file, those of the
// stream up to its last page with their numbers moved by delta; whatever
// follows the pages is copied as it is.
bool CopyRenumbered(IFile &file, int64_t position, int64_t size, uint32_t serial, uint32_t delta,
                    IFile &temp) {
  bool ended = false;
  while (position < size) {
    TOggPage page;
    const TOggPageRead read = ReadOggPage(file, position, page);
    if (read == TOggPageRead::Failed) return false;
    if (read == TOggPageRead::NoPage) break;
    if (page.Serial == serial && !ended) {
      // A fresh CRC would hide the damage of a page that has none.
      if (!page.CrcOk) return false;
      page.Sequence += delta;
      ended = (page.HeaderType & kOggEndOfStream) != 0;
      const Bytes bytes = RenderOggPage(page);
      if (!temp.Write(bytes.data(), bytes.size())) return false;
    } else if (!CopyRange(file, position, page.Size(), temp)) {
      return false;
    }
    position += page.Size();
  }
  return CopyRange(file, position, size - position, temp);
}

bool Rewrite(IFileSystem &fs, const WideString &path, IFile &file, const THeaderPages &h,
             const Bytes &packet) {
  const std::vector<TOggPage> pages = Paginate(packet, h.Serial, h.TagsPages.front().Sequence);
  const auto delta = uint32_t(pages.size() - h.TagsPages.size());
  const int64_t size = file.Size();
  if (size < h.RegionEnd) return false;
  return RewriteThroughTempFile(fs, path, u"opus", [&](IFile &temp) {
    if (!CopyRange(file, 0, h.RegionStart, temp)) return false;
    for (const TOggPage &page : pages) {
      const Bytes bytes = RenderOggPage(page);
      if (!temp.Write(bytes.data(), bytes.size())) return false;
    }
    for (const auto &[position, length] : h.Others)
      if (!CopyRange(file, position, length, temp)) return false;
    if (delta == 0) return CopyRange(file, h.RegionEnd, size - h.RegionEnd, temp);
    return CopyRenumbered(file, h.RegionEnd, size, h.Serial, delta, temp);
  });
}

// Puts packet in the place of the old comment header; canPad: the packet
// may take zero bytes of padding behind it.
TagResult PutTagsPacket(IFileSystem &fs, const WideString &path, IFile &file, const THeaderPages &h,
                        Bytes packet, bool canPad) {
  const size_t oldSize = h.Tags.size();
  const bool fits =
      packet.size() <= oldSize &&
      (canPad ? oldSize - packet.size() <= kPaddingKeptUpTo : packet.size() == oldSize);
  if (fits) {
    packet.resize(oldSize, 0);
    return WriteInPlace(file, h, packet) ? kTagDone : kTagFailed;
  }
  if (canPad) packet.resize(packet.size() + kNewPadding, 0);
  return Rewrite(fs, path, file, h, packet) ? kTagDone : kTagFailed;
}

// Opens the file for a change and reads what a rewrite needs of it.
std::unique_ptr<IFile> OpenForChange(IFileSystem &fs, const WideString &path, THeaderPages &h,
                                     std::optional<TOldTags> &old) {
  auto file = fs.Open(path, FileMode::ReadWrite);
  if (!file || ReadHeaderPages(*file, h) != TWalk::Ok || !Writable(h)) return nullptr;
  old = ParseOldTags(h.Tags);
  return old ? std::move(file) : nullptr;
}

} // namespace

bool IsOpusHeadPacket(const uint8_t *data, size_t size) {
  return size >= kMagicSize && std::memcmp(data, kHeadMagic, kMagicSize) == 0;
}

std::optional<TOpusHead> ParseOpusHead(const uint8_t *data, size_t size) {
  if (size < kHeadSize || !IsOpusHeadPacket(data, size)) return std::nullopt;
  TOpusHead h;
  h.Version = data[8];
  h.Channels = data[9];
  h.PreSkip = Le16(data + 10);
  h.InputSampleRate = Le32(data + 12);
  h.OutputGain = int16_t(Le16(data + 16));
  h.MappingFamily = data[18];
  // A new major version would be a format we cannot read.
  if (h.Version >> 4 != 0 || h.Channels == 0) return std::nullopt;
  if (h.MappingFamily == 0) {
    if (h.Channels > 2) return std::nullopt;
    h.CoupledCount = h.Channels - 1;
    return h;
  }
  if (size < kHeadSize + 2 + size_t(h.Channels)) return std::nullopt;
  h.StreamCount = data[19];
  h.CoupledCount = data[20];
  const int decoded = h.StreamCount + h.CoupledCount;
  if (h.StreamCount == 0 || h.CoupledCount > h.StreamCount || decoded > 255) return std::nullopt;
  if (h.MappingFamily == 1 && h.Channels > 8) return std::nullopt;
  h.Mapping.assign(data + 21, data + 21 + h.Channels);
  // 255 is a silent channel; any other entry names a decoded channel.
  for (const uint8_t entry : h.Mapping)
    if (entry != 255 && entry >= decoded) return std::nullopt;
  return h;
}

Bytes OpusTagsPacket(CVorbisComments &comments, const Bytes &trailing) {
  Bytes packet(std::begin(kTagsMagic), std::end(kTagsMagic));
  const Bytes block = comments.Serialise();
  packet.insert(packet.end(), block.begin(), block.end());
  packet.insert(packet.end(), trailing.begin(), trailing.end());
  return packet;
}

std::optional<double> R128GainDb(const WideString &text) {
  std::string ascii;
  for (const char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    ascii += char(c);
  }
  const char *first = ascii.data() + (ascii.starts_with('+') ? 1 : 0);
  const char *last = ascii.data() + ascii.size();
  int16_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value / 256.0;
}

// ---- COggOpus -------------------------------------------------------------

bool COggOpus::Read(IFileSystem &fs, const WideString &path) {
  return Read(fs.Open(path, FileMode::Read));
}

bool COggOpus::Read(std::unique_ptr<IFile> file) {
  IsOpus = Valid = false;
  Head = TOpusHead();
  LastGranule = FileSize = -1;
  comments_->Clear();
  if (!file) return false;
  FileSize = std::max<int64_t>(file->Size(), -1);
  THeaderPages h;
  if (ReadHeaderPages(*file, h) != TWalk::Ok) return false;
  IsOpus = IsOpusHeadPacket(h.Head.data(), h.Head.size());
  const auto head = h.HeadComplete ? ParseOpusHead(h.Head.data(), h.Head.size()) : std::nullopt;
  if (!head) return false;
  Head = *head;
  Valid = true;
  if (HasMagic(h.Tags, kTagsMagic)) {
    // A comment header cut short gives what it holds.
    comments_->ParseBlock(h.Tags.data() + kMagicSize, h.Tags.size() - kMagicSize);
    comments_->TotalSize = int64_t(h.Tags.size());
  }
  COggStream stream;
  if (file->Seek(0) && stream.Open(std::move(file))) LastGranule = stream.LastGranule();
  return Valid;
}

TOggCodec OggCodecOf(IFileSystem &fs, const WideString &path) {
  auto file = fs.Open(path, FileMode::Read);
  TOggPage page;
  if (!file || ReadOggPage(*file, 0, page) != TOggPageRead::Ok) return TOggCodec::Vorbis;
  if (IsOpusHeadPacket(page.Body.data(), page.Body.size())) return TOggCodec::Opus;
  if (IsOggFlacPacket(page.Body.data(), page.Body.size())) return TOggCodec::Flac;
  return TOggCodec::Vorbis;
}

bool IsOggOpusFile(IFileSystem &fs, const WideString &path) {
  return OggCodecOf(fs, path) == TOggCodec::Opus;
}

TagResult WriteOpusComments(IFileSystem &fs, const WideString &path, CVorbisComments &comments) {
  comments.ClearMarks(); // the next round of SetComment starts afresh
  THeaderPages h;
  std::optional<TOldTags> old;
  auto file = OpenForChange(fs, path, h, old);
  if (!file) return kTagFailed;
  comments.Vendor = old->Vendor;
  return PutTagsPacket(fs, path, *file, h, OpusTagsPacket(comments, old->Kept), old->Kept.empty());
}

TagResult RemoveOpusComments(IFileSystem &fs, const WideString &path) {
  THeaderPages h;
  std::optional<TOldTags> old;
  auto file = OpenForChange(fs, path, h, old);
  if (!file) return kTagFailed;
  if (old->Count == 0) return kTagNothing;
  CVorbisComments none;
  none.Vendor = old->Vendor;
  return PutTagsPacket(fs, path, *file, h, OpusTagsPacket(none, old->Kept), old->Kept.empty());
}

} // namespace tunbrix
