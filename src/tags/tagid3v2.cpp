/*
 * Reads, edits and writes an ID3v2 tag at the start of a file or appended at its end. Reading runs
 * Locate, ReadFrom, ParseTagBody, ParseFrames and ParseFrame: the header sets flags and sizes,
 * whole-tag unsynchronisation and the extended header are stripped, and the bytes a frame's flags
 * add move into fields; with PictureRead set to FactsOnly, APIC frames shrink to PictureFacts.
 * SetItem, SetTextFrame and SetPictures edit Frames. Write runs PrepareFrames and BuildFrameArea,
 * then overwrites the old tag, replaces the file's end or rewrites the file through a temporary
 * copy.
 */
#include "tags/tagid3v2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "foundation/byte_order.h"
#include "foundation/text_types.h"
#include "tags/file_patch.h"
#include "tags/item_names.h"

namespace tunbrix {
namespace {

constexpr int64_t kHeaderSize = kID3v2HeaderSize;

bool IsIdChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsFrameId(std::string_view id) {
  return id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) { return IsIdChar(c); });
}

// Characters that ISO-8859-1 and Windows-1252 both hold as the same byte.
bool FitsLatin1(const WideString &text) {
  return std::all_of(text.begin(), text.end(),
                     [](WideChar c) { return c <= 0xFF && (c < 0x80 || c > 0x9F); });
}

// Narrow text becomes Windows-1252 bytes; wide text an FF FE byte-order mark and each character as
// two little-endian bytes, with no terminator.
void AppendText(Bytes &out, const WideString &text, bool wide) {
  if (!wide) {
    const std::string bytes = WideToCp1252(text);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return;
  }
  out.push_back(0xFF);
  out.push_back(0xFE);
  for (const WideChar c : text)
    AppendLe(out, c, 2);
}

Bytes TextFrameBody(const TID3Layout &layout, const std::string &language,
                    const WideString &description, const WideString &text) {
  // One character outside the range ISO-8859-1 and Windows-1252 share, in text or description,
  // makes the whole body UTF-16 (encoding 1): "é" stays encoding 0, "€" makes it 1. Frames without
  // an encoding field are always narrow.
  const bool wide = layout[kFieldEncoding] && !(FitsLatin1(description) && FitsLatin1(text));
  Bytes body;
  if (layout[kFieldEncoding]) body.push_back(wide ? 1 : 0);
  if (layout[kFieldLanguage]) {
    // A language that is not exactly three bytes is written as "XXX".
    const std::string code = language.size() == 3 ? language : "XXX";
    body.insert(body.end(), code.begin(), code.end());
  }
  if (layout[kFieldDescription]) {
    AppendText(body, description, wide);
    body.push_back(0);
    // The description ends with one zero byte, two in UTF-16.
    if (wide) body.push_back(0);
  }
  AppendText(body, text, wide);
  return body;
}

// Lays out encoding byte, zero-ended MIME type, picture type byte, zero-ended description and
// image; the reserve counts two bytes per description character.
Bytes ApicBody(const TPictureView &p) {
  const bool wide = !FitsLatin1(p.Description);
  Bytes body;
  body.reserve(p.MimeType.size() + 2 * p.Description.size() + p.Image.size() + 8);
  body.push_back(wide ? 1 : 0);
  body.insert(body.end(), p.MimeType.begin(), p.MimeType.end());
  body.push_back(0);
  // A type no byte holds is "Other".
  body.push_back(uint8_t(p.Type <= 0xFF ? p.Type : kPictureOther));
  AppendText(body, p.Description, wide);
  body.push_back(0);
  if (wide) body.push_back(0);
  body.insert(body.end(), p.Image.begin(), p.Image.end());
  return body;
}

std::optional<TPictureView> ApicView(const TID3Frame &frame) {
  const TID3FrameTextW fields = DecodeFrame(frame);
  if (!fields.BinaryData || fields.BinaryLength == 0) return std::nullopt;
  TPictureView view;
  view.Type = uint32_t(fields.PictureType);
  view.MimeType = fields.MimeType;
  view.Description = fields.Description;
  view.Image = {fields.BinaryData, fields.BinaryLength};
  return view;
}

// A version 2.2 picture names its image format with three letters where
// APIC has a MIME type.
Bytes PictureFromID3v22(const Bytes &pic) {
  if (pic.size() < 4) return pic;
  std::string format(pic.begin() + 1, pic.begin() + 4);
  format = format.substr(0, format.find('\0'));
  for (char &c : format)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // The format is lower-cased first: "PNG" becomes "image/png", "JPG" "image/jpeg", and "-->"
  // stays as it is. Bodies under 4 bytes return unchanged.
  const std::string mime = format == "-->"   ? format
                           : format == "jpg" ? "image/jpeg"
                                             : "image/" + format;
  // Encoding byte, MIME type and its zero, then the picture type and the rest of the body as they
  // were.
  Bytes out{pic[0]};
  out.insert(out.end(), mime.begin(), mime.end());
  out.push_back(0);
  out.insert(out.end(), pic.begin() + 4, pic.end());
  return out;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Writes "YYYY-MM-DDTHH:MM:SS" from the broken-down local time.
WideString FormatTagTime(const std::tm &t) {
  char text[80]; // room for any int the fields may hold
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return AsciiToWide(text);
}

bool MarkedForOtherVersion(const TID3Frame &frame, int version) {
  // Frames outside the frame table carry no mark and suit both versions.
  if (frame.TableIndex < 0) return false;
  const int mark = FrameTableEntry(frame.TableIndex).VersionMark;
  return mark != kBothVersions && mark != version;
}

// Frames that describe the audio data and lose their meaning when it changes.
bool DescribesAudio(const std::string &id) {
  static constexpr const char *kIds[] = {"TLEN", "TSIZ", "TENC", "SEEK", "ETCO",
                                         "EQUA", "MLLT", "POSS", "SYLT", "SYTC",
                                         "RVAD", "ASPI", "AENC", "EQU2", "RVA2"};
  return std::any_of(std::begin(kIds), std::end(kIds), [&](const char *k) { return id == k; });
}

} // namespace

size_t CID3v2::FramesSize() const {
  size_t sum = 0;
  for (const auto &frame : Frames)
    sum += frame.Size();
  return sum;
}

// ---- locating and reading

TID3v2Location CID3v2::Locate(IFile &file) {
  TTagLayout layout = LocateTags(file, {kLayoutLeadingID3v2});
  if (layout.Ok(kLayoutLeadingID3v2) && !layout.LeadingID3v2.Found)
    LocateTags(file, layout, {kLayoutAppendedID3v2});
  TID3v2Location loc;
  // Any failed part or an unknown file size counts as an I/O error and nothing is reported found.
  loc.IoError = layout.Failed != 0 || layout.FileSize < 0;
  const TID3v2Span &tag = layout.LeadingID3v2.Found ? layout.LeadingID3v2 : layout.AppendedID3v2;
  if (loc.IoError || !tag.Found) return loc;
  loc.Found = true;
  loc.TagPosition = tag.Position;
  loc.TagSize = tag.BodySize();
  std::memcpy(loc.Header, tag.Header, sizeof loc.Header);
  return loc;
}

void CID3v2::ResetTag() {
  Version = 3;
  Revision = 0;
  HeaderFlags = {};
  TagSize = 0;
  TotalSize = 0;
  TagPosition = 0;
  ExtHeaderSize = 0;
  Frames.clear();
  PictureFacts.clear();
}

TagResult CID3v2::Read(IFileSystem &fs, const WideString &path, const DebugLog &log) {
  ResetTag();
  // ResetTag runs first, so a failed read leaves an empty tag; Guarded gets kTagFailed as its
  // fallback result.
  return Guarded("CID3v2::Read", log, kTagFailed,
                 [&] { return ReadFrom(fs, path) ? kTagDone : kTagFailed; });
}

bool CID3v2::ReadFrom(IFileSystem &fs, const WideString &path) {
  auto file = fs.Open(path, FileMode::Read);
  if (!file) return false;
  const int64_t fileSize = file->Size();
  const TID3v2Location loc = Locate(*file);
  if (fileSize < 0 || loc.IoError || !loc.Found) return false;
  const uint8_t *h = loc.Header;
  Version = h[3];
  Revision = h[4];
  HeaderFlags.Unsynchronisation = h[5] & 0x80;
  HeaderFlags.ExtendedHeader = h[5] & 0x40;
  HeaderFlags.Experimental = h[5] & 0x20;
  HeaderFlags.Footer = ID3v2HasFooter(h);
  TagSize = loc.TagSize;
  TagPosition = loc.TagPosition;
  // TotalSize is capped at the bytes the file still holds from the tag's position.
  TotalSize = std::min(ID3v2TagLength(h), fileSize - TagPosition);
  if (Version < 2 || Version > 4) return true; // a version we cannot parse: no frames

  // A tag cut short by the end of the file ends there.
  const int64_t available = std::min<int64_t>(TagSize, fileSize - TagPosition - kHeaderSize);
  const int64_t start = TagPosition + kHeaderSize;
  // A file ending inside the header gives a negative value, clamped to 0, so no frame is read.
  const auto size = static_cast<size_t>(std::max<int64_t>(available, 0));
  // A whole-tag unsynchronisation hides where the frames lie in the file.
  if (PictureRead == TPictureRead::FactsOnly && !(HeaderFlags.Unsynchronisation && Version <= 3)) {
    auto block = ReadWithoutPictures(*file, start, size);
    if (!block) return false;
    ParseTagBody(std::move(*block));
    return true;
  }
  auto block = ReadUpTo(*file, start, size);
  if (!block) return false;
  ParseTagBody(std::move(*block));
  // After a whole read the pictures are parsed fully and only then reduced to facts.
  if (PictureRead == TPictureRead::FactsOnly) LeavePicturesOut();
  return true;
}

// In version 2.3 the 4-byte big-endian size leaves itself out, so a stored 6 means 10 bytes; in
// 2.4 the synchsafe size counts itself. Sizes under 10 or 6 are rejected.
std::optional<size_t> CID3v2::ExtendedHeaderSize(std::span<const uint8_t> body) const {
  // In version 2.2 the flag announces a compression that was never defined.
  if (Version == 2 || body.size() < 4) return std::nullopt;
  uint64_t size;
  if (Version == 3) {
    size = uint64_t{Be32(body.data())} + 4; // the size leaves itself out
  } else {
    if (!IsSynchsafe(body.data())) return std::nullopt;
    size = ReadSynchsafe(body.data());
  }
  if (size < (Version == 3 ? 10u : 6u)) return std::nullopt;
  return static_cast<size_t>(size);
}

// The id must be uppercase letters or digits, so padding ends the frame list. Version 2.2 has a
// 3-byte id and 24-bit size, 2.3 a 32-bit big-endian size, 2.4 a synchsafe size that must pass
// IsSynchsafe.
std::optional<uint32_t> CID3v2::FrameBodySize(const uint8_t *h) const {
  const size_t idSize = Version == 2 ? 3 : 4;
  if (!std::all_of(h, h + idSize, IsIdChar)) return std::nullopt;
  if (Version == 2) return Be24(h + 3);
  if (Version == 3) return Be32(h + 4);
  if (!IsSynchsafe(h + 4)) return std::nullopt;
  return ReadSynchsafe(h + 4);
}

// Builds the bytes ParseTagBody would get from a whole read, minus picture frames: the extended
// header, then header and body of every other frame, stopping where ParseFrames would. Picture
// bodies are read only as far as their facts need.
std::optional<Bytes> CID3v2::ReadWithoutPictures(IFile &file, int64_t start, size_t size) {
  Bytes block;
  size_t offset = 0;
  if (HeaderFlags.ExtendedHeader) {
    uint8_t field[4];
    const bool sized = size >= 4 && ReadAt(file, start, field, sizeof field);
    const auto extSize = sized ? ExtendedHeaderSize(field) : std::nullopt;
    // A damaged extended header ends the tag as it does in a whole read.
    if (!extSize || *extSize > size) return ReadUpTo(file, start, size);
    auto ext = ReadUpTo(file, start, *extSize);
    if (!ext) return std::nullopt;
    block = std::move(*ext);
    offset = *extSize;
  }
  const size_t headerSize = Version == 2 ? 6 : 10;
  uint8_t h[10];
  while (size - offset >= headerSize) {
    if (!ReadAt(file, start + int64_t(offset), h, headerSize)) return std::nullopt;
    const auto bodySize = FrameBodySize(h);
    // A bad id or a body running past the tag ends the walk, as in ParseFrames.
    if (!bodySize || *bodySize > size - offset - headerSize) break;
    const int64_t body = start + int64_t(offset + headerSize);
    const bool picture =
        Version == 2 ? std::memcmp(h, "PIC", 3) == 0 : std::memcmp(h, "APIC", 4) == 0;
    if (picture) {
      if (!TakePictureFacts(file, body, h, *bodySize)) return std::nullopt;
    } else {
      auto bytes = ReadUpTo(file, body, *bodySize);
      if (!bytes || bytes->size() != *bodySize) return std::nullopt;
      block.insert(block.end(), h, h + headerSize);
      block.insert(block.end(), bytes->begin(), bytes->end());
    }
    offset += headerSize + *bodySize;
  }
  return block;
}

bool CID3v2::TakePictureFacts(IFile &file, int64_t position, const uint8_t *h, uint32_t size) {
  // Enough for the fields before the image but for an absurd description.
  constexpr uint32_t kHead = 4096;
  // Compressed, encrypted or unsynchronised data must be read whole.
  const bool plain = Version == 2 || (Version == 3 && (h[9] & 0xC0) == 0) ||
                     (Version == 4 && (h[9] & 0x0E) == 0 && !HeaderFlags.Unsynchronisation);
  // In version 2.3 bits 0xC0 of the second flag byte are compression and encryption; in 2.4 bits
  // 0x0E are compression, encryption and unsynchronisation. Only plain frames try a 4096-byte
  // prefix first.
  for (const uint32_t want : {plain ? std::min(size, kHead) : size, size}) {
    const auto bytes = ReadUpTo(file, position, want);
    if (!bytes || bytes->size() != want) return false;
    TID3Frame frame;
    // A frame that does not parse gives no facts but is no read error.
    if (!ParseFrame(h, bytes->data(), bytes->size(), frame)) return true;
    if (const auto view = ApicView(frame)) {
      // The image size is extended by the bytes not read: a 50000-byte body read as 4096 bytes,
      // 4000 of them image, gives 4000 + 45904 = 49904.
      PictureFacts.push_back(tunbrix::PictureFacts(*view, view->Image.size() + (size - want)));
      return true;
    }
    if (want == size) return true; // no picture that can be read
  }
  return true;
}

void CID3v2::LeavePicturesOut() {
  // Unreadable pictures give no facts; every APIC frame is removed either way.
  for (const auto &view : PictureViews())
    if (view) PictureFacts.push_back(tunbrix::PictureFacts(*view, view->Image.size()));
  std::erase_if(Frames, [](const TID3Frame &frame) { return frame.FrameId == "APIC"; });
}

void CID3v2::ParseTagBody(Bytes block) {
  // In versions 2.2 and 2.3 unsynchronisation covers the whole body and is undone here once; the
  // flag is cleared because the bytes are now plain.
  if (HeaderFlags.Unsynchronisation && Version <= 3) {
    block = RemoveUnsynchronisation(block.data(), block.size());
    HeaderFlags.Unsynchronisation = false;
  }
  size_t offset = 0;
  if (HeaderFlags.ExtendedHeader) {
    const auto size = ExtendedHeaderSize(block);
    // A damaged extended header leaves the tag without frames.
    if (!size || *size > block.size()) return;
    ExtHeaderSize = static_cast<uint32_t>(*size);
    offset = *size;
  }
  ParseFrames(block, offset);
}

void CID3v2::ParseFrames(const Bytes &block, size_t offset) {
  const size_t headerSize = Version == 2 ? 6 : 10;
  // Padding, garbage and frames that do not fit end the list.
  while (block.size() - offset >= headerSize) {
    const uint8_t *h = block.data() + offset;
    const auto bodySize = FrameBodySize(h);
    if (!bodySize || *bodySize > block.size() - offset - headerSize) break;
    const uint32_t size = *bodySize;
    offset += headerSize + size;
    TID3Frame frame;
    // Frames that fail to parse or hold no data are dropped, but offset has already moved, so the
    // walk goes on.
    if (ParseFrame(h, h + headerSize, size, frame) && !frame.Data.empty())
      Frames.push_back(std::move(frame));
  }
}

bool CID3v2::ParseFrame(const uint8_t *h, const uint8_t *body, size_t size,
                        TID3Frame &frame) const {
  // Version 2.2 frames have no flags; the id is mapped to its 2.3 form and a PIC body is converted
  // to the APIC layout.
  if (Version == 2) {
    // A version 2.2 frame without a 2.3 counterpart cannot be kept; the
    // frames after it still are.
    const std::string id =
        FrameIdFromID3v22(std::string_view(reinterpret_cast<const char *>(h), 3));
    if (id.empty()) return false;
    frame = MakeFrame(id);
    frame.Data.assign(body, body + size);
    if (id == "APIC") frame.Data = PictureFromID3v22(frame.Data);
    return true;
  }
  frame = MakeFrame(std::string_view(reinterpret_cast<const char *>(h), 4));
  TID3FrameFlags flags = DecodeFrameFlags(h[8], h[9], Version);
  Bytes data;
  // In version 2.4 both the frame flag and the tag-wide flag mean this frame's bytes are
  // unsynchronised.
  if (Version >= 4 && (flags.Unsynchronisation || HeaderFlags.Unsynchronisation))
    data = RemoveUnsynchronisation(body, size);
  else
    data.assign(body, body + size);
  flags.Unsynchronisation = false;

  // The bytes some flags add in front of the data, in each version's order.
  size_t pos = 0;
  // take hands out the next n bytes, or nullptr without moving when fewer remain; a missing field
  // rejects the frame.
  const auto take = [&](size_t n) {
    const bool fits = data.size() - pos >= n;
    const size_t at = pos;
    pos += fits ? n : 0;
    return fits ? data.data() + at : nullptr;
  };
  const uint8_t *p = nullptr;
  if (Version == 3) {
    if (flags.Compression) {
      if (!(p = take(4))) return false;
      frame.DataLength = Be32(p);
      // The size of the compressed data is kept as a data length indicator, so the frame still
      // carries it when written as version 2.4.
      flags.DataLengthIndicator = true;
    }
    if (flags.Encryption) {
      if (!(p = take(1))) return false;
      frame.EncryptionMethod = *p;
    }
    if (flags.GroupingIdentity) {
      if (!(p = take(1))) return false;
      frame.GroupId = *p;
    }
  } else {
    if (flags.GroupingIdentity) {
      if (!(p = take(1))) return false;
      frame.GroupId = *p;
    }
    if (flags.Encryption) {
      if (!(p = take(1))) return false;
      frame.EncryptionMethod = *p;
    }
    if (flags.DataLengthIndicator) {
      if (!(p = take(4))) return false;
      frame.DataLength = ReadSynchsafe(p);
      // Plain frames do not need it; compressed and encrypted ones do.
      if (!flags.Compression && !flags.Encryption) {
        flags.DataLengthIndicator = false;
        frame.DataLength = 0;
      }
    }
  }
  // Data keeps the payload after these fields, still compressed or encrypted if it was.
  data.erase(data.begin(), data.begin() + static_cast<ptrdiff_t>(pos));
  frame.Data = std::move(data);
  frame.Flags = flags;
  return true;
}

// ---- looking up and setting frames

TID3FrameTextW CID3v2::FindFrame(std::string_view frameId, const WideString &description) const {
  for (const auto &frame : Frames) {
    if (frame.FrameId != frameId) continue;
    TID3FrameTextW fields = DecodeFrame(frame);
    if (!frame.Layout[kFieldDescription] || fields.Description == description) {
      fields.Found = true;
      return fields;
    }
  }
  return {};
}

WideString CID3v2::GetFrameText(std::string_view frameId, const WideString &description) const {
  return FindFrame(frameId, description).Text;
}

// Unknown item names change nothing; empty entries in the item's frame list are skipped.
void CID3v2::SetItem(std::string_view itemName, const WideString &value) {
  // "Year" has a frame in each version; both get the value so that the
  // other one cannot bring an old year back when the tag is written.
  if (const TKnownItem *item = FindKnownItem(itemName))
    for (const char *frameId : item->Frames)
      if (frameId) SetTextFrame(frameId, u"", value);
}

void CID3v2::SetTextFrame(std::string_view frameId, const WideString &description,
                          const WideString &text) {
  TID3Layout writable;
  writable.set(kFieldEncoding).set(kFieldLanguage).set(kFieldDescription).set(kFieldText);
  const TID3Layout layout = FrameLayout(frameId);
  // Only well-formed ids whose layout has text and no field beyond encoding, language, description
  // and text are written; other ids are left alone.
  if (!IsFrameId(frameId) || !layout[kFieldText] || (layout & ~writable).any()) return;
  const bool hasDescription = layout[kFieldDescription];

  // The frame to reuse: the first of a kind without description, or the
  // first whose description cannot be read. Readable frames with this
  // description are replaced by a new one at the end.
  std::optional<size_t> reuse;
  // A lyrics or comment frame that is replaced keeps its language.
  std::string language;
  // Descriptions match case-insensitively here, unlike in FindFrame.
  const WideString wanted = UpperCaseW(description);
  for (size_t i = 0; i < Frames.size();) {
    const TID3Frame &frame = Frames[i];
    if (frame.FrameId != frameId) {
      ++i;
    } else if (!hasDescription || frame.Flags.Compression || frame.Flags.Encryption) {
      // Only the first such frame is reused: of a kind without description, or compressed or
      // encrypted so its description cannot be read.
      if (!reuse) reuse = i;
      if (!hasDescription) break;
      ++i;
    } else if (TID3FrameTextW old = DecodeFrame(frame); UpperCaseW(old.Description) == wanted) {
      // The language comes from the first replaced frame; empty gives "XXX" in TextFrameBody.
      if (language.empty()) language = old.Language;
      // Erasures happen only after the reused index, so that index stays valid.
      Frames.erase(Frames.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // Empty text deletes: readable matching frames are already gone and the reused frame goes too;
  // for a kind without description only the first frame of the id is removed.
  if (text.empty()) {
    if (reuse) Frames.erase(Frames.begin() + static_cast<ptrdiff_t>(*reuse));
    return;
  }
  Bytes body = TextFrameBody(layout, language, description, text);
  if (reuse) {
    // The new body is plain: what described the old stored form goes.
    TID3Frame &frame = Frames[*reuse];
    // The frame keeps its position, id and other flags such as grouping.
    frame.Data = std::move(body);
    frame.Flags.Compression = frame.Flags.Encryption = frame.Flags.DataLengthIndicator = false;
    frame.EncryptionMethod = 0;
    frame.DataLength = 0;
    return;
  }
  TID3Frame frame = MakeFrame(frameId);
  frame.Data = std::move(body);
  Frames.push_back(std::move(frame));
}

// ---- pictures

std::vector<std::optional<TPictureView>> CID3v2::PictureViews() const {
  std::vector<std::optional<TPictureView>> views;
  for (const auto &frame : Frames)
    if (frame.FrameId == "APIC") views.push_back(ApicView(frame));
  return views;
}

void CID3v2::SetPictures(const std::vector<TTagPicture> &wanted) {
  const TPictureSync sync = PlanPictureSync(PictureViews(), wanted);
  KeepPictures(Frames, sync, [](const TID3Frame &frame) { return frame.FrameId == "APIC"; });
  // New pictures are appended after all other frames.
  for (const TTagPicture *picture : sync.Add) {
    TID3Frame frame = MakeFrame("APIC");
    frame.Data = ApicBody(picture->View());
    Frames.push_back(std::move(frame));
  }
}

// ---- writing

void CID3v2::PrepareFrames(int version, const std::tm &now) {
  // The year comes from TDRC, else TYER; version 2.3 gets its first four characters as TYER,
  // version 2.4 all of it as TDRC.
  WideString year = GetFrameText("TDRC", u"");
  if (year.empty()) year = GetFrameText("TYER", u"");
  if (!year.empty()) {
    if (version == 3)
      SetTextFrame("TYER", u"", year.substr(0, 4));
    else
      SetTextFrame("TDRC", u"", year);
  }
  // Frames meant for the other version hand their text on before they are dropped below: TDRC
  // becomes TYER for 2.3, TYER becomes TDRC for 2.4. Id and text are copied first because
  // SetTextFrame changes Frames.
  for (size_t i = 0; i < Frames.size(); ++i) {
    if (!MarkedForOtherVersion(Frames[i], version)) continue;
    const std::string id = Frames[i].FrameId;
    const WideString text = DecodeFrame(Frames[i]).Text;
    if (text.empty()) continue;
    if (version == 3 && id == "TDRC") SetTextFrame("TYER", u"", text.substr(0, 4));
    if (version == 4 && id == "TYER") SetTextFrame("TDRC", u"", text);
  }
  // A TDTG frame is set to the current local time, only in version 2.4 and only when one is
  // already present.
  if (version == 4 && FindFrame("TDTG", u"").Found) SetTextFrame("TDTG", u"", FormatTagTime(now));

  std::erase_if(Frames, [&](const TID3Frame &f) {
    const bool opaque = f.Flags.Compression || f.Flags.Encryption;
    const bool emptyText =
        !opaque && f.Layout[kFieldEncoding] && f.Layout[kFieldText] && f.Data.size() <= 1;
    // Dropped: frames marked for discarding when the tag changes, frames without data, frames of
    // the other version, and readable text frames holding only the encoding byte.
    return f.Flags.TagAlterPreservation || f.Data.empty() || MarkedForOtherVersion(f, version) ||
           emptyText;
  });
  for (auto &frame : Frames)
    if (DescribesAudio(frame.FrameId)) frame.Flags.FileAlterPreservation = true;
}

// Frame headers and bodies; nullopt when a frame is too large for its size
// field. everyFrameUnsynchronised tells whether version 4 unsynchronisation
// changed each frame.
std::optional<Bytes> CID3v2::BuildFrameArea(int version, bool &everyFrameUnsynchronised,
                                            size_t lead, size_t spare) const {
  // One buffer for the whole tag: a large picture is copied once.
  Bytes area(lead);
  // lead zero bytes go in front for the caller's header; spare keeps later padding from
  // reallocating the buffer.
  area.reserve(lead + FramesSize() + 16 * Frames.size() + spare);
  // An empty frame list reports false.
  everyFrameUnsynchronised = !Frames.empty();
  for (const auto &frame : Frames) {
    TID3FrameFlags flags = frame.Flags;
    flags.Unsynchronisation = false;
    const size_t start = area.size();
    area.resize(start + 10); // the header, once the payload's size is known
    uint8_t number[4];
    if (version == 3) {
      // The fields a flag adds go in front of the data in the order ParseFrame reads them for each
      // version.
      if (flags.Compression) AppendBe(area, frame.DataLength, 4);
      if (flags.Encryption) area.push_back(frame.EncryptionMethod);
      if (flags.GroupingIdentity) area.push_back(frame.GroupId);
    } else {
      if (flags.GroupingIdentity) area.push_back(frame.GroupId);
      if (flags.Encryption) area.push_back(frame.EncryptionMethod);
      if (flags.DataLengthIndicator) {
        PutSynchsafe(number, frame.DataLength);
        area.insert(area.end(), number, number + 4);
      }
    }
    area.insert(area.end(), frame.Data.begin(), frame.Data.end());
    if (version == 4 && Unsync) {
      Bytes payload(area.begin() + ptrdiff_t(start + 10), area.end());
      // Version 2.4 unsynchronises each payload on its own; the frame's flag is set only when
      // Unsynchronise changed bytes.
      flags.Unsynchronisation = Unsynchronise(payload);
      area.resize(start + 10);
      area.insert(area.end(), payload.begin(), payload.end());
    }
    everyFrameUnsynchronised = everyFrameUnsynchronised && flags.Unsynchronisation;

    const size_t payloadSize = area.size() - start - 10;
    // A 2.4 size must fit the synchsafe limit, a 2.3 size 32 bits; one frame too large fails the
    // whole build.
    if (payloadSize > (version == 4 ? kMaxSynchsafe : UINT32_MAX)) return std::nullopt;
    uint8_t *header = area.data() + start;
    std::memcpy(header, frame.FrameId.data(), 4);
    if (version == 4)
      PutSynchsafe(header + 4, static_cast<uint32_t>(payloadSize));
    else
      PutBe(header + 4, payloadSize, 4);
    EncodeFrameFlags(flags, version, header + 8);
  }
  return area;
}

TagResult CID3v2::Write(IFileSystem &fs, const WideString &path, const DebugLog &log) {
  // Version 0 means an unset tag and is written as 2.3; only 2.3 and 2.4 are written, so a tag
  // read as 2.2 needs Version set first.
  const int version = Version == 0 ? 3 : Version;
  if ((version != 3 && version != 4) || Revision < 0 || Revision > 254 || Frames.empty())
    return kTagFailed;
  return Guarded("CID3v2::Write", log, kTagFailed, [&] { return WriteFile(fs, path, version); });
}

TagResult CID3v2::WriteFile(IFileSystem &fs, const WideString &path, int version) {
  auto file = fs.Open(path, FileMode::ReadWrite);
  if (!file) return kTagFailed;
  HeaderFlags = {};
  PrepareFrames(version, LocalNow());
  if (Frames.empty()) return kTagFailed;
  bool everyFrameUnsynchronised = false;
  // A negative PaddingUnit still reserves 256 bytes; the padding actually added is decided below.
  const size_t padding = PaddingUnit > 0 ? size_t(PaddingUnit) : 256;
  // The tag is built behind room for its header, with room for padding and
  // a footer after it.
  auto out =
      BuildFrameArea(version, everyFrameUnsynchronised, kHeaderSize, padding + 2 * kHeaderSize);
  if (!out) return kTagFailed;
  // In 2.4 the tag-wide flag is set only when every frame was unsynchronised; 2.3 unsynchronises
  // the whole body at once and sets it when bytes changed.
  bool unsynchronised = version == 4 && Unsync && everyFrameUnsynchronised;
  if (version == 3 && Unsync) {
    Bytes body(out->begin() + kHeaderSize, out->end());
    unsynchronised = Unsynchronise(body);
    out->resize(kHeaderSize);
    out->insert(out->end(), body.begin(), body.end());
  }
  // m is the size of the new tag body, header left out.
  const int64_t m = static_cast<int64_t>(out->size()) - kHeaderSize;

  constexpr uint8_t kParts = kLayoutLeadingID3v2 | kLayoutAppendedID3v2 | kLayoutID3v1;
  const TTagLayout layout = LocateTags(*file, {kParts});
  if (!layout.Ok(kParts)) return kTagFailed;
  const int64_t fileSize = layout.FileSize;
  const TID3v2Span &lead = layout.LeadingID3v2, &appended = layout.AppendedID3v2;

  enum class Mode { Rewrite, InPlace, AtEnd } mode = Mode::Rewrite;
  bool atEnd = AtEnd;
  int64_t skip = 0;            // the old tag at the start, left out by a rewrite
  int64_t insertAt = fileSize; // at the end: where the new tag goes
  int64_t keepFrom = fileSize; // at the end: the bytes from here on follow the new tag
  if (lead.Found) {
    atEnd = false;
    skip = std::min(lead.End(), fileSize);
    // A leading tag is always replaced at the start, whatever AtEnd says. It is overwritten in
    // place only when the new body is strictly smaller: a tag ending at 4106 leaves 4096 body
    // bytes, and a 3000-byte body fits with 1096 zero bytes of padding.
    if (m < skip - kHeaderSize) mode = Mode::InPlace;
  } else if (appended.Found) {
    // Version 2.3 goes to the start unless asked for the end; an old tag at
    // the end is replaced there, never left behind as a stale second copy.
    if (version == 4) atEnd = true;
    if (atEnd) {
      // The new tag takes the old appended tag's place, and the bytes after that tag follow it.
      insertAt = appended.Position;
      keepFrom = appended.End();
    }
  } else if (atEnd) {
    // Without any tag, an end tag goes at TailStart and the bytes from there on follow it.
    insertAt = keepFrom = layout.TailStart();
  }
  if (atEnd) mode = Mode::AtEnd;

  int64_t tagSize = m;
  if (mode == Mode::InPlace) {
    tagSize = skip - kHeaderSize;
  } else if (mode == Mode::Rewrite && PaddingUnit >= 0) {
    const int64_t unit = PaddingUnit == 0 ? 256 : PaddingUnit;
    // Rounds to the smallest multiple of unit above m, so some padding always remains: m 1000 with
    // unit 256 gives 1024, m 1024 gives 2048. A tag at the end gets no padding, nor does a rewrite
    // with a negative PaddingUnit.
    tagSize = unit * ((m + unit) / unit);
  }
  if (tagSize > kMaxSynchsafe) return kTagFailed;
  // Only a version 2.4 tag at the end gets a footer.
  const bool footer = mode == Mode::AtEnd && version == 4;

  Bytes &tag = *out;
  std::memcpy(tag.data(), "ID3", 3);
  tag[3] = uint8_t(version);
  tag[4] = uint8_t(Revision);
  // Bit 0x80 marks unsynchronisation and 0x10 a footer; no extended header is written.
  tag[5] = uint8_t((unsynchronised ? 0x80 : 0) | (footer ? 0x10 : 0));
  PutSynchsafe(tag.data() + 6, static_cast<uint32_t>(tagSize));
  // The zero bytes past the frames are the padding.
  tag.resize(static_cast<size_t>(kHeaderSize + tagSize), 0);
  if (footer) {
    tag.insert(tag.end(), tag.begin(), tag.begin() + kHeaderSize);
    // The footer repeats the header with "3DI" in place of "ID3".
    std::memcpy(tag.data() + tag.size() - kHeaderSize, "3DI", 3);
  }

  bool ok = false;
  if (mode == Mode::InPlace) {
    ok = OverwriteRange(*file, 0, tag);
  } else if (mode == Mode::AtEnd) {
    // The bytes that must follow the new tag are read first and appended to it.
    const auto kept = ReadUpTo(*file, keepFrom, static_cast<size_t>(fileSize - keepFrom));
    if (!kept || static_cast<int64_t>(kept->size()) != fileSize - keepFrom) return kTagFailed;
    tag.insert(tag.end(), kept->begin(), kept->end());
    ok = ReplaceTail(*file, insertAt, tag);
  } else {
    ok = RewriteThroughTempFile(fs, path, u"id3", [&](IFile &temp) {
      // The temporary file gets the new tag, then everything after the old leading tag, or the
      // whole file when there was none.
      return temp.Write(tag.data(), tag.size()) && CopyRange(*file, skip, fileSize - skip, temp);
    });
  }
  if (!ok) return kTagFailed;

  // The fields now describe the tag as written.
  HeaderFlags.Unsynchronisation = unsynchronised;
  HeaderFlags.Footer = footer;
  TagSize = static_cast<uint32_t>(tagSize);
  TagPosition = mode == Mode::AtEnd ? insertAt : 0;
  TotalSize = kHeaderSize + tagSize + (footer ? kHeaderSize : 0);
  ExtHeaderSize = 0;
  return kTagDone;
}

TagResult CID3v2::Remove(IFileSystem &fs, const WideString &path, const DebugLog &log) {
  return Guarded("CID3v2::Remove", log, kTagFailed, [&] {
    auto file = fs.Open(path, FileMode::Read);
    if (!file) return kTagFailed;
    const int64_t size = file->Size();
    const TID3v2Location loc = Locate(*file);
    if (size < 0 || loc.IoError) return kTagFailed;
    if (!loc.Found) return kTagNothing;
    const int64_t start = loc.TagPosition;
    // The end is the tag's length from its header, capped at the file's size; the bytes before and
    // after it are copied into a temporary file.
    const int64_t end = std::min(start + ID3v2TagLength(loc.Header), size);
    const bool ok = RewriteThroughTempFile(fs, path, u"tag", [&](IFile &temp) {
      return CopyRange(*file, 0, start, temp) && CopyRange(*file, end, size - end, temp);
    });
    return ok ? kTagDone : kTagFailed;
  });
}

} // namespace tunbrix
