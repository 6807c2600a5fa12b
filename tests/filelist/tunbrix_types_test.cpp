/*
 * Tests the file-list entry types: status text and icons, how an analyser result becomes an
 * entry's format, numbers and tag summary, and how real encoded files are read in. It then covers
 * the list that owns the entries and reports changes to an observer, the grouping of entries by
 * folder, the refresh that drops rows whose files are gone, and the script filters that decide
 * which entries are accepted, marked or converted. The status tests use bare objects. The
 * real-file tests need the external encoders and mutagen, and are skipped through the require
 * macros when these are missing.
 */
#include "filelist/tunbrix_types.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "analysis/audiofmtlib.h"
#include "filelist/audio_files.h"
#include "foundation/assertions.h"
#include "foundation/file_io.h"
#include "scripts/parselib.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

using test::W;

// Each status code maps to a text and to two icons: one for a normal row and one for a row whose
// KeptResult is set. Codes outside the table, such as 999 or -1, give "Unknown" and icon 0 in both
// sets.
TEST(FileListStatus, TextAndBothIconSetsOfEveryCode) {
  const struct {
    int32_t code;
    const char *text;
    int icon, keptIcon;
  } cases[] = {
      {0, "", 0, 27},
      {10, "Queued", 20, 20},
      {100, "In Progress", 25, 25},
      {101, "Running", 25, 25},
      {110, "Reading Tags", 21, 21},
      {111, "Writing Tags", 21, 21},
      {112, "Removing Tags", 0, 0},
      {200, "OK", 5, 24},
      {300, "Error", 22, 23},
      {301, "Error?", 22, 23},
      {302, "Skipped", 7, 26},
      {303, "Aborted", 22, 23},
      {304, "Filetype Not Supported", 7, 26},
      {999, "Unknown", 0, 0},
      {-1, "Unknown", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    CFileListItem entry;
    entry.Status = c.code;
    EXPECT_EQ(entry.StatusText(), W(c.text));
    EXPECT_EQ(entry.StatusIcon(), c.icon);
    // The same entry is reused, so only KeptResult differs between the two icon checks.
    entry.KeptResult = true;
    EXPECT_EQ(entry.StatusIcon(), c.keptIcon);
  }
  // A non-empty StatusDetail is appended after ": ". With kStatusNone the text before it is empty,
  // so only ": File exists" is left.
  CFileListItem entry;
  entry.Status = kStatusSkipped;
  entry.StatusDetail = u"File exists";
  EXPECT_EQ(entry.StatusText(), u"Skipped: File exists");
  entry.Status = kStatusNone;
  EXPECT_EQ(entry.StatusText(), u": File exists");
}

// An analyser object with chosen results, as a reader would leave it.
std::unique_ptr<CAudioFmt> Analysis(uint8_t streamType) {
  // The analyser is built over an empty in-memory file system with no name, so nothing is read,
  // and the fields set below are the only results.
  MemoryFileSystem none;
  auto a = std::make_unique<CAudioFmt>(none, u"");
  a->StreamType = streamType;
  a->Recognised = true;
  return a;
}

// Format text is built from the stream type and, for some types, from Version, Layer and ModeName.
// MusePack 71 gives "SV7.1" and 80 gives "SV8". Monkey's Audio 3990 gives "v3.99" and 3800 gives
// "v3.8". Shorten and WavPack ignore the version.
TEST(FillFromAnalysis, FormatTextOfEveryStreamType) {
  const struct {
    uint8_t type;
    uint32_t version, layer;
    const char *modeName, *expected;
  } cases[] = {
      {kStreamMpeg, 3, 1, "", "MPEG 1.0 Layer 3"},
      {kStreamMpeg, 0, 2, "", "MPEG 2.5 Layer 2"},
      {kStreamMusePack, 71, 0, "Standard", "MusePack SV7.1 Standard"},
      {kStreamMusePack, 80, 0, "", "MusePack SV8"},
      {kStreamFlac, 0, 0, "", "FLAC"},
      {kStreamOggVorbis, 0, 0, "", "Ogg Vorbis"},
      {kStreamWave, 0, 0, "", "RIFF WAVE"},
      {kStreamMonkey, 3990, 0, "Extra High", "Monkey's Audio v3.99 Extra High"},
      {kStreamMonkey, 3800, 0, "", "Monkey's Audio v3.8"},
      {kStreamShorten, 2, 0, "", "Shorten"},
      {kStreamWavPack, 4, 0, "", "WavPack"},
      {kStreamCdTrack, 0, 0, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    auto a = Analysis(c.type);
    a->Version = c.version;
    a->Layer = c.layer;
    // The MPEG names are set for every case, so the other stream types prove that they do not use
    // them.
    a->VersionName = c.version == 3 ? "MPEG 1.0" : "MPEG 2.5";
    a->LayerName = c.layer == 1 ? "Layer 3" : "Layer 2";
    a->ModeName = c.modeName;
    a->LengthMs = 4000;
    a->SampleRate = 44100;
    a->BitrateExact = 127.5;
    CFileListItemInfo info;
    info.FillFromAnalysis(*a);
    EXPECT_EQ(info.FormatText, W(c.expected));
    // A CD track has no format text but its numbers.
    EXPECT_EQ(info.LengthMs, 4000);
    EXPECT_EQ(info.SampleRate, 44100);
    // BitrateExact is scaled by 1000 here: 127.5 becomes 127500.
    EXPECT_EQ(info.Bitrate, 127500);
  }
}

// When Recognised is false and there is no tag, every stream fact is reset: earlier values such as
// "old" and 7 must not remain.
TEST(FillFromAnalysis, NothingRecognisedEmptiesTheStreamFacts) {
  CFileListItemInfo info;
  info.FormatText = u"old";
  info.Encoder = u"old";
  info.LengthMs = info.SampleRate = info.Channels = info.BitsPerSample = info.Bitrate = 7;
  info.TrackPeak = info.AlbumPeak = u"1.0";
  auto a = Analysis(kStreamMpeg);
  a->Recognised = false;
  a->Tag->HasTag = false;
  info.FillFromAnalysis(*a);
  EXPECT_EQ(info.FormatText, u"");
  EXPECT_EQ(info.Encoder, u"");
  // The five numbers are checked together through their sum.
  EXPECT_EQ(info.LengthMs + info.SampleRate + info.Channels + info.BitsPerSample + info.Bitrate, 0);
  EXPECT_EQ(info.TrackPeak + info.AlbumPeak + info.TagSummary, u"");
}

// The tag summary lists the tags found in a fixed order: ID3v1, ID3v2, Lyrics3, APE, Vorbis. An
// ID3v1 track number other than 0 makes it v1.1. A second ID3 entry is shortened to "v2.x.y". An
// APE version of 1000 gives "v1" and 2000 gives "v2".
TEST(FillFromAnalysis, TagSummaryOfEachCombination) {
  const struct {
    bool v1;
    int track;
    bool v2;
    int version, revision;
    bool lyrics3, ape;
    int apeVersion;
    bool vorbis;
    const char *expected;
  } cases[] = {
      {true, 3, true, 4, 0, false, true, 2000, false, "ID3v1.1, v2.4.0, APE v2"},
      {false, 0, true, 3, 0, false, false, 0, false, "ID3v2.3.0"},
      {true, 0, false, 0, 0, false, false, 0, false, "ID3v1.0"},
      {true, 0, false, 0, 0, true, false, 0, false, "ID3v1.0, Lyrics3"},
      {false, 0, false, 0, 0, true, false, 0, false, ", Lyrics3"},
      {false, 0, false, 0, 0, false, true, 1000, false, "APE v1"},
      {false, 0, false, 0, 0, false, false, 0, true, "Vorbis"},
      {false, 0, true, 2, 1, false, true, 2000, true, "ID3v2.2.1, APE v2, Vorbis"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    auto a = Analysis(kStreamMpeg);
    CTAG &tag = *a->Tag;
    tag.HasTag = true;
    tag.HasID3v1 = c.v1;
    tag.ID3v1.Track = uint8_t(c.track);
    tag.HasID3v2 = c.v2;
    tag.ID3v2.Version = c.version;
    tag.ID3v2.Revision = c.revision;
    tag.HasLyrics3 = c.lyrics3;
    tag.HasAPE = c.ape;
    tag.APE.Version = c.apeVersion;
    tag.HasVorbis = c.vorbis;
    // The tag items are copied into TagItems in the order they were added, so the Title item is at
    // index 1 whatever the summary.
    tag.AddItem("Artist", u"Sigur Rós");
    tag.AddItem("Title", u"Hoppípolla");
    CFileListItemInfo info;
    info.FillFromAnalysis(*a);
    EXPECT_EQ(info.TagSummary, W(c.expected));
    ASSERT_EQ(info.TagItems.size(), 2u);
    EXPECT_EQ(info.TagItems[1].Name, "Title");
    EXPECT_EQ(info.TagItems[1].Value, u"Hoppípolla");
  }
}

// One real file of each stream format the encoders make, tagged by the
// encoder or by mutagen, through the whole analysis.
TEST(FillFromAnalysis, RealFilesOfEachFormat) {
  // Each missing tool skips the test rather than failing it.
  for (const char *tool : {"sox", "lame", "flac", "oggenc", "wavpack", "mpcenc"})
    TB_REQUIRE_TOOL(tool);
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  const std::string full = test::EncodeTone(dir, "full.mp3");
  // The mutagen script writes an APEv2 tag first and then an ID3 tag with v1=2 and v2.4. The track
  // "3" makes the ID3v1 part v1.1, which gives the expected "ID3v1.1, v2.4.0, APE v2".
  test::RunTool({"/usr/bin/python3", "-c", R"(
import sys
from mutagen.id3 import ID3, TIT2, TRCK
from mutagen.apev2 import APEv2
a = APEv2()
a['Artist'] = 'Apey'
a.save(sys.argv[1])
i = ID3()
i.add(TIT2(encoding=3, text='Title'))
i.add(TRCK(encoding=3, text='3'))
i.save(sys.argv[1], v1=2, v2_version=4)
)",
                 full});
  test::EncodeTone(dir, "v23.mp3", {"--id3v2-only", "--tt", "Only"});
  test::EncodeTone(dir, "a.flac", {"-T", "ARTIST=Flacky"});
  test::EncodeTone(dir, "a.ogg", {"-c", "TITLE=Oggy"});
  test::EncodeTone(dir, "a.wv");
  test::EncodeTone(dir, "a.mpc");
  test::EncodeTone(dir, "a.wav");

  const struct {
    const char *name, *format, *summary, *encoderStart, *item, *value;
    // BitsPerSample is only expected for the lossless and PCM formats. Lossy MP3, Ogg and MPC
    // expect 0.
    int bits;
  } cases[] = {
      {"full.mp3", "MPEG 1.0 Layer 3", "ID3v1.1, v2.4.0, APE v2", "Lame", "Artist", "Apey", 0},
      {"v23.mp3", "MPEG 1.0 Layer 3", "ID3v2.3.0", "Lame", "Title", "Only", 0},
      {"a.flac", "FLAC", "Vorbis", "reference libFLAC", "ARTIST", "Flacky", 16},
      {"a.ogg", "Ogg Vorbis", "Vorbis", "Xiph.Org libVorbis", "TITLE", "Oggy", 0},
      {"a.wv", "WavPack", "", "", nullptr, nullptr, 16},
      {"a.mpc", "MusePack SV8", "", "", nullptr, nullptr, 0},
      {"a.wav", "RIFF WAVE", "", "", nullptr, nullptr, 16},
  };
  RealFileSystem fs;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CFileListItem entry;
    TWin32FindDataW dirEntry;
    const WideString path = test::W((dir.Path() / c.name).string());
    // GetFileAttrSize fills the directory entry that SetEntryFile needs. The test stops here for a
    // file that cannot be found.
    ASSERT_TRUE(GetFileAttrSize(path, dirEntry));
    SetEntryFile(fs, entry, path, dirEntry);
    const CFileListItemInfo &info = entry.Source;
    EXPECT_EQ(info.FileName, path);
    EXPECT_EQ(info.FileSize, int64_t(std::filesystem::file_size(dir.Path() / c.name)));
    EXPECT_EQ(info.Attributes & kAttrArchive, kAttrArchive);
    // Only the start of the format text and of the encoder is compared, because encoders may add
    // version or mode details after it.
    EXPECT_EQ(info.FormatText.substr(0, std::string(c.format).size()), W(c.format));
    EXPECT_EQ(info.TagSummary, W(c.summary));
    EXPECT_EQ(info.Encoder.substr(0, std::string(c.encoderStart).size()), W(c.encoderStart));
    EXPECT_NEAR(double(info.LengthMs), 500, 100); // encoder padding
    EXPECT_EQ(info.SampleRate, 44100);
    EXPECT_EQ(info.Channels, 2);
    EXPECT_EQ(info.BitsPerSample, c.bits);
    EXPECT_GT(info.Bitrate, 0);
    if (c.item) {
      bool found = false;
      for (const auto &item : info.TagItems)
        found = found || (item.Name == c.item && item.Value == W(c.value));
      EXPECT_TRUE(found);
    }
    EXPECT_EQ(entry.SpeedFactor, 0) << "no run yet";
  }
}

// SpeedFactor is the source length divided by the processing time. With a tone of 500 ms and
// ProcessTimeMs 250 it is 2.0. The output file is analysed too, but only while Output.Present is
// set.
TEST(SetEntryFile, SpeedFactorAndTheOutputAnalysis) {
  TB_REQUIRE_TOOL("sox");
  TB_REQUIRE_TOOL("lame");
  test::TempDir dir;
  const WideString wav = W(test::EncodeTone(dir, "a.wav"));
  const WideString mp3 = W(test::EncodeTone(dir, "a.mp3"));
  RealFileSystem fs;
  CFileListItem entry;
  entry.ProcessTimeMs = 250;
  entry.Output.FileName = mp3;
  entry.Output.Present = true;
  TWin32FindDataW dirEntry;
  ASSERT_TRUE(GetFileAttrSize(wav, dirEntry));
  SetEntryFile(fs, entry, wav, dirEntry);
  EXPECT_DOUBLE_EQ(entry.SpeedFactor, 2.0);
  EXPECT_EQ(entry.Output.FormatText, u"MPEG 1.0 Layer 3");
  entry.Output.Present = false;
  // FormatText is cleared by hand so that a second analysis would show up as a non-empty value.
  entry.Output.FormatText.clear();
  SetEntryFile(fs, entry, wav, dirEntry);
  EXPECT_EQ(entry.Output.FormatText, u"") << "an output that is not there is not analysed";
}

// The name is matched literally. "*" and "?" in a file name are not wildcards, so "a?b.mp3"
// matches neither "aXb.mp3" nor "a*b.mp3", and each call reports the size of the named file only.
TEST(GetFileAttrSize, FindsExactlyTheNamedFileEvenWithWildcardCharacters) {
  test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "a*b.mp3", "12345");
  test::WriteFileBytes(dir.Path() / "aXb.mp3", "1");
  test::WriteFileBytes(dir.Path() / "c?.mp3", "123");
  TWin32FindDataW entry;
  ASSERT_TRUE(GetFileAttrSize(dir.File("a*b.mp3"), entry));
  EXPECT_EQ(entry.cFileName, u"a*b.mp3");
  EXPECT_EQ(entry.nFileSize, 5u);
  ASSERT_TRUE(GetFileAttrSize(dir.File("c?.mp3"), entry));
  EXPECT_EQ(entry.nFileSize, 3u);
  EXPECT_FALSE(GetFileAttrSize(dir.File("a?b.mp3"), entry));
  EXPECT_FALSE(GetFileAttrSize(dir.File("missing.mp3"), entry));
  // An empty path breaks a precondition and throws instead of returning false.
  EXPECT_THROW(GetFileAttrSize(u"", entry), TConsistencyError);
}

// Records what the view is told.
struct TRecordingObserver : IFileListObserver {
  // Each call appends a short token, "+first,count", "~row" or "reset", so a whole sequence of
  // notifications can be compared as one string.
  void RowsAppended(size_t first, size_t count) override {
    log += "+" + std::to_string(first) + "," + std::to_string(count) + " ";
  }
  void RowChanged(size_t row) override { log += "~" + std::to_string(row) + " "; }
  void RowsReset() override { log += "reset "; }
  std::string log;
};

// Adds a row through the list, so an observer sees it, and sets only the name and the status.
CFileListItem &AddNamed(CFileList &list, const std::string &name, int32_t status = 0) {
  CFileListItem &entry = list.AddRow();
  entry.Source.FileName = W(name);
  entry.Status = status;
  return entry;
}

// Names of all rows in row order, each followed by a blank.
std::string Names(const CFileList &list) {
  std::string names;
  for (size_t row = 0; row < list.Count(); ++row)
    names += WideToUtf8(list.Item(row).Source.FileName) + " ";
  return names;
}

TEST(CFileList, DeletesTheSelectedRowsInOnePassAndTellsTheView) {
  CFileList list;
  TRecordingObserver view;
  list.SetObserver(&view);
  for (const char *name : {"a", "b", "c", "d", "e"})
    AddNamed(list, name);
  // Keeps the address of row 3 ("d") to show that deletion moves the stored entries in place
  // without copying them.
  const CFileListItem *kept = &list.Item(3);
  list.SetSelected(1, true);
  list.SetSelected(2, true);
  list.SetSelected(4, true);
  EXPECT_EQ(list.SelectedCount(), 3u);
  // DeleteSelected returns the number of rows removed and clears the selection along with them.
  EXPECT_EQ(list.DeleteSelected(), 3u);
  EXPECT_EQ(Names(list), "a d ");
  EXPECT_EQ(&list.Item(1), kept) << "entries do not move";
  // With nothing selected this call changes nothing and sends no notification, which the log below
  // confirms.
  SetStatusOfSelected(list, kStatusOK); // none selected any more
  list.SetSelected(0, true);
  list.Item(0).StatusDetail = u"x";
  // Setting the status also clears StatusDetail, so the text is "OK" and not "OK: x".
  SetStatusOfSelected(list, kStatusOK);
  EXPECT_EQ(list.Item(0).StatusText(), u"OK");
  // Five single-row appends, one reset for the whole deletion instead of one per row, and one
  // change for row 0.
  EXPECT_EQ(view.log, "+0,1 +1,1 +2,1 +3,1 +4,1 reset ~0 ");
  // A null entry row is refused with a consistency error.
  EXPECT_THROW(list.AddEntryRow(nullptr), TConsistencyError);
}

TEST(CFileList, RemoveCommandsByStatus) {
  CFileList list;
  AddNamed(list, "ok1", kStatusOK);
  AddNamed(list, "skip", kStatusSkipped);
  AddNamed(list, "none", kStatusNone);
  AddNamed(list, "ok2", kStatusOK);
  list.SetSelected(2, true); // a selection does not survive the command
  // DeleteWhere returns how many rows matched the predicate and were removed. The remaining rows
  // keep their order.
  EXPECT_EQ(list.DeleteWhere([](const CFileListItem &e) { return e.Status == kStatusOK; }), 2u);
  EXPECT_EQ(Names(list), "skip none ");
  EXPECT_EQ(list.DeleteWhere([](const CFileListItem &e) { return e.Status == kStatusSkipped; }),
            1u);
  EXPECT_EQ(Names(list), "none ");
}

// The script's extensions are matched without regard to case, as "a.MP3" shows. The default
// converter's extensions add more files that are accepted for adding. Such files are also marked
// and need conversion unless DisableConvert is set. Without a converter they are not accepted at
// all. A name without an extension never matches.
TEST(ScriptAcceptance, MarksEveryEntryByTheScriptAndTheDefaultConverter) {
  TScript script, converter;
  script.acceptedExtensions = ".mp3 .ogg ";
  converter.acceptedExtensions = ".wav .flac ";
  const struct {
    const char *name;
    bool disableConvert, withDefault;
    bool adding, marking, conversion;
  } cases[] = {
      {"/m/a.mp3", false, true, true, true, false},
      {"/m/a.MP3", false, true, true, true, false},
      {"/m/a.wav", false, true, true, true, true},
      {"/m/a.wav", true, true, true, false, false},
      {"/m/a.wav", false, false, false, false, false},
      {"/m/a.txt", false, true, false, false, false},
      {"/m/noext", false, true, false, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.disableConvert ? " DisableConvert" : "") +
                 (c.withDefault ? "" : " no default"));
    script.DisableConvert = c.disableConvert;
    const TAcceptance a = AcceptanceOf(script, c.withDefault ? &converter : nullptr);
    EXPECT_EQ(IsAcceptedForAdding(a, W(c.name)), c.adding);
    EXPECT_EQ(IsAcceptedForMarking(a, W(c.name)), c.marking);
    EXPECT_EQ(NeedsConversion(a, W(c.name)), c.conversion);
  }
  TScript any;
  // An extension list of just "." accepts any name, even a playlist.
  any.acceptedExtensions = ". ";
  EXPECT_TRUE(IsAcceptedForAdding(AcceptanceOf(any, nullptr), u"/m/list.m3u"));
}

// Marking sets each entry to kStatusNone when the script accepts it, or to kStatusNotSupported
// when it does not, and clears its detail. With skipping set, an entry that already carries a
// result keeps its status and detail.
TEST(ScriptAcceptance, SkipsEntriesWithResultsOnlyWhenAsked) {
  TScript script;
  script.acceptedExtensions = ".mp3 ";
  const TAcceptance a = AcceptanceOf(script, nullptr);
  const struct {
    const char *name;
    int32_t status;
    bool kept;
    int32_t marked, markedSkipping;
  } cases[] = {
      {"a.mp3", kStatusNone, false, kStatusNone, kStatusNone},
      {"a.wav", kStatusNone, false, kStatusNotSupported, kStatusNotSupported},
      {"a.mp3", kStatusQueued, false, kStatusNone, kStatusNone},
      {"a.mp3", kStatusNotSupported, false, kStatusNone, kStatusNone},
      {"a.mp3", kStatusOK, false, kStatusNone, kStatusOK},
      {"a.wav", kStatusError, false, kStatusNotSupported, kStatusError},
      {"a.wav", kStatusNone, true, kStatusNotSupported, kStatusNone},
  };
  // The same rows are rebuilt for each mode, so every run starts from the original statuses.
  for (bool skipping : {false, true}) {
    CFileList list;
    for (const auto &c : cases) {
      CFileListItem &entry = AddNamed(list, c.name, c.status);
      entry.KeptResult = c.kept;
      entry.StatusDetail = u"detail";
    }
    MarkScriptAcceptance(list, a, skipping);
    for (size_t i = 0; i < list.Count(); ++i) {
      SCOPED_TRACE(std::to_string(i) + (skipping ? " skipping" : ""));
      const int32_t expected = skipping ? cases[i].markedSkipping : cases[i].marked;
      EXPECT_EQ(list.Item(i).Status, expected);
      // A result is carried by any status other than None, Queued or NotSupported, or by
      // KeptResult. The last case shows KeptResult keeping even a None status when skipping.
      const bool carriesResult =
          (cases[i].status != kStatusNone && cases[i].status != kStatusQueued &&
           cases[i].status != kStatusNotSupported) ||
          cases[i].kept;
      EXPECT_EQ(list.Item(i).StatusDetail.empty(), !(skipping && carriesResult));
    }
  }
}

// Folders are compared exactly, so "/A/" is a folder of its own. They are numbered in order of
// first appearance, and each folder's entries are chained through NextInDir in list order.
TEST(CDirFileList, GroupsEntriesByTheirExactFolder) {
  CFileList list;
  for (const char *name : {"/a/1.mp3", "/b/2.mp3", "/a/3.mp3", "/A/4.mp3", "/a/5.mp3"})
    AddNamed(list, name);
  auto dirs = std::make_unique<CDirFileList>();
  for (size_t row = 0; row < list.Count(); ++row)
    dirs->Add(list.Item(row));
  ASSERT_EQ(dirs->NumDirs(), 3u);
  const struct {
    const char *dir, *files;
  } expected[] = {
      {"/a/", "/a/1.mp3 /a/3.mp3 /a/5.mp3 "}, {"/b/", "/b/2.mp3 "}, {"/A/", "/A/4.mp3 "}};
  for (size_t d = 0; d < 3; ++d) {
    EXPECT_EQ(dirs->Dir(d).Directory, W(expected[d].dir));
    std::string files;
    for (const CFileListItem *e = dirs->Dir(d).First; e; e = e->NextInDir)
      files += WideToUtf8(e->Source.FileName) + " ";
    EXPECT_EQ(files, expected[d].files);
  }
  // Destroying the grouping clears the NextInDir links it set, so the entries do not point into a
  // chain that no longer exists.
  dirs.reset();
  for (size_t row = 0; row < list.Count(); ++row)
    EXPECT_EQ(list.Item(row).NextInDir, nullptr) << "the chains are unlinked";
}

// RefreshList drops rows whose file no longer exists, rereads the others ("not audio" is 9 bytes),
// and keeps rows that have no file name.
TEST(RefreshList, RemovesExactlyTheRowsWhoseFilesAreGone) {
  test::TempDir dir;
  for (const char *name : {"a.mp3", "b.mp3", "c.mp3"})
    test::WriteFileBytes(dir.Path() / name, "not audio");
  CFileList list;
  AddNamed(list, WideToUtf8(dir.File("a.mp3")));
  AddNamed(list, WideToUtf8(dir.File("b.mp3")));
  AddNamed(list, ""); // an entry without a file stays
  AddNamed(list, WideToUtf8(dir.File("c.mp3")));
  std::filesystem::remove(dir.Path() / "b.mp3");
  RealFileSystem fs;
  RefreshList(fs, list);
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Item(0).Source.FileSize, 9);
  EXPECT_EQ(list.Item(1).Source.FileName, u"");
  EXPECT_EQ(list.Item(2).Source.FileName, dir.File("c.mp3"));
}

} // namespace
} // namespace tunbrix
