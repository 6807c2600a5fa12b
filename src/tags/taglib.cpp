#include "tags/taglib.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "foundation/WinExc32.h"
#include "foundation/text_types.h"
#include "tags/file_patch.h"
#include "tags/filename_tags.h"
#include "tags/id3v2frames.h"
#include "tags/item_names.h"
#include "tags/oggflac.h"
#include "tags/oggopus.h"
#include "tags/oggpacketlib.h"
#include "tags/tag_layout.h"
#include "tags/tagflacvorbis.h"
#include "tags/tagvorbis_fix.h"

namespace tunbrix {
namespace {

constexpr size_t kID3v1TextLimit = 30;
constexpr size_t kPatternLimit = 260;
constexpr int kLastGenre = kGenreCount - 1;

// ---- the regions a tag writer changes, kept for putting a file back

// The tags at the start of a file, and for FLAC files the metadata blocks
// behind them, as the FLAC writer finds them. nullopt on a read error.
std::optional<int64_t> LeadingTagsLength(IFile &file, bool flac) {
  const uint8_t parts = kLayoutLeadingID3v2 | (flac ? kLayoutFlac : 0);
  const TTagLayout layout = LocateTags(file, {.Parts = parts});
  if (!layout.Ok(parts)) return std::nullopt;
  return layout.LeadEnd();
}

// How many bytes at the end of a file the tag writers may change: every tag
// behind the audio, as far as the APE writer looks for one, and the search
// window before the first of them. Generous on purpose: what is kept beyond
// the tags is audio that no writer changes.
std::optional<int64_t> TrailingTagsBound(IFile &file) {
  constexpr uint8_t kParts = kLayoutID3v1 | kLayoutApe | kLayoutAppendedID3v2;
  constexpr int64_t kSlack = kTagSearchWindow + kApeBlockSize + kID3v1Size;
  const TTagLayout layout = LocateTags(file, {.Parts = kParts, .Ape = TApeSearch::BeforeTail});
  if (!layout.Ok(kParts)) return std::nullopt;
  return std::min(layout.FileSize, layout.FileSize - layout.TrailStart() + kSlack);
}

// The leading and trailing tag regions of a file and marks of the audio
// between them. Tag writers only ever move the audio, never change it, so
// a file changed by some of them can be put back from these.
class TTagRegions {
public:
  bool Take(IFileSystem &fs, const WideString &path, bool flac) {
    flac_ = flac;
    auto file = fs.Open(path, FileMode::Read);
    if (!file) return false;
    const int64_t size = file->Size();
    if (size < 0) return false;
    const auto lead = LeadingTagsLength(*file, flac);
    const auto trail = TrailingTagsBound(*file);
    if (!lead || !trail) return false;
    const int64_t tailStart = std::max(*lead, size - *trail);
    middle_ = tailStart - *lead;
    auto head = ReadUpTo(*file, 0, size_t(*lead));
    auto tail = ReadUpTo(*file, tailStart, size_t(size - tailStart));
    if (!head || !tail || int64_t(head->size()) != *lead ||
        int64_t(tail->size()) != size - tailStart)
      return false;
    head_ = std::move(*head);
    tail_ = std::move(*tail);
    auto marks = Marks(*file, *lead);
    if (!marks) return false;
    marks_ = std::move(*marks);
    return true;
  }

  // False when the file could not be put back, or no longer holds the
  // same audio (an external program rewrote it): it is then left alone.
  bool Restore(IFileSystem &fs, const WideString &path) const {
    auto file = fs.Open(path, FileMode::ReadWrite);
    if (!file) return false;
    const int64_t size = file->Size();
    const auto lead = size < 0 ? std::nullopt : LeadingTagsLength(*file, flac_);
    if (!lead || size - *lead < middle_) return false;
    const auto marks = Marks(*file, *lead);
    if (!marks || *marks != marks_) return false;
    const int64_t tailStart = *lead + middle_;
    if (*lead != int64_t(head_.size())) {
      return RewriteThroughTempFile(fs, path, u"tag", [&](IFile &temp) {
        return temp.Write(head_.data(), head_.size()) && CopyRange(*file, *lead, middle_, temp) &&
               temp.Write(tail_.data(), tail_.size());
      });
    }
    const auto head = ReadUpTo(*file, 0, head_.size());
    const auto tail = ReadUpTo(*file, tailStart, size_t(size - tailStart));
    if (!head || !tail) return false;
    if (*tail != tail_ && !ReplaceTail(*file, tailStart, tail_)) return false;
    return *head == head_ || OverwriteRange(*file, 0, head_);
  }

private:
  // The first and last bytes of the audio, which tell that it is still the
  // same audio wherever a rewrite moved it.
  std::optional<Bytes> Marks(IFile &file, int64_t lead) const {
    constexpr int64_t kMark = 4096;
    const int64_t n = std::min(middle_, kMark);
    auto first = ReadUpTo(file, lead, size_t(n));
    auto last = ReadUpTo(file, lead + middle_ - n, size_t(n));
    if (!first || !last || int64_t(first->size()) != n || int64_t(last->size()) != n)
      return std::nullopt;
    first->insert(first->end(), last->begin(), last->end());
    return first;
  }

  bool flac_ = false;
  Bytes head_, tail_, marks_;
  int64_t middle_ = 0;
};

// Whether the file ends in an ID3v1 tag; nullopt when that cannot be read.
std::optional<bool> EndsWithID3v1(IFileSystem &fs, const WideString &path) {
  auto file = fs.Open(path, FileMode::Read);
  if (!file) return std::nullopt;
  const TTagLayout layout = LocateTags(*file, {kLayoutID3v1});
  if (!layout.Ok(kLayoutID3v1)) return std::nullopt;
  return layout.ID3v1.Found;
}

// ---- folding formats into items

WideString TwoDigits(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2d", number);
  return AsciiToWide(text);
}

bool Readable(const TID3Frame &frame) {
  if (frame.Flags.Compression || frame.Flags.Encryption) return false;
  return !frame.Layout[kFieldEncoding] || (!frame.Data.empty() && frame.Data[0] < 4);
}

// The text of the first readable frame with this identifier and an empty
// description. nullopt when there is none or its text is empty: a frame
// that only carries a described variant ("iTunNORM" comments) or that
// cannot be read must not hide the value another format holds, nor get it
// erased at the next write.
std::optional<WideString> MappedFrameText(const CID3v2 &tag, const std::string &frameId) {
  for (const auto &frame : tag.Frames) {
    if (frame.FrameId != frameId || !Readable(frame)) continue;
    TID3FrameTextW fields = DecodeFrame(frame);
    if (frame.Layout[kFieldDescription] && !fields.Description.empty()) continue;
    if (fields.Text.empty()) return std::nullopt;
    return std::move(fields.Text);
  }
  return std::nullopt;
}

void SetIfNotEmpty(CTAG &tag, std::string_view name, const std::string &cp1252) {
  if (!cp1252.empty()) tag.SetItem(name, Cp1252ToWide(cp1252));
}

// The text fields of ID3v1 and Lyrics3 and the items they hold.
struct TTextField {
  const char *item;
  std::string CID3::*id3v1;
  std::string CLyrics3::*lyrics3; // nullptr: not in Lyrics3
};
constexpr TTextField kTextFields[] = {
    {"Artist", &CID3::Artist, &CLyrics3::Artist}, {"Title", &CID3::Title, &CLyrics3::Title},
    {"Album", &CID3::Album, &CLyrics3::Album},    {"Year", &CID3::Year, nullptr},
    {"Comment", &CID3::Comment, nullptr},
};

void LoadID3v1(const CID3 &id3, CTAG &tag) {
  for (const auto &f : kTextFields)
    SetIfNotEmpty(tag, f.item, id3.*f.id3v1);
  if (id3.Track != 0) tag.SetItem("Track", TwoDigits(id3.Track));
  if (id3.Genre < kNoGenre) tag.SetItem("Genre", GenreName(id3.Genre));
}

void LoadLyrics3(const CLyrics3 &lyrics3, CTAG &tag) {
  for (const auto &f : kTextFields)
    if (f.lyrics3) SetIfNotEmpty(tag, f.item, lyrics3.*f.lyrics3);
}

void LoadID3v2(const CID3v2 &id3, CTAG &tag) {
  for (const auto &frame : id3.Frames) {
    if (frame.ItemName.empty()) continue;
    auto text = MappedFrameText(id3, frame.FrameId);
    if (!text) continue;
    if (SameTextAscii(frame.ItemName, "Genre")) {
      // "(17)", "17" and "Rock" all name the same genre.
      const int index = GenreIndex(*text);
      if (index >= 0 && index <= kLastGenre) *text = GenreName(index);
    }
    tag.SetItem(frame.ItemName, *text);
  }
}

void LoadAPE(const CAPETag &ape, CTAG &tag) {
  const bool v2 = ape.Version == 2000;
  for (const auto &item : ape.Items) {
    if ((v2 && item.Flags.Binary) || StartsWithAscii(item.Key, "replaygain_")) continue;
    tag.SetItem(ItemNameOf(item.Key), item.Value);
  }
}

void LoadVorbis(const CVorbisComments &vorbis, CTAG &tag) {
  for (const auto &comment : vorbis.Comments) {
    // A picture comment left here is damaged: kept, but no item.
    if (StartsWithAscii(comment.Name, "replaygain_") ||
        SameTextAscii(comment.Name, kPictureCommentName))
      continue;
    const std::string name = ItemNameOf(comment.Name);
    // A track or year is one value whatever its form ("7" or "07").
    if (SameTextAscii(name, "Track") || SameTextAscii(name, "Year"))
      tag.SetItem(name, comment.Value);
    else
      tag.MergeItem(name, comment.Value);
  }
}

void LoadPictures(const std::vector<std::optional<TPictureView>> &views, CTAG &tag) {
  for (const auto &view : views) {
    if (!view) continue;
    const bool known =
        std::any_of(tag.Pictures.begin(), tag.Pictures.end(),
                    [&](const TTagPicture &p) { return SamePicture(p.View(), *view); });
    if (!known) tag.Pictures.push_back(MakeTagPicture(*view));
  }
}

void LoadPictureFacts(const std::vector<TTagPicture> &facts, CTAG &tag) {
  for (const auto &picture : facts)
    if (std::none_of(tag.Pictures.begin(), tag.Pictures.end(),
                     [&](const TTagPicture &p) { return SameFacts(p, picture); }))
      tag.Pictures.push_back(picture);
}

// ---- writing items into formats

uint8_t TrackByte(const WideString &track) {
  const int number = ParseTrack(track).first;
  return number > 0 && number <= 255 ? uint8_t(number) : 0;
}

uint8_t GenreByte(const WideString &genre) {
  // A genre of digits may name a number no byte holds: that is no genre.
  const int index = GenreIndex(genre);
  return index >= 0 && index < kNoGenre ? uint8_t(index) : kNoGenre;
}

// ---- which items go into a format

// Two item names stand for one item: "ALBUMARTIST" and "Album Artist" do.
bool SameItem(std::string_view a, std::string_view b) {
  return SameTextAscii(ItemNameOf(a), ItemNameOf(b));
}

// The first name of each item in list order; several values of one item
// (two artists) come once.
std::vector<std::string> ItemGroups(const CTAG &tag) {
  std::vector<std::string> names;
  for (const auto &item : tag.Items)
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string &n) { return SameItem(n, item.Name); }))
      names.push_back(item.Name);
  return names;
}

std::vector<WideString> ValuesOf(const CTAG &tag, std::string_view name) {
  std::vector<WideString> values;
  for (const auto &item : tag.Items)
    if (SameItem(item.Name, name)) values.push_back(item.Value);
  return values;
}

bool ItemChanged(const CTAG &tag, std::string_view name) {
  return std::any_of(tag.Items.begin(), tag.Items.end(), [&](const TTagItemFrame &item) {
    return item.Changed && SameItem(item.Name, name);
  });
}

// A format takes an item that was set since the file was read, and one it
// does not hold yet; what it holds of the other items stays as it is, so
// that a write changes only what it was given (a second artist, a lyrics
// frame's language, a value that differs from another format's).
bool Takes(const CTAG &tag, const CTAG &held, std::string_view name) {
  if (ItemChanged(tag, name)) return true;
  const auto values = ValuesOf(held, name);
  return std::all_of(values.begin(), values.end(), [](const WideString &v) { return v.empty(); });
}

// ID3v1 and Lyrics3: one fixed field per item.
void SetText(const CTAG &tag, std::string_view name, std::string &field) {
  if (field.empty() || ItemChanged(tag, name)) field = WideToCp1252(tag.GetItem(name));
}

void SetID3v1Fields(const CTAG &tag, CID3 &id3) {
  for (const auto &f : kTextFields)
    SetText(tag, f.item, id3.*f.id3v1);
  if (id3.Track == 0 || ItemChanged(tag, "Track")) id3.Track = TrackByte(tag.GetItem("Track"));
  if (id3.Genre == kNoGenre || ItemChanged(tag, "Genre"))
    id3.Genre = GenreByte(tag.GetItem("Genre"));
}

void SetLyrics3Fields(const CTAG &tag, CLyrics3 &lyrics3) {
  for (const auto &f : kTextFields)
    if (f.lyrics3) SetText(tag, f.item, lyrics3.*f.lyrics3);
}

void SetID3v2Frames(const CTAG &tag, CID3v2 &id3) {
  CTAG held;
  LoadID3v2(id3, held);
  // A frame holds one value: the item's first.
  for (const auto &name : ItemGroups(tag))
    if (Takes(tag, held, name)) id3.SetItem(name, tag.GetItem(name));
}

void SetAPEItems(const CTAG &tag, CAPETag &ape) {
  CTAG held;
  LoadAPE(ape, held);
  for (const auto &name : ItemGroups(tag)) {
    if (!Takes(tag, held, name)) continue;
    const std::string key = APEKeyOf(name);
    for (const auto &value : ValuesOf(tag, name))
      ape.SetItem(key, value);
    // The item under another spelling ("ALBUMARTIST") goes.
    std::erase_if(ape.Items, [&](const CApeTagItem &item) {
      return !item.SetMark && item.IsText() && SameItem(item.Key, name);
    });
  }
}

void SetVorbisComments(const CTAG &tag, CVorbisComments &vorbis) {
  CTAG held;
  LoadVorbis(vorbis, held);
  vorbis.ClearMarks();
  for (const auto &name : ItemGroups(tag)) {
    if (!Takes(tag, held, name)) continue;
    const std::string comment = VorbisNameOf(name);
    for (const auto &value : ValuesOf(tag, name))
      vorbis.SetComment(comment, value);
    // Setting an item replaces all its values, under any spelling.
    vorbis.Comments.remove_if([&](const CVorbisComment &c) {
      return !c.SetMark && !StartsWithAscii(c.Name, "replaygain_") && SameItem(c.Name, name);
    });
  }
}

// A format takes the tag's pictures when they changed or when it holds
// none; what it holds otherwise stays as it is.
bool TakesPictures(const CTAG &tag, const std::vector<std::optional<TPictureView>> &held) {
  return tag.PicturesChanged || !HoldsPictures(held);
}

// The format bits a call works on, present-only resolved.
uint8_t ChosenFormats(const CTAG &tag, uint8_t formats) {
  const uint8_t chosen = formats & AllTagFormats;
  return formats & kTagPresentOnly ? chosen | tag.PresentFormats() : chosen;
}

// Results of the steps of one write or remove, stopping at the first
// failure so that the file can be put back.
struct TStepResults {
  TagResult last = kTagFailed;
  bool failed = false;
  bool anyDone = false;
  uint8_t failedFormats = 0;
  void Add(uint8_t format, TagResult result) {
    last = result;
    if (result == kTagDone) anyDone = true;
    if (result == kTagFailed) {
      failed = true;
      failedFormats |= format;
    }
  }
};

} // namespace

// ---- the item list

TTagItemFrame &CTAG::AddItem(std::string_view name, const WideString &value) {
  Items.push_back({std::string(name), value});
  Items.back().Changed = true;
  return Items.back();
}

TTagItemFrame *CTAG::FindItem(std::string_view name) {
  for (auto &item : Items)
    if (SameTextAscii(item.Name, name)) return &item;
  return nullptr;
}

const TTagItemFrame *CTAG::FindItem(std::string_view name) const {
  return const_cast<CTAG *>(this)->FindItem(name);
}

WideString CTAG::GetItem(std::string_view name) const {
  const TTagItemFrame *item = FindItem(name);
  return item ? item->Value : WideString();
}

void CTAG::SetItem(std::string_view name, const WideString &value) {
  if (TTagItemFrame *item = FindItem(name)) {
    item->Value = value;
    item->Removed = false;
    item->Changed = true;
    return;
  }
  AddItem(name, value);
}

void CTAG::ReplaceItem(std::string_view name, const WideString &value) {
  TTagItemFrame *first = nullptr;
  std::erase_if(Items, [&](TTagItemFrame &item) {
    if (!SameItem(item.Name, name)) return false;
    if (first) return true;
    first = &item;
    return false;
  });
  if (!first) {
    const TKnownItem *known = FindKnownItem(name);
    AddItem(known ? std::string_view(known->Name) : name, value);
    return;
  }
  first->Value = value;
  first->Removed = false;
  first->Changed = true;
}

void CTAG::MergeItem(std::string_view name, const WideString &value) {
  TTagItemFrame *item = FindItem(name);
  // A longer form of a value cut short elsewhere (the 30 bytes of ID3v1)
  // replaces it; any other value is one more value of that name.
  const bool extends =
      item && (item->Value.empty() ||
               (value.size() >= item->Value.size() &&
                UpperCaseW(value.substr(0, item->Value.size())) == UpperCaseW(item->Value)));
  if (!extends) {
    AddItem(name, value);
    return;
  }
  item->Value = value;
  item->Removed = false;
  item->Changed = true;
}

void CTAG::ClearItems() { Items.clear(); }

bool CTAG::FitsID3v1() const {
  return std::all_of(Items.begin(), Items.end(), [](const TTagItemFrame &item) {
    return item.Removed || item.Value.size() <= kID3v1TextLimit;
  });
}

uint8_t CTAG::PresentFormats() const {
  uint8_t present = 0;
  if (HasID3v1) present |= kTagID3v1;
  if (HasID3v2) present |= kTagID3v2;
  if (HasLyrics3) present |= kTagLyrics3;
  if (HasAPE) present |= kTagAPE;
  if (HasVorbis) present |= kTagVorbis;
  return present;
}

bool CTAG::NeedsLyrics3() const {
  return std::any_of(std::begin(kTextFields), std::end(kTextFields), [&](const TTextField &f) {
    return f.lyrics3 && Lyrics3Extends(WideToCp1252(GetItem(f.item)));
  });
}

// ---- pictures

void CTAG::AddPicture(TTagPicture picture) {
  Pictures.push_back(std::move(picture));
  PicturesChanged = true;
}

void CTAG::RemovePicture(size_t index) {
  if (index >= Pictures.size()) return;
  Pictures.erase(Pictures.begin() + std::ptrdiff_t(index));
  PicturesChanged = true;
}

// ---- whole files

void CTAG::Reset() {
  HasID3v1 = HasID3v2 = HasLyrics3 = HasAPE = HasVorbis = false;
  HasTag = false;
  TotalTagSize = 0;
  FailedFormats = 0;
  ClearItems();
  Pictures.clear();
  PicturesChanged = false;
  ID3v1 = CID3();
  ID3v2 = CID3v2();
  Lyrics3 = CLyrics3();
  APE = CAPETag();
  Vorbis = CVorbisComments();
  ID3v2.PictureRead = APE.PictureRead = Vorbis.PictureRead = PictureRead;
}

bool CTAG::ReadTags(IFileSystem &fs, const WideString &path, uint8_t formats) {
  Reset();
  // A format that is not found, or cannot be read, is left as new, so that
  // nothing half read is ever written back.
  if (formats & kTagID3v1) {
    HasID3v1 = ID3v1.Read(fs, path) == 0;
    if (HasID3v1)
      TotalTagSize += kID3v1Size;
    else
      ID3v1 = CID3();
  }
  if (formats & kTagLyrics3) {
    HasLyrics3 = Lyrics3.Read(fs, path) == 0;
    if (HasLyrics3)
      TotalTagSize += Lyrics3.TagSize;
    else
      Lyrics3 = CLyrics3();
  }
  if (formats & kTagID3v2) {
    HasID3v2 = ID3v2.Read(fs, path, Log) == 0;
    if (HasID3v2)
      TotalTagSize += ID3v2.TotalSize;
    else
      ID3v2 = CID3v2();
  }
  if (formats & kTagAPE) {
    HasAPE = APE.Read(fs, path) == kTagDone;
    if (HasAPE)
      TotalTagSize += APE.TagSize;
    else
      APE = CAPETag();
  }
  HasTag = HasID3v1 || HasLyrics3 || HasID3v2 || HasAPE;
  return !HasTag;
}

void CTAG::LoadItems() {
  if (HasID3v1) LoadID3v1(ID3v1, *this);
  if (HasLyrics3) LoadLyrics3(Lyrics3, *this);
  if (HasID3v2) LoadID3v2(ID3v2, *this);
  if (HasAPE) LoadAPE(APE, *this);
  if (HasVorbis) LoadVorbis(Vorbis, *this);
  if (HasID3v1 || HasLyrics3 || HasID3v2 || HasAPE || HasVorbis) HasTag = true;
  for (auto &item : Items)
    item.Changed = false;
  Pictures.clear();
  if (HasID3v2) LoadPictures(ID3v2.PictureViews(), *this);
  if (HasAPE) LoadPictures(APE.PictureViews(), *this);
  if (HasVorbis) LoadPictures(Vorbis.PictureViews(), *this);
  if (HasID3v2) LoadPictureFacts(ID3v2.PictureFacts, *this);
  if (HasAPE) LoadPictureFacts(APE.PictureFacts, *this);
  if (HasVorbis) LoadPictureFacts(Vorbis.PictureFacts, *this);
  PicturesChanged = false;
}

TFileLock CTAG::LockForChange(IFileSystem &fs, const WideString &path, uint8_t chosen) {
  TFileLock lock = fs.LockExclusive(path, LockWait);
  FileLocked = lock.status == LockStatus::Locked;
  if (!lock.Held()) FailedFormats = chosen;
  return lock;
}

TagResult CTAG::WriteTags(IFileSystem &fs, const WideString &path, uint8_t formats,
                          const TRunContext *runner) {
  FailedFormats = 0;
  FileLocked = false;
  const uint8_t chosen = ChosenFormats(*this, formats);
  if (chosen == 0) return kTagFailed;
  if (PictureRead == TPictureRead::FactsOnly) {
    // Written back, the tag would lose the pictures it never read.
    if (Log) Log("CTAG::WriteTags: the tag was read without its pictures");
    FailedFormats = chosen;
    return kTagFailed;
  }
  const TFileLock lock = LockForChange(fs, path, chosen);
  if (!lock.Held()) return kTagFailed;
  const TVorbisContainer container = VorbisContainerOf(path);
  TTagRegions regions;
  if (!regions.Take(fs, path, container == TVorbisContainer::Flac)) {
    FailedFormats = chosen;
    return kTagFailed;
  }
  TStepResults steps;
  if (chosen & kTagID3v1) {
    SetID3v1Fields(*this, ID3v1);
    steps.Add(kTagID3v1, ID3v1.Write(fs, path));
  }
  if (!steps.failed && (chosen & kTagLyrics3)) {
    SetLyrics3Fields(*this, Lyrics3);
    steps.Add(kTagLyrics3, Lyrics3.Write(fs, path));
  }
  if (!steps.failed && (chosen & kTagID3v2)) {
    SetID3v2Frames(*this, ID3v2);
    if (TakesPictures(*this, ID3v2.PictureViews())) ID3v2.SetPictures(Pictures);
    steps.Add(kTagID3v2, ID3v2.Write(fs, path, Log));
  }
  if (!steps.failed && (chosen & kTagAPE)) {
    SetAPEItems(*this, APE);
    if (TakesPictures(*this, APE.PictureViews())) APE.SetPictures(Pictures);
    APE.NameCase = NameCase;
    APE.NameSort = NameSort;
    // An ID3v1 tag (and the Lyrics3 block before it) stays at the very end
    // whether this call wrote it or the file had it already.
    const auto id3v1 = EndsWithID3v1(fs, path);
    steps.Add(kTagAPE, id3v1 ? APE.Write(fs, path, (chosen & kTagID3v1) || *id3v1) : kTagFailed);
  }
  if (!steps.failed && (chosen & kTagVorbis) && container != TVorbisContainer::None) {
    SetVorbisComments(*this, Vorbis);
    // A FLAC PICTURE block's length has 24 bits.
    if (TakesPictures(*this, Vorbis.PictureViews()))
      Vorbis.SetPictures(Pictures,
                         container == TVorbisContainer::Flac ? kFlacMaxBlockLength : SIZE_MAX);
    Vorbis.ApplyNameCase(NameCase);
    Vorbis.SortComments(NameSort);
    TagResult result = kTagFailed;
    if (container == TVorbisContainer::Flac)
      result = CFlacVorbisTag().WriteComments(fs, path, Vorbis);
    else if (IsOggOpusFile(fs, path))
      result = WriteOpusComments(fs, path, Vorbis);
    else if (runner)
      result = WriteOggComments(fs, *runner, path, Vorbis) == 0 ? kTagDone : kTagFailed;
    steps.Add(kTagVorbis, result);
  }
  FailedFormats = steps.failedFormats;
  if (!steps.failed) return steps.last;
  regions.Restore(fs, path);
  return kTagFailed;
}

TagResult CTAG::RemoveTags(IFileSystem &fs, const WideString &path, uint8_t formats,
                           const TRunContext *runner) {
  FailedFormats = 0;
  FileLocked = false;
  const uint8_t chosen = formats & AllTagFormats;
  if (chosen == 0) return kTagNothing;
  const TFileLock lock = LockForChange(fs, path, chosen);
  if (!lock.Held()) return kTagFailed;
  const TVorbisContainer container = VorbisContainerOf(path);
  TTagRegions regions;
  if (!regions.Take(fs, path, container == TVorbisContainer::Flac)) {
    FailedFormats = chosen;
    return kTagFailed;
  }
  // Removers of their own: what the format objects read stays, so that this
  // tag can still be written elsewhere.
  TStepResults steps;
  const auto removeTrailing = [&] {
    TagResult result = kTagNothing;
    if (chosen & (kTagLyrics3 | kTagID3v1)) {
      result = CLyrics3().Remove(fs, path, (chosen & kTagID3v1) != 0);
      steps.Add(kTagLyrics3, result);
    }
    if (!steps.failed && (chosen & kTagID3v1) && result != kTagDone) {
      result = CID3().Remove(fs, path);
      steps.Add(kTagID3v1, result);
    }
    return result;
  };
  const TagResult trailing = removeTrailing();
  if (!steps.failed && (chosen & kTagAPE)) {
    const TagResult ape = CAPETag().Remove(fs, path);
    steps.Add(kTagAPE, ape);
    // Some taggers put the APE tag after the ID3v1 tag: that one reaches
    // the end of the file only now.
    if (!steps.failed && ape == kTagDone && trailing == kTagNothing) removeTrailing();
  }
  if (!steps.failed && (chosen & kTagID3v2)) steps.Add(kTagID3v2, CID3v2().Remove(fs, path, Log));
  if (!steps.failed && (chosen & kTagVorbis)) {
    TagResult result = kTagNothing;
    if (container == TVorbisContainer::Flac)
      result = CFlacVorbisTag().RemoveComments(fs, path);
    else if (container == TVorbisContainer::Ogg && IsOggOpusFile(fs, path))
      result = RemoveOpusComments(fs, path);
    else if (container == TVorbisContainer::Ogg)
      // The program clears a file without comments as well, so anything but
      // success is a failure, not "nothing there".
      result = runner ? ClearOggComments(fs, *runner, path) : kTagFailed;
    steps.Add(kTagVorbis, result);
  }
  FailedFormats = steps.failedFormats;
  if (steps.failed) {
    regions.Restore(fs, path);
    return kTagFailed;
  }
  return steps.anyDone ? kTagDone : kTagNothing;
}

// ---- patterns

void CTAG::ParseFileName(const WideString &name, const WideString &pattern) {
  for (auto &[field, value] : MatchFileNamePattern(name, pattern))
    if (!field.empty()) SetItem(field, value);
}

WideString CTAG::ExpandPattern(const WideString &pattern) const {
  WideString out;
  for (size_t i = 0; i < pattern.size() && out.size() < kPatternLimit;) {
    if (pattern[i] != u'%') {
      out += pattern[i++];
      continue;
    }
    const size_t close = std::min(pattern.find(u'%', i + 1), pattern.size());
    out += GetItem(WideToUtf8(pattern.substr(i + 1, close - i - 1)));
    i = close + 1;
  }
  if (out.size() > kPatternLimit) {
    out.resize(kPatternLimit);
    // Never end in half a surrogate pair.
    if (out.back() >= 0xD800 && out.back() < 0xDC00) out.pop_back();
  }
  return out;
}

// ---- Vorbis comments in their streams

namespace {

template <class Reader>
bool ReadOggCommentsWith(IFileSystem &fs, const WideString &path, CVorbisComments &comments) {
  Reader reader;
  reader.UseComments(&comments);
  return reader.Read(fs, path);
}

bool ReadOggComments(IFileSystem &fs, const WideString &path, CVorbisComments &comments) {
  switch (OggCodecOf(fs, path)) {
  case TOggCodec::Opus: return ReadOggCommentsWith<COggOpus>(fs, path, comments);
  case TOggCodec::Flac: return ReadOggCommentsWith<COggFlac>(fs, path, comments);
  case TOggCodec::Vorbis: break;
  }
  return ReadOggCommentsWith<COggVorbis>(fs, path, comments);
}

} // namespace

TVorbisContainer VorbisContainerOf(const WideString &path) {
  const WideString ext = LowerCaseW(ExtractFileExtW(path));
  if (ext == u".flac" || ext == u".fla") return TVorbisContainer::Flac;
  if (ext == u".ogg" || ext == u".oga" || ext == u".opus") return TVorbisContainer::Ogg;
  return TVorbisContainer::None;
}

bool ReadVorbisComments(IFileSystem &fs, const WideString &path, CTAG &tag) {
  tag.Vorbis.Clear();
  tag.HasVorbis = false;
  bool read = false;
  switch (VorbisContainerOf(path)) {
  case TVorbisContainer::Flac:
    read = CFlacVorbisTag().ReadInfoAndComments(fs, path, tag.Vorbis) == 0;
    break;
  case TVorbisContainer::Ogg: read = ReadOggComments(fs, path, tag.Vorbis); break;
  case TVorbisContainer::None: break;
  }
  // A block with a vendor and no comments is a tag all the same, and so
  // are pictures alone.
  tag.HasVorbis =
      tag.Vorbis.TotalSize > 0 || !tag.Vorbis.Pictures.empty() || !tag.Vorbis.PictureFacts.empty();
  if (tag.HasVorbis) tag.HasTag = true;
  return read;
}

} // namespace tunbrix
