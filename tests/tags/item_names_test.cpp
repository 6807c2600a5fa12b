/*
 * Checks the table of known tag items: which spellings FindKnownItem maps to an item, and the
 * names ItemNameOf, VorbisNameOf and APEKeyOf give for each format. It also checks the
 * FormatsHolding bitmask and the lookup from ID3v2 frame IDs with KnownItemOfFrame.
 */
#include <gtest/gtest.h>

#include "tags/item_names.h"
#include "tags/tagcommon.h"

namespace tunbrix {
namespace {

// Case, underscores, hyphens and spaces do not matter, so ALBUMARTIST, album_artist and
// Album-Artist all find Album Artist. An extra letter, as in "Album Artists", does not match.
// Empty and "_" find nothing.
TEST(ItemNames, SpellingsLeadToTheKnownItem) {
  const struct {
    const char *spelling;
    const char *item; // nullptr: a free name
  } cases[] = {
      {"ALBUMARTIST", "Album Artist"},
      {"album_artist", "Album Artist"},
      {"Album-Artist", "Album Artist"},
      {"Disc Number", "Disc"},
      {"DISCNUMBER", "Disc"},
      {"date", "Year"},
      {"TrackNumber", "Track"},
      {"ORGANIZATION", "Label"},
      {"artist", "Artist"},
      {"encoded-by", "EncodedBy"},
      {"Album Artists", nullptr},
      {"CUSTOMKEY", nullptr},
      {"", nullptr},
      {"_", nullptr},
  };
  for (const auto &c : cases) {
    const TKnownItem *item = FindKnownItem(c.spelling);
    // Mapping null to "-" on both sides lets a missing item be compared like a name.
    EXPECT_EQ(std::string(item ? item->Name : "-"), c.item ? c.item : "-") << c.spelling;
  }
}

// A known item is read and written under each format's field; a spelling
// that differs only in case stays as it is, a free name everywhere.
TEST(ItemNames, FieldsOfEachFormat) {
  const struct {
    const char *name, *item, *vorbis, *ape;
    uint8_t formats;
  } cases[] = {
      {"ARTIST", "ARTIST", "ARTIST", "ARTIST",
       kTagID3v1 | kTagLyrics3 | kTagID3v2 | kTagAPE | kTagVorbis},
      {"albumartist", "Album Artist", "albumartist", "Album Artist",
       kTagID3v2 | kTagAPE | kTagVorbis},
      {"Album Artist", "Album Artist", "albumartist", "Album Artist",
       kTagID3v2 | kTagAPE | kTagVorbis},
      {"Track", "Track", "tracknumber", "Track", kTagID3v1 | kTagID3v2 | kTagAPE | kTagVorbis},
      {"DATE", "Year", "DATE", "Year", kTagID3v1 | kTagID3v2 | kTagAPE | kTagVorbis},
      {"Catalog", "Catalog", "Catalog", "Catalog", kTagAPE | kTagVorbis},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ItemNameOf(c.name), c.item) << c.name;
    EXPECT_EQ(VorbisNameOf(c.name), c.vorbis) << c.name;
    EXPECT_EQ(APEKeyOf(c.name), c.ape) << c.name;
    // The mask lists each tag format that can hold the item. Catalog, for example, exists only in
    // APE and Vorbis.
    EXPECT_EQ(FormatsHolding(c.name), c.formats) << c.name;
  }
  ASSERT_NE(KnownItemOfFrame("TPE2"), nullptr);
  EXPECT_STREQ(KnownItemOfFrame("TPE2")->Name, "Album Artist");
  EXPECT_STREQ(KnownItemOfFrame("TYER")->Name, "Year");
  // APIC maps to no known item, so the lookup returns null.
  EXPECT_EQ(KnownItemOfFrame("APIC"), nullptr);
}

} // namespace
} // namespace tunbrix
