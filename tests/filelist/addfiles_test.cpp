/*
 * These tests check how CFileAdder fills a CFileList from folders, playlists, dropped paths and
 * dialog results. They check the order of what is added, how an abort ends the adding, how links
 * are followed and which files are accepted. A recording report stands in for the window, and its
 * onEvents hook acts as the user while the adder runs. Every case runs once on this thread alone
 * and once with four worker threads analysing the files. Each adding run is bracketed by
 * BeginAdding and EndAdding, and only one such run may be open at a time. The last test checks the
 * two list filters built on TAcceptance.
 */
#include "filelist/addfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "filelist/audio_files.h"
#include "foundation/file_io.h"
#include "scripts/parselib.h"
#include "support/mixed_folder.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;
using test::W;

// Records what the window would show; a hook acts as the user meanwhile.
struct TRecordingReport : IAddFilesReport {
  void ShowAddedCount(size_t count) override { shownCount = count; }
  void ShowDirectory(const WideString &d) override { directory = d; }
  void ShowFile(const WideString &f) override { file = f; }
  void ShowStatusText(const WideString &t) override { statusTexts.push_back(t); }
  // The adder yields to events here, so onEvents can abort, close or end the adding in the middle
  // of a folder.
  void ProcessPendingEvents() override {
    ++events;
    if (onEvents) onEvents();
  }
  bool AbortRequested() override { return abort; }
  bool ApplicationClosing() override { return closing; }

  size_t shownCount = 0;
  WideString directory, file;
  std::vector<WideString> statusTexts;
  int events = 0;
  bool abort = false, closing = false;
  std::function<void()> onEvents;
};

// Extensions are space-separated, as in ".mp3 ". Defaults form a converter script whose extensions
// are accepted too, so Accepting(".mp3 ", ".wav ") lets y/sub/e.wav in. Empty defaults mean no
// converter.
TAcceptance Accepting(const std::string &extensions, const std::string &defaults = "") {
  TScript script, converter;
  script.acceptedExtensions = extensions;
  converter.acceptedExtensions = defaults;
  return AcceptanceOf(script, defaults.empty() ? nullptr : &converter);
}

// Every case runs on this thread alone and with workers analysing the files.
class AddFilesTest : public testing::TestWithParam<unsigned> {
protected:
  void Touch(const std::string &relative, const std::string &bytes = "x") {
    const stdfs::path path = dir.Path() / relative;
    stdfs::create_directories(path.parent_path());
    test::WriteFileBytes(path, bytes);
  }
  // The names added, relative to the test folder.
  std::string Added() const {
    std::string names;
    const std::string root = dir.Path().string() + "/";
    for (size_t row = 0; row < list.Count(); ++row) {
      std::string name = WideToUtf8(list.Item(row).Source.FileName);
      if (name.rfind(root, 0) == 0) name = name.substr(root.size());
      names += name + " ";
    }
    return names;
  }

  test::TempDir dir;
  RealFileSystem fs;
  CFileList list;
  TRecordingReport report;
  // Built from the parameter: 1 runs the analysis on this thread alone, 4 uses worker threads.
  CFileAdder adder{fs, list, report, {}, test::Workers(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(Workers, AddFilesTest, testing::Values(1u, 4u));

TEST_P(AddFilesTest, FoldersDepthFirstWithFilesBeforeSubFolders) {
  for (const char *name :
       {"b.mp3", "a.mp3", "z/c.mp3", "y/d.mp3", "y/sub/e.wav", "x.txt", "list.m3u", "y/sub/f.MP3"})
    Touch(name);
  const TAcceptance mp3 = Accepting(".mp3 ", ".wav ");
  ASSERT_TRUE(adder.BeginAdding());
  adder.AddFolder(dir.Wide(), mp3, true);
  // Within a folder, files come first in name order, then subfolders depth-first. Matching ignores
  // case, so f.MP3 is accepted. x.txt and list.m3u are not.
  EXPECT_EQ(Added(), "a.mp3 b.mp3 y/d.mp3 y/sub/e.wav y/sub/f.MP3 z/c.mp3 ");
  EXPECT_EQ(adder.AddedCount(), 6u);
  EXPECT_EQ(report.shownCount, 6u);
  EXPECT_EQ(report.file, u"c.mp3");
  EXPECT_EQ(report.directory, dir.Wide() + u"z/");
  // The same folder again, not recursive: its own files once more.
  adder.AddFolder(dir.Wide(), mp3, false);
  EXPECT_EQ(Added(), "a.mp3 b.mp3 y/d.mp3 y/sub/e.wav y/sub/f.MP3 z/c.mp3 a.mp3 b.mp3 ");
  adder.EndAdding();
  // A script that takes everything adds the playlist as a file.
  list.Clear();
  ASSERT_TRUE(adder.BeginAdding());
  // ". " accepts every file, so list.m3u is added as a plain file and not read as a playlist.
  adder.AddFolder(dir.Wide(), Accepting(". "), false);
  EXPECT_EQ(Added(), "a.mp3 b.mp3 list.m3u x.txt ");
  adder.EndAdding();
}

TEST_P(AddFilesTest, AbortStopsAfterTheCurrentBlockOfTen) {
  for (int i = 0; i < 25; ++i)
    Touch("f" + std::to_string(100 + i) + ".mp3");
  Touch("sub/g.mp3");
  report.onEvents = [&] {
    if (adder.AddedCount() >= 3) adder.RequestAbort();
  };
  ASSERT_TRUE(adder.BeginAdding());
  adder.AddFolder(dir.Wide(), Accepting(".mp3 "), true);
  adder.EndAdding();
  // The abort comes after 3 files, yet 10 stay. The adder checks for it only between blocks of
  // ten, so sub/g.mp3 is never reached.
  EXPECT_EQ(list.Count(), 10u) << "files added so far stay";
  // The application closing stops it the same way.
  list.Clear();
  report.onEvents = [&] {
    if (adder.AddedCount() >= 3) report.closing = true;
  };
  ASSERT_TRUE(adder.BeginAdding());
  adder.AddFolder(dir.Wide(), Accepting(".mp3 "), true);
  adder.EndAdding();
  EXPECT_EQ(list.Count(), 10u);
}

TEST_P(AddFilesTest, LinksBackUpTheTreeAreNotFollowedAgain) {
  Touch("a.mp3");
  Touch("sub/b.mp3");
  stdfs::create_directory_symlink(dir.Path(), dir.Path() / "loop");
  stdfs::create_directory_symlink(dir.Path(), dir.Path() / "sub" / "back");
  stdfs::create_directory_symlink(dir.Path() / "sub", dir.Path() / "twin");
  ASSERT_TRUE(adder.BeginAdding());
  adder.AddFolder(dir.Wide(), Accepting(".mp3 "), true);
  adder.EndAdding();
  // "twin" is another way to a folder that is not being added at that moment.
  EXPECT_EQ(Added(), "a.mp3 sub/b.mp3 twin/b.mp3 ");
}

TEST_P(AddFilesTest, PlaylistsInEveryLineBreakAndEncoding) {
  for (const char *name : {"music/a.mp3", "music/b.mp3", "music/café.mp3", "music/d.mp3",
                           "lists/e.mp3", "music/f.mp3", "music/g.wav", "music/h.mp3"})
    Touch(name);
  const std::string root = dir.Path().string();
  const std::string m3u = "#EXTM3U\r\n"
                          "../music/a.mp3\r\n"
                          "\r\n" +
                          root +
                          "/music/b.mp3\r"
                          "../music/caf\xE9.mp3\n" // Windows-1252
                          "../music/missing.mp3\n" // gone: skipped
                          "../music/g.wav\n"       // not accepted
                          "#../music/h.mp3\n"      // a comment
                          "e.mp3\n"
                          "../music/d.mp3"; // no final line break
  test::WriteFileBytes(dir.Path() / "lists" / "list.m3u", m3u);
  const std::string m3u8 = "file://" + root +
                           "/music/f.mp3\n"
                           "../music/caf\xC3\xA9.mp3\r\n"
                           "FILE://" +
                           root + "/music/h.mp3\n";
  test::WriteFileBytes(dir.Path() / "lists" / "list.m3u8", m3u8);
  const TAcceptance mp3 = Accepting(".mp3 ");
  ASSERT_TRUE(adder.BeginAdding());
  adder.AddPath(dir.File("lists/list.m3u"), mp3, true);
  // Relative lines resolve against the playlist's folder. CR, LF and CRLF all end lines, the
  // Windows-1252 é becomes café, and a last line without a break still counts. Missing files,
  // unaccepted files and '#' comments are skipped.
  EXPECT_EQ(Added(), "lists/../music/a.mp3 music/b.mp3 lists/../music/café.mp3 lists/e.mp3 "
                     "lists/../music/d.mp3 ");
  // Six accepted lines: a, b, café, missing, e and d. g.wav is not accepted and h is commented
  // out.
  EXPECT_EQ(report.statusTexts.size(), 6u) << "every accepted line is shown, found or not";
  list.Clear();
  adder.AddPath(dir.File("lists/list.m3u8"), mp3, true);
  adder.EndAdding();
  EXPECT_EQ(Added(), "music/f.mp3 lists/../music/café.mp3 ") << "FILE:// is not a URL";
}

TEST_P(AddFilesTest, DroppedPathsAndDialogResults) {
  Touch("a.mp3");
  Touch("b.txt");
  Touch("sub/c.mp3");
  Touch("l.m3u", "a.mp3\nb.txt\n");
  const TAcceptance mp3 = Accepting(".mp3 ");
  ASSERT_TRUE(adder.BeginAdding());
  // A second BeginAdding while one run is open is refused.
  EXPECT_FALSE(adder.BeginAdding()) << "one add operation at a time";
  for (const char *path : {"a.mp3", "b.txt", "missing.mp3", "sub", "l.m3u"})
    adder.AddPath(dir.File(path), mp3, false);
  // A dropped folder adds its files even with recursion off. The playlist adds a.mp3 again and
  // skips b.txt. The missing file adds nothing.
  EXPECT_EQ(Added(), "a.mp3 sub/c.mp3 a.mp3 ");
  list.Clear();
  adder.AddDialogResult(
      {dir.File("b.txt"), dir.File("missing.mp3"), dir.File("sub"), dir.File("a.mp3")});
  // The dialog's results skip the folder and the missing file but ignore acceptance, so b.txt is
  // added.
  EXPECT_EQ(Added(), "b.txt a.mp3 ") << "the dialog's files are not filtered";
  adder.EndAdding();
  EXPECT_TRUE(adder.BeginAdding());
  adder.EndAdding();
}

TEST_P(AddFilesTest, EndAddingFromAnEventClosesWhenTheRoutinesReturn) {
  for (int i = 0; i < 30; ++i)
    Touch("f" + std::to_string(100 + i) + ".mp3");
  report.onEvents = [&] { adder.EndAdding(); };
  ASSERT_TRUE(adder.BeginAdding());
  adder.AddFolder(dir.Wide(), Accepting(".mp3 "), true);
  // EndAdding called from inside the first event stops the adding before any file is added.
  // BeginAdding works again afterwards.
  EXPECT_EQ(list.Count(), 0u) << "the first event already stopped it";
  EXPECT_TRUE(adder.BeginAdding());
  adder.EndAdding();
}

TEST_P(AddFilesTest, AddedFilesAreAnalysedAndOutputsCanBeAdded) {
  TB_REQUIRE_TOOL("sox");
  TB_REQUIRE_TOOL("lame");
  const WideString mp3 = W(test::EncodeTone(dir, "a.mp3", {"--tt", "Tone", "--add-id3v2"}));
  const WideString wav = W(test::EncodeTone(dir, "b.wav"));
  ASSERT_TRUE(adder.BeginAdding());
  adder.AddPath(wav, Accepting(".wav "), true);
  ASSERT_EQ(list.Count(), 1u);
  // Added files are analysed, so FormatText is filled by the time AddPath returns.
  EXPECT_EQ(list.Item(0).Source.FormatText, u"RIFF WAVE");
  list.Item(0).Output.FileName = mp3;
  list.AddRow().Output.FileName = dir.File("gone.mp3");
  list.AddRow(); // no output
  list.SelectAll(true);
  // For each selected row, an output that exists is added as a new source row that starts
  // unselected, and its size is filled in. The missing gone.mp3 and the empty output add nothing,
  // which gives 4 rows.
  adder.AddOutputToList();
  adder.EndAdding();
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(list.Item(0).Output.FileSize, int64_t(stdfs::file_size(dir.Path() / "a.mp3")));
  EXPECT_EQ(list.Item(3).Source.FileName, mp3);
  EXPECT_EQ(list.Item(3).Source.FormatText, u"MPEG 1.0 Layer 3");
  EXPECT_EQ(list.Item(3).Source.TagSummary, u"ID3v1.0, v2.3.0");
  EXPECT_FALSE(list.Selected(3));
}

TEST(RemoveCommands, ByAcceptanceWithAndWithoutDisableConvert) {
  TScript script, converter;
  script.acceptedExtensions = ".mp3 ";
  converter.acceptedExtensions = ".wav ";
  const auto fill = [](CFileList &list) {
    for (const char *name : {"/a.mp3", "/b.wav", "/c.txt", "/d.MP3", "/e.WAV"})
      list.AddRow().Source.FileName = W(name);
  };
  const auto names = [](const CFileList &list) {
    std::string text;
    for (size_t row = 0; row < list.Count(); ++row)
      text += WideToUtf8(list.Item(row).Source.FileName) + " ";
    return text;
  };
  for (bool disable : {false, true}) {
    SCOPED_TRACE(disable ? "DisableConvert" : "converting");
    script.DisableConvert = disable;
    const TAcceptance a = AcceptanceOf(script, &converter);
    CFileList list;
    fill(list);
    // While converting, only c.txt is removed, because the converter accepts the WAVs. With
    // DisableConvert the two WAVs go too, removing 3.
    EXPECT_EQ(RemoveNonSupported(list, a), disable ? 3u : 1u);
    EXPECT_EQ(names(list), disable ? "/a.mp3 /d.MP3 " : "/a.mp3 /b.wav /d.MP3 /e.WAV ");
    CFileList second;
    fill(second);
    // Only while converting are the two WAVs counted as needing conversion and removed. With
    // DisableConvert nothing is removed.
    EXPECT_EQ(RemoveFilesNeedingConversion(second, a), disable ? 0u : 2u);
    EXPECT_EQ(names(second),
              disable ? "/a.mp3 /b.wav /c.txt /d.MP3 /e.WAV " : "/a.mp3 /c.txt /d.MP3 ");
  }
}

} // namespace
} // namespace tunbrix
