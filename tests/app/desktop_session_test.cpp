// The desktop program's session without widgets: start-up, first show,
// script choice and closing over real sidecar files, and the status-bar
// texts, recent folders and web links it computes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/desktop_session.h"
#include "foundation/fastini.h"
#include "foundation/file_io.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

namespace fs = std::filesystem;

// The sizes show where the unit switches. 1073741824 bytes (2^30) print 1.00 GB, one byte less
// prints 1024.00 MB, and 3600000 bytes print 3.43 MB, from 3600000 / 1048576.
TEST(ListTotals, PanelTexts) {
  // totals holds files, bytes and length. The length cases show milliseconds: 3725000 prints
  // 1:02:05. A panel3 of "" means a present but blank panel, and nullopt means no value at all.
  struct Case {
    const char *name;
    TListTotals totals;
    int64_t speed;
    bool hint;
    std::string box;
    std::string panel1;
    std::optional<std::string> panel3;
    std::optional<std::string> box2;
  } cases[] = {
      {"empty", {0, 0, 0}, 1000, false, "64", "0 Files, 0.00 MB", "", std::nullopt},
      {"gigabyte", {2, 1073741824, 0}, 0, false, "64", "2 Files, 1.00 GB", "", std::nullopt},
      {"byte short", {2, 1073741823, 0}, 0, false, "64", "2 Files, 1024.00 MB", "", std::nullopt},
      {"abr",
       {3, 0, 3600000},
       0,
       true,
       "64",
       "3 Files, 0.00 MB, 1:00:00, Use ABR: 145.6 kbps",
       "",
       "64"},
      {"comma",
       {1, 0, 3600000},
       0,
       true,
       "64,5",
       "1 Files, 0.00 MB, 1:00:00, Use ABR: 146.8 kbps",
       "",
       "64.5"},
      {"letters",
       {1, 0, 3600000},
       0,
       true,
       "abc",
       "1 Files, 0.00 MB, 1:00:00, Use ABR: 0.0 kbps",
       "",
       "0"},
      {"leading zero",
       {1, 0, 3600000},
       0,
       true,
       "064",
       "1 Files, 0.00 MB, 1:00:00, Use ABR: 145.6 kbps",
       "",
       "64"},
      {"hint without length", {1, 10, 0}, 0, true, "64,5", "1 Files, 0.00 MB", "", std::nullopt},
      {"length without hint",
       {1, 0, 3725000},
       0,
       false,
       "64",
       "1 Files, 0.00 MB, 1:02:05",
       "",
       std::nullopt},
      {"estimate",
       {1, 3600000, 0},
       1000,
       false,
       "64",
       "1 Files, 3.43 MB",
       "Estimated time:  1:00:00",
       std::nullopt},
      {"estimate too long",
       {1, int64_t{1} << 40, 0},
       1,
       false,
       "64",
       "1 Files, 1024.00 GB",
       std::nullopt,
       std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Speed 1000 turns 3600000 bytes into 3600 s, printed 1:00:00. Speed 1 with 2^40 bytes leaves
    // panel3 without a value. fitToSpace is set only when the hint is on and the length is
    // nonzero: "64,5" gives 64.5, "064" gives 64 and "abc" gives 0.
    const TTotalsPanels panels = TotalsPanels(c.totals, c.speed, c.hint, c.box);
    EXPECT_EQ(WideToUtf8(panels.panel1), c.panel1);
    // has_value is asserted equal first, so the dereference below happens only when both sides
    // hold text.
    ASSERT_EQ(panels.panel3.has_value(), c.panel3.has_value());
    if (c.panel3) {
      EXPECT_EQ(WideToUtf8(*panels.panel3), *c.panel3);
    }
    EXPECT_EQ(panels.fitToSpace, c.box2);
  }
}

TEST(RecentFolders, MenuOrderCaptionsAndSavedTen) {
  CRecentFolders recent;
  // Load drops a trailing slash, except on the root "/".
  recent.Load({u"/music/", u"/"});
  EXPECT_EQ(recent.Entries(), (std::vector<WideString>{u"/music", u"/"}));
  recent.Add(u"/other/");
  recent.Add(u"/MUSIC"); // moves, keeps its spelling
  EXPECT_EQ(recent.Entries(), (std::vector<WideString>{u"/music", u"/other", u"/"}));
  // The 3 folders so far plus 12 adds make 15, and the list in memory keeps them all.
  for (int i = 0; i < 12; ++i)
    recent.Add(u"/f" + AsciiToWide(std::to_string(i)));
  EXPECT_EQ(recent.Entries().size(), 15u);
  // Save keeps only the ten newest, newest first, so /f11, added last, leads.
  const std::vector<WideString> saved = recent.Save();
  ASSERT_EQ(saved.size(), 10u);
  EXPECT_EQ(saved.front(), u"/f11");
}

TEST(WebLinks, LinesCommentsAndTabs) {
  // Lines split at CRLF or LF. The ';' comment line and the empty line give no link, while a line
  // without a tab still gives one with an empty address.
  const std::vector<TWebLink> links =
      ParseWebLinks("; comment\r\nHome\thttps://example.org/\r\n\r\nNo tab\nLast\thttp://x/");
  ASSERT_EQ(links.size(), 3u);
  // The caption is the whole line, tab included; the address is the text after the tab.
  EXPECT_EQ(links[0].caption, u"Home\thttps://example.org/");
  EXPECT_EQ(links[0].address, u"https://example.org/");
  EXPECT_EQ(links[1].address, u"");
  EXPECT_EQ(links[2].address, u"http://x/");
}

// Returns CleanExit from the General section, or -1 when the file cannot be loaded or lacks the
// key.
int CleanExitInFile(const fs::path &config) {
  TFastini ini;
  if (!ini.LoadFromFile(Utf8ToWide(config.string()))) return -1;
  ini.FindSection("General");
  return ini.ReadInteger("CleanExit", -1);
}

// A program folder: the executable's name, and the shipped pack when asked.
WideString ProgramIn(const test::TempDir &dir, bool shipped) {
  // Copying tunbrix.dat is what gives the session scripts; without it Scripts() stays empty.
  if (shipped)
    fs::copy_file(fs::path(TUNBRIX_BINARY_DIR) / "tunbrix.dat", dir.Path() / "tunbrix.dat");
  // No file is made at this path; the session reads and writes its sidecar files beside it.
  return dir.File("tunbrix");
}

TEST(DesktopSession, StartWithoutSidecarsWarnsOnceAndClosesCleanly) {
  test::TempDir dir;
  RealFileSystem disk;
  const WideString exe = ProgramIn(dir, false);
  {
    CDesktopSession session(disk, exe);
    EXPECT_TRUE(session.Scripts().Scripts().empty());
    EXPECT_EQ(session.Columns().FCount(), DefaultColumns().size()); // the shipped ones
    // The configuration is written at start with CleanExit 0, so a session that never closes
    // leaves 0 for the next start.
    EXPECT_EQ(CleanExitInFile(dir.Path() / "tunbrix_cfg.ini"), 0);
    // With no earlier configuration there is no record of a clean exit, so the first show warns.
    EXPECT_TRUE(session.FirstShow().warnNotCleanExit);
    EXPECT_FALSE(session.UpdateTotals()); // no script: the panels keep their texts
    // Close writes CleanExit 1, which is checked once the session has left scope.
    session.Close(0, u"");
  }
  EXPECT_EQ(CleanExitInFile(dir.Path() / "tunbrix_cfg.ini"), 1);
  {
    CDesktopSession session(disk, exe);
    EXPECT_EQ(CleanExitInFile(dir.Path() / "tunbrix_cfg.ini"), 0);
    // The previous session closed, so this start does not warn.
    EXPECT_FALSE(session.FirstShow().warnNotCleanExit);
    // Not closed: the next start warns again.
  }
  CDesktopSession session(disk, exe);
  EXPECT_TRUE(session.FirstShow().warnNotCleanExit);
}

TEST(DesktopSession, ScriptChoiceListAndHistoriesSurviveARestart) {
  test::TempDir dir;
  RealFileSystem disk;
  const WideString exe = ProgramIn(dir, true);
  {
    CDesktopSession session(disk, exe);
    ASSERT_FALSE(session.Scripts().Scripts().empty());
    session.FirstShow();
    CFileListItem &mp3 = session.List().AddRow();
    mp3.Source.FileName = dir.File("a.mp3");
    mp3.Source.FileSize = 2 * 1048576;
    CFileListItem &text = session.List().AddRow();
    text.Source.FileName = dir.File("notes.txt");
    TScript *flac = session.Scripts().FindScript("flac");
    ASSERT_NE(flac, nullptr);
    // Choosing flac rechecks the rows, and the .txt row becomes not supported.
    session.ClickScript(flac, flac->trackbar.current, u"");
    EXPECT_EQ(session.List().Item(1).Status, kStatusNotSupported);
    // Both rows are counted, the unsupported one too, and 2 × 1048576 bytes print 2.00 MB.
    EXPECT_EQ(WideToUtf8(session.UpdateTotals()->panel1), "2 Files, 2.00 MB");
    session.RecentFolders().Add(dir.Wide());
    session.Destination().Browsed(dir.Wide() + u"out");
    // Close saves the script choice, the list with its M3U copy, the recent folders and the
    // destination history.
    session.Close(flac->trackbar.current, u"");
  }
  EXPECT_TRUE(fs::exists(dir.Path() / "tunbrix_filelist"));
  EXPECT_TRUE(fs::exists(dir.Path() / "tunbrix_filelist.m3u"));
  CDesktopSession session(disk, exe);
  ASSERT_NE(session.Selection().Current(), nullptr);
  EXPECT_EQ(session.Selection().Current()->sectionName, "flac");
  EXPECT_EQ(session.List().Count(), 0u); // read at the first show
  session.FirstShow();
  EXPECT_EQ(session.List().Count(), 2u);
  // Recent folders are kept without the trailing slash that dir.Wide() ends with, hence the added
  // "/".
  EXPECT_EQ(session.RecentFolders().Entries().front() + u"/", dir.Wide());
  // The browsed folder comes back with a trailing slash, while the box shows its placeholder
  // rather than the remembered folder.
  EXPECT_EQ(session.Destination().History().front(), dir.Wide() + u"out/");
  EXPECT_TRUE(session.Destination().ShowsPlaceholder());
}

TEST(DesktopSession, DamagedSavedListIsNeverReplaced) {
  test::TempDir dir;
  RealFileSystem disk;
  const WideString exe = ProgramIn(dir, false);
  std::ofstream(dir.Path() / "tunbrix_filelist") << "not a saved list";
  CDesktopSession session(disk, exe);
  // MaySaveOver is false for a file that is not a saved list, and Close then leaves that file
  // untouched.
  EXPECT_FALSE(session.FirstShow().listLoad.MaySaveOver());
  session.Close(0, u"");
  std::ifstream in(dir.Path() / "tunbrix_filelist");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "not a saved list");
}

} // namespace
} // namespace tunbrix
