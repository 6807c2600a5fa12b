// CTAG: every tag of one audio file as one ordered list of named text items,
// plus one object per format that keeps all that was read, so that writing
// the tag back carries pictures, other frames and kept comments along.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/assertions.h"
#include "foundation/codepages.h"
#include "foundation/file_io.h"
#include "tags/tagape.h"
#include "tags/tagcommon.h"
#include "tags/tagid3.h"
#include "tags/tagid3v2.h"
#include "tags/taglyrics3.h"
#include "tags/tagpicture.h"
#include "tags/vorbiscomments.h"

namespace tunbrix {

struct TRunContext;

// One item. Names compare case-insensitively over ASCII; the case of the
// first setting is kept.
struct TTagItemFrame {
  std::string Name;
  WideString Value;
  // The user emptied it: skipped by FitsID3v1 and by added items, but still
  // written, so that the field goes in every format.
  bool Removed = false;
  // Shown in one of the tag editor's fixed fields.
  bool Shown = false;
  // Set since the items were loaded from the file: a format that already
  // holds the item gets it only then.
  bool Changed = false;
};

class CTAG {
public:
  // ---- the item list

  // Always appends, also under a name that is there already.
  TTagItemFrame &AddItem(std::string_view name, const WideString &value);
  TTagItemFrame *FindItem(std::string_view name);
  const TTagItemFrame *FindItem(std::string_view name) const;
  // "" when there is no such item.
  WideString GetItem(std::string_view name) const;
  // The first item of that name gets the value (and loses its Removed mark);
  // without one, an item is appended.
  void SetItem(std::string_view name, const WideString &value);
  // Gives the item all of its values anew: the first item of that name (or
  // of another spelling of it, "ALBUMARTIST" for "Album Artist") gets the
  // value and the others go; without one, an item is appended under the
  // known item's own name, or under name for a free one.
  void ReplaceItem(std::string_view name, const WideString &value);
  // For folding Vorbis comments in: an empty item, or one whose value the new
  // one extends (case-insensitively), takes the value; any other value
  // becomes a further item of that name.
  void MergeItem(std::string_view name, const WideString &value);
  void ClearItems();
  size_t ItemCount() const { return Items.size(); }
  // Every item not marked Removed has at most 30 characters.
  bool FitsID3v1() const;
  // An Artist, Title or Album that a Lyrics3 tag would carry: one longer than
  // its ID3v1 field.
  bool NeedsLyrics3() const;

  // ---- pictures

  // Appends a picture; RemovePicture drops one (an index past the end does
  // nothing). Either marks the pictures changed.
  void AddPicture(TTagPicture picture);
  void RemovePicture(size_t index);

  // ---- whole files

  // The format bits of the formats found by the last read.
  uint8_t PresentFormats() const;

  // Clears flags, sizes and items and starts every format object afresh.
  void Reset();
  // Reads the chosen formats (ID3v1, Lyrics3, ID3v2, APE) into the format
  // objects, their pictures as PictureRead says; Vorbis comments come from
  // the stream readers instead (see ReadVorbisComments). True when no tag at
  // all was found.
  bool ReadTags(IFileSystem &fs, const WideString &path, uint8_t formats);
  // Folds the formats found into items, later formats overriding earlier
  // ones: ID3v1, Lyrics3, ID3v2, APE, Vorbis. Items as read count as
  // unchanged. The pictures of ID3v2, APE and Vorbis become Pictures, each
  // picture once however many formats hold it.
  void LoadItems();
  // Writes the items into each chosen format (and with kTagPresentOnly into
  // each format found by the last read). 1 when any format failed, else the
  // result of the last format written; 1 when none was chosen. A failure
  // puts the file back as it was before the call; a tag read with its
  // pictures as facts only is never written. Ogg Vorbis comments are
  // written by the external vorbiscomment through runner (without one they
  // fail), Ogg Opus comments by our own writer.
  TagResult WriteTags(IFileSystem &fs, const WideString &path, uint8_t formats,
                      const TRunContext *runner = nullptr);
  // 1 when any removal failed (the file is then put back as it was), else 0
  // when anything was removed, else 2.
  TagResult RemoveTags(IFileSystem &fs, const WideString &path, uint8_t formats,
                       const TRunContext *runner = nullptr);

  // ---- patterns

  // Sets items from a file name by a pattern of "%name%" fields; "/" in the
  // pattern matches a folder level.
  void ParseFileName(const WideString &name, const WideString &pattern);
  // The pattern with every "%name%" replaced by that item's value (nothing
  // for a missing one); at most 260 characters.
  WideString ExpandPattern(const WideString &pattern) const;

  std::list<TTagItemFrame> Items; // in insertion order
  // The pictures of all formats. A write gives a format these pictures when
  // they changed since LoadItems or when the format holds none; otherwise
  // the format keeps its own, as it keeps the items it holds.
  std::vector<TTagPicture> Pictures;
  bool PicturesChanged = false;
  // How the next read takes pictures; with FactsOnly, Pictures holds facts
  // without images. Kept by Reset.
  TPictureRead PictureRead = TPictureRead::Whole;
  // All tags found by the last ReadTags; the analysers take it off the file
  // size to get the audio size.
  int64_t TotalTagSize = 0;
  bool HasTag = true;
  TNameCase NameCase = kNameAsIs; // for APE and Vorbis names
  TNameSort NameSort = kSortAsIs;
  bool HasID3v1 = false;
  bool HasID3v2 = false;
  bool HasLyrics3 = false;
  bool HasAPE = false;
  bool HasVorbis = false;
  // The format bits that failed in the last WriteTags or RemoveTags, so that
  // a caller can say which one.
  uint8_t FailedFormats = 0;
  // The last WriteTags or RemoveTags found the file locked by another
  // process for all of LockWait, and so changed nothing.
  bool FileLocked = false;
  // WriteTags and RemoveTags hold an exclusive lock on the file while they
  // work; this is how long they wait for it.
  std::chrono::milliseconds LockWait = kFileLockWait;
  // Receives the line of an internal fault in a tag reader or writer; kept
  // by Reset.
  DebugLog Log;

  CID3 ID3v1;
  CID3v2 ID3v2;
  CLyrics3 Lyrics3;
  CAPETag APE;
  CVorbisComments Vorbis;

private:
  // The lock of one change; sets FileLocked, and FailedFormats to chosen
  // when it is not held.
  TFileLock LockForChange(IFileSystem &fs, const WideString &path, uint8_t chosen);
};

// Which writer handles the Vorbis comments of a file, by its extension. In
// an Ogg file the first packet then tells Opus, which we write ourselves,
// from Vorbis, which the external vorbiscomment writes.
enum class TVorbisContainer { None, Flac, Ogg };
TVorbisContainer VorbisContainerOf(const WideString &path);

// Reads the Vorbis comments of a FLAC or Ogg file into tag.Vorbis and sets
// HasVorbis (and HasTag) when a comment block was found. The stream analyser
// does this while it reads the stream; this is the same step on its own.
// False when the file is neither or its stream could not be read.
bool ReadVorbisComments(IFileSystem &fs, const WideString &path, CTAG &tag);

} // namespace tunbrix
