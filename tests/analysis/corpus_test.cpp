// Regression over the corpus of odd real files in tests/data/corpus: each
// file's analysis must give what tests/data/make_corpus recorded for it (and
// checked against mutagen) when the corpus was made.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "analysis/audiofmtlib.h"
#include "foundation/file_io.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

// Both the recorded results and the audio files are looked up here, under the source tree given by
// test::SourceDir.
std::filesystem::path Corpus() { return test::SourceDir() / "tests" / "data" / "corpus"; }

// The expected results, by file name: the lines after each "== name" line.
std::map<std::string, std::string> ExpectedResults() {
  std::map<std::string, std::string> results;
  std::istringstream in(test::ReadFileBytes(Corpus() / "expected.txt"));
  std::string line, name;
  // Each line goes to the name from the last "== " header seen, with its newline put back, so a
  // block compares equal to what Results() builds. Lines before any header collect under the empty
  // name.
  while (std::getline(in, line))
    if (line.starts_with("== "))
      name = line.substr(3);
    else
      results[name] += line + "\n";
  return results;
}

// The same lines, as the analysis gives them now.
std::string Results(const CAudioFmt &fmt) {
  // The whole text is compared with expected.txt as one string, so the order of the calls below is
  // part of the recorded format.
  std::string out;
  const auto line = [&out](const char *name, const std::string &value) {
    out += std::string(name) + ": " + value + "\n";
  };
  // Every field goes through int64_t, so a uint8_t StreamType prints as digits rather than as a
  // character.
  const auto number = [&line](const char *name, int64_t value) {
    line(name, std::to_string(value));
  };
  const auto flag = [&line](const char *name, bool value) { line(name, value ? "yes" : "no"); };
  number("StreamType", fmt.StreamType);
  flag("Recognised", fmt.Recognised);
  flag("IsVBR", fmt.IsVBR);
  number("Version", fmt.Version);
  number("Layer", fmt.Layer);
  number("BitrateKbps", fmt.BitrateKbps);
  number("SampleRate", fmt.SampleRate);
  number("Channels", fmt.Channels);
  number("BitsPerSample", fmt.BitsPerSample);
  number("FrameCount", fmt.FrameCount);
  number("LengthMs", fmt.LengthMs);
  number("FileSize", fmt.FileSize);
  line("Encoder", fmt.Encoder);
  const CTAG &tag = *fmt.Tag;
  std::string formats;
  // Present tag formats are listed in this fixed order, one space apart. A file with none gives
  // the line "Tags: ".
  for (const auto &[present, name] : {std::pair{tag.HasID3v1, "ID3v1"},
                                      {tag.HasID3v2, "ID3v2"},
                                      {tag.HasLyrics3, "Lyrics3"},
                                      {tag.HasAPE, "APE"},
                                      {tag.HasVorbis, "Vorbis"}})
    if (present) formats += (formats.empty() ? "" : " ") + std::string(name);
  line("Tags", formats);
  line("Title", WideToUtf8(tag.GetItem("Title")));
  line("Artist", WideToUtf8(tag.GetItem("Artist")));
  return out;
}

TEST(Corpus, EveryFileGivesItsRecordedResults) {
  const auto expected = ExpectedResults();
  RealFileSystem fs;
  // A set keeps the walk in sorted order, whatever order the directory gives.
  std::set<std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator(Corpus()))
    if (entry.path().filename() != "expected.txt") files.insert(entry.path().filename().string());
  // Guards against a missing or emptied corpus passing with nothing checked.
  ASSERT_GE(files.size(), 10u);
  for (const std::string &name : files) {
    SCOPED_TRACE(name);
    const auto found = expected.find(name);
    ASSERT_NE(found, expected.end()) << "no recorded results";
    const CAudioFmt fmt(fs, test::W((Corpus() / name).string()));
    EXPECT_EQ(Results(fmt), found->second);
  }
  // Together with the lookup above, this means each file has results and each result has a file.
  EXPECT_EQ(expected.size(), files.size()) << "results recorded for files that are gone";
}

} // namespace
} // namespace tunbrix
