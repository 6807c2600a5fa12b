/*
 * Turns the file list into bytes and back. Each entry becomes one packed record: a FILE container
 * with the status fields and two info containers, source and output, each of which may nest a TAGS
 * container. Every write goes through ReplaceFileBytes. SaveListFiles orders the two saves so that
 * a failed list write puts the previous path list back. Loading checks the 16-byte signature, then
 * reads records until the bytes run out or one is damaged, appending each to the list; the
 * playlist export writes source paths relative to the playlist's folder.
 */
#include "filelist/saved_list.h"

#include <cstring>
#include <string_view>

#include "foundation/file_replace.h"
#include "foundation/text_types.h"

namespace tunbrix {
namespace {

// Keys of the "FILE" container.
enum : uint32_t {
  kKeyStatus = 1,
  kKeyStatusDetail = 2,
  kKeyProcessTime = 3,
  kKeySpeedFactor = 4,
  kKeyKeptResult = 5,
};

// Keys of an info container.
enum : uint32_t {
  kKeyFileName = 1,
  kKeyFileSize = 2,
  kKeyAttributes = 3,
  kKeyLastWriteTime = 4,
  kKeyFormatText = 10,
  kKeyEncoder = 11,
  kKeyTrackPeak = 12,
  kKeyTrackGain = 13,
  kKeyAlbumPeak = 14,
  kKeyAlbumGain = 15,
  kKeyTagSummary = 16,
  kKeyLengthMs = 20,
  kKeySampleRate = 21,
  kKeyChannels = 22,
  kKeyBitsPerSample = 23,
  kKeyBitrate = 24,
};

// Keys of the "TAGS" container.
enum : uint32_t { kKeyTagCount = 1, kKeyTagItem = 2 };

// Writes the item count, then one raw item per tag as Name=Value with the value in UTF-8. LoadTags
// splits at the first "=", so a value may itself contain "=".
void SaveTags(const std::vector<TListTagItem> &items, CBlockContainer &tags) {
  tags.WriteInt(kKeyTagCount, static_cast<int32_t>(items.size()));
  std::string text;
  for (const TListTagItem &item : items) {
    text = item.Name;
    text += '=';
    text += WideToUtf8(item.Value);
    tags.WriteRaw(kKeyTagItem, text.data(), text.size());
  }
}

// The count item is not used: the tags are rebuilt from the tag items themselves. Empty items and
// items without "=" are skipped. Appends without clearing; LoadInfo has cleared the info before
// this runs.
void LoadTags(std::vector<TListTagItem> &items, const CBlockContainer &tags) {
  for (const CBlockItem &item : tags.Items()) {
    if (item.Key != kKeyTagItem || item.DataSize() == 0) continue;
    const std::string_view text(reinterpret_cast<const char *>(item.Data()), item.DataSize());
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    items.push_back({std::string(text.substr(0, eq)), Utf8ToWide(text.substr(eq + 1))});
  }
}

} // namespace

// Sizes, times and the length are written as 64-bit, the other numbers as 32-bit and the texts as
// text. The keys are those LoadInfo reads back.
void SaveInfo(const CFileListItemInfo &info, CBlockContainer &c) {
  c.WriteText(kKeyFileName, info.FileName);
  c.WriteInt64(kKeyFileSize, info.FileSize);
  c.WriteInt(kKeyAttributes, static_cast<int32_t>(info.Attributes));
  c.WriteInt64(kKeyLastWriteTime, static_cast<int64_t>(info.LastWriteTime));
  c.WriteText(kKeyFormatText, info.FormatText);
  c.WriteText(kKeyEncoder, info.Encoder);
  c.WriteText(kKeyTrackPeak, info.TrackPeak);
  c.WriteText(kKeyTrackGain, info.TrackGain);
  c.WriteText(kKeyAlbumPeak, info.AlbumPeak);
  c.WriteText(kKeyAlbumGain, info.AlbumGain);
  c.WriteText(kKeyTagSummary, info.TagSummary);
  c.WriteInt64(kKeyLengthMs, info.LengthMs);
  c.WriteInt(kKeySampleRate, info.SampleRate);
  c.WriteInt(kKeyChannels, info.Channels);
  c.WriteInt(kKeyBitsPerSample, info.BitsPerSample);
  c.WriteInt(kKeyBitrate, info.Bitrate);
  // The TAGS container is added only when there are tag items, so an entry without tags has none.
  if (!info.TagItems.empty()) SaveTags(info.TagItems, c.AddContainer(kKeyTags));
}

void LoadInfo(CFileListItemInfo &info, const CBlockContainer *c) {
  info.Clear();
  if (!c) return;
  info.FileName = c->ReadText(kKeyFileName);
  info.FileSize = c->ReadInt64(kKeyFileSize);
  info.Attributes = static_cast<uint32_t>(c->ReadInt(kKeyAttributes));
  // Only an item of exactly 8 bytes is a file time.
  if (const CBlockItem *time = c->FindItem(kKeyLastWriteTime); time && time->Size() == 8)
    info.LastWriteTime = static_cast<FileTime>(c->ReadInt64(kKeyLastWriteTime));
  info.FormatText = c->ReadText(kKeyFormatText);
  info.Encoder = c->ReadText(kKeyEncoder);
  info.TrackPeak = c->ReadText(kKeyTrackPeak);
  info.TrackGain = c->ReadText(kKeyTrackGain);
  info.AlbumPeak = c->ReadText(kKeyAlbumPeak);
  info.AlbumGain = c->ReadText(kKeyAlbumGain);
  info.TagSummary = c->ReadText(kKeyTagSummary);
  info.LengthMs = c->ReadInt64(kKeyLengthMs);
  info.SampleRate = c->ReadInt(kKeySampleRate);
  info.Channels = c->ReadInt(kKeyChannels);
  info.BitsPerSample = c->ReadInt(kKeyBitsPerSample);
  info.Bitrate = c->ReadInt(kKeyBitrate);
  // Tags come back only when a TAGS container exists, which SaveInfo writes only for an entry with
  // tag items.
  if (const CBlockContainer *tags = c->FindContainer(kKeyTags)) LoadTags(info.TagItems, *tags);
}

// The record is appended to out as its own top-level unit, so LoadEntry can read the records one
// after another by position.
void SaveEntry(const CFileListItem &entry, Bytes &out) {
  CBlockPacker packer;
  CBlockContainer &file = packer.AddContainer(kKeyFile);
  file.WriteInt(kKeyStatus, entry.Status);
  file.WriteText(kKeyStatusDetail, entry.StatusDetail);
  file.WriteInt64(kKeyProcessTime, entry.ProcessTimeMs);
  file.WriteDouble(kKeySpeedFactor, entry.SpeedFactor);
  file.WriteBool(kKeyKeptResult, entry.KeptResult);
  SaveInfo(entry.Source, file.AddContainer(kKeySourceInfo));
  SaveInfo(entry.Output, file.AddContainer(kKeyOutputInfo));
  packer.Pack(out);
}

TUnpackResult LoadEntry(CFileListItem &entry, const uint8_t *source, size_t size,
                        size_t &position) {
  entry.Clear();
  CBlockPacker packer;
  const TUnpackResult result = packer.Unpack(source, size, position);
  // Damaged or non-container results are returned as they are, with the entry left cleared;
  // LoadFileListEx stops only on Damaged.
  if (result != TUnpackResult::Container) return result;
  const CBlockContainer *file = packer.FindContainer(kKeyFile);
  // A container without FILE still counts as read: the entry stays empty and LoadFileListEx
  // appends it as an empty row.
  if (!file) return result;
  entry.Status = file->ReadInt(kKeyStatus);
  entry.StatusDetail = file->ReadText(kKeyStatusDetail);
  entry.ProcessTimeMs = file->ReadInt64(kKeyProcessTime);
  entry.SpeedFactor = file->ReadDouble(kKeySpeedFactor);
  entry.KeptResult = file->ReadBool(kKeyKeptResult);
  LoadInfo(entry.Source, file->FindContainer(kKeySourceInfo));
  LoadInfo(entry.Output, file->FindContainer(kKeyOutputInfo));
  return result;
}

// Reserves 512 bytes per row on top of the signature: 1000 rows reserve 16 + 512000 bytes.
Bytes FileListBytes(const CFileList &list) {
  Bytes out(std::begin(kFileListSignature), std::end(kFileListSignature));
  // A typical record is a few hundred bytes; one reservation saves most regrowth.
  out.reserve(sizeof kFileListSignature + list.Count() * 512);
  for (size_t row = 0; row < list.Count(); ++row)
    SaveEntry(list.Item(row), out);
  return out;
}

// Every line ends with CR LF, the last one included; an empty list gives an empty text.
std::string PathListText(const CFileList &list) {
  std::string text;
  for (size_t row = 0; row < list.Count(); ++row) {
    text += WideToSys(list.Item(row).Source.FileName);
    text += "\r\n";
  }
  return text;
}

// The one place that replaces a file the list owns.
bool ReplaceFileBytes(IFileSystem &fs, const WideString &path, const void *data, size_t size) {
  // For zero bytes the writer succeeds without calling Write, so an empty list still replaces the
  // file with an empty one.
  return ReplaceFileContents(fs, path, u".filelist~",
                             [&](IFile &file) { return size == 0 || file.Write(data, size); });
}

bool SaveFileListEx(IFileSystem &fs, const WideString &path, const CFileList &list) {
  const Bytes bytes = FileListBytes(list);
  return ReplaceFileBytes(fs, path, bytes.data(), bytes.size());
}

bool SaveFileList(IFileSystem &fs, const WideString &path, const CFileList &list) {
  const std::string text = PathListText(list);
  return ReplaceFileBytes(fs, path, text.data(), text.size());
}

bool SaveListFiles(IFileSystem &fs, const WideString &listPath, const WideString &pathListPath,
                   const CFileList &list) {
  // The current path list is read first so that it can be restored if the second save fails.
  const std::optional<Bytes> oldPaths = ReadWholeFile(fs, pathListPath);
  if (!oldPaths && fs.Exists(pathListPath)) return false; // it could not be put back
  // When the path list cannot be written nothing has changed yet, and the list file is not
  // touched.
  if (!SaveFileList(fs, pathListPath, list)) return false;
  if (SaveFileListEx(fs, listPath, list)) return true;
  // The old bytes go back through the same replacement; a path list that did not exist before is
  // removed. The save reports false whatever the restore does.
  if (oldPaths)
    ReplaceFileBytes(fs, pathListPath, oldPaths->data(), oldPaths->size());
  else
    fs.Remove(pathListPath);
  return false;
}

// Missing is the default outcome, so a file that cannot be opened and does not exist ends as
// Missing with no entries.
TListLoad LoadFileListEx(IFileSystem &fs, const WideString &path, CFileList &list,
                         const DebugLog &log) {
  TListLoad load;
  auto file = fs.Open(path, FileMode::Read);
  if (!file) {
    // Only a list that is really not there may be replaced.
    if (fs.Exists(path)) load.outcome = TListLoadOutcome::Unreadable;
    return load;
  }
  // Guarded, given this routine's name and the log, returns nullopt when the read fails; such a
  // read ends here as Unreadable.
  const std::optional<Bytes> bytes =
      Guarded("LoadFileListEx", log, std::nullopt, [&] { return ReadAll(*file); });
  // The file is closed before parsing; everything after this works on the bytes in memory.
  file.reset();
  if (!bytes) {
    load.outcome = TListLoadOutcome::Unreadable;
    return load;
  }
  // An empty file keeps the outcome Missing, so MaySaveOver allows writing over it.
  if (bytes->empty()) return load;
  constexpr size_t kSignatureSize = sizeof kFileListSignature;
  // A file shorter than the 16-byte signature, or starting with other bytes, is WrongSignature,
  // which MaySaveOver refuses.
  if (bytes->size() < kSignatureSize ||
      std::memcmp(bytes->data(), kFileListSignature, kSignatureSize) != 0) {
    load.outcome = TListLoadOutcome::WrongSignature;
    return load;
  }
  load.outcome = TListLoadOutcome::Loaded;
  size_t position = kSignatureSize;
  // Each LoadEntry call moves position past one record; the loop ends once position reaches the
  // end of the bytes.
  while (position < bytes->size()) {
    auto entry = std::make_unique<CFileListItem>();
    // On Damaged the half-read entry is dropped while the rows already appended stay; the Damaged
    // outcome keeps MaySaveOver false.
    if (LoadEntry(*entry, bytes->data(), bytes->size(), position) == TUnpackResult::Damaged) {
      load.outcome = TListLoadOutcome::Damaged;
      break;
    }
    list.AddEntryRow(std::move(entry));
    ++load.entries;
  }
  return load;
}

// ---- playlist export

WideString PlaylistExportName(const WideString &chosen) {
  // The comparison is exact, so "list.M3U" becomes "list.M3U.m3u".
  return ExtractFileExtW(chosen) == u".m3u" ? chosen : chosen + u".m3u";
}

// Both paths must be absolute; otherwise file is returned unchanged.
WideString RelativePath(const WideString &directory, const WideString &file) {
  if (file.empty() || file[0] != u'/' || directory.empty() || directory[0] != u'/') return file;
  // The longest common run of whole folders.
  size_t common = 0;
  // common ends just after the last "/" up to which both paths agree, so "/a/music/" against
  // "/a/musicals/x" shares only "/a/" (common = 3).
  for (size_t i = 0; i < directory.size() && i < file.size() && directory[i] == file[i]; ++i)
    if (directory[i] == u'/') common = i + 1;
  WideString relative;
  for (size_t i = common; i < directory.size(); ++i)
    if (directory[i] == u'/') relative += u"../";
  // A folder name that is not followed by "/" still counts as one level.
  if (!directory.empty() && directory.back() != u'/') relative += u"../";
  // Directory "/a/b/" and file "/a/c/x.mp3": common = 3, "b/" adds one "../", giving "../c/x.mp3";
  // directory "/a/b" gives the same through the extra step.
  return relative + file.substr(common);
}

// The whole text is built in memory and written once. An empty list still writes an empty
// playlist.
bool ExportM3U(IFileSystem &fs, const WideString &playlist, const CFileList &list,
               const std::function<bool(size_t, size_t)> &progress) {
  const WideString folder = ExtractFilePathW(playlist);
  std::string text;
  for (size_t row = 0; row < list.Count(); ++row) {
    text += WideToSys(RelativePath(folder, list.Item(row).Source.FileName));
    text += "\r\n";
    // progress gets the 1-based number of lines done; the line is already in the text when false
    // stops the loop, so it is written too.
    if (progress && !progress(row + 1, list.Count())) break;
  }
  return ReplaceFileBytes(fs, playlist, text.data(), text.size());
}

} // namespace tunbrix
