/*
 * Turns file-list entries into the texts shown in configurable columns and maps column types to
 * names, type-list positions and captions. Ids above 0 and below kColOutput read the source info,
 * the same ids plus kColOutput read the output info, and the entry types begin at kColStatus. The
 * type list has 20 "Input:" entries, then 20 "Output:" entries, then the entry types;
 * ColumnTypeOfListIndex and ListIndexOfColumnType convert between a position and an id.
 * CColumnItems owns its columns and reorders them by swapping. SortByColumn computes each row's
 * text once before it sorts.
 */
#include "filelist/columnHandler.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>

#include "filelist/number_text.h"
#include "foundation/assertions.h"
#include "foundation/text_types.h"

namespace tunbrix {
namespace {

struct TTypeName {
  int32_t type;
  const char16_t *name;
};

// The source types in the order of the type list.
constexpr TTypeName kSourceTypes[] = {
    {kColFilename, u"Filename"},   {kColFilepath, u"Filepath"},
    {kColFileext, u"Fileext"},     {kColFullpath, u"Fullpath"},
    {kColFilesize, u"Filesize"},   {kColFiledate, u"Filedate"},
    {kColFileattr, u"Fileattr"},   {kColFormat, u"Format"},
    {kColLength, u"Length"},       {kColSamplerate, u"Samplerate"},
    {kColChannels, u"Channels"},   {kColBits, u"Bits"},
    {kColBitrate, u"Bitrate"},     {kColEncoder, u"Encoder"},
    {kColTrackPeak, u"TrackPeak"}, {kColTrackRG, u"TrackRG"},
    {kColAlbumPeak, u"AlbumPeak"}, {kColAlbumRG, u"AlbumRG"},
    {kColTags, u"Tags"},           {kColTagItem, u"TagItem"},
};
// The list-position arithmetic uses this count, so the static_assert keeps it equal to the table's
// length.
constexpr int kSourceTypeCount = 20;
static_assert(std::size(kSourceTypes) == kSourceTypeCount);

constexpr TTypeName kEntryTypes[] = {
    {kColStatus, u"Status"}, {kColTime, u"Time"}, {kColCPU, u"CPU"}, {kColRatio, u"Ratio"}};

// Attribute bit i shows letter i of this string: bit 0 is 'R' and bit 1 is 'H'.
constexpr char16_t kAttributeLetters[] = u"RHS?DAENTsrCOie";

WideString Ascii(const std::string &text) { return AsciiToWide(text); }

// Case is folded for ASCII letters only; every other byte must match exactly.
bool SameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

WideString TagItemValue(const CFileListItemInfo &info, const WideString &caption) {
  // The caption is converted with WideToSys for comparison with the stored names. The first tag
  // that matches wins, and no match gives an empty text.
  const std::string name = WideToSys(caption);
  for (const TListTagItem &item : info.TagItems)
    if (SameNameNoCase(item.Name, name)) return item.Value;
  return {};
}

WideString ChannelsText(int32_t channels) {
  if (channels == 0) return {};
  if (channels == 1) return u"Mono";
  if (channels == 2) return u"Stereo";
  // For example, 6 channels gives "6 Channels".
  return Ascii(std::to_string(channels) + " Channels");
}

WideString InfoValue(const CFileListItemInfo &info, int32_t type, const WideString &caption) {
  switch (type) {
  case kColFilename: return ExtractFileNameW(info.FileName);
  case kColFilepath: return ExtractFilePathW(info.FileName);
  case kColFileext: return ExtractFileExtW(info.FileName);
  case kColFullpath: return info.FileName;
  case kColFilesize: return Ascii(FixedText(double(info.FileSize) / 1048576.0, 2) + " MB");
  case kColFiledate: return FileDateText(info.LastWriteTime);
  case kColFileattr: return AttributeLetters(info.Attributes);
  case kColFormat: return info.FormatText;
  case kColLength: return MinutesSecondsText(info.LengthMs);
  case kColSamplerate:
    return info.SampleRate < 1 ? WideString() : Ascii(std::to_string(info.SampleRate) + " Hz");
  case kColChannels: return ChannelsText(info.Channels);
  case kColBits:
    return info.BitsPerSample < 1 ? WideString() : Ascii(std::to_string(info.BitsPerSample));
  case kColBitrate:
    // Rounds to the nearest kbit/s: 128400 gives 128 and 128500 gives 129. The int64_t cast keeps
    // the +500 from overflowing near the int32 maximum.
    return info.Bitrate < 1
               ? WideString()
               : Ascii(std::to_string((int64_t(info.Bitrate) + 500) / 1000) + " kbit/s");
  case kColEncoder: return info.Encoder;
  case kColTrackPeak: return info.TrackPeak;
  case kColTrackRG: return info.TrackGain;
  case kColAlbumPeak: return info.AlbumPeak;
  case kColAlbumRG: return info.AlbumGain;
  case kColTags: return info.TagSummary;
  case kColTagItem: return TagItemValue(info, caption);
  default: return {};
  }
}

} // namespace

// ---- CColumnItems

CColumnItem &CColumnItems::Add() { return *columns_.emplace_back(std::make_unique<CColumnItem>()); }

void CColumnItems::Clear() {
  columns_.clear();
  TB_CHECK(FCount() == 0, "CColumnItems.Clear: FCount<>0");
}

size_t CColumnItems::IndexOf(const CColumnItem *column, const char *routine) const {
  TB_CHECK(column != nullptr, std::string("CColumnItems.") + routine + ": Item=nil");
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].get() == column) return i;
  // The message names the routine that was given a null column or one this set does not hold.
  ConsistencyFailed(std::string("CColumnItems.") + routine + ": Item not in the set",
                    ModuleOfFile(__FILE__), __LINE__);
}

void CColumnItems::MoveToNext(const CColumnItem *column) {
  const size_t i = IndexOf(column, "MoveToNext");
  // Swapping the unique_ptrs leaves each column at its address, so pointers callers hold stay
  // valid. The last column stays where it is.
  if (i + 1 < columns_.size()) std::swap(columns_[i], columns_[i + 1]);
}

void CColumnItems::MoveToPrev(const CColumnItem *column) {
  const size_t i = IndexOf(column, "MoveToPrev");
  if (i > 0) std::swap(columns_[i], columns_[i - 1]);
}

void CColumnItems::Delete(const CColumnItem *column) {
  // Erasing destroys the column, so the caller's pointer no longer refers to a live column.
  columns_.erase(columns_.begin() + std::ptrdiff_t(IndexOf(column, "Delete")));
}

// ---- values

WideString AttributeLetters(uint32_t attributes) {
  WideString letters;
  // Bits 0 to 14 add their letters in bit order, and any bit from 15 up adds one '?'. Example:
  // 0x21 (bits 0 and 5) gives "RA".
  for (int bit = 0; bit < 15; ++bit)
    if (attributes & (1u << bit)) letters += kAttributeLetters[bit];
  if (attributes >> 15) letters += u'?';
  return letters;
}

WideString MinutesSecondsText(int64_t ms) {
  if (ms <= 0) return {};
  // Adding 500 ms rounds to the nearest second before both divisions: 61499 ms shows "1:01".
  // Minutes are not wrapped into hours, so 3600000 ms shows "60:00".
  const int64_t rounded = ms + 500;
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%.2lld", static_cast<long long>(rounded / 60000),
                static_cast<long long>(rounded / 1000 % 60));
  return Ascii(text);
}

WideString FileDateText(FileTime time) {
  int64_t seconds = 0, nanoseconds = 0;
  // Only whole seconds are kept; the nanoseconds are discarded. A time localtime_r cannot convert
  // gives an empty text.
  FileTimeToUnix(time, seconds, nanoseconds);
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&when, &local)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return Ascii(text);
}

WideString ColumnValue(const CFileListItem &entry, const CColumnItem &column) {
  const int32_t type = column.TypeID;
  // Example: kColFilesize + kColOutput reads the output's size. Type 0 and kColOutput itself fall
  // through to the empty default.
  if (type > 0 && type < kColOutput) return InfoValue(entry.Source, type, column.Caption);
  if (type > kColOutput && type < kColStatus)
    return InfoValue(entry.Output, type - kColOutput, column.Caption);
  switch (type) {
  case kColStatus: return entry.StatusText();
  case kColTime: return MinutesSecondsText(entry.ProcessTimeMs);
  case kColCPU:
    return entry.SpeedFactor <= 0 ? WideString() : Ascii(FixedText(entry.SpeedFactor, 1) + "x");
  case kColRatio:
    if (entry.Output.FileSize <= 0 || entry.Source.FileSize <= 0) return {};
    // Output size as a percentage of source size: 3 MB out of 10 MB gives 30 before formatting.
    return Ascii(FixedText(double(entry.Output.FileSize) / double(entry.Source.FileSize) * 100, 1) +
                 "%");
  default: return {};
  }
}

// ---- the type list

WideString ColumnTypeName(int32_t type) {
  // Output ids are in neither table and give an empty name, so callers subtract kColOutput first.
  for (const TTypeName &t : kSourceTypes)
    if (t.type == type) return t.name;
  for (const TTypeName &t : kEntryTypes)
    if (t.type == type) return t.name;
  return {};
}

WideString ColumnTypeListEntry(int index) {
  if (index < 0 || index >= kColumnTypeListSize) return {};
  if (index < kSourceTypeCount) return u"Input: " + WideString(kSourceTypes[index].name);
  if (index < 2 * kSourceTypeCount)
    return u"Output: " + WideString(kSourceTypes[index - kSourceTypeCount].name);
  return kEntryTypes[index - 2 * kSourceTypeCount].name;
}

int32_t ColumnTypeOfListIndex(int index) {
  if (index < 0 || index >= kColumnTypeListSize) return 0;
  if (index < kSourceTypeCount) return kSourceTypes[index].type;
  // Example: position 24 gives kSourceTypes[4].type + kColOutput, the output file size; position
  // 41 gives kColStatus + 1.
  if (index < 2 * kSourceTypeCount) return kSourceTypes[index - kSourceTypeCount].type + kColOutput;
  return kColStatus + (index - 2 * kSourceTypeCount);
}

int ListIndexOfColumnType(int32_t type) {
  // Tries every position in turn, so an unknown id, including 0, yields -1.
  for (int i = 0; i < kColumnTypeListSize; ++i)
    if (ColumnTypeOfListIndex(i) == type) return i;
  return -1;
}

WideString DefaultColumnCaption(int32_t type) {
  if (ListIndexOfColumnType(type) < 0) return {};
  // Output captions use the short "Out:" prefix, as in "Out:Bitrate", while the type list shows
  // "Output: Bitrate".
  if (type > kColOutput && type < kColStatus) return u"Out:" + ColumnTypeName(type - kColOutput);
  return ColumnTypeName(type);
}

// ---- rebuilding and sorting

std::vector<TViewColumn> ReBuildColumns(const CColumnItems &columns, CFileList &list) {
  std::vector<TViewColumn> header;
  for (size_t i = 0; i < columns.FCount(); ++i) {
    const CColumnItem &c = columns[i];
    // An auto-sized column gets a fixed width of 0, and the other columns keep their FixedSize.
    header.push_back({c.Caption, c.Alignment, c.AutoSize, c.AutoSize ? 0 : c.FixedSize});
  }
  list.RowsReset();
  return header;
}

// Compares by UTF-16 code unit, which is case-sensitive: "Z" sorts before "a".
int CompareDisplayTexts(const WideString &a, const WideString &b) { return a.compare(b); }

void SortByColumn(CFileList &list, const CColumnItem &column, const TTextCompare &compare) {
  // Each row's text is built once here instead of twice per comparison.
  std::vector<WideString> texts(list.Count());
  for (size_t row = 0; row < list.Count(); ++row)
    texts[row] = ColumnValue(list.Item(row), column);
  std::vector<size_t> order(list.Count());
  std::iota(order.begin(), order.end(), size_t{0});
  // The stable sort keeps rows with equal texts in their current order. order[k] ends up holding
  // the old index of the row that sorts k-th.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return compare(texts[a], texts[b]) < 0; });
  list.Reorder(order);
}

} // namespace tunbrix
