// The item names the program knows, each with the field that holds it in
// every format, as the common taggers name them; and the way other spellings
// of these names ("ALBUMARTIST", "album_artist", "DiscNumber") lead to them.
// Any other name is a free item, which only APE tags and Vorbis comments hold.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tunbrix {

struct TKnownItem {
  const char *Name;      // the item's name in CTAG
  const char *Frames[2]; // its ID3v2 frames (Year has one per version), nullptr for none
  const char *Vorbis;    // the Vorbis comment's name
  const char *APE;       // the APE item's key
  uint8_t FixedFields;   // kTagID3v1 and kTagLyrics3 where their fixed fields hold it
  const char *Aliases;   // further spellings, "|" between them
};

std::span<const TKnownItem> KnownItems();

// The known item that name spells: case, blanks, "_" and "-" do not count,
// and each item's Vorbis name, APE key and aliases lead to it. nullptr for a
// free name.
const TKnownItem *FindKnownItem(std::string_view name);

// The known item an ID3v2 frame holds, or nullptr.
const TKnownItem *KnownItemOfFrame(std::string_view frameId);

// The name of an item read from a format: the known item's name when name
// spells one in another way, else name as it is (so "ARTIST" stays).
std::string ItemNameOf(std::string_view name);

// The Vorbis comment name and the APE key an item of that name is written
// under: a known item's own field unless name already spells it the same way
// but for case; a free name as it is.
std::string VorbisNameOf(std::string_view itemName);
std::string APEKeyOf(std::string_view itemName);

// The format bits (kTagID3v1 ... kTagVorbis) that can hold an item of that
// name.
uint8_t FormatsHolding(std::string_view itemName);

} // namespace tunbrix
