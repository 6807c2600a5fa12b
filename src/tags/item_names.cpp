/*
 * Maps the names items go by in each tag format to entries of one fixed table, and matches a name
 * to an entry with case, blanks, "_" and "-" ignored. FindKnownItem does that match by scanning
 * the table in order. ItemNameOf, VorbisNameOf and APEKeyOf build on it: they give the entry's
 * field for a matched name, or keep the name when it differs from that field only in case.
 * FormatsHolding turns the match into format bits. KnownItemOfFrame looks entries up by ID3v2
 * frame instead.
 */
#include "tags/item_names.h"

#include <algorithm>

#include "tags/tagcommon.h"

namespace tunbrix {
namespace {

constexpr uint8_t kV1 = kTagID3v1;
constexpr uint8_t kV1L3 = kTagID3v1 | kTagLyrics3;

// Order matters: lookups return the first entry that matches. Items with one frame leave the
// second Frames slot nullptr through aggregate initialisation.
constexpr TKnownItem kItems[] = {
    {"Artist", {"TPE1"}, "ARTIST", "Artist", kV1L3, ""},
    {"Title", {"TIT2"}, "TITLE", "Title", kV1L3, ""},
    {"Album", {"TALB"}, "ALBUM", "Album", kV1L3, ""},
    {"Year", {"TDRC", "TYER"}, "date", "Year", kV1, ""},
    {"Comment", {"COMM"}, "COMMENT", "Comment", kV1, ""},
    {"Track", {"TRCK"}, "tracknumber", "Track", kV1, ""},
    {"Genre", {"TCON"}, "GENRE", "Genre", kV1, ""},
    {"Album Artist", {"TPE2"}, "albumartist", "Album Artist", 0, ""},
    {"Disc", {"TPOS"}, "discnumber", "Disc", 0, ""},
    {"Composer", {"TCOM"}, "COMPOSER", "Composer", 0, ""},
    {"BPM", {"TBPM"}, "BPM", "BPM", 0, ""},
    {"Conductor", {"TPE3"}, "CONDUCTOR", "Conductor", 0, ""},
    {"Lyricist", {"TEXT"}, "LYRICIST", "Lyricist", 0, ""},
    {"Label", {"TPUB"}, "LABEL", "Label", 0, "publisher|organization"},
    {"Grouping", {"TIT1"}, "GROUPING", "Grouping", 0, ""},
    {"Copyright", {"TCOP"}, "COPYRIGHT", "Copyright", 0, ""},
    {"EncodedBy", {"TENC"}, "ENCODEDBY", "EncodedBy", 0, ""},
    {"Subtitle", {"TIT3"}, "SUBTITLE", "Subtitle", 0, ""},
    {"Language", {"TLAN"}, "LANGUAGE", "Language", 0, ""},
    {"Media", {"TMED"}, "MEDIA", "Media", 0, ""},
    {"Mood", {"TMOO"}, "MOOD", "Mood", 0, ""},
    {"OriginalTitle", {"TOAL"}, "ORIGINALTITLE", "OriginalTitle", 0, "originalalbum"},
    {"OriginalArtist", {"TOPE"}, "ORIGINALARTIST", "OriginalArtist", 0, ""},
    {"ISRC", {"TSRC"}, "ISRC", "ISRC", 0, ""},
    {"Lyrics", {"USLT"}, "LYRICS", "Lyrics", 0, "unsyncedlyrics"},
    {"URL", {"WXXX"}, "URL", "URL", 0, ""},
};

// Whether two names are equal when case, blanks, "_" and "-" do not count.
bool SameFolded(std::string_view a, std::string_view b) {
  // Returns the index of the first character at or after i that is not a blank, "_" or "-", or the
  // size when there is none.
  const auto skip = [](std::string_view text, size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '_' || text[i] == '-'))
      ++i;
    return i;
  };
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  size_t i = skip(a, 0), j = skip(b, 0);
  // After each compared pair both sides skip separators again, so "Album_Artist" and "albumartist"
  // match character by character: "m" is followed by "A" on one side and "a" on the other.
  for (; i < a.size() && j < b.size(); i = skip(a, i + 1), j = skip(b, j + 1))
    if (lower(a[i]) != lower(b[j])) return false;
  // Both names must be used up, so "Album" does not match "AlbumArtist".
  return i == a.size() && j == b.size();
}

bool Spells(const TKnownItem &item, std::string_view name) {
  if (SameFolded(name, item.Name) || SameFolded(name, item.Vorbis) || SameFolded(name, item.APE))
    return true;
  std::string_view aliases = item.Aliases;
  while (!aliases.empty()) {
    // With no "|" left, find gives npos and min clamps it to the size, so the rest is the last
    // alias.
    const size_t bar = std::min(aliases.find('|'), aliases.size());
    if (SameFolded(name, aliases.substr(0, bar))) return true;
    // The min keeps remove_prefix within the view after the last alias.
    aliases.remove_prefix(std::min(bar + 1, aliases.size()));
  }
  return false;
}

// The field name unless name spells the same but for case.
std::string FieldName(std::string_view itemName, const char *field) {
  return SameTextAscii(itemName, field) ? std::string(itemName) : std::string(field);
}

} // namespace

std::span<const TKnownItem> KnownItems() { return kItems; }

const TKnownItem *FindKnownItem(std::string_view name) {
  for (const auto &item : kItems)
    if (Spells(item, name)) return &item;
  return nullptr;
}

const TKnownItem *KnownItemOfFrame(std::string_view frameId) {
  for (const auto &item : kItems)
    for (const char *frame : item.Frames)
      if (frame && frameId == frame) return &item;
  return nullptr;
}

std::string ItemNameOf(std::string_view name) {
  const TKnownItem *item = FindKnownItem(name);
  // "album_artist" becomes "Album Artist", while "ARTIST" stays as it is.
  return item ? FieldName(name, item->Name) : std::string(name);
}

std::string VorbisNameOf(std::string_view itemName) {
  const TKnownItem *item = FindKnownItem(itemName);
  return item ? FieldName(itemName, item->Vorbis) : std::string(itemName);
}

std::string APEKeyOf(std::string_view itemName) {
  const TKnownItem *item = FindKnownItem(itemName);
  return item ? FieldName(itemName, item->APE) : std::string(itemName);
}

uint8_t FormatsHolding(std::string_view itemName) {
  const TKnownItem *item = FindKnownItem(itemName);
  // APE tags and Vorbis comments take any name, so a free name gets just these two bits.
  const uint8_t open = kTagAPE | kTagVorbis;
  if (!item) return open;
  // "Year" gives APE, Vorbis, ID3v1 and ID3v2. "Disc" has no fixed field and gives APE, Vorbis and
  // ID3v2.
  return open | item->FixedFields | (item->Frames[0] ? kTagID3v2 : 0);
}

} // namespace tunbrix
