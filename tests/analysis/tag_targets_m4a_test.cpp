#include <gtest/gtest.h>

#include "analysis/tag_targets.h"
#include "support/test_support.h"
#include "support/tones.h"

namespace tunbrix {
namespace {

// An M4A file is no stream the program knows: nothing goes in.
TEST(TagTargets, M4aTakesNoTag) {
  TB_REQUIRE_TOOL("ffmpeg");
  TB_REQUIRE_TOOL("sox");
  test::TempDir dir;
  RealFileSystem fs;
  const auto wav = test::MakeWav(dir, "in.wav");
  const std::string m4a = (dir.Path() / "a.m4a").string();
  test::RunTool({"ffmpeg", "-loglevel", "error", "-i", wav.string(), "-c:a", "aac", m4a});
  const std::string before = test::ReadFileBytes(m4a);
  CTAG tag;
  tag.SetItem("Title", u"T");
  EXPECT_EQ(WriteTagsToFile(fs, FromNativePath(m4a), tag, kTagID3v2).Refusal,
            TTagRefusal::Unrecognised);
  EXPECT_EQ(test::ReadFileBytes(m4a), before);
}

} // namespace
} // namespace tunbrix
