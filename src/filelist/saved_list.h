// The saved file list: a signature and one "FILE" block container per entry,
// with all its cached facts, so that a restart shows the list as it was
// without analysing anything again; beside it a plain list of the source
// paths; and the list exported as an M3U playlist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "filelist/block_packer.h"
#include "filelist/tunbrix_types.h"
#include "foundation/assertions.h"
#include "foundation/file_io.h"

namespace tunbrix {

constexpr uint8_t kFileListSignature[16] = {0x89, 'L',  'i',  'S',  't',  'V',  '2',  0x01,
                                            0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0xFF, 0x7F, 0x80};
constexpr uint32_t kKeyFile = FourCC("FILE");
constexpr uint32_t kKeySourceInfo = FourCC("NFO1");
constexpr uint32_t kKeyOutputInfo = FourCC("NFO2");
constexpr uint32_t kKeyTags = FourCC("TAGS");

void SaveInfo(const CFileListItemInfo &info, CBlockContainer &container);
// Clears the info first; without a container it stays cleared.
void LoadInfo(CFileListItemInfo &info, const CBlockContainer *container);
// Appends the entry's record.
void SaveEntry(const CFileListItem &entry, Bytes &out);
// Reads one record from source[position, size) into entry (cleared first)
// and moves position behind it. A record that is not a container leaves the
// entry empty.
TUnpackResult LoadEntry(CFileListItem &entry, const uint8_t *source, size_t size, size_t &position);

// The whole file: signature and every entry's record.
Bytes FileListBytes(const CFileList &list);
// The path list: every source name and CR LF.
std::string PathListText(const CFileList &list);

// Replaces the contents of the file at path so that afterwards it is either
// the old file or the new one, keeping links and metadata. False, leaving the
// old file, when anything failed.
bool ReplaceFileBytes(IFileSystem &fs, const WideString &path, const void *data, size_t size);

bool SaveFileListEx(IFileSystem &fs, const WideString &path, const CFileList &list);
bool SaveFileList(IFileSystem &fs, const WideString &path, const CFileList &list);

// Both files: the path list, then the list. When the list cannot be written
// the path list is put back as it was, so that a failed save changes nothing.
bool SaveListFiles(IFileSystem &fs, const WideString &listPath, const WideString &pathListPath,
                   const CFileList &list);

enum class TListLoadOutcome {
  Loaded,         // every record was read
  Missing,        // no such file, or an empty one: nothing to lose
  Unreadable,     // it could not be opened or read
  WrongSignature, // not a saved list
  Damaged,        // the records before the damage were read
};

struct TListLoad {
  TListLoadOutcome outcome = TListLoadOutcome::Missing;
  size_t entries = 0; // appended to the list
  // Whether saving the list may replace the file: never over a list that
  // could not be read in full, so a damaged list is not lost to a shorter one.
  bool MaySaveOver() const {
    return outcome == TListLoadOutcome::Loaded || outcome == TListLoadOutcome::Missing;
  }
};

// Appends the saved entries to the list, as they were saved. A list too
// large to hold in memory is unreadable; that fault goes to log as one line.
TListLoad LoadFileListEx(IFileSystem &fs, const WideString &path, CFileList &list,
                         const DebugLog &log = {});

// The playlist's name: ".m3u" is appended unless it ends exactly so.
WideString PlaylistExportName(const WideString &chosen);
// file as seen from the folder `directory` (with its trailing "/"): "../"
// steps and the rest of the path. A relative file stays as it is.
WideString RelativePath(const WideString &directory, const WideString &file);
// Writes every source name relative to the playlist's folder, CR LF after
// each. progress(done, total) after each line; false from it stops the
// export (what was written so far is kept). False when it could not be written.
bool ExportM3U(IFileSystem &fs, const WideString &playlist, const CFileList &list,
               const std::function<bool(size_t, size_t)> &progress = {});

} // namespace tunbrix
