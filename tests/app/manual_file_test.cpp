/*
 * Checks where the program looks for its HTML manual. ManualPlaces lists candidate paths in order
 * of preference, FindManual takes the first that exists as a file in a given file system, and
 * ManualMissingText names every place when none does. A last test reads the manual the build
 * produced and checks that it needs nothing outside itself.
 */
#include "app/manual_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/build_links.h"
#include "foundation/file_io.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

TEST(ManualFile, PlacesInOrderEachOnce) {
  // The order is: beside the executable, then share/doc/tunbrix under the parent of the
  // executable's folder, then the documentation folder. A place already listed is not repeated,
  // and a trailing slash on docDir makes no difference. Example: /home/u/build/ has the parent
  // /home/u, which gives /home/u/share/doc/tunbrix/manual.html.
  struct Case {
    WideString exeDir, docDir;
    std::vector<WideString> places;
  } cases[] = {
      {u"/home/u/build/",
       u"/usr/local/share/doc/tunbrix",
       {u"/home/u/build/manual.html", u"/home/u/share/doc/tunbrix/manual.html",
        u"/usr/local/share/doc/tunbrix/manual.html"}},
      // Installed where the build said: the second and third place are one.
      {u"/usr/local/bin/",
       u"/usr/local/share/doc/tunbrix/",
       {u"/usr/local/bin/manual.html", u"/usr/local/share/doc/tunbrix/manual.html"}},
      // An executable in the root has no folder above it.
      {u"/", u"", {u"/manual.html"}},
      {u"", u"/opt/doc", {u"/opt/doc/manual.html"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ManualPlaces(c.exeDir, c.docDir), c.places) << WideToUtf8(c.exeDir);
}

TEST(ManualFile, FirstReadablePlaceWins) {
  MemoryFileSystem fs;
  const WideString exeDir = u"/opt/tb/bin/", docDir = u"/usr/share/doc/tunbrix/";
  // An empty memory file system has no file in any place, so file is empty and all three places
  // are reported.
  TManualLookup none = FindManual(fs, exeDir, docDir);
  EXPECT_EQ(none.file, std::nullopt);
  ASSERT_EQ(none.places.size(), 3u);
  const WideString text = ManualMissingText(none.places);
  for (const WideString &place : none.places)
    EXPECT_NE(text.find(u"\n" + place), WideString::npos);

  // Files are added from the least to the most preferred place, so each lookup shows that the
  // newly added file wins over those already present.
  fs.SetFile(u"/usr/share/doc/tunbrix/manual.html", {'<'});
  EXPECT_EQ(FindManual(fs, exeDir, docDir).file, u"/usr/share/doc/tunbrix/manual.html");
  fs.SetFile(u"/opt/tb/share/doc/tunbrix/manual.html", {'<'});
  EXPECT_EQ(FindManual(fs, exeDir, docDir).file, u"/opt/tb/share/doc/tunbrix/manual.html");
  fs.SetFile(u"/opt/tb/bin/manual.html", {'<'});
  EXPECT_EQ(FindManual(fs, exeDir, docDir).file, u"/opt/tb/bin/manual.html");
}

// A folder of that name is no manual.
TEST(ManualFile, FolderIsPassedOver) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.Path() / "manual.html");
  RealFileSystem fs;
  // A directory named manual.html beside the executable does not count, and the empty docDir adds
  // no place.
  EXPECT_EQ(FindManual(fs, dir.Wide(), u"").file, std::nullopt);
}

// The build puts the manual beside the executable, whole and self-contained:
// it must open without a network.
TEST(ManualFile, BuildTreeHoldsASelfContainedManual) {
  RealFileSystem fs;
  const TManualLookup lookup = FindManual(fs, Utf8ToWide(std::string(TUNBRIX_BINARY_DIR) + "/"),
                                          Utf8ToWide(kInstalledDocDir));
  ASSERT_TRUE(lookup.file);
  std::ifstream in(WideToUtf8(*lookup.file), std::ios::binary);
  std::stringstream html;
  html << in.rdbuf();
  const std::string text = html.str();
  EXPECT_NE(text.find("<nav"), std::string::npos);
  EXPECT_NE(text.find("</html>"), std::string::npos);
  // Matches src or href values that begin with http:, https:, // or file:, in any letter case,
  // with spaces or quotes allowed around the equals sign.
  const std::regex external(R"((src|href)\s*=\s*["']?\s*(https?:|//|file:))", std::regex::icase);
  std::smatch hit;
  EXPECT_FALSE(std::regex_search(text, hit, external)) << hit.str();
  EXPECT_EQ(text.find("<link"), std::string::npos);
  EXPECT_EQ(text.find("@import"), std::string::npos);
  // Every link inside the page leads to a heading that is there.
  const std::regex anchor(R"(href="#([^"]+)\")");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), anchor);
       it != std::sregex_iterator(); ++it)
    EXPECT_NE(text.find("id=\"" + (*it)[1].str() + "\""), std::string::npos) << (*it)[1];
}

} // namespace
} // namespace tunbrix
