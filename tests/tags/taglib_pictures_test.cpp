// Pictures carried by the aggregate tag, checked against other programs:
// mutagen puts covers into files that the real encoders made and we read
// them; we write covers and mutagen and metaflac read the same bytes back. A
// picture nobody changed is kept byte for byte, a damaged one is kept as it
// is or passed over, and no failure of a picture write leaves a file changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "foundation/WinExc32.h"
#include "foundation/base64.h"
#include "foundation/byte_order.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"
#include "support/bytes.h"
#include "support/fault_loop.h"
#include "support/flac_bytes.h"
#include "support/picture_bytes.h"
#include "support/test_support.h"
#include "support/tones.h"
#include "tags/tagflacvorbis.h"
#include "tags/taglib.h"

namespace tunbrix {
namespace {

namespace fs = std::filesystem;
using namespace test::bytes;
using test::W;

// An "image" that begins as its type does and holds every byte value, the
// zeros and 0xFF bytes that trip careless writers among them.
Bytes Image(const std::string &start, size_t n, unsigned seed) {
  Bytes out = B(start);
  std::mt19937 random{seed};
  while (out.size() < n)
    out.push_back(uint8_t(random()));
  return out;
}
const Bytes kJpeg = Image("\xFF\xD8\xFF\xE0", 20000, 1);
const Bytes kPng = Image("\x89PNG\r\n\x1A\n", 3000, 2);

WideString Wide(const fs::path &p) { return FromNativePath(p.string()); }

CTAG Loaded(IFileSystem &files, const WideString &path,
            TPictureRead pictures = TPictureRead::Whole) {
  CTAG tag;
  tag.PictureRead = pictures;
  tag.ReadTags(files, path, AllTagFormats);
  ReadVorbisComments(files, path, tag);
  tag.LoadItems();
  return tag;
}

// ---- mutagen

// What mutagen finds, one picture a line: type|mime|description|image,
// where the image is the name of the known image it equals; APE items give
// their key for the type and no MIME type.
constexpr const char *kMutagenPictures = R"(
import sys, base64, mutagen
from mutagen.flac import Picture
from mutagen.apev2 import APEv2, BINARY
sys.stdout.reconfigure(encoding='utf-8')
path, known = sys.argv[1], {'jpeg': bytes.fromhex(sys.argv[2]), 'png': bytes.fromhex(sys.argv[3])}
def show(t, m, d, data):
    name = [k for k, v in known.items() if v == data] or ['%d other bytes' % len(data)]
    print('picture=%s|%s|%s|%s' % (t if isinstance(t, str) else int(t), m, d, name[0]))
f = mutagen.File(path)
for p in getattr(f, 'pictures', []): show(p.type, p.mime, p.desc, p.data)
tags = f.tags
if path.endswith('.mp3'):
    for frame in tags.getall('APIC') if tags is not None else []:
        show(frame.type, frame.mime, frame.desc, frame.data)
    try: tags = APEv2(path)
    except Exception: tags = None
if isinstance(tags, APEv2):
    for k, v in tags.items():
        if k.lower().startswith('cover art (') and v.kind == BINARY:
            d, _, data = v.value.partition(b'\0')
            show(k, '', d.decode('utf-8'), data)
elif tags is not None and hasattr(tags, 'get') and not path.endswith('.mp3'):
    for text in tags.get('metadata_block_picture', []):
        p = Picture(base64.b64decode(text))
        show(p.type, p.mime, p.desc, p.data)
)";

std::string Hex(const Bytes &b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t c : b)
    out += {kDigits[c >> 4], kDigits[c & 15]};
  return out;
}

std::vector<std::string> MutagenPictures(const fs::path &file) {
  const auto r = test::RunCommand(
      {"/usr/bin/python3", "-c", kMutagenPictures, file.string(), Hex(kJpeg), Hex(kPng)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> found;
  for (size_t at = 0; (at = r.out.find("picture=", at)) != std::string::npos;) {
    const size_t end = r.out.find('\n', at);
    found.push_back(r.out.substr(at + 8, end - at - 8));
    at = end;
  }
  return found;
}

// Puts a front cover (the JPEG, described "Cover é") into the file as
// mutagen writes it for the file's kind.
constexpr const char *kMutagenAddCover = R"(
import sys, base64, mutagen
from mutagen.flac import Picture
path, kind, image = sys.argv[1], sys.argv[2], open(sys.argv[3], 'rb').read()
desc = 'Cover \u00e9'
if kind in ('id3v23', 'id3v24'):
    from mutagen.id3 import ID3, APIC, TIT2
    t = ID3()
    t.add(TIT2(encoding=3, text='Song'))
    t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc=desc, data=image))
    t.save(path, v2_version=3 if kind == 'id3v23' else 4)
elif kind == 'flac':
    f = mutagen.File(path)
    p = Picture(); p.type = 3; p.mime = 'image/jpeg'; p.desc = desc; p.width = 10; p.height = 20; p.depth = 24; p.data = image
    f.add_picture(p); f['title'] = 'Song'; f.save()
elif kind == 'ogg':
    f = mutagen.File(path)
    p = Picture(); p.type = 3; p.mime = 'image/jpeg'; p.desc = desc; p.data = image
    f['metadata_block_picture'] = [base64.b64encode(p.write()).decode('ascii')]
    f['title'] = 'Song'; f.save()
elif kind == 'ape':
    from mutagen.apev2 import APEv2, APEValue, BINARY
    t = APEv2()
    t['Title'] = 'Song'
    t['Cover Art (Front)'] = APEValue(desc.encode('utf-8') + b'\0' + image, BINARY)
    t.save(path)
)";

void AddCover(const test::TempDir &dir, const fs::path &file, const std::string &kind,
              const Bytes &jpeg) {
  const fs::path image = dir.Path() / "cover.jpg";
  test::WriteFileBytes(image, S(jpeg));
  test::RunTool({"/usr/bin/python3", "-c", kMutagenAddCover, file.string(), kind, image.string()});
}

fs::path TaggedTone(const test::TempDir &dir, const std::string &name, const std::string &kind,
                    const Bytes &jpeg = kJpeg) {
  fs::path file;
  // ".oga" stands for Ogg FLAC here, made by flac --ogg.
  if (name.ends_with(".oga")) {
    file = dir.Path() / name;
    fs::rename(test::MakeTone(dir, name + ".flac", {}, {"--ogg"}), file);
  } else {
    file = test::MakeTone(dir, name);
  }
  AddCover(dir, file, kind, jpeg);
  return file;
}

struct TFileKind {
  const char *name; // the tone's file name
  const char *kind; // how mutagen tags it
};
const TFileKind kKinds[] = {{"a.mp3", "id3v23"}, {"b.mp3", "id3v24"}, {"c.flac", "flac"},
                            {"d.ogg", "ogg"},    {"e.wv", "ape"},     {"f.mp3", "ape"}};

void RequireTools() {
  for (const auto &k : kKinds)
    TB_REQUIRE_TONE(k.name);
  TB_REQUIRE_MUTAGEN();
}

TEST(PicturePeers, WeReadTheCoversMutagenWrites) {
  RequireTools();
  test::TempDir dir;
  RealFileSystem files;
  for (const auto &k : kKinds) {
    SCOPED_TRACE(std::string(k.name) + " " + k.kind);
    const CTAG tag = Loaded(files, Wide(TaggedTone(dir, k.name, k.kind)));
    EXPECT_EQ(tag.GetItem("Title"), u"Song");
    ASSERT_EQ(tag.Pictures.size(), 1u);
    const TTagPicture &p = tag.Pictures[0];
    EXPECT_EQ(p.Type, kPictureFrontCover);
    EXPECT_EQ(p.MimeType, "image/jpeg"); // for APE items, from the image
    EXPECT_EQ(p.Description, u"Cover \u00e9");
    EXPECT_EQ(*p.Image, kJpeg);
    if (std::string(k.kind) == "flac") {
      EXPECT_EQ(p.Width, 10u);
    }
  }
}

// The file list reads what pictures say about themselves, not their images:
// type, MIME type, description and size come out as a whole read gives them,
// the images of ID3v2 frames, FLAC blocks and Ogg Vorbis and Ogg FLAC streams
// are passed over unread, and such a tag refuses to be written back.
TEST(PictureFacts, TheListTakesWhatPicturesSayWithoutReadingTheirImages) {
  RequireTools();
  TB_REQUIRE_TONE("x.opus");
  test::TempDir dir;
  RealFileSystem files;
  const Bytes big = Image("\xFF\xD8\xFF\xE0", 1 << 20, 4);
  const struct {
    const char *name;
    const char *kind;
    bool imageRead; // the reader has to take the whole tag in
  } cases[] = {{"a.mp3", "id3v23", false}, {"b.mp3", "id3v24", false}, {"c.flac", "flac", false},
               {"d.ogg", "ogg", false},    {"e.oga", "ogg", false},    {"f.wv", "ape", true},
               {"g.mp3", "ape", true},     {"h.opus", "ogg", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.kind);
    const fs::path file = TaggedTone(dir, c.name, c.kind, big);
    const WideString path = Wide(file);
    const CTAG whole = Loaded(files, path);
    ASSERT_EQ(whole.Pictures.size(), 1u);
    EXPECT_EQ(*whole.Pictures[0].Image, big);

    FaultInjector counter;
    FaultInjectingFileSystem counting(files, counter);
    CTAG tag = Loaded(counting, path, TPictureRead::FactsOnly);
    EXPECT_EQ(tag.GetItem("Title"), u"Song");
    EXPECT_EQ(tag.TotalTagSize, whole.TotalTagSize);
    ASSERT_EQ(tag.Pictures.size(), 1u);
    const TTagPicture &p = tag.Pictures[0];
    EXPECT_EQ(p.Image, nullptr);
    EXPECT_EQ(p.Size(), big.size());
    EXPECT_EQ(p.Type, kPictureFrontCover);
    EXPECT_EQ(p.MimeType, "image/jpeg");
    EXPECT_EQ(p.Description, u"Cover \u00e9");
    if (!c.imageRead) {
      EXPECT_LT(counter.stats.bytesRead, int64_t(big.size() / 8));
    }

    const std::string before = test::ReadFileBytes(file);
    tag.SetItem("Title", u"Changed");
    EXPECT_EQ(tag.WriteTags(files, path, tag.PresentFormats()), kTagFailed);
    EXPECT_EQ(test::ReadFileBytes(file), before);
  }
}

// Our writers for the kinds of file: the format bits and the ID3v2 version.
struct TTarget {
  const char *name;
  uint8_t formats;
  int id3v2Version;
};

TEST(PicturePeers, MutagenAndMetaflacReadTheCoversWeWrite) {
  RequireTools();
  TB_REQUIRE_TOOL("metaflac");
  TB_REQUIRE_TOOL("vorbiscomment");
  test::TempDir dir;
  RealFileSystem files;
  CUninterruptedRun control;
  CRecordingDesktop desktop;
  const TRunContext runner{u"", control, desktop, u""};
  CTAG source;
  source.SetItem("Title", u"Song");
  source.AddPicture(Picture(3, "image/jpeg", u"Front \u00e9\u4e2d", kJpeg));
  source.AddPicture(Picture(4, "image/png", u"", kPng));
  const std::vector<std::string> expected = {"3|image/jpeg|Front \xC3\xA9\xE4\xB8\xAD|jpeg",
                                             "4|image/png||png"};
  const std::vector<std::string> expectedApe = {
      "Cover Art (Front)||Front \xC3\xA9\xE4\xB8\xAD|jpeg", "Cover Art (Back)|||png"};
  const TTarget targets[] = {{"v3.mp3", kTagID3v2, 3}, {"v4.mp3", kTagID3v2, 4},
                             {"ape.mp3", kTagAPE, 0},  {"x.flac", kTagVorbis, 0},
                             {"x.ogg", kTagVorbis, 0}, {"x.wv", kTagAPE, 0}};
  for (const auto &t : targets) {
    SCOPED_TRACE(t.name);
    const fs::path file = test::MakeTone(dir, t.name);
    CTAG tag = source;
    tag.ID3v2.Version = t.id3v2Version;
    ASSERT_EQ(tag.WriteTags(files, Wide(file), t.formats, &runner), kTagDone);
    EXPECT_EQ(MutagenPictures(file), t.formats == kTagAPE ? expectedApe : expected);
    const CTAG back = Loaded(files, Wide(file));
    ASSERT_EQ(back.Pictures.size(), 2u);
    EXPECT_TRUE(SamePicture(back.Pictures[1].View(), source.Pictures[1].View()));
    test::ExpectDecodesBack(file, dir);
  }
  const fs::path flac = dir.Path() / "x.flac";
  const std::string listed =
      test::RunTool({"metaflac", "--list", "--block-type=PICTURE", flac.string()});
  EXPECT_NE(listed.find("type: 3 (Cover (front))"), std::string::npos) << listed;
  EXPECT_NE(listed.find("MIME type: image/png"), std::string::npos) << listed;
  EXPECT_NE(listed.find("description: Front \xC3\xA9\xE4\xB8\xAD"), std::string::npos) << listed;
  EXPECT_NE(listed.find("data length: " + std::to_string(kJpeg.size())), std::string::npos);
  const fs::path exported = dir.Path() / "exported";
  test::RunTool({"metaflac", "--export-picture-to=" + exported.string(), flac.string()});
  EXPECT_EQ(test::ReadFileBytes(exported), S(kJpeg));
  EXPECT_EQ(test::RunCommand({"flac", "-t", "-s", flac.string()}).exitCode, 0);
}

// The stored form of each picture a file holds, as its format keeps it.
std::vector<Bytes> StoredPictures(const CTAG &tag) {
  std::vector<Bytes> out;
  for (const auto &frame : tag.ID3v2.Frames)
    if (frame.FrameId == "APIC") out.push_back(frame.Data);
  for (const auto &item : tag.APE.Items)
    if (item.Flags.Binary) out.push_back(item.RawValue);
  for (const auto &picture : tag.Vorbis.Pictures)
    out.push_back(picture);
  return out;
}

TEST(PicturePeers, APictureNobodyChangedIsKeptByteForByte) {
  RequireTools();
  TB_REQUIRE_TOOL("vorbiscomment");
  test::TempDir dir;
  RealFileSystem files;
  CUninterruptedRun control;
  CRecordingDesktop desktop;
  const TRunContext runner{u"", control, desktop, u""};
  const struct {
    TFileKind file;
    uint8_t formats;
  } cases[] = {{kKinds[0], kTagID3v2},
               {kKinds[1], kTagID3v2},
               {kKinds[2], kTagVorbis},
               {kKinds[3], kTagVorbis},
               {kKinds[4], kTagAPE}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file.name);
    const fs::path file = TaggedTone(dir, c.file.name, c.file.kind);
    const auto before = MutagenPictures(file);
    CTAG tag = Loaded(files, Wide(file));
    const std::vector<Bytes> stored = StoredPictures(tag);
    ASSERT_EQ(stored.size(), 1u);
    tag.SetItem("Title", WideString(3000, u't')); // the tag grows past its padding
    ASSERT_EQ(tag.WriteTags(files, Wide(file), c.formats, &runner), kTagDone);
    const CTAG back = Loaded(files, Wide(file));
    EXPECT_EQ(back.GetItem("Title").size(), 3000u);
    EXPECT_EQ(StoredPictures(back), stored);
    EXPECT_EQ(MutagenPictures(file), before);
  }
}

// Version 2.2 names the image format with three letters where APIC has a
// MIME type; the picture reads the same.
TEST(PictureFormats, AVersion22PictureReadsAsAnyOther) {
  const Bytes pic = Cat({{0}, B("JPG"), {3}, B("old"), {0}, kJpeg});
  const Bytes body = Cat({B("PIC"), BigEndian(uint32_t(pic.size()), 3), pic});
  Bytes header = B("ID3");
  header.insert(header.end(), {2, 0, 0});
  uint8_t size[4];
  PutSynchsafe(size, uint32_t(body.size()));
  header.insert(header.end(), size, size + 4);
  MemoryFileSystem mem;
  mem.SetFile(u"/a.mp3", Cat({header, body, NoSyncAudio(3000)}));
  const CTAG read = Loaded(mem, u"/a.mp3");
  ASSERT_EQ(read.Pictures.size(), 1u);
  EXPECT_TRUE(SamePicture(read.Pictures[0].View(), Picture(3, "image/jpeg", u"old", kJpeg).View()));
}

// ---- damaged pictures, in memory

Bytes CommentBlock(const std::vector<std::string> &comments) {
  Bytes body = Cat({LengthPrefixed("vendor"), LeBytes32(uint32_t(comments.size()))});
  for (const auto &c : comments)
    body = body + LengthPrefixed(c);
  return body;
}

Bytes FlacFile(const std::vector<Bytes> &pictureBlocks, const std::vector<std::string> &comments,
               size_t padding = 64) {
  Bytes out = Cat(
      {B("fLaC"), FlacBlock(0, false, StreamInfo()), FlacBlock(4, false, CommentBlock(comments))});
  for (const Bytes &picture : pictureBlocks)
    out = out + FlacBlock(6, false, picture);
  return Cat({out, FlacBlock(1, true, Bytes(padding, 0)), NoSyncAudio(5000)});
}

const TTagPicture kFront = Picture(3, "image/jpeg", u"front", kJpeg);

TEST(DamagedPictures, AreKeptAsTheyAreOrPassedOverNeverRead) {
  const Bytes whole = FlacPictureBody(kFront.View());
  // A data length one byte beyond the structure.
  Bytes tooLong = whole;
  PutBe(tooLong.data() + tooLong.size() - kJpeg.size() - 4, kJpeg.size() + 1, 4);
  const std::string badBase64 = "METADATA_BLOCK_PICTURE=not*base64";
  const std::string cutStructure =
      "METADATA_BLOCK_PICTURE=" + Base64Encode(std::span(whole.data(), whole.size() - 1));
  const WideString path = u"/a.flac";
  MemoryFileSystem mem;
  mem.SetFile(path, FlacFile({tooLong}, {"TITLE=x", badBase64, cutStructure}));

  CTAG tag = Loaded(mem, path);
  EXPECT_TRUE(tag.Pictures.empty());
  EXPECT_EQ(tag.ItemCount(), 1u); // the damaged comments are no items
  tag.SetItem("Title", u"y");
  ASSERT_EQ(tag.WriteTags(mem, path, kTagVorbis), kTagDone);
  CTAG back = Loaded(mem, path);
  EXPECT_EQ(back.Vorbis.Pictures, std::vector<Bytes>{tooLong});
  EXPECT_EQ(back.Vorbis.GetComment("METADATA_BLOCK_PICTURE"), W(badBase64.substr(23)));
  EXPECT_EQ(back.Vorbis.Count(), 3u);

  // A cover added beside them leaves them as they are.
  back.AddPicture(kFront);
  ASSERT_EQ(back.WriteTags(mem, path, kTagVorbis), kTagDone);
  const CTAG added = Loaded(mem, path);
  EXPECT_EQ(added.Vorbis.Pictures, (std::vector<Bytes>{tooLong, whole}));
  EXPECT_EQ(added.Vorbis.Count(), 3u);
  ASSERT_EQ(added.Pictures.size(), 1u);

  // An APIC frame with an unknown text encoding and an APE cover item that
  // is no image: kept, no picture.
  const WideString mp3 = u"/a.mp3";
  mem.SetFile(mp3, NoSyncAudio(4000));
  CID3v2 id3;
  TID3Frame apic = MakeFrame("APIC");
  apic.Data = Cat({{7}, B("image/jpeg"), {0, 3, 0}, kJpeg});
  id3.Frames.push_back(apic);
  ASSERT_EQ(id3.Write(mem, mp3), kTagDone);
  CAPETag ape;
  ape.SetItem("Title", u"x");
  CApeTagItem item;
  item.Key = "Cover Art (Front)";
  item.Flags.Binary = true;
  item.RawValue = B("no picture here");
  ape.Items.push_back(item);
  ASSERT_EQ(ape.Write(mem, mp3, false), kTagDone);
  CTAG mp3Tag = Loaded(mem, mp3);
  EXPECT_TRUE(mp3Tag.Pictures.empty());
  mp3Tag.AddPicture(kFront);
  ASSERT_EQ(mp3Tag.WriteTags(mem, mp3, kTagID3v2 | kTagAPE), kTagDone);
  const CTAG mp3Back = Loaded(mem, mp3);
  // The APE tag holds one picture of a type, and its front cover key is
  // taken by the damaged item.
  ASSERT_EQ(mp3Back.Pictures.size(), 1u);
  const std::vector<Bytes> stored = StoredPictures(mp3Back);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], apic.Data);
  EXPECT_EQ(stored[2], B("no picture here"));
}

TEST(DamagedPictures, APictureTooLargeForAFlacBlockIsLeftOut) {
  const WideString path = u"/a.flac";
  MemoryFileSystem mem;
  mem.SetFile(path, FlacFile({}, {"TITLE=x"}));
  CTAG tag = Loaded(mem, path);
  tag.SetItem("Title", u"y");
  tag.AddPicture(Picture(3, "image/jpeg", u"", Image("\xFF\xD8\xFF", kFlacMaxBlockLength, 3)));
  ASSERT_EQ(tag.WriteTags(mem, path, kTagVorbis), kTagDone);
  const CTAG back = Loaded(mem, path);
  EXPECT_EQ(back.GetItem("Title"), u"y");
  EXPECT_TRUE(back.Pictures.empty());
}

// ---- failures

// A clean run of op gives the bytes to expect; then every call of op fails in
// turn, and each failing run must leave the file as it was.
void EveryFailureLeavesTheFile(const WideString &path, const Bytes &before,
                               const std::function<int(IFileSystem &)> &op) {
  MemoryFileSystem clean;
  clean.SetFile(path, before);
  ASSERT_EQ(op(clean), kTagDone);
  const Bytes after = *clean.GetFile(path);
  ASSERT_NE(after, before);
  test::ExpectEveryFailureLeavesTheFile(before, after, op, kTagDone, kTagFailed, path);
}

TEST(PictureFailSafe, AFailureAtAnyCallLeavesTheFileAsItWas) {
  const struct {
    const char *path;
    Bytes before;
    uint8_t formats;
  } cases[] = {
      {"/a.mp3", NoSyncAudio(3000), kTagID3v2},
      {"/a.mp3", NoSyncAudio(3000), kTagAPE},
      {"/a.flac", FlacFile({}, {"TITLE=x"}), kTagVorbis},
      // The pictures fit into the padding: written in place.
      {"/b.flac", FlacFile({FlacPictureBody(kFront.View())}, {"TITLE=x"}, 30000), kTagVorbis},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path + std::to_string(c.formats));
    const WideString path = W(c.path);
    MemoryFileSystem mem;
    mem.SetFile(path, c.before);
    CTAG tag = Loaded(mem, path);
    tag.RemovePicture(0);
    tag.AddPicture(Picture(4, "image/png", u"back", kPng));
    tag.AddPicture(kFront);
    EveryFailureLeavesTheFile(path, c.before, [&](IFileSystem &files) {
      CTAG copy = tag;
      return copy.WriteTags(files, path, c.formats);
    });
  }
}

} // namespace
} // namespace tunbrix
