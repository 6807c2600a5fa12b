// Every writer on a full disk: the file stays as it was, no temporary file
// is left, the cause is kept for the message, and once there is room again
// the same write goes through. A small tmpfs when this process may mount
// one; otherwise every call fails in turn with ENOSPC.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/tag_targets.h"
#include "filelist/saved_list.h"
#include "filelist/tunbrix_types.h"
#include "foundation/datapaklib.h"
#include "foundation/failure_text.h"
#include "foundation/file_io.h"
#include "scripts/parselib.h"
#include "settings/settings.h"
#include "support/folder_names.h"
#include "support/small_disk.h"
#include "support/test_support.h"
#include "support/tones.h"
#include "tags/taglib.h"

namespace tunbrix {
namespace {

namespace fs = std::filesystem;
using test::W;

struct TWriter {
  const char *what;
  std::string file;                                             // its name on the disk
  std::function<std::string()> before;                          // the file's bytes before
  std::function<bool(IFileSystem &, const WideString &)> write; // true when it succeeded
};

CFileList LongList() {
  CFileList list;
  for (int i = 0; i < 400; ++i) {
    CFileListItem &entry = list.AddRow();
    entry.Source.FileName = u"/music/a long folder name/" + W(std::to_string(i)) + u".flac";
    entry.Source.TagItems = {{"Title", WideString(60, u't')}};
  }
  return list;
}

class DiskFullTest : public ::testing::Test {
protected:
  // A tag write that needs more room than the file has: the tag grows past
  // its padding and the audio moves.
  static bool WriteTag(IFileSystem &fs, const WideString &path, uint8_t formats) {
    CTAG tag;
    tag.SetItem("Title", WideString(20000, u'T')); // more than a FLAC file's padding
    tag.SetItem("Album", u"\u00c5lbum");
    return WriteTagsToFile(fs, path, tag, formats).Result == kTagDone;
  }

  std::vector<TWriter> Writers() {
    const std::string mp3 = test::ReadFileBytes(test::MakeTone(tones, "a.mp3"));
    const std::string flac = test::ReadFileBytes(test::MakeTone(tones, "a.flac"));
    std::string taggedMp3;
    {
      // An MP3 with a leading ID3v2 tag, whose removal moves the audio.
      test::WriteFileBytes(tones.Path() / "t.mp3", mp3);
      RealFileSystem real;
      CTAG tag;
      tag.SetItem("Title", u"Old");
      EXPECT_EQ(WriteTagsToFile(real, tones.File("t.mp3"), tag, kTagID3v2).Result, kTagDone);
      taggedMp3 = test::ReadFileBytes(tones.Path() / "t.mp3");
    }
    const auto text = [](std::string s) { return [s] { return s; }; };
    return {
        {"ID3v2 and APE tags", "a.mp3", text(mp3),
         [](IFileSystem &fs, const WideString &p) { return WriteTag(fs, p, kTagID3v2 | kTagAPE); }},
        {"FLAC comments", "a.flac", text(flac),
         [](IFileSystem &fs, const WideString &p) { return WriteTag(fs, p, kTagVorbis); }},
        {"ID3v2 removal", "t.mp3", text(taggedMp3),
         [](IFileSystem &fs, const WideString &p) {
           return RemoveTagsFromFile(fs, p, kTagID3v2).Result == kTagDone;
         }},
        {"saved list", "list", text("old list"),
         [](IFileSystem &fs, const WideString &p) { return SaveFileListEx(fs, p, LongList()); }},
        {"configuration", "tunbrix_cfg.ini", text("[General]\r\nKeepFileList=0\r\n"),
         [](IFileSystem &fs, const WideString &p) {
           const TSettingsPaths paths{u"/opt/tunbrix/", u"/opt/tunbrix/tunbrix"};
           return SaveSettings(MakeDefaultSettings(paths), paths, fs, p);
         }},
        {"script overrides", "t_script_user.ini", text("[other]\r\nTime=1\r\n"),
         [this](IFileSystem &fs, const WideString &p) {
           // The override file's name comes from the script file's.
           return scripts->SaveUserOverrides(fs, p.substr(0, p.size() - 9) + u".ini");
         }},
    };
  }

  void SetUp() override {
    TB_REQUIRE_TONE("a.mp3");
    TB_REQUIRE_TONE("a.flac");
    std::string sections;
    for (int i = 0; i < 60; ++i)
      sections += "[s" + std::to_string(i) + "]\nShortDesc=s\nMenu=s" + std::to_string(i) +
                  "\nCustomDesc=Line\nTrackbarMax=9\n";
    packFs.SetFile(u"/app/t_script.ini", Bytes(sections.begin(), sections.end()));
    pack = std::make_unique<CDataPak>(packFs, u"/app/t.dat");
    scripts = std::make_unique<CScript>(pack.get());
    scripts->LoadScripts(u"t_script.ini");
    for (const auto &script : scripts->Scripts())
      script->CustomLine = std::string(200, 'c');
  }

  test::TempDir tones;
  MemoryFileSystem packFs;
  std::unique_ptr<CDataPak> pack;
  std::unique_ptr<CScript> scripts;
};

TEST_F(DiskFullTest, EveryWriterKeepsItsFileAndSaysWhy) {
  for (const TWriter &writer : Writers()) {
    SCOPED_TRACE(writer.what);
    const std::string before = writer.before();
    test::SmallDisk disk(1 << 20);
    if (!disk.Mounted()) {
      // Without a tmpfs, ENOSPC from each call in turn: the old file, or
      // the new one when the call that failed did not matter.
      RealFileSystem plain;
      test::WriteFileBytes(disk.Path() / writer.file, before);
      ASSERT_TRUE(writer.write(plain, disk.File(writer.file)));
      const std::string after = test::ReadFileBytes(disk.Path() / writer.file);
      for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        test::WriteFileBytes(disk.Path() / writer.file, before);
        RealFileSystem real;
        FaultInjector faults;
        faults.FailAt(failAt, ENOSPC);
        FaultInjectingFileSystem failing(real, faults);
        const bool written = writer.write(failing, disk.File(writer.file));
        EXPECT_EQ(test::NamesIn(disk.Path()), std::vector<std::string>{writer.file});
        if (!faults.Failed()) {
          EXPECT_TRUE(written);
          break;
        }
        EXPECT_TRUE(test::ReadFileBytes(disk.Path() / writer.file) == (written ? after : before));
      }
      continue;
    }
    test::WriteFileBytes(disk.Path() / writer.file, before);
    disk.Fill();
    RealFileSystem real;
    EXPECT_FALSE(writer.write(real, disk.File(writer.file)));
    EXPECT_EQ(real.LastError(), ENOSPC) << FileErrorText(real.LastError());
    std::vector<std::string> expected = {"filler", writer.file};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::NamesIn(disk.Path()), expected) << "a temporary file was left";
    EXPECT_TRUE(test::ReadFileBytes(disk.Path() / writer.file) == before) << "the file changed";
    disk.Free();
    RealFileSystem again;
    EXPECT_TRUE(writer.write(again, disk.File(writer.file))) << "with room the write goes through";
    EXPECT_FALSE(test::ReadFileBytes(disk.Path() / writer.file) == before);
    EXPECT_EQ(test::NamesIn(disk.Path()), std::vector<std::string>{writer.file});
  }
}

} // namespace
} // namespace tunbrix
