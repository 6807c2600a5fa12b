/*
 * Runs the built executable as a child process and checks its headless command line from outside.
 * --version prints one line and exits 0, and an unknown command exits 2 with nothing on standard
 * output and a usage text on standard error. Every command that takes a file reports a missing one
 * with exit 1 and the same one-line sentence. An executable with nothing beside it still answers
 * scripts with exit 0.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace tunbrix {
namespace {

TEST(Headless, VersionAndUsage) {
  auto version = test::RunCommand({test::Executable().string(), "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "Tunbrix v.0.92 beta2\n");
  auto unknown = test::RunCommand({test::Executable().string(), "frobnicate"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_TRUE(unknown.out.empty());
  EXPECT_NE(unknown.err.find("usage:"), std::string::npos);
}

// A missing file reads the same in every command.
TEST(Headless, AMissingFileReadsTheSameEverywhere) {
  test::TempDir dir;
  const std::string exe = test::Executable().string();
  const std::string missing = (dir.Path() / "missing.mp3").string();
  const std::string list = (dir.Path() / "list").string();
  const std::vector<std::vector<std::string>> commands = {
      {exe, "info", missing},
      {exe, "info", "--json", missing},
      {exe, "tags", "write", missing, "Title=x"},
      {exe, "tags", "remove", missing},
      {exe, "list", "add", "--script", "flac", "--list", list, missing},
  };
  for (const auto &argv : commands) {
    const auto run = test::RunCommand(argv);
    EXPECT_EQ(run.exitCode, 1) << argv[1];
    EXPECT_EQ(run.err, "tunbrix: " + missing + " does not exist.\n") << argv[1];
  }

  // The executable alone, without its scripts beside it or a pack.
  const std::filesystem::path alone = dir.Path() / "tunbrix";
  std::error_code linkError;
  // A hard link shares the executable's data without copying it; when linking fails, a copy is
  // made instead.
  std::filesystem::create_hard_link(exe, alone, linkError);
  if (linkError) std::filesystem::copy_file(exe, alone);
  const auto run = test::RunCommand({alone.string(), "scripts"});
  EXPECT_EQ(run.exitCode, 0); // no scripts is a valid answer
  EXPECT_EQ(run.err,
            "tunbrix: " + (dir.Path() / "tunbrix_script.ini").string() + " does not exist.\n");
}

} // namespace
} // namespace tunbrix
