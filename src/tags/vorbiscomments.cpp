/*
 * Builds, reads and edits the Vorbis comment list. ParseBlock reads the little-endian block
 * through TakeLe32 and passes each comment to AddCommentText, which sends readable
 * METADATA_BLOCK_PICTURE comments to Pictures, or with FactsOnly to PictureFacts. Serialise writes
 * the vendor, a placeholder count, the comments that have a name and a value, and optionally one
 * picture comment per picture, then patches the count. SetComment's marks let repeated calls with
 * one name fill that name's comments in order; ClearMarks must run before the next round.
 */
#include "tags/vorbiscomments.h"

#include <algorithm>

#include "foundation/base64.h"
#include "foundation/byte_order.h"
#include "tags/tagcommon.h"

namespace tunbrix {
namespace {

void PutText(Bytes &out, std::string_view text) {
  AppendLe(out, text.size(), 4);
  out.insert(out.end(), text.begin(), text.end());
}

void PutComment(Bytes &out, std::string_view name, std::string_view value) {
  // The length covers name, "=" and value: "TITLE" and "Song" give 10.
  AppendLe(out, name.size() + 1 + value.size(), 4);
  out.insert(out.end(), name.begin(), name.end());
  out.push_back('=');
  out.insert(out.end(), value.begin(), value.end());
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Modes 1 and 3 lower-case first; mode 3 then raises the first letter and each one after a space,
// so "rock ALBUM" becomes "Rock Album".
std::string CasedName(std::string name, int mode) {
  if (mode == 1 || mode == 3)
    for (char &c : name)
      c = LowerAscii(c);
  if (mode == 2)
    for (char &c : name)
      c = UpperAscii(c);
  if (mode == 3)
    for (size_t i = 0; i < name.size(); ++i)
      if (i == 0 || name[i - 1] == ' ') name[i] = UpperAscii(name[i]);
  for (char &c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // "=" would end the name when read back, so "A=B" becomes "A_B".
    if (byte < 32 || byte == '=' || byte > 125) c = '_';
  }
  return name;
}

// Bytes are compared after ASCII lower-casing, so "album" equals "ALBUM", and a name that is a
// prefix of another sorts first.
bool NameLess(const CVorbisComment &a, const CVorbisComment &b) {
  const size_t n = std::min(a.Name.size(), b.Name.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(LowerAscii(a.Name[i]));
    const auto y = static_cast<unsigned char>(LowerAscii(b.Name[i]));
    if (x != y) return x < y;
  }
  return a.Name.size() < b.Name.size();
}

// Reads a 32-bit little-endian number at pos when it lies inside the block.
bool TakeLe32(const uint8_t *data, size_t size, size_t &pos, uint32_t &value) {
  // size - pos avoids overflow; pos stays within size.
  if (size - pos < 4) return false;
  value = Le32(data + pos);
  pos += 4;
  return true;
}

} // namespace

void CVorbisComments::Clear() {
  Comments.clear();
  Pictures.clear();
  PictureFacts.clear();
  Vendor.clear();
  TotalSize = 0;
}

CVorbisComment &CVorbisComments::AddComment() { return Comments.emplace_back(); }

CVorbisComment *CVorbisComments::FindComment(std::string_view name) {
  for (auto &c : Comments)
    if (SameTextAscii(c.Name, name)) return &c;
  return nullptr;
}

const CVorbisComment *CVorbisComments::FindComment(std::string_view name) const {
  for (const auto &c : Comments)
    if (SameTextAscii(c.Name, name)) return &c;
  return nullptr;
}

WideString CVorbisComments::GetComment(std::string_view name) const {
  const CVorbisComment *c = FindComment(name);
  return c ? c->Value : WideString();
}

void CVorbisComments::SetComment(std::string_view name, const WideString &value) {
  CVorbisComment *target = nullptr;
  for (auto &c : Comments)
    if (!c.SetMark && SameTextAscii(c.Name, name)) {
      target = &c;
      break;
    }
  if (!target) {
    target = &AddComment();
    target->Name = std::string(name);
  }
  target->Value = value;
  target->SetMark = true;
}

void CVorbisComments::ClearMarks() {
  for (auto &c : Comments)
    c.SetMark = false;
}

Bytes CVorbisComments::Serialise(bool withPictures) {
  Bytes out;
  PutText(out, WideToUtf8(Vendor));
  // Placeholder count, patched below once the written comments are known.
  const size_t countPos = out.size();
  AppendLe(out, 0, 4);
  uint32_t count = 0;
  for (auto &c : Comments) {
    // Skipped comments are not counted, so the count matches what is written.
    if (c.Name.empty() || c.Value.empty()) continue;
    c.Utf8 = WideToUtf8(c.Value);
    PutComment(out, c.Name, c.Utf8);
    ++count;
  }
  if (withPictures) {
    for (const Bytes &picture : Pictures)
      PutComment(out, kPictureCommentName, Base64Encode(picture));
    count += uint32_t(Pictures.size());
  }
  PutLe(out.data() + countPos, count, 4);
  TotalSize = static_cast<int64_t>(out.size());
  return out;
}

void CVorbisComments::ApplyNameCase(int mode) {
  for (auto &c : Comments)
    c.Name = CasedName(std::move(c.Name), mode);
}

void CVorbisComments::SortComments(int mode) {
  // std::list::sort is a stable merge sort.
  if (mode == 1) Comments.sort(NameLess);
  if (mode == 2)
    Comments.sort([](const CVorbisComment &a, const CVorbisComment &b) {
      // Compares wide-string lengths, not UTF-8 byte lengths.
      return a.Value.size() < b.Value.size();
    });
}

bool CVorbisComments::ParseBlock(const uint8_t *data, size_t size) {
  Clear();
  // Set before parsing, so TotalSize holds size even when the block turns out damaged.
  TotalSize = static_cast<int64_t>(size);
  size_t pos = 0;
  uint32_t length = 0, count = 0;
  if (!TakeLe32(data, size, pos, length) || size - pos < length) return false;
  Vendor = Utf8ToWide(std::string_view(reinterpret_cast<const char *>(data + pos), length));
  pos += length;
  // Failing here leaves the vendor read and no comments.
  if (!TakeLe32(data, size, pos, count)) return false;
  // Every comment takes at least its 4 length bytes, so a count that does
  // not fit ends with the block.
  for (; count > 0; --count) {
    // A comment running past the block ends the read; the comments before it remain.
    if (!TakeLe32(data, size, pos, length) || size - pos < length) return false;
    // The result is ignored: a comment without "=" is dropped but still uses up one of the count.
    AddCommentText(std::string_view(reinterpret_cast<const char *>(data + pos), length));
    pos += length;
  }
  return true;
}

std::string CVorbisComments::PictureComment(const Bytes &picture) {
  return std::string(kPictureCommentName) + "=" + Base64Encode(picture);
}

std::vector<std::optional<TPictureView>> CVorbisComments::PictureViews() const {
  std::vector<std::optional<TPictureView>> views;
  for (const Bytes &picture : Pictures)
    views.push_back(ParseFlacPicture(picture));
  return views;
}

void CVorbisComments::SetPictures(const std::vector<TTagPicture> &wanted, size_t maxSize) {
  const TPictureSync sync = PlanPictureSync(PictureViews(), wanted);
  // Every entry of Pictures is a picture, so Keep lines up with Pictures one to one.
  KeepPictures(Pictures, sync, [](const Bytes &) { return true; });
  for (const TTagPicture *picture : sync.Add) {
    Bytes body = FlacPictureBody(picture->View());
    if (body.size() <= maxSize) Pictures.push_back(std::move(body));
  }
}

bool CVorbisComments::AddCommentText(std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  if (SameTextAscii(text.substr(0, eq), kPictureCommentName)) {
    auto picture = Base64Decode(text.substr(eq + 1));
    // A base64 or structure failure leaves view empty and falls through, so the comment is kept as
    // text.
    const auto view = picture ? ParseFlacPicture(*picture) : std::nullopt;
    if (view && PictureRead == TPictureRead::FactsOnly) {
      // With FactsOnly the decoded bytes are dropped and only the facts, with the image's size,
      // are kept.
      PictureFacts.push_back(tunbrix::PictureFacts(*view, view->Image.size()));
      return true;
    }
    if (view) {
      Pictures.push_back(std::move(*picture));
      return true;
    }
  }
  CVorbisComment &c = AddComment();
  c.Name = std::string(text.substr(0, eq));
  c.Value = Utf8ToWide(text.substr(eq + 1));
  return true;
}

bool CVorbisComments::AddPictureFacts(std::string_view head, size_t length) {
  const size_t eq = head.find('=');
  if (eq == std::string_view::npos || !SameTextAscii(head.substr(0, eq), kPictureCommentName))
    return false;
  // Whole groups of four base64 characters decode on their own.
  std::string_view encoded = head.substr(eq + 1);
  // Trims to whole groups: 203 base64 characters become 200, which decode to 150 bytes.
  encoded = encoded.substr(0, encoded.size() / 4 * 4);
  const auto decoded = Base64Decode(encoded);
  if (!decoded) return false;
  // At most this many bytes: the padding at the end is not known yet.
  const size_t bodySize = (length - eq - 1) / 4 * 3;
  const auto facts = FlacPictureFacts(*decoded, bodySize);
  if (!facts) return false;
  PictureFacts.push_back(*facts);
  return true;
}

} // namespace tunbrix
