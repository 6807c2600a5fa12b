// The list's columns: which fact of an entry each shows, with caption,
// alignment and width. Values are computed from the entry's cached facts when
// the view asks for them; nothing is stored per row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "filelist/tunbrix_types.h"
#include "foundation/codepages.h"

namespace tunbrix {

// Column types: below 100 a fact of the source, the same plus 100 that fact
// of the output, 200 and up facts of the entry.
enum TColumnType : int32_t {
  kColFilename = 1,
  kColFilepath = 2,
  kColFileext = 3,
  kColFullpath = 4,
  kColFilesize = 5,
  kColFiledate = 6,
  kColFileattr = 7,
  kColFormat = 20,
  kColLength = 21,
  kColSamplerate = 22,
  kColChannels = 23,
  kColBits = 24,
  kColBitrate = 25,
  kColEncoder = 26,
  kColTrackPeak = 30,
  kColTrackRG = 31,
  kColAlbumPeak = 32,
  kColAlbumRG = 33,
  kColTags = 40,
  kColTagItem = 41,
  kColOutput = 100, // added to a source type
  kColStatus = 200,
  kColTime = 201,
  kColCPU = 202,
  kColRatio = 203,
};

struct CColumnItem {
  WideString Caption; // also the item name of a TagItem column
  int32_t TypeID = 0;
  int32_t Alignment = 0; // 0 left, 1 right, 2 centred
  bool AutoSize = false; // as wide as the header text; wins over FixedSize
  int32_t FixedSize = 0; // pixels; 0 means none
  WideString Format;     // kept and saved; does not change the values
  bool Marked = false;   // keeps a moved column selected in the settings window
};

class CColumnItems {
public:
  // A new empty column at the end.
  CColumnItem &Add();
  void Clear();
  // Swap the column with its neighbour; nothing at the end. A null column is
  // a programming error.
  void MoveToNext(const CColumnItem *column);
  void MoveToPrev(const CColumnItem *column);
  void Delete(const CColumnItem *column);
  size_t FCount() const { return columns_.size(); }
  CColumnItem &operator[](size_t index) const { return *columns_[index]; }

private:
  size_t IndexOf(const CColumnItem *column, const char *routine) const;
  std::vector<std::unique_ptr<CColumnItem>> columns_;
};

// The value the column shows for the entry. Numbers always use ".".
WideString ColumnValue(const CFileListItem &entry, const CColumnItem &column);
// Attribute letters: "RA" for read-only and archive.
WideString AttributeLetters(uint32_t attributes);
// "m:ss" of a time in milliseconds, rounded to the second; empty when <= 0.
WideString MinutesSecondsText(int64_t ms);
// Local date and time "yyyy-mm-dd hh:nn" of a file time; empty when it does
// not convert.
WideString FileDateText(FileTime time);

// The "Modify Column" type list: 20 source types, the same 20 for the
// output, then Status, Time, CPU, Ratio.
constexpr int kColumnTypeListSize = 44;
WideString ColumnTypeName(int32_t type);   // "Filename", ...; "" for an unknown type
WideString ColumnTypeListEntry(int index); // "Input: Filename", ...
int32_t ColumnTypeOfListIndex(int index);  // 0 outside the list
int ListIndexOfColumnType(int32_t type);   // -1 when the list has none
// What choosing a type puts into the caption: the name, or "Out:" and the
// name for an output type.
WideString DefaultColumnCaption(int32_t type);

// What the view's header needs for one column.
struct TViewColumn {
  WideString caption;
  int32_t alignment = 0;
  bool sizeToHeader = false; // AutoSize
  int32_t width = 0;         // FixedSize when not sized to the header; 0: the view's choice
};
// After the column set changed: the header, in column order. The rows and
// their entries stay as they are; the view reads every value again.
std::vector<TViewColumn> ReBuildColumns(const CColumnItems &columns, CFileList &list);

// Orders two displayed texts; negative, zero or positive.
using TTextCompare = std::function<int(const WideString &, const WideString &)>;
// By code point, case-sensitively: numbers sort as text ("10.00 MB" before "9.00 MB").
int CompareDisplayTexts(const WideString &a, const WideString &b);
// Sorts the rows ascending by the column's texts; equal texts keep their order.
// The view may pass its locale's comparison.
void SortByColumn(CFileList &list, const CColumnItem &column,
                  const TTextCompare &compare = CompareDisplayTexts);

} // namespace tunbrix
