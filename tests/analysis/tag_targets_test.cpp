#include <gtest/gtest.h>

#include <map>

#include "analysis/tag_targets.h"
#include "foundation/WinExc32.h"
#include "foundation/unicode_winapi.h"
#include "support/test_support.h"
#include "support/tones.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;
using Refusal = TTagRefusal;

// The title as mutagen reads it from the file's main tag, then the APE
// title ("-" for none).
const char *kMutagenTitles = R"(
import sys, mutagen
from mutagen.apev2 import APEv2
f = sys.argv[1]
m = mutagen.File(f, easy=True)
print(m.tags['title'][0] if m is not None and m.tags is not None and 'title' in m.tags else '-')
try:
    print(APEv2(f)['Title'])
except Exception:
    print('-')
)";

// The program that decodes the file in full and fails on a damaged stream.
std::vector<std::string> DecodeCheck(const std::string &file) {
  const std::string ext = stdfs::path(file).extension().string();
  if (ext == ".mp3") return {"lame", "--quiet", "--decode", file, "/dev/null"};
  if (ext == ".flac") return {"flac", "--silent", "-t", file};
  if (ext == ".ogg") return {"ogginfo", "-q", file};
  if (ext == ".opus") return {"opusinfo", "-q", file};
  if (ext == ".wv") return {"wvunpack", "-q", "-v", file};
  if (ext == ".mpc") return {"mpcdec", file, "/dev/null"};
  return {"sox", file, "-n"};
}

class TagTargetsTest : public testing::Test {
protected:
  // A fresh copy of the tone file of that name (made once per test).
  std::string Tone(const std::string &name, const std::string &copy) {
    auto &made = tones[name];
    if (made.empty()) made = test::ReadFileBytes(test::MakeTone(dir, name));
    const std::string path = (dir.Path() / copy).string();
    test::WriteFileBytes(path, made);
    return path;
  }
  static CTAG Items() {
    CTAG tag;
    tag.SetItem("Title", u"T");
    tag.SetItem("Artist", u"A");
    return tag;
  }
  // The decoder's and mutagen's view of a file that was written.
  void ExpectDecodesWithTitles(const std::string &file, const std::string &titles) {
    const auto decoded = test::RunCommand(DecodeCheck(file));
    EXPECT_EQ(decoded.exitCode, 0) << file << ": " << decoded.err << decoded.out;
    if (!titles.empty()) {
      EXPECT_EQ(test::RunTool({"/usr/bin/python3", "-c", kMutagenTitles, file}), titles) << file;
    }
  }

  test::TempDir dir;
  std::map<std::string, std::string> tones;
  RealFileSystem fs;
  CUninterruptedRun control;
  CRecordingDesktop desktop;
  TRunContext runner{u"", control, desktop, u""};
};

struct TWriteCase {
  const char *tone;    // the encoder's file, by its extension
  const char *formats; // as --formats names them
  Refusal refusal;
  uint8_t refused;         // NotCarriable: the formats named in the refusal
  const char *titles = ""; // written: what mutagen reads back
};

uint8_t Formats(const std::string &names) {
  static const std::map<std::string, uint8_t> kBits = {
      {"id3v1", kTagID3v1},  {"id3v2", kTagID3v2},   {"lyrics3", kTagLyrics3},
      {"ape", kTagAPE},      {"vorbis", kTagVorbis}, {"present", kTagPresentOnly},
      {"all", AllTagFormats}};
  uint8_t bits = 0;
  size_t start = 0;
  for (size_t comma; (comma = names.find(',', start)) != std::string::npos; start = comma + 1)
    bits |= kBits.at(names.substr(start, comma - start));
  return bits | kBits.at(names.substr(start));
}

// Every container gets the formats it can carry and refuses the rest before
// touching the file; what is written still decodes and reads back.
TEST_F(TagTargetsTest, WritesOnlyWhatTheContainerCarries) {
  for (const char *tool : {"lame", "flac", "oggenc", "opusenc", "wavpack", "mpcenc", "sox",
                           "ogginfo", "opusinfo", "wvunpack", "mpcdec", "vorbiscomment"})
    TB_REQUIRE_TOOL(tool);
  TB_REQUIRE_MUTAGEN();
  const Refusal none = Refusal::None, notCarriable = Refusal::NotCarriable;
  const TWriteCase cases[] = {
      {"a.mp3", "id3v1,id3v2,lyrics3,ape", none, 0, "T\nT\n"},
      {"a.mp3", "all", none, 0, "T\nT\n"},
      {"a.mp3", "vorbis", notCarriable, kTagVorbis},
      {"a.mp3", "id3v2,vorbis", notCarriable, kTagVorbis},
      {"a.flac", "vorbis", none, 0, "T\n-\n"},
      {"a.flac", "all", none, 0, "T\n-\n"},
      {"a.flac", "id3v2", notCarriable, kTagID3v2},
      {"a.flac", "id3v1,ape,vorbis", notCarriable, kTagID3v1 | kTagAPE},
      {"a.ogg", "vorbis", none, 0, "T\n-\n"},
      {"a.ogg", "all", none, 0, "T\n-\n"},
      {"a.ogg", "ape", notCarriable, kTagAPE},
      {"a.ogg", "id3v2,id3v1", notCarriable, kTagID3v1 | kTagID3v2},
      {"a.opus", "vorbis", none, 0, "T\n-\n"},
      {"a.opus", "all", none, 0, "T\n-\n"},
      {"a.opus", "id3v2,ape", notCarriable, kTagID3v2 | kTagAPE},
      {"a.wv", "ape,id3v1", none, 0, "T\nT\n"},
      {"a.wv", "all", none, 0, "T\nT\n"},
      {"a.wv", "id3v2", notCarriable, kTagID3v2},
      {"a.wv", "lyrics3", notCarriable, kTagLyrics3},
      {"a.mpc", "ape", none, 0, "T\nT\n"},
      {"a.mpc", "id3v2,ape", notCarriable, kTagID3v2},
      {"a.wav", "ape", notCarriable, kTagAPE},
      {"a.wav", "id3v2", notCarriable, kTagID3v2},
      {"a.wav", "all", Refusal::NothingFits, 0},
      {"a.aiff", "id3v2", Refusal::Unrecognised, 0},
  };
  int n = 0;
  for (const auto &c : cases) {
    const std::string ext = stdfs::path(c.tone).extension().string();
    const std::string file = Tone(c.tone, "case" + std::to_string(n++) + ext);
    const std::string before = test::ReadFileBytes(file);
    const std::string what = std::string(c.tone) + " " + c.formats;
    CTAG tag = Items();
    const TTagTargetResult r =
        WriteTagsToFile(fs, FromNativePath(file), tag, Formats(c.formats), &runner);
    EXPECT_EQ(r.Refusal, c.refusal) << what;
    if (c.refusal == none) {
      EXPECT_EQ(r.Result, kTagDone) << what;
      ExpectDecodesWithTitles(file, c.titles);
      continue;
    }
    EXPECT_EQ(r.Result, kTagFailed) << what;
    EXPECT_EQ(r.Refused, c.refused) << what;
    EXPECT_EQ(r.Targets, 0) << what;
    EXPECT_EQ(test::ReadFileBytes(file), before) << what;
    EXPECT_FALSE(RefusalText(r, file, false).empty());
  }
  // An Opus stream in a file named as Ogg Vorbis is tagged as Opus, not
  // through the Vorbis tool.
  const std::string opus = Tone("a.opus", "opus.ogg");
  CTAG tag = Items();
  EXPECT_EQ(WriteTagsToFile(fs, FromNativePath(opus), tag, kTagVorbis).Result, kTagDone);
  const auto decoded = test::RunCommand({"opusinfo", "-q", opus});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err << decoded.out;
  EXPECT_EQ(test::RunTool({"/usr/bin/python3", "-c", kMutagenTitles, opus}), "T\n-\n");
}

// A failure at any call leaves the file as it was and reports it; one while
// the file is analysed may instead be passed over (the analysis reads what
// it can), and then the write is whole.
TEST_F(TagTargetsTest, EveryFailureLeavesTheFileAsItWasOrWritesItWhole) {
  for (const char *tool : {"lame", "flac", "sox"})
    TB_REQUIRE_TOOL(tool);
  const struct {
    const char *tone;
    uint8_t formats;
  } cases[] = {{"a.mp3", kTagID3v1 | kTagID3v2 | kTagAPE}, {"a.flac", kTagVorbis}};
  for (const auto &c : cases) {
    const WideString path = u"/music/" + test::W(c.tone);
    const std::string made = test::ReadFileBytes(Tone(c.tone, c.tone));
    const Bytes before(made.begin(), made.end());
    MemoryFileSystem clean;
    clean.SetFile(path, before);
    CTAG tag = Items();
    ASSERT_EQ(WriteTagsToFile(clean, path, tag, c.formats).Result, kTagDone) << c.tone;
    const Bytes after = *clean.GetFile(path);
    int failures = 0;
    for (int failAt = 1;; ++failAt) {
      MemoryFileSystem mem;
      mem.SetFile(path, before);
      FaultInjector faults;
      faults.FailAt(failAt);
      FaultInjectingFileSystem fs(mem, faults);
      CTAG items = Items();
      const TTagTargetResult r = WriteTagsToFile(fs, path, items, c.formats);
      if (!faults.Failed()) break;
      failures += r.Result == kTagFailed;
      EXPECT_TRUE(*mem.GetFile(path) == (r.Result == kTagDone ? after : before))
          << c.tone << " call " << failAt;
      EXPECT_EQ(mem.FileNames().size(), 1u) << c.tone << " call " << failAt;
    }
    EXPECT_GT(failures, 0) << c.tone;
  }
}

// Bytes that no reader recognises take no tag at all, whatever is asked.
TEST_F(TagTargetsTest, UnrecognisedBytesStayAsTheyAre) {
  const std::string random = (dir.Path() / "random.mp3").string();
  std::string noise(5000, '\0');
  for (size_t i = 0; i < noise.size(); ++i)
    noise[i] = char((i * 7919 + 13) % 251);
  const std::string empty = (dir.Path() / "empty.mp3").string();
  test::WriteFileBytes(random, noise);
  test::WriteFileBytes(empty, "");
  for (const std::string &file : {random, empty}) {
    const std::string before = test::ReadFileBytes(file);
    for (uint8_t formats : {uint8_t(AllTagFormats), kTagID3v2, kTagID3v1, kTagAPE,
                            uint8_t(kTagPresentOnly | kTagAPE)}) {
      CTAG tag = Items();
      const TTagTargetResult w = WriteTagsToFile(fs, FromNativePath(file), tag, formats);
      EXPECT_EQ(w.Refusal, Refusal::Unrecognised) << file << " " << int(formats);
      const TTagTargetResult r = RemoveTagsFromFile(fs, FromNativePath(file), formats);
      EXPECT_EQ(r.Refusal, Refusal::Unrecognised) << file << " " << int(formats);
      EXPECT_EQ(test::ReadFileBytes(file), before);
    }
  }
  CTAG tag = Items();
  const TTagTargetResult r = WriteTagsToFile(fs, FromNativePath(random), tag, kTagID3v2);
  EXPECT_EQ(RefusalText(r, "random.mp3", false),
            "random.mp3 holds no audio stream the program recognises, so no tag is written to it.");
  const TTagTargetResult missing =
      WriteTagsToFile(fs, FromNativePath((dir.Path() / "missing.mp3").string()), tag, kTagID3v2);
  EXPECT_EQ(missing.Refusal, Refusal::None);
  EXPECT_EQ(missing.Result, kTagFailed);
  EXPECT_EQ(missing.FailedFormats, kTagID3v2);
}

// A FLAC file keeps the ID3v2 tag it has and may have it rewritten, and the
// formats present in the source of a tag go only where they fit.
TEST_F(TagTargetsTest, FlacKeepsItsID3v2AndPresentOnlyNarrows) {
  for (const char *tool : {"flac", "sox", "lame"})
    TB_REQUIRE_TOOL(tool);
  TB_REQUIRE_MUTAGEN();
  const std::string flac = Tone("a.flac", "tagged.flac");
  test::RunTool({"/usr/bin/python3", "-c",
                 "import sys\nfrom mutagen.id3 import ID3, TIT2\n"
                 "t = ID3(); t.add(TIT2(text=['Old'])); t.save(sys.argv[1])",
                 flac});
  CTAG tag = Items();
  TTagTargetResult r = WriteTagsToFile(fs, FromNativePath(flac), tag, kTagID3v2 | kTagVorbis);
  EXPECT_EQ(r.Refusal, Refusal::None);
  EXPECT_EQ(r.Result, kTagDone);
  EXPECT_EQ(test::RunTool({"/usr/bin/python3", "-c",
                           "import sys\nfrom mutagen.id3 import ID3\n"
                           "print(ID3(sys.argv[1])['TIT2'])",
                           flac}),
            "T\n");
  ExpectDecodesWithTitles(flac, "T\n-\n");

  // A tag read from an MP3 file carries its ID3v2 tag; a fresh FLAC file
  // takes only the Vorbis comments that are asked for besides.
  const std::string mp3 = Tone("a.mp3", "source.mp3");
  CTAG source = Items();
  ASSERT_EQ(WriteTagsToFile(fs, FromNativePath(mp3), source, kTagID3v2).Result, kTagDone);
  source.ReadTags(fs, FromNativePath(mp3), AllTagFormats);
  source.LoadItems();
  const std::string out = Tone("a.flac", "output.flac");
  const std::string before = test::ReadFileBytes(out);
  r = WriteTagsToFile(fs, FromNativePath(out), source, kTagPresentOnly);
  EXPECT_EQ(r.Refusal, Refusal::NothingFits);
  EXPECT_EQ(test::ReadFileBytes(out), before);
  r = WriteTagsToFile(fs, FromNativePath(out), source, kTagPresentOnly | kTagVorbis);
  EXPECT_EQ(r.Targets, kTagVorbis);
  EXPECT_EQ(r.Result, kTagDone);
  ExpectDecodesWithTitles(out, "T\n-\n");
}

// Removal follows the same rule: a FLAC file gives up its comments to
// "every format", and a format named that it cannot carry is refused.
TEST_F(TagTargetsTest, RemovesOnlyWhatTheContainerCarries) {
  for (const char *tool : {"flac", "metaflac", "sox", "wavpack", "wvunpack"})
    TB_REQUIRE_TOOL(tool);
  const std::string flac = Tone("a.flac", "a.flac");
  CTAG tag = Items();
  ASSERT_EQ(WriteTagsToFile(fs, FromNativePath(flac), tag, kTagVorbis).Result, kTagDone);
  const std::string before = test::ReadFileBytes(flac);
  TTagTargetResult r = RemoveTagsFromFile(fs, FromNativePath(flac), kTagID3v1 | kTagVorbis);
  EXPECT_EQ(r.Refusal, Refusal::NotCarriable);
  EXPECT_EQ(r.Refused, kTagID3v1);
  EXPECT_EQ(RefusalText(r, "a.flac", true),
            "a FLAC file cannot carry ID3v1 tags; nothing was removed from a.flac.");
  EXPECT_EQ(test::ReadFileBytes(flac), before);
  r = RemoveTagsFromFile(fs, FromNativePath(flac), AllTagFormats);
  EXPECT_EQ(r.Targets, kTagVorbis);
  EXPECT_EQ(r.Result, kTagDone);
  EXPECT_EQ(test::RunTool({"metaflac", "--export-tags-to=-", flac}), "");
  ExpectDecodesWithTitles(flac, "");

  const std::string wv = Tone("a.wv", "a.wv");
  ASSERT_EQ(WriteTagsToFile(fs, FromNativePath(wv), tag, kTagAPE | kTagID3v1).Result, kTagDone);
  r = RemoveTagsFromFile(fs, FromNativePath(wv), kTagPresentOnly);
  EXPECT_EQ(r.Targets, kTagID3v1 | kTagAPE);
  EXPECT_EQ(r.Result, kTagDone);
  EXPECT_EQ(test::ReadFileBytes(wv), tones["a.wv"]);

  const std::string wav = Tone("a.wav", "a.wav");
  r = RemoveTagsFromFile(fs, FromNativePath(wav), AllTagFormats);
  EXPECT_EQ(r.Refusal, Refusal::NothingFits);
  EXPECT_EQ(
      RefusalText(r, "a.wav", true),
      "a WAV file cannot carry any of the chosen tag formats; nothing was removed from a.wav.");
}

// A Lyrics3 tag carries the values too long for ID3v1 and hangs on an ID3v1
// tag, which comes along when the file has none; with no such value it has
// nothing to carry, and says so.
TEST_F(TagTargetsTest, Lyrics3CarriesLongValuesOnAnID3v1Tag) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_MUTAGEN();
  const std::string longTitle = "A Title Much Longer Than Thirty Letters";
  const struct {
    const char *formats;
    bool hadID3v1;
    std::string title;
    Refusal refusal;
    uint8_t targets;
    const char *found; // what our reader finds afterwards
  } cases[] = {
      {"lyrics3", false, longTitle, Refusal::None, kTagLyrics3 | kTagID3v1, "ID3v1 Lyrics3"},
      {"lyrics3", true, longTitle, Refusal::None, kTagLyrics3, "ID3v1 Lyrics3"},
      {"lyrics3", false, "Short", Refusal::NothingForLyrics3, 0, ""},
      {"lyrics3", true, "Short", Refusal::NothingForLyrics3, 0, "ID3v1"},
      {"id3v2,lyrics3", false, "Short", Refusal::None, kTagID3v2, "ID3v2"},
  };
  int n = 0;
  for (const auto &c : cases) {
    const std::string file = Tone("a.mp3", "lyrics" + std::to_string(n++) + ".mp3");
    const WideString path = FromNativePath(file);
    CTAG old;
    old.SetItem("Title", u"Old");
    if (c.hadID3v1) {
      ASSERT_EQ(WriteTagsToFile(fs, path, old, kTagID3v1).Result, kTagDone);
    }
    const std::string before = test::ReadFileBytes(file);
    CTAG tag;
    tag.SetItem("Title", test::W(c.title));
    const TTagTargetResult r = WriteTagsToFile(fs, path, tag, Formats(c.formats));
    EXPECT_EQ(r.Refusal, c.refusal) << c.formats << " " << c.title;
    EXPECT_EQ(r.Targets, c.targets) << c.formats << " " << c.title;
    CTAG after;
    after.ReadTags(fs, path, AllTagFormats);
    after.LoadItems();
    std::string found;
    for (const auto &[has, name] : {std::pair{after.HasID3v1, "ID3v1"},
                                    {after.HasLyrics3, "Lyrics3"},
                                    {after.HasID3v2, "ID3v2"}})
      if (has) found += (found.empty() ? "" : " ") + std::string(name);
    EXPECT_EQ(found, c.found) << c.formats << " " << c.title;
    if (c.refusal != Refusal::None) {
      EXPECT_EQ(test::ReadFileBytes(file), before);
      continue;
    }
    EXPECT_EQ(WideToUtf8(after.GetItem("Title")), c.title);
    // An ID3v1 tag that was there stays as it was, behind the new block.
    const std::string written = test::ReadFileBytes(file);
    if (c.hadID3v1) {
      EXPECT_EQ(written.substr(written.size() - 128), before.substr(before.size() - 128));
    }
    ExpectDecodesWithTitles(file, "");
  }
  // The ID3v1 tag that came along holds the first 30 characters.
  EXPECT_EQ(
      test::RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom mutagen.id3 import ID3\nprint(ID3(sys.argv[1])['TIT2'])",
                     (dir.Path() / "lyrics0.mp3").string()}),
      longTitle.substr(0, 30) + "\n");
  CTAG tag;
  tag.SetItem("Title", u"Short");
  const TTagTargetResult r =
      WriteTagsToFile(fs, FromNativePath((dir.Path() / "lyrics2.mp3").string()), tag, kTagLyrics3);
  EXPECT_EQ(
      RefusalText(r, "x.mp3", false),
      "a Lyrics3 tag only holds an Artist, Title or Album longer than the 30 characters of an "
      "ID3v1 tag, and none is; nothing was written to x.mp3.");
}

} // namespace
} // namespace tunbrix
