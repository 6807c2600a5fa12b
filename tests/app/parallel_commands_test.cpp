// "info" and "list add" with workers print exactly what they print without.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/headless_list.h"
#include "app/headless_tags.h"
#include "foundation/datapaklib.h"
#include "foundation/file_io.h"
#include "scripts/parselib.h"
#include "support/mixed_folder.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;

// The defaulted equality compares the exit code and both streams at once, so one comparison checks
// that a worker run prints the same.
struct TRun {
  int code = -1;
  std::string out, err;
  bool operator==(const TRun &) const = default;
};

// Runs info on a fresh real file system; an empty TWorkerPlan means no workers.
TRun Info(const std::vector<std::string> &args, const TWorkerPlan &workers) {
  RealFileSystem fs;
  std::ostringstream out, err;
  TRun r;
  r.code = RunInfoCommand(args, {out, err}, fs, workers);
  r.out = out.str();
  r.err = err.str();
  return r;
}

TEST(ParallelCommands, InfoPrintsTheSameWithWorkers) {
  TB_REQUIRE_MIXED_FOLDER();
  test::TempDir dir;
  std::vector<std::string> files;
  for (const stdfs::path &p : test::MakeMixedFolder(dir, "music", 3))
    files.push_back(p.string());
  std::sort(files.begin(), files.end());
  // A missing file and a folder among them fail in their place.
  files.insert(files.begin() + 5, (dir.Path() / "missing.mp3").string());
  files.insert(files.begin() + 9, (dir.Path() / "music").string());
  for (const std::vector<std::string> &options :
       std::vector<std::vector<std::string>>{{}, {"--json"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), files.begin(), files.end());
    // The run without workers is the reference. Its large output shows that the files were
    // actually described.
    const TRun one = Info(args, {});
    EXPECT_EQ(one.code, 1);
    EXPECT_NE(one.err.find("missing.mp3"), std::string::npos);
    EXPECT_GT(one.out.size(), 10000u);
    EXPECT_TRUE(one == Info(args, test::Workers(4))) << options.size();
  }
}

TEST(ParallelCommands, ListAddSavesTheSameListWithWorkers) {
  TB_REQUIRE_MIXED_FOLDER();
  test::TempDir dir;
  test::MakeMixedFolder(dir, "music", 3);
  test::WriteFileBytes(dir.Path() / "t_script.ini", "[all]\r\n"
                                                    "ShortDesc=All\r\n"
                                                    "Menu=All\r\n"
                                                    "N0inExt=. \r\n"
                                                    "N0outExt=.mp3\r\n"
                                                    "N0cmd0=lame %i %o\r\n");
  RealFileSystem fs;
  CDataPak pack(fs, dir.File("t.dat"));
  CScript scripts(&pack);
  scripts.LoadScripts(u"t_script.ini");
  TSettings settings = MakeDefaultSettings({dir.Wide(), dir.File("t")});
  // Both runs share the same settings and scripts and differ only in the list file and the worker
  // plan.
  const auto add = [&](const std::string &list, const TWorkerPlan &workers) {
    std::ostringstream out, err;
    const TListCommandEnvironment env{
        fs,         settings, scripts, dir.File("t_filelist"), dir.File("t_filelist.m3u"),
        dir.Wide(), false,    workers};
    TRun r;
    r.code = RunListCommand({"add", "--script", "all", "--recursive", "--list", list, "music"},
                            {out, err}, env);
    r.out = out.str();
    r.err = err.str();
    return r;
  };
  // "one" and "many" are separate list files in the test folder, so the second run does not append
  // to the first.
  const TRun one = add("one", {}), many = add("many", test::Workers(4));
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(one.out, many.out);
  EXPECT_NE(one.out.find("Added 26 entries"), std::string::npos) << one.out;
  const std::string saved = test::ReadFileBytes(dir.Path() / "one");
  // The binary list and the m3u are compared byte for byte, so a worker run must keep the entries
  // in the same order.
  EXPECT_TRUE(saved == test::ReadFileBytes(dir.Path() / "many"));
  EXPECT_TRUE(test::ReadFileBytes(dir.Path() / "one.m3u") ==
              test::ReadFileBytes(dir.Path() / "many.m3u"));
}

} // namespace
} // namespace tunbrix
