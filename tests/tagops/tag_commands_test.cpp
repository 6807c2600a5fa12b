/*
 * Tests RunTagCommand's batch commands (RemoveAll, FromFileName, Rename and Convert) over
 * CFileList rows that name real tone files. TagCommandsTest owns a dir for listed files and a
 * scratch dir for source tones, together with the real file system, settings seeded with
 * DefaultTagRules, and CRecordingTagWindow. That window logs each callback as a string so tests
 * can check the order of calls. Files are tagged beforehand through CTAG or mutagen scripts.
 * Results are checked through row status text, mutagen, raw bytes or decoders, and fault tests
 * wrap the file system so that one chosen call fails.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "analysis/audiofmtlib.h"
#include "filelist/tunbrix_types.h"
#include "foundation/WinExc32.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "settings/settings.h"
#include "support/folder_names.h"
#include "support/test_support.h"
#include "support/tones.h"
#include "tagops/tag_commands.h"
#include "tags/tagext.h"
#include "tags/taglib.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;
using test::W;

class CRecordingTagWindow final : public ITagCommandWindow {
public:
  // Records "row N <status>" at each refresh, so both the working status and the final status of a
  // row appear in order.
  void RefreshRow(size_t row, const CFileListItem &entry) override {
    calls.push_back("row " + std::to_string(row) + " " + WideToUtf8(entry.StatusText()));
  }
  void MakeRowVisible(size_t row) override { calls.push_back("visible " + std::to_string(row)); }
  void ProcessPendingEvents() override { calls.push_back("events"); }
  void SetBusyCursor(bool busy) override { calls.push_back(busy ? "busy" : "idle"); }
  std::vector<std::string> calls;
};

// Runs the script with "python3 -c". The extra arguments become sys.argv[1] onward, and the
// script's standard output is returned.
std::string Python(const std::string &code, const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunTool(argv);
}

// Artist, title, track and album of any tagged file, as mutagen reads them.
const char *kMutagenItems = R"(
import sys, mutagen
t = mutagen.File(sys.argv[1]).tags
def get(*names):
    for k in t.keys():
        if k.lower() in names:
            v = t[k]
            return v.text[0] if hasattr(v, 'text') else v[0] if isinstance(v, list) else str(v)
    return ''
print('artist=' + get('tpe1', 'artist'))
print('title=' + get('tit2', 'title'))
print('track=' + get('trck', 'tracknumber', 'track'))
print('album=' + get('talb', 'album'))
)";

// How many tag entries mutagen finds (0 for none).
const char *kMutagenCount = R"(
import sys, mutagen
t = mutagen.File(sys.argv[1]).tags
print(len(t.keys()) if t else 0)
)";

class TagCommandsTest : public testing::Test {
protected:
  // Every test starts from the default rules unless it replaces TaggingAdv itself.
  TagCommandsTest() { settings.TaggingAdv = DefaultTagRules(); }

  // Appends a row and returns its index. A row added with selected false is left alone by the
  // commands.
  size_t Add(const stdfs::path &path, bool selected = true) {
    list.AddRow().Source.FileName = W(path.string());
    list.SetSelected(list.Count() - 1, selected);
    return list.Count() - 1;
  }
  // This uses the real file system; the fault tests call RunTagCommand directly with a faulty one.
  void Run(TTagCommand command) { RunTagCommand(command, list, {fs, settings, window, &runner}); }
  std::string Result(size_t row) const { return WideToUtf8(list.Item(row).StatusText()); }
  std::string FileOf(size_t row) const { return WideToUtf8(list.Item(row).Source.FileName); }

  // Writes the items into the formats with the tag layer itself.
  void Tag(const stdfs::path &file, uint8_t formats,
           const std::map<std::string, std::string> &items) {
    CTAG tag;
    for (const auto &[name, value] : items)
      tag.SetItem(name, W(value));
    // An ASSERT here returns only from this helper, and the test goes on after recording the
    // failure.
    ASSERT_EQ(tag.WriteTags(fs, W(file.string()), formats, &runner), kTagDone) << file;
  }
  // Parent folders are created, so names such as "t0/x.mp3" give each case a folder of its own.
  stdfs::path Copy(const stdfs::path &from, const std::string &name) {
    const stdfs::path to = dir.Path() / name;
    stdfs::create_directories(to.parent_path());
    stdfs::copy_file(from, to);
    return to;
  }

  // Source tones go in scratch, so that dir holds only the files a test lists and counts.
  test::TempDir dir, scratch;
  RealFileSystem fs;
  CUninterruptedRun control;
  CRecordingDesktop desktop;
  TRunContext runner{u"", control, desktop, u""};
  TSettings settings;
  CRecordingTagWindow window;
  CFileList list;
};

// Four copies are tagged with ID3v1. The fourth is left unselected and the second is deleted
// before the run.
TEST_F(TagCommandsTest, AFileDeletedMeanwhileFailsAloneAndUnselectedRowsStayAsTheyWere) {
  TB_REQUIRE_TONE("a.mp3");
  const stdfs::path mp3 = test::MakeTone(scratch, "a.mp3");
  std::vector<stdfs::path> files;
  for (const char *name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3"}) {
    files.push_back(Copy(mp3, name));
    Tag(files.back(), kTagID3v1, {{"Title", "T"}});
  }
  for (const auto &file : files)
    Add(file, file != files[3]);
  stdfs::remove(files[1]);
  Run(TTagCommand::RemoveAll);
  EXPECT_EQ(Result(0), "OK: Tags Removed");
  EXPECT_EQ(Result(1), "Error: File Not Found");
  EXPECT_EQ(Result(2), "OK: Tags Removed");
  EXPECT_EQ(Result(3), "");
  // The unselected file still ends with its ID3v1 tag, whose "TAG" marker starts 128 bytes before
  // the end.
  EXPECT_EQ(test::ReadFileBytes(files[3]).substr(stdfs::file_size(files[3]) - 128, 3), "TAG");
  // The row shows its working status before its result, and the window
  // answers between files.
  const std::vector<std::string> firstRow(window.calls.begin(), window.calls.begin() + 5);
  EXPECT_EQ(firstRow, (std::vector<std::string>{"busy", "visible 0", "events",
                                                "row 0 Removing Tags", "row 0 OK: Tags Removed"}));
  EXPECT_EQ(window.calls.back(), "idle");
  // The entry was read again: its tag summary is empty now.
  EXPECT_EQ(list.Item(0).Source.TagSummary, u"");
}

TEST_F(TagCommandsTest, RemoveAllLeavesTheAudioOfEveryFormat) {
  TB_REQUIRE_MUTAGEN();
  struct TCase {
    std::string name;
    uint8_t formats;
    std::vector<std::string> decoder; // empty: the encoder's bytes come back whole
  };
  // mp3, wv and mpc must return to the encoder's exact bytes. flac and ogg are compared by their
  // decoded audio.
  const TCase cases[] = {
      {"a.mp3", kTagID3v1 | kTagID3v2 | kTagAPE, {}},
      {"a.wv", kTagAPE, {}},
      {"a.mpc", kTagAPE, {}},
      {"a.flac", kTagVorbis, {"flac", "-d", "-s", "-c"}},
      {"a.ogg", kTagVorbis, {"oggdec", "-Q", "-o", "-"}},
  };
  for (const TCase &c : cases) {
    TB_REQUIRE_TONE(c.name);
    if (!c.decoder.empty()) TB_REQUIRE_TOOL(c.decoder[0]);
  }
  TB_REQUIRE_TOOL("vorbiscomment");
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path file = test::MakeTone(dir, c.name);
    const std::string encoded = test::ReadFileBytes(file);
    std::vector<std::string> decode = c.decoder;
    decode.push_back(file.string());
    // The reference audio is taken before tagging, so removal must restore exactly this.
    const std::string audio = c.decoder.empty() ? encoded : test::RunTool(decode);
    Tag(file, c.formats, {{"Artist", "Some Artist"}, {"Title", "Some Title"}});
    ASSERT_NE(test::ReadFileBytes(file), encoded);

    list.Clear();
    Add(file);
    Run(TTagCommand::RemoveAll);
    EXPECT_EQ(Result(0), "OK: Tags Removed");
    const std::string after = c.decoder.empty() ? test::ReadFileBytes(file) : test::RunTool(decode);
    EXPECT_TRUE(after == audio);
    EXPECT_EQ(Python(kMutagenCount, {file.string()}), "0\n");
  }
}

TEST_F(TagCommandsTest, RemoveAllOnFilesWithoutTags) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_TONE("a.flac");
  TB_REQUIRE_TOOL("metaflac");
  const stdfs::path mp3 = test::MakeTone(dir, "a.mp3");
  const stdfs::path flac = test::MakeTone(dir, "a.flac");
  test::RunTool({"metaflac", "--remove", "--block-type=VORBIS_COMMENT", flac.string()});
  const std::string mp3Bytes = test::ReadFileBytes(mp3);
  Add(mp3);
  Add(flac);
  // The mp3 straight from lame has no tag, so it reports "No Tags Found" and keeps its bytes. The
  // FLAC without its Vorbis comment block still reports "Tags Removed".
  Run(TTagCommand::RemoveAll);
  EXPECT_EQ(Result(0), "Error: No Tags Found");
  EXPECT_TRUE(test::ReadFileBytes(mp3) == mp3Bytes);
  EXPECT_EQ(Result(1), "OK: Tags Removed");
}

TEST_F(TagCommandsTest, TimeStampKeptOnlyWithTheSetting) {
  TB_REQUIRE_TONE("a.mp3");
  const stdfs::path mp3 = test::MakeTone(scratch, "a.mp3");
  Tag(mp3, kTagID3v2, {{"Artist", "Some Artist"}, {"Title", "Some Title"}, {"Track", "01"}});
  settings.FilenamesSaving.TagToFilename = true;
  settings.FilenamesSaving.TagFormat = u"%Track% %Artist% - %Title%";
  settings.TaggingFormatCurrent = u"%Track%. %Artist% - %Title%";
  // Whole seconds: every file system keeps them exactly.
  const auto old = std::chrono::floor<std::chrono::seconds>(stdfs::file_time_type::clock::now() -
                                                            std::chrono::hours(24 * 365 * 5));
  const TTagCommand commands[] = {TTagCommand::FromFileName, TTagCommand::Rename,
                                  TTagCommand::Convert, TTagCommand::RemoveAll};
  int n = 0;
  for (const bool keep : {true, false}) {
    for (const TTagCommand command : commands) {
      SCOPED_TRACE(std::to_string(int(command)) + (keep ? " kept" : " not kept"));
      settings.General.PreserveDates = keep;
      // n runs from 0 to 7, so each of the eight command runs works on a fresh copy in its own
      // folder.
      const stdfs::path file =
          Copy(mp3, "t" + std::to_string(n++) + "/01. Some Artist - Some Title.mp3");
      stdfs::last_write_time(file, old);
      list.Clear();
      Add(file);
      Run(command);
      ASSERT_EQ(list.Item(0).Status, kStatusOK) << Result(0);
      const auto now = stdfs::last_write_time(FileOf(0));
      // A rename leaves the contents and so the time alone anyway.
      if (keep || command == TTagCommand::Rename) {
        EXPECT_TRUE(now == old);
      } else {
        EXPECT_GT(now, stdfs::file_time_type::clock::now() - std::chrono::hours(1));
      }
      // The row shows the file's time as it is now.
      FileTime access = 0, write = 0;
      ASSERT_TRUE(GetFileTimesW(W(FileOf(0)), access, write));
      // The row's LastWriteTime must match the file's write time after the command.
      EXPECT_EQ(list.Item(0).Source.LastWriteTime, write);
    }
  }
}

TEST_F(TagCommandsTest, TagsFromFileNamesOfEveryFormatAsMutagenReadsThem) {
  TB_REQUIRE_MUTAGEN();
  struct TCase {
    std::string name;
    std::string pattern;
    std::string album;
  };
  const TCase cases[] = {
      {"01. Some Artist - Some Title.mp3", "%Track%. %Artist% - %Title%", ""},
      {"01. Some Artist - Some Title.wv", "%Track%. %Artist% - %Title%", ""},
      {"01. Some Artist - Some Title.mpc", "%Track%. %Artist% - %Title%", ""},
      {"01. Some Artist - Some Title.ogg", "%Track%. %Artist% - %Title%", ""},
      {"Some Artist/Some Album/01 - Some Title.flac", "%Artist%/%Album%/%Track% - %Title%",
       "Some Album"},
  };
  for (const TCase &c : cases)
    TB_REQUIRE_TONE(c.name);
  TB_REQUIRE_TOOL("vorbiscomment");
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes a tone with its extension in scratch and copies it under the case's name.
    // The flac case takes artist and album from the two folder levels.
    const stdfs::path tone =
        test::MakeTone(scratch, "tone" + stdfs::path(c.name).extension().string());
    const stdfs::path file = Copy(tone, c.name);
    settings.TaggingFormatCurrent = W(c.pattern);
    list.Clear();
    Add(file);
    Run(TTagCommand::FromFileName);
    EXPECT_EQ(Result(0), "OK: Tags Updated");
    const auto items = test::KeyValueLines(Python(kMutagenItems, {file.string()}));
    EXPECT_EQ(items.at("artist"), "Some Artist");
    EXPECT_EQ(items.at("title"), "Some Title");
    // The track keeps its leading zero as "01" in every format.
    EXPECT_EQ(items.at("track"), "01");
    EXPECT_EQ(items.at("album"), c.album);
  }
}

// No pattern, or one without a field: nothing to write, and the file keeps
// its tags.
TEST_F(TagCommandsTest, TagsFromANameThePatternTakesNothingFromLeaveTheFile) {
  TB_REQUIRE_TONE("a.mp3");
  const stdfs::path file = Copy(test::MakeTone(scratch, "a.mp3"), "Artist - Title.mp3");
  Tag(file, kTagID3v2 | kTagID3v1, {{"Artist", "Kept"}, {"Title", "Kept"}});
  const std::string bytes = test::ReadFileBytes(file);
  // An empty pattern, or one without any %field%, takes nothing from the name. The row reads "OK:
  // No Tags Found" and the file keeps its bytes.
  for (const char *pattern : {"", "Artist - Title"}) {
    SCOPED_TRACE(pattern);
    settings.TaggingFormatCurrent = W(pattern);
    list.Clear();
    Add(file);
    Run(TTagCommand::FromFileName);
    EXPECT_EQ(Result(0), "OK: No Tags Found");
    EXPECT_TRUE(test::ReadFileBytes(file) == bytes);
  }
}

TEST_F(TagCommandsTest, RenamedFromTagsStaysInItsFolderWithOrdinaryCharacters) {
  TB_REQUIRE_TONE("a.mp3");
  const stdfs::path mp3 = test::MakeTone(scratch, "a.mp3");
  settings.FilenamesSaving.TagToFilename = true;
  settings.FilenamesSaving.TagFormat = u"%Artist% - %Title%";
  struct TCase {
    std::string artist, title, expected;
  };
  // The characters / ? : * become '_', so "../../up" cannot climb out of the folder, and a leading
  // dot is kept.
  const TCase cases[] = {
      {"AC/DC", "Who? Me: *Yes*", "AC_DC - Who_ Me_ _Yes_.mp3"},
      {"..", "../../up", ".. - .._.._up.mp3"},
      {".Hidden", "Song", ".Hidden - Song.mp3"},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.expected);
    const stdfs::path folder = dir.Path() / ("r" + std::to_string(n++));
    const stdfs::path file = Copy(mp3, folder.filename().string() + "/a.mp3");
    Tag(file, kTagID3v2, {{"Artist", c.artist}, {"Title", c.title}});
    list.Clear();
    Add(file);
    Run(TTagCommand::Rename);
    EXPECT_EQ(Result(0), "OK: File Renamed");
    EXPECT_EQ(FileOf(0), (folder / c.expected).string());
    std::vector<std::string> names;
    for (const auto &e : stdfs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{c.expected});
  }
  // Only r0, r1 and r2 may exist in dir, proving that no file was renamed outside its folder.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.Path()), {}), 3);
}

// Whatever call of a rename fails, the file is there once, whole, under its
// old name or its new one, and the list names it where it is.
TEST_F(TagCommandsTest, ARenameThatFailsAnywhereKeepsTheFileWhole) {
  TB_REQUIRE_TONE("a.mp3");
  const stdfs::path mp3 = test::MakeTone(scratch, "a.mp3");
  settings.FilenamesSaving.TagToFilename = true;
  settings.FilenamesSaving.TagFormat = u"%Artist% - %Title%";
  Tag(mp3, kTagID3v2, {{"Artist", "X"}, {"Title", "Y"}});
  const std::string bytes = test::ReadFileBytes(mp3);
  // The second name differs from the new one only in case: a failed move
  // sends it the long way round, through a free name beside it.
  for (const std::string name : {"a.mp3", "x - y.mp3"}) {
    // failAt climbs from 1. Each pass works on a fresh folder, where exactly one file with the
    // original bytes must remain, under the old name or "X - Y.mp3". "File Renamed" must be shown
    // exactly when the name is the new one. The loop ends at the first pass where no call failed,
    // which must leave the new name, and 1000 passes are the limit.
    for (int failAt = 1;; ++failAt) {
      SCOPED_TRACE(name + ", call " + std::to_string(failAt));
      const stdfs::path folder = dir.Path() / (std::to_string(failAt) + name);
      const stdfs::path file = Copy(mp3, folder.filename().string() + "/" + name);
      FaultInjector faults;
      faults.FailAt(failAt);
      FaultInjectingFileSystem faulty(fs, faults);
      list.Clear();
      Add(file);
      RunTagCommand(TTagCommand::Rename, list, {faulty, settings, window, &runner});
      const std::vector<std::string> names = test::NamesIn(folder);
      ASSERT_EQ(names.size(), 1u);
      EXPECT_TRUE(names[0] == name || names[0] == "X - Y.mp3") << names[0];
      EXPECT_EQ(test::ReadFileBytes(folder / names[0]), bytes);
      EXPECT_EQ(FileOf(0), (folder / names[0]).string());
      EXPECT_EQ(Result(0) == "OK: File Renamed", names[0] == "X - Y.mp3") << Result(0);
      if (!faults.Failed()) {
        EXPECT_EQ(names[0], "X - Y.mp3");
        break;
      }
      ASSERT_LT(failAt, 1000);
    }
  }
}

TEST_F(TagCommandsTest, RenameNeverReplacesAnotherFile) {
  TB_REQUIRE_TONE("a.mp3");
  const stdfs::path mp3 = test::MakeTone(scratch, "a.mp3");
  settings.FilenamesSaving.TagToFilename = true;
  settings.FilenamesSaving.TagFormat = u"%Artist% - %Title%";
  struct TCase {
    std::string name;                         // the file's name
    std::map<std::string, std::string> items; // its tag
    std::string other;                        // another file already there
    std::string result, finalName;
  };
  // The cases are: a target already taken fails and leaves both files, a name already right stays,
  // a name differing only in case is renamed, and a tag without Artist or Title leaves the name.
  const TCase cases[] = {
      {"a.mp3", {{"Artist", "X"}, {"Title", "Y"}}, "X - Y.mp3", "Error: Rename Failed", "a.mp3"},
      {"X - Y.mp3", {{"Artist", "X"}, {"Title", "Y"}}, "", "OK: Name Unchanged", "X - Y.mp3"},
      {"x - y.mp3", {{"Artist", "X"}, {"Title", "Y"}}, "", "OK: File Renamed", "X - Y.mp3"},
      {"k.mp3", {{"Album", "Only"}}, "", "OK: Name Unchanged", "k.mp3"},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "n" + std::to_string(n++) + "/";
    const stdfs::path file = Copy(mp3, folder + c.name);
    Tag(file, kTagID3v2, c.items);
    const std::string bytes = test::ReadFileBytes(file);
    if (!c.other.empty()) test::WriteFileBytes(dir.Path() / folder / c.other, "other");
    list.Clear();
    Add(file);
    Run(TTagCommand::Rename);
    EXPECT_EQ(Result(0), c.result);
    EXPECT_EQ(FileOf(0), (dir.Path() / folder / c.finalName).string());
    EXPECT_TRUE(test::ReadFileBytes(dir.Path() / folder / c.finalName) == bytes);
    if (!c.other.empty()) {
      EXPECT_EQ(test::ReadFileBytes(dir.Path() / folder / c.other), "other");
    }
  }
}

TEST_F(TagCommandsTest, ConvertMovesID3v1AndApeIntoID3v24KeepingThePicture) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_MUTAGEN();
  const stdfs::path file = test::MakeTone(dir, "a.mp3");
  // The file gets an APE tag with artist and title, plus ID3v2.3 and ID3v1 with an album and a
  // front-cover PNG.
  Python(R"(
import sys
from mutagen.id3 import ID3, APIC, TALB
from mutagen.apev2 import APEv2
a = APEv2()
a['Artist'] = 'Ape Artist'
a['Title'] = 'Ape Title'
a.save(sys.argv[1])
t = ID3()
t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=b'\x89PNG picture bytes'))
t.add(TALB(encoding=0, text='Some Album'))
t.save(sys.argv[1], v1=2, v2_version=3)
)",
         {file.string()});
  TTagExt rule;
  rule.SetExtensions(u".mp3");
  rule.WriteID3v2 = true;
  rule.ID3v2Version = 4;
  // The only rule writes ID3v2.4 alone, so Convert must gather every value into it and drop ID3v1
  // and APE.
  settings.TaggingAdv = {{u".mp3", RuleToNumber(rule)}};
  Add(file);
  Run(TTagCommand::Convert);
  EXPECT_EQ(Result(0), "OK: Tags Updated");
  EXPECT_EQ(Python(R"(
import sys
from mutagen.id3 import ID3
from mutagen.apev2 import APEv2
t = ID3(sys.argv[1])
print('v2.%d' % t.version[1], t['TPE1'].text[0], t['TIT2'].text[0], t['TALB'].text[0],
      t.getall('APIC')[0].data, int(t.getall('APIC')[0].type))
raw = open(sys.argv[1], 'rb').read()
print('ID3v1' if raw[-128:-125] == b'TAG' else 'no ID3v1', 'APE' if b'APETAGEX' in raw else 'no APE')
)",
                   {file.string()}),
            "v2.4 Ape Artist Ape Title Some Album b'\\x89PNG picture bytes' 3\nno ID3v1 no APE\n");
}

// The ID3v2 back-cover picture must become the binary APE item "Cover Art (Back)". Its value is
// the description in UTF-8, a zero byte, then the image bytes, so "Back é" gives "Back
// \xc3\xa9\x00" followed by the PNG data.
TEST_F(TagCommandsTest, ConvertFromID3v2ToApeOnAWavPackFileTakesThePictureAlong) {
  TB_REQUIRE_TONE("a.wv");
  TB_REQUIRE_MUTAGEN();
  const stdfs::path file = test::MakeTone(dir, "a.wv");
  Python(R"(
import sys
from mutagen.id3 import ID3, APIC, TIT2
t = ID3()
t.add(TIT2(encoding=1, text='Song'))
t.add(APIC(encoding=1, mime='image/png', type=4, desc='Back \u00e9', data=b'\x89PNG\r\n\x1a\n\0\xff'))
t.save(sys.argv[1], v2_version=3)
)",
         {file.string()});
  Add(file);
  Run(TTagCommand::Convert); // the rule for .wv writes APE v2
  EXPECT_EQ(Result(0), "OK: Tags Updated");
  EXPECT_EQ(Python(R"(
import sys
from mutagen.apev2 import APEv2
t = APEv2(sys.argv[1])
print(t['Title'], t['Cover Art (Back)'].kind, t['Cover Art (Back)'].value)
)",
                   {file.string()}),
            "Song 1 b'Back \\xc3\\xa9\\x00\\x89PNG\\r\\n\\x1a\\n\\x00\\xff'\n");
}

// Any one failing call of the file interface, from the first reading on:
// the entry ends as an error or converted, and no value of the tag is lost.
TEST_F(TagCommandsTest, ConvertLosesNoValueWhateverCallFails) {
  TB_REQUIRE_TONE("a.mp3");
  const stdfs::path tone = test::MakeTone(scratch, "a.mp3");
  Tag(tone, kTagID3v1 | kTagAPE, {{"Artist", "Some Artist"}, {"Title", "Some Title"}});
  TTagExt rule;
  rule.SetExtensions(u".mp3");
  rule.WriteID3v2 = true;
  rule.ID3v2Version = 4;
  settings.TaggingAdv = {{u".mp3", RuleToNumber(rule)}};
  // Each pass fails the failAt-th file call on a fresh copy, then reads the file back through the
  // real file system. Artist and Title must survive, and the folder must hold one file. When the
  // row is OK, or when no call failed (which ends the loop), only ID3v2 may be left.
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE("call " + std::to_string(failAt));
    const stdfs::path file = Copy(tone, "f" + std::to_string(failAt) + "/a.mp3");
    FaultInjector faults;
    faults.FailAt(failAt);
    FaultInjectingFileSystem faulty(fs, faults);
    list.Clear();
    Add(file);
    RunTagCommand(TTagCommand::Convert, list, {faulty, settings, window, &runner});
    const CAudioFmt after(fs, W(file.string()));
    EXPECT_EQ(after.Tag->GetItem("Artist"), u"Some Artist");
    EXPECT_EQ(after.Tag->GetItem("Title"), u"Some Title");
    EXPECT_EQ(std::distance(stdfs::directory_iterator(file.parent_path()), {}), 1);
    if (!faults.Failed()) {
      EXPECT_EQ(Result(0), "OK: Tags Updated");
      EXPECT_EQ(after.Tag->PresentFormats(), kTagID3v2);
      break;
    }
    if (list.Item(0).Status == kStatusOK) {
      EXPECT_EQ(after.Tag->PresentFormats(), kTagID3v2);
    }
    ASSERT_LT(failAt, 10000);
  }
}

TEST_F(TagCommandsTest, ConvertWithoutARuleForTheExtensionLeavesTheFile) {
  TB_REQUIRE_TONE("a.mp3");
  const stdfs::path mp3 = test::MakeTone(scratch, "a.mp3");
  // The default rules have none for ".mpa", so Convert reports "Update Tags Failed" and leaves the
  // bytes as they were.
  const stdfs::path file = Copy(mp3, "a.mpa");
  Tag(file, kTagID3v1 | kTagAPE, {{"Title", "T"}});
  const std::string bytes = test::ReadFileBytes(file);
  Add(file);
  Run(TTagCommand::Convert);
  EXPECT_EQ(Result(0), "Error: Update Tags Failed");
  EXPECT_TRUE(test::ReadFileBytes(file) == bytes);
}

} // namespace
} // namespace tunbrix
