/*
 * Tests that each column type turns a file-list entry into the text the list shows, that the
 * column type list and its captions map both ways, that column collections keep items in place
 * while they are reordered, and that sorting and rebuilding columns work on a real list. Most
 * checks build one entry with SampleEntry and compare ColumnValue for many column types through
 * ExpectValues. Tests that print dates hold a UtcZone for their whole body. The locale test
 * switches the C locale and sets it back itself before it checks anything.
 */
#include "filelist/columnHandler.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "foundation/assertions.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

using test::W;

// The process in UTC, so that file dates read the same everywhere.
class UtcZone {
public:
  // Sets TZ to UTC and calls tzset so the C library reads the variable again; without tzset the
  // time functions could keep the zone they had already loaded.
  UtcZone() {
    // The comma expression saves the old value and marks it as present, so a TZ that was set, even
    // to an empty text, can be told apart from one that was never set.
    if (const char *tz = std::getenv("TZ")) old_ = tz, had_ = true;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Restores or removes TZ even when an expectation fails, so later tests run in the zone the
  // process started with.
  ~UtcZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::string old_;
  bool had_ = false;
};

// Worked values: the file size is 5.5 MiB, shown as 5.50 MB; the output size of 2 MiB gives a
// ratio of 2 / 5.5 = 36.4%; 59500 ms rounds up to 60 s and shows as 1:00.
CFileListItem SampleEntry() {
  CFileListItem e;
  e.Status = kStatusOK;
  e.ProcessTimeMs = 59500;
  e.SpeedFactor = 12.345;
  CFileListItemInfo &s = e.Source;
  s.FileName = u"/music/Sigur Rós/01 Glósóli.mp3";
  s.FileSize = 5 * 1048576 + 524288; // 5.5 MB
  s.LastWriteTime = UnixToFileTime(1709622539, 0);
  s.Attributes = 0x21;
  s.FormatText = u"MPEG 1.0 Layer 3";
  s.LengthMs = 365499;
  s.SampleRate = 44100;
  s.Channels = 2;
  s.BitsPerSample = 16;
  s.Bitrate = 127500;
  s.Encoder = u"LAME3.100";
  s.TrackPeak = u"0.98";
  s.TrackGain = u"-6.50 dB";
  s.AlbumPeak = u"0.99";
  s.AlbumGain = u"-7.25 dB";
  s.TagSummary = u"ID3v1.1, v2.4.0";
  // Two keys differ from "artist" only in case, so the expected values show that tag lookup
  // ignores case and takes the first matching item.
  s.TagItems = {{"Title", u"Glósóli"}, {"ARTIST", u"Sigur Rós"}, {"artist", u"second"}};
  e.Output.FileSize = 2 * 1048576;
  return e;
}

struct TValueCase {
  int32_t type;
  const char *caption;
  const char *expected;
};

// Builds one column per case with the given type and caption, so a failure message names the
// column type that gave the wrong text.
void ExpectValues(const CFileListItem &entry, std::initializer_list<TValueCase> cases) {
  for (const auto &c : cases) {
    CColumnItem column;
    column.TypeID = c.type;
    column.Caption = W(c.caption);
    EXPECT_EQ(ColumnValue(entry, column), W(c.expected)) << "type " << c.type;
  }
}

TEST(ColumnValue, EveryTypeOfASourceAndOfAnUnconvertedOutput) {
  UtcZone utc;
  const CFileListItem e = SampleEntry();
  // Worked values: 365499 ms rounds to 365 s, which shows as 6:05, and 127500 bit/s rounds up to
  // 128 kbit/s. Types 0, 8, 99 and 204 have no entry in the type list, so they give empty text.
  ExpectValues(e, {
                      {1, "", "01 Glósóli.mp3"},
                      {2, "", "/music/Sigur Rós/"},
                      {3, "", ".mp3"},
                      {4, "", "/music/Sigur Rós/01 Glósóli.mp3"},
                      {5, "", "5.50 MB"},
                      {6, "", "2024-03-05 07:08"},
                      {7, "", "RA"},
                      {20, "", "MPEG 1.0 Layer 3"},
                      {21, "", "6:05"},
                      {22, "", "44100 Hz"},
                      {23, "", "Stereo"},
                      {24, "", "16"},
                      {25, "", "128 kbit/s"},
                      {26, "", "LAME3.100"},
                      {30, "", "0.98"},
                      {31, "", "-6.50 dB"},
                      {32, "", "0.99"},
                      {33, "", "-7.25 dB"},
                      {40, "", "ID3v1.1, v2.4.0"},
                      {41, "Artist", "Sigur Rós"},
                      {41, "title", "Glósóli"},
                      {41, "Album", ""},
                      {200, "", "OK"},
                      {201, "", "1:00"},
                      {202, "", "12.3x"},
                      {203, "", "36.4%"},
                      {0, "", ""},
                      {8, "", ""},
                      {99, "", ""},
                      {204, "", ""},
                  });
  // The output was never made: empty texts, except a size of 0 and the date of time 0.
  ExpectValues(e, {
                      {101, "", ""},
                      {102, "", ""},
                      {104, "", ""},
                      {105, "", "2.00 MB"},
                      {107, "", ""},
                      {120, "", ""},
                      {121, "", ""},
                      {122, "", ""},
                      {123, "", ""},
                      {124, "", ""},
                      {125, "", ""},
                      {141, "Artist", ""},
                  });
  // A default entry has zero sizes, time and speed. The CPU, ratio and time columns show empty
  // text for it, while the output size shows 0.00 MB and the date shows the zero file time.
  CFileListItem fresh;
  ExpectValues(fresh, {{105, "", "0.00 MB"},
                       {106, "", "1601-01-01 00:00"},
                       {203, "", ""},
                       {202, "", ""},
                       {201, "", ""}});
}

TEST(ColumnValue, NumbersRoundAsTheListShowsThem) {
  const struct {
    int64_t ms;
    const char *text;
  } lengths[] = {{0, ""},         {-5, ""},        {499, "0:00"},     {500, "0:01"},
                 {59499, "0:59"}, {59500, "1:00"}, {3600000, "60:00"}};
  // Rounds to the nearest second with halves going up: 499 ms gives 0:00 and 500 ms gives 0:01.
  // Zero or negative lengths give empty text, and minutes never carry into hours, so 3600000 ms
  // shows as 60:00.
  for (const auto &l : lengths)
    EXPECT_EQ(MinutesSecondsText(l.ms), W(l.text)) << l.ms;
  const struct {
    int32_t bitrate, channels;
    const char *rate, *ch;
  } numbers[] = {{0, 0, "", ""},
                 {499, 1, "0 kbit/s", "Mono"},
                 {127500, 2, "128 kbit/s", "Stereo"},
                 {1411200, 6, "1411 kbit/s", "6 Channels"}};
  for (const auto &n : numbers) {
    CFileListItem e;
    e.Source.Bitrate = n.bitrate;
    e.Source.Channels = n.channels;
    // The bitrate is rounded to whole kbit/s, so 499 gives 0 and 1411200 gives 1411. Zero channels
    // give empty text, and more than two give "N Channels".
    ExpectValues(e, {{kColBitrate, "", n.rate}, {kColChannels, "", n.ch}});
  }
  const struct {
    uint32_t attributes;
    const char *letters;
  } attributes[] = {{0x21, "RA"},
                    {0x80, "N"},
                    {0, ""},
                    {0x412, "HDr"},
                    {0x7FFF, "RHS?DAENTsrCOie"},
                    {0x8000, "?"},
                    {0x80000001, "R?"},
                    {0xFFFFFFFF, "RHS?DAENTsrCOie?"}};
  // Each of the lowest fifteen bits adds one letter in bit order, so 0x412 (bits 1, 4 and 10)
  // gives "HDr". Any bits above them add a single "?" however many are set.
  for (const auto &a : attributes)
    EXPECT_EQ(AttributeLetters(a.attributes), W(a.letters)) << a.attributes;
}

TEST(ColumnValue, DecimalPointWhateverTheLocale) {
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "missing locale: de_DE.UTF-8";
  char probe[16];
  // The probe checks that the chosen locale really formats 1.5 with a comma, so the test cannot
  // pass only because the locale did not take effect.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  const std::string localeText = probe;
  const CFileListItem e = SampleEntry();
  std::vector<WideString> values;
  for (int32_t type : {kColFilesize, kColCPU, kColRatio}) {
    CColumnItem column;
    column.TypeID = type;
    values.push_back(ColumnValue(e, column));
  }
  // The locale goes back to "C" before any expectation runs, so a failure cannot leave later tests
  // running under the German locale.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(localeText, "1,5") << "the locale is in force";
  EXPECT_EQ(values, (std::vector<WideString>{u"5.50 MB", u"12.3x", u"36.4%"}));
}

TEST(CColumnItems, AddMoveDeleteAndClear) {
  CColumnItems columns;
  for (const char *caption : {"a", "b", "c"})
    columns.Add().Caption = W(caption);
  const auto order = [&] {
    std::string text;
    for (size_t i = 0; i < columns.FCount(); ++i)
      text += WideToUtf8(columns[i].Caption);
    return text;
  };
  // The pointer is taken before the moves and later used to delete "a", so moving items must not
  // move them in memory.
  CColumnItem *a = &columns[0];
  columns.MoveToNext(a);
  EXPECT_EQ(order(), "bac");
  columns.MoveToNext(&columns[2]);
  EXPECT_EQ(order(), "bac") << "the last stays";
  columns.MoveToPrev(&columns[0]);
  EXPECT_EQ(order(), "bac") << "the first stays";
  columns.MoveToPrev(&columns[2]);
  EXPECT_EQ(order(), "bca");
  columns.Delete(a);
  EXPECT_EQ(order(), "bc");
  // A null item is treated as a broken rule and throws; it is not silently ignored.
  EXPECT_THROW(columns.MoveToNext(nullptr), TConsistencyError);
  EXPECT_THROW(columns.Delete(nullptr), TConsistencyError);
  columns.Clear();
  EXPECT_EQ(columns.FCount(), 0u);
}

TEST(ColumnTypeList, FortyFourEntriesAndTheirCaptions) {
  const struct {
    int index;
    const char *entry;
    int32_t type;
    const char *caption;
  } cases[] = {
      {0, "Input: Filename", 1, "Filename"},
      {7, "Input: Format", 20, "Format"},
      {19, "Input: TagItem", 41, "TagItem"},
      {20, "Output: Filename", 101, "Out:Filename"},
      {39, "Output: TagItem", 141, "Out:TagItem"},
      {40, "Status", 200, "Status"},
      {43, "Ratio", 203, "Ratio"},
      {44, "", 0, ""},
      {-1, "", 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(ColumnTypeListEntry(c.index), W(c.entry));
    EXPECT_EQ(ColumnTypeOfListIndex(c.index), c.type);
    EXPECT_EQ(DefaultColumnCaption(c.type), W(c.caption));
    // Types 44 and -1 are out of range and map to type 0, which has no list index, so the reverse
    // lookup is only checked for real types.
    if (c.type) {
      EXPECT_EQ(ListIndexOfColumnType(c.type), c.index);
    }
  }
  EXPECT_EQ(ListIndexOfColumnType(8), -1);
  EXPECT_EQ(ListIndexOfColumnType(204), -1);
  EXPECT_EQ(DefaultColumnCaption(300), u"");
}

TEST(SortByColumn, SortsAsTextKeepingEqualRowsInOrder) {
  CFileList list;
  const struct {
    const char *name;
    int64_t size;
  } rows[] = {{"/a", 9 * 1048576}, {"/b", 10 * 1048576}, {"/c", 9 * 1048576}, {"/d", 100}};
  for (const auto &r : rows) {
    CFileListItem &e = list.AddRow();
    e.Source.FileName = W(r.name);
    e.Source.FileSize = r.size;
  }
  list.SetSelected(1, true);
  CColumnItem size;
  size.TypeID = kColFilesize;
  // Sorts by the shown text, not the number: "0.00 MB" comes before "10.00 MB", which comes before
  // "9.00 MB". The two equal sizes keep their order (/a before /c), and the selection moves with
  // its row.
  SortByColumn(list, size);
  std::string order;
  for (size_t row = 0; row < list.Count(); ++row)
    order += WideToUtf8(list.Item(row).Source.FileName) + (list.Selected(row) ? "* " : " ");
  EXPECT_EQ(order, "/d /b* /a /c ") << "0.00 MB, 10.00 MB, 9.00 MB, 9.00 MB";

  CColumnItems columns;
  CColumnItem &c = columns.Add();
  c.Caption = u"Size";
  c.TypeID = kColFilesize;
  c.AutoSize = true;
  c.FixedSize = 80;
  CColumnItem &d = columns.Add();
  d.Caption = u"Name";
  d.Alignment = 1;
  d.FixedSize = 120;
  // An AutoSize column asks to be sized to its header and gets width 0, ignoring its FixedSize.
  // Other columns take their FixedSize as width and keep their caption and alignment.
  const auto header = ReBuildColumns(columns, list);
  ASSERT_EQ(header.size(), 2u);
  EXPECT_TRUE(header[0].sizeToHeader);
  EXPECT_EQ(header[0].width, 0);
  EXPECT_EQ(header[1].caption, u"Name");
  EXPECT_EQ(header[1].alignment, 1);
  EXPECT_EQ(header[1].width, 120);
  EXPECT_EQ(list.Count(), 4u) << "rebuilding keeps every entry";
  EXPECT_EQ(list.Item(0).Source.FileName, u"/d");
}

} // namespace
} // namespace tunbrix
