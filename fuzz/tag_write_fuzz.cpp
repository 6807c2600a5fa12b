// Random item sets written into a fuzzed file the way every caller writes
// tags, then removed again. A write either changes only the tag regions or,
// when it fails or is refused, nothing at all; the values come back from the
// formats that hold them whole; and the audio between the tags never moves
// by a byte. Input: a named file (fuzz::PutNamedFile), the part separator,
// and the bytes that choose the formats and the items.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/tag_targets.h"
#include "fuzz_input.h"
#include "tags/item_names.h"
#include "tags/oggpacketlib.h"
#include "tags/tag_layout.h"
#include "tags/tagcommon.h"
#include "tags/taglib.h"

using namespace tunbrix;

namespace {

// Characters a value is made of: plain and non-ASCII letters, a character
// outside the Basic Multilingual Plane, line breaks and the separators some
// formats give a meaning.
const char16_t kValueChars[] = {u'a', u'Z',  u'0',      u' ',      u'/',      u'=',
                                u'(', u'\n', u'\u00e9', u'\u00ff', u'\u0416', u'\u6f22',
                                u';', u'\\', u'\t',     u'x'};

WideString Value(FuzzedDataProvider &in) {
  WideString value;
  const size_t length = in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(200, 3000)
                                         : in.ConsumeIntegralInRange<size_t>(1, 40);
  const uint8_t pattern = in.ConsumeIntegral<uint8_t>();
  for (size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    if (pick == 0xFF) {
      value += u"\U0001F3B5"; // a surrogate pair
      continue;
    }
    value += kValueChars[(pick ^ pattern) % std::size(kValueChars)];
  }
  if (value.empty()) value = u"v";
  return value;
}

std::string FreeName(FuzzedDataProvider &in) {
  static const char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcxyz _";
  std::string name = "X";
  const size_t length = in.ConsumeIntegralInRange<size_t>(1, 12);
  for (size_t i = 0; i < length; ++i)
    name += kNameChars[in.ConsumeIntegral<uint8_t>() % (sizeof kNameChars - 1)];
  return name;
}

// The items to write, by name: one value each.
std::map<std::string, WideString> Items(FuzzedDataProvider &in) {
  std::map<std::string, WideString> items;
  const size_t count = in.ConsumeIntegralInRange<size_t>(1, 10);
  const auto known = KnownItems();
  for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    const std::string name =
        in.ConsumeBool() ? known[in.ConsumeIntegralInRange<size_t>(0, known.size() - 1)].Name
                         : FreeName(in);
    if (FindKnownItem(name) && name != FindKnownItem(name)->Name) continue;
    // A tag does not tell names apart by case: "XA" and "Xa" are one item.
    if (std::any_of(items.begin(), items.end(),
                    [&](const auto &item) { return SameTextAscii(item.first, name); }))
      continue;
    items[name] = Value(in);
  }
  return items;
}

// Whether the format keeps the item's value as it is given. ID3v1 and
// Lyrics3 cut and recode (they are not asked); numbers, dates and genres
// are stored in each format's own way; and ID3v2 keeps comments, lyrics and
// links in frames of their own shape.
bool KeptWhole(const std::string &name, uint8_t format) {
  static const char *const kShaped[] = {"Year", "Track", "Genre", "Disc", "BPM"};
  static const char *const kFramed[] = {"Comment", "URL", "Lyrics"};
  for (const char *shaped : kShaped)
    if (name == shaped) return false;
  if (format == kTagID3v2)
    for (const char *framed : kFramed)
      if (name == framed) return false;
  return true;
}

// The packets of an Ogg file's first stream, in order; what follows a page
// that cannot be read is left out.
std::vector<Bytes> OggPackets(const Bytes &file) {
  MemoryFile memory(file);
  std::vector<Bytes> packets;
  Bytes packet;
  TOggPage page;
  uint32_t serial = 0;
  for (int64_t at = 0; ReadOggPage(memory, at, page) == TOggPageRead::Ok; at += page.Size()) {
    if (at == 0) serial = page.Serial;
    if (page.Serial != serial) continue;
    size_t body = 0;
    for (const uint8_t lace : page.Lacing) {
      packet.insert(packet.end(), page.Body.begin() + ptrdiff_t(body),
                    page.Body.begin() + ptrdiff_t(body + lace));
      body += lace;
      if (lace < 255) packets.push_back(std::exchange(packet, {}));
    }
  }
  return packets;
}

// An Ogg stream carries its comments in a header packet: the packets after
// the headers (two for Opus, three for Vorbis) are its audio. None for
// other streams.
std::vector<Bytes> OggAudioPackets(const Bytes &file) {
  std::vector<Bytes> packets = OggPackets(file);
  const auto startsWith = [&](const char *magic) {
    return !packets.empty() && packets[0].size() >= std::strlen(magic) &&
           std::memcmp(packets[0].data(), magic, std::strlen(magic)) == 0;
  };
  const size_t headers = startsWith("OpusHead") ? 2 : startsWith("\x01vorbis") ? 3 : 0;
  if (headers == 0 || packets.size() <= headers) return {};
  packets.erase(packets.begin(), packets.begin() + ptrdiff_t(headers));
  return packets;
}

bool IsOgg(const Bytes &file) {
  return file.size() >= 4 && std::memcmp(file.data(), "OggS", 4) == 0;
}

// The bytes between the tags at the start and those at the end; none when
// the layout cannot be read.
Bytes Audio(const Bytes &file) {
  MemoryFile memory(file);
  const TTagLayout layout = LocateTags(memory);
  if (!layout.Ok(kLayoutAll)) return {};
  const int64_t start = layout.LeadEnd(), end = layout.TrailStart();
  if (end < start) return {};
  return Bytes(file.begin() + start, file.begin() + end);
}

// Whether the audio stands whole in the file. Where it stands is the
// layout's business: a second ID3v2 tag behind the first counts as audio
// until the first one goes.
bool HoldsAudio(const Bytes &file, const Bytes &audio) {
  return memmem(file.data(), file.size(), audio.data(), audio.size()) != nullptr;
}

void Check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "tag write fault: %s\n", what);
  std::abort();
}

// The values come back from the one format written.
void CheckRoundTrip(MemoryFileSystem &fs, const WideString &path, uint8_t format,
                    const std::map<std::string, WideString> &items) {
  CTAG back;
  back.Log = fuzz::TrapLog();
  if (format == kTagVorbis)
    ReadVorbisComments(fs, path, back);
  else
    back.ReadTags(fs, path, format);
  back.LoadItems();
  for (const auto &[name, value] : items) {
    if (!KeptWhole(name, format) || !(FormatsHolding(name) & format)) continue;
    // Its frame exists in ID3v2.4 only, and an older tag leaves it out.
    if (format == kTagID3v2 && name == "Mood" && back.ID3v2.Version < 4) continue;
    if (back.GetItem(name) != value) {
      std::fprintf(stderr, "format %x, item %s: wrote \"%s\", read \"%s\"\n", format, name.c_str(),
                   WideToUtf8(value).c_str(), WideToUtf8(back.GetItem(name)).c_str());
      Check(false, "a value did not come back");
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto parts = fuzz::SplitParts(fuzz::ToText(data, size), 2);
  MemoryFileSystem fs;
  const WideString path =
      fuzz::PutNamedFile(fs, reinterpret_cast<const uint8_t *>(parts[0].data()), parts[0].size());
  FuzzedDataProvider in(reinterpret_cast<const uint8_t *>(parts[1].data()), parts[1].size());
  static const uint8_t kSingle[] = {kTagID3v1, kTagLyrics3, kTagID3v2, kTagAPE, kTagVorbis};
  const bool single = in.ConsumeBool();
  const uint8_t formats = single ? kSingle[in.ConsumeIntegralInRange<size_t>(0, 4)]
                                 : uint8_t(in.ConsumeIntegral<uint8_t>() & AllTagFormats);
  const std::map<std::string, WideString> items = Items(in);

  const Bytes before = *fs.GetFile(path);
  // The comments of an Ogg stream sit among its packets, so its pages are
  // rewritten and only the audio packets stay as they were.
  const bool ogg = IsOgg(before);
  const Bytes audio = ogg ? Bytes() : Audio(before);
  const std::vector<Bytes> oggAudio = ogg ? OggAudioPackets(before) : std::vector<Bytes>();
  CTAG tag;
  tag.Log = fuzz::TrapLog();
  for (const auto &[name, value] : items)
    tag.SetItem(name, value);
  const TTagTargetResult written = WriteTagsToFile(fs, path, tag, formats);
  Check(fs.FileNames().size() == 1, "a file was left beside the one written");
  const Bytes after = *fs.GetFile(path);
  if (written.Result != kTagDone) {
    Check(after == before, "a write that failed changed the file");
    return 0;
  }
  if (!audio.empty()) Check(HoldsAudio(after, audio), "the audio changed in a write");
  if (!oggAudio.empty()) Check(OggAudioPackets(after) == oggAudio, "an Ogg audio packet changed");
  if (single && written.Targets == formats && formats != kTagID3v1 && formats != kTagLyrics3)
    CheckRoundTrip(fs, path, formats, items);

  const TTagTargetResult removed = RemoveTagsFromFile(fs, path, written.Targets);
  Check(fs.FileNames().size() == 1, "a file was left beside the one cleared");
  if (removed.Result != kTagDone) {
    Check(*fs.GetFile(path) == after, "a removal that failed changed the file");
    return 0;
  }
  if (!audio.empty()) Check(HoldsAudio(*fs.GetFile(path), audio), "the audio changed in a removal");
  if (!oggAudio.empty())
    Check(OggAudioPackets(*fs.GetFile(path)) == oggAudio,
          "an Ogg audio packet changed in a removal");
  return 0;
}
