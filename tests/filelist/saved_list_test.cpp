/*
 * Tests the binary saved file list: the exact bytes it writes, how it reads short, unknown or
 * misplaced items, and which load outcome and entry count it gives for missing, foreign,
 * truncated, junk-filled or very deeply nested files. TBytes and Container build the expected
 * bytes by hand, so the format is checked apart from the writer. Other tests inject a failure at
 * every file operation and check that the list, and the list together with its path list, are
 * replaced completely or not at all. A round trip with real encoded files checks that every column
 * reads the same from the saved facts after the files are deleted. The last test covers relative
 * paths, playlist names and M3U export with a progress callback that can stop it.
 */
#include "filelist/saved_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "filelist/audio_files.h"
#include "filelist/columnHandler.h"
#include "support/fault_loop.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

using test::W;

// Bytes written out by hand, field by field.
struct TBytes {
  Bytes b;
  // Writes the low byte first, so every number in the format is little-endian.
  TBytes &U32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  // The low 32 bits go first, which keeps 64-bit values little-endian as well.
  TBytes &U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
  TBytes &Text(const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  TBytes &Raw(std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes);
    return *this;
  }
  TBytes &Add(const TBytes &other) {
    b.insert(b.end(), other.b.begin(), other.b.end());
    return *this;
  }
  // Items of each type: key, size, data.
  TBytes &Int(uint32_t key, uint32_t v) { return U32(key).U32(4).U32(v); }
  TBytes &Int64(uint32_t key, uint64_t v) { return U32(key).U32(8).U64(v); }
  // The size is the byte count of the UTF-8 text, and no terminator follows the text.
  TBytes &Str(uint32_t key, const std::string &s) {
    return U32(key).U32(uint32_t(s.size())).Text(s);
  }
};

// A container: marker, length (total - 8), key, content.
TBytes Container(const char *key, const TBytes &content) {
  TBytes c;
  // The length covers the four key bytes plus the content but not the marker or the length field
  // itself; std::string(key, 4) copies exactly four characters of the key.
  c.U32(0xFFFFFFFF).U32(uint32_t(4 + content.b.size())).Text(std::string(key, 4)).Add(content);
  return c;
}

TBytes Signature() {
  TBytes s;
  s.Raw({0x89, 'L', 'i', 'S', 't', 'V', '2', 0x01, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0xFF, 0x7F, 0x80});
  return s;
}

// An info with nothing but the numbers that are always written.
TBytes EmptyInfo(const char *key) {
  TBytes info;
  // The output of the tiny list has no values set. Empty texts get no item at all, so unlike the
  // source block this one has no key 1 or key 10.
  info.Int64(2, 0).Int(3, 0).Int64(4, 0).Int64(20, 0).Int(21, 0).Int(22, 0).Int(23, 0).Int(24, 0);
  return Container(key, info);
}

TEST(SavedList, ATinyListByteForByte) {
  CFileList list;
  CFileListItem &e = list.AddRow();
  e.Status = 200;
  e.ProcessTimeMs = 1500;
  e.SpeedFactor = 2.0;
  e.Source.FileName = u"/m/Ä.mp3";
  e.Source.FileSize = 1000;
  e.Source.Attributes = 0x21;
  e.Source.LastWriteTime = 0x0123456789ABCDEFull;
  e.Source.FormatText = u"MPEG 1.0 Layer 3";
  e.Source.SampleRate = 44100;
  e.Source.Channels = 2;
  e.Source.Bitrate = 128000;
  e.Source.TagItems = {{"Artist", u"Sigur Rós"}, {"Title", u""}};

  TBytes tags;
  // The tag block starts with a count item and then one "name=value" text for each tag, in UTF-8,
  // even when the value is empty.
  tags.Int(1, 2).Str(2, "Artist=Sigur R\xC3\xB3s").Str(2, "Title=");
  TBytes source;
  source.Str(1, "/m/\xC3\x84.mp3")
      .Int64(2, 1000)
      .Int(3, 0x21)
      .U32(4)
      .U32(8)
      .Raw({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01})
      .Str(10, "MPEG 1.0 Layer 3")
      .Int64(20, 0)
      .Int(21, 44100)
      .Int(22, 2)
      .Int(23, 0)
      .Int(24, 128000)
      .Add(Container("TAGS", tags));
  TBytes file;
  // The 8 raw bytes after key 4 are the double 2.0 stored little-endian. Key 5 is a single byte, 0
  // here.
  file.Int(1, 200)
      .Int64(3, 1500)
      .U32(4)
      .U32(8)
      .Raw({0, 0, 0, 0, 0, 0, 0, 0x40}) // 2.0
      .U32(5)
      .U32(1)
      .Raw({0})
      .Add(Container("NFO1", source))
      .Add(EmptyInfo("NFO2"));
  const Bytes expected = Signature().Add(Container("FILE", file)).b;
  EXPECT_EQ(FileListBytes(list), expected);

  CFileList loaded;
  MemoryFileSystem mem;
  mem.SetFile(u"/l", expected);
  const TListLoad load = LoadFileListEx(mem, u"/l", loaded);
  EXPECT_EQ(load.outcome, TListLoadOutcome::Loaded);
  ASSERT_EQ(loaded.Count(), 1u);
  // Saving the loaded list gives the same bytes again, so loading loses nothing that the writer
  // writes.
  EXPECT_EQ(FileListBytes(loaded), expected);
  EXPECT_EQ(loaded.Item(0).Source.TagItems[0].Value, u"Sigur Rós");
}

TEST(SavedList, ShortItemsUnknownKeysAndOddLayouts) {
  TBytes info;
  // Worked values: the two-byte size 0x10 0x27 is read little-endian as 10000. The 4-byte time is
  // not read and leaves 0, and the zero-size item gives 0.
  info.Str(1, "/x.mp3")
      .U32(2)
      .U32(2)
      .Raw({0x10, 0x27}) // FileSize 10000 in two bytes
      .U32(4)
      .U32(4)
      .Raw({1, 2, 3, 4})  // a file time of 4 bytes is not read
      .Str(99, "unknown") // ignored
      .U32(21)
      .U32(0) // no data: 0
      .U32(22)
      .U32(0xFFFFFFFF); // negative size: no data
  TBytes file;
  // The sub-container before the items; a second key 1 is not looked at.
  file.Add(Container("NFO1", info))
      .U32(1)
      .U32(1)
      .Raw({0x2E}) // a one-byte status, zero-extended
      .Int(1, 200)
      .U32(3)
      .U32(3)
      .Raw({1, 0, 1}) // ProcessTimeMs 65537
      .U32(5)
      .U32(4)
      .Raw({0, 0, 0, 1}); // KeptResult: only the first byte counts
  MemoryFileSystem mem;
  mem.SetFile(u"/l", Signature().Add(Container("FILE", file)).Add(Container("JUNK", TBytes())).b);
  CFileList list;
  const TListLoad load = LoadFileListEx(mem, u"/l", list);
  EXPECT_EQ(load.outcome, TListLoadOutcome::Loaded);
  ASSERT_EQ(list.Count(), 2u) << "a record of another key gives an empty entry";
  const CFileListItem &e = list.Item(0);
  EXPECT_EQ(e.Status, 46);
  EXPECT_EQ(e.ProcessTimeMs, 65537);
  EXPECT_FALSE(e.KeptResult);
  EXPECT_EQ(e.Source.FileName, u"/x.mp3");
  EXPECT_EQ(e.Source.FileSize, 10000);
  EXPECT_EQ(e.Source.LastWriteTime, 0u);
  EXPECT_EQ(e.Source.SampleRate, 0);
  EXPECT_EQ(e.Output.FileName, u"");
  EXPECT_EQ(list.Item(1).Source.FileName, u"");
}

TEST(SavedList, WrongSignatureAndRecordsThatAreNoContainers) {
  TBytes one;
  one.Int(1, 200);
  const TBytes record = Container("FILE", one);
  MemoryFileSystem mem;
  TBytes wrong = Signature();
  wrong.b[6] = '3';
  mem.SetFile(u"/wrong", wrong.Add(record).b);
  mem.SetFile(u"/short", Bytes{0x89, 'L'});
  mem.SetFile(u"/empty", Bytes{});
  TBytes junk = Signature();
  // Eight bytes that do not start with the marker count as one empty entry before the real record.
  // The trailing marker with length 3 cannot even hold a key, so the file is reported as damaged.
  junk.U32(7).U32(8).Add(record).U32(0xFFFFFFFF).U32(3).U32(0); // a length below 4
  mem.SetFile(u"/junk", junk.b);
  const struct {
    const char16_t *path;
    TListLoadOutcome outcome;
    size_t entries;
    bool maySave;
  } cases[] = {
      {u"/missing", TListLoadOutcome::Missing, 0, true},
      {u"/empty", TListLoadOutcome::Missing, 0, true},
      {u"/wrong", TListLoadOutcome::WrongSignature, 0, false},
      {u"/short", TListLoadOutcome::WrongSignature, 0, false},
      // 8 bytes that are no container: an empty entry, then the record.
      {u"/junk", TListLoadOutcome::Damaged, 2, false},
  };
  // Only a missing or empty file may be saved over. A file with a wrong signature or damage is
  // kept, so that it is not overwritten.
  for (const auto &c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    CFileList list;
    const TListLoad load = LoadFileListEx(mem, c.path, list);
    EXPECT_EQ(load.outcome, c.outcome);
    EXPECT_EQ(list.Count(), c.entries);
    EXPECT_EQ(load.entries, c.entries);
    EXPECT_EQ(load.MaySaveOver(), c.maySave);
  }
  CFileList list;
  LoadFileListEx(mem, u"/junk", list);
  EXPECT_EQ(list.Item(0).Status, 0);
  EXPECT_EQ(list.Item(1).Status, 200);
}

TEST(SavedList, NestingBeyondAnyWriterIsDamageNotACrash) {
  constexpr uint32_t kDepth = 200000;
  TBytes nested = Signature();
  for (uint32_t level = 0; level < kDepth; ++level)
    nested.U32(0xFFFFFFFF).U32(4 + 12 * (kDepth - 1 - level)).Text("DEEP");
  MemoryFileSystem mem;
  mem.SetFile(u"/l", nested.b);
  CFileList list;
  EXPECT_EQ(LoadFileListEx(mem, u"/l", list).outcome, TListLoadOutcome::Damaged);
  EXPECT_EQ(list.Count(), 0u);
}

// Even rows get the error status and a detail text, odd rows the OK status, so both kinds are
// saved.
CFileList SampleList(size_t count) {
  CFileList list;
  for (size_t i = 0; i < count; ++i) {
    CFileListItem &e = list.AddRow();
    e.Status = int32_t(i % 2 ? kStatusOK : kStatusError);
    e.StatusDetail = i % 2 ? u"" : u"exit code 1";
    e.Source.FileName = u"/music/" + W(std::to_string(i)) + u".mp3";
    e.Source.FileSize = int64_t(1000 + i);
    e.Source.TagItems = {{"Artist", u"A" + W(std::to_string(i))}};
    e.Output.FileName = u"/out/" + W(std::to_string(i)) + u".ogg";
  }
  return list;
}

TEST(SavedList, CutAtEveryLengthKeepsExactlyTheEntriesBeforeTheDamage) {
  const CFileList list = SampleList(3);
  const Bytes whole = FileListBytes(list);
  // Where each record ends.
  std::vector<size_t> ends;
  {
    size_t position = sizeof kFileListSignature;
    while (position < whole.size()) {
      CFileListItem entry;
      // LoadEntry moves the position past exactly one record, so the positions collected here are
      // the record ends used to judge each cut.
      ASSERT_EQ(LoadEntry(entry, whole.data(), whole.size(), position), TUnpackResult::Container);
      ends.push_back(position);
    }
  }
  ASSERT_EQ(ends.size(), 3u);
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    MemoryFileSystem mem;
    mem.SetFile(u"/l", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
    CFileList loaded;
    const TListLoad load = LoadFileListEx(mem, u"/l", loaded);
    // For every prefix length, the loaded entries must be exactly the records that fit wholly
    // inside it, in their order.
    const size_t whole_records =
        size_t(std::count_if(ends.begin(), ends.end(), [&](size_t end) { return end <= cut; }));
    ASSERT_EQ(loaded.Count(), whole_records);
    for (size_t i = 0; i < whole_records; ++i)
      EXPECT_EQ(loaded.Item(i).Source.FileName, list.Item(i).Source.FileName);
    const bool onBoundary =
        cut == sizeof kFileListSignature || std::find(ends.begin(), ends.end(), cut) != ends.end();
    // Outcomes by cut: an empty file is missing, and a file shorter than the signature has a wrong
    // signature. A cut right after the signature or after a record loads cleanly, even with no
    // entries; any other cut is reported as damaged.
    if (cut == 0)
      EXPECT_EQ(load.outcome, TListLoadOutcome::Missing);
    else if (cut < sizeof kFileListSignature)
      EXPECT_EQ(load.outcome, TListLoadOutcome::WrongSignature);
    else
      EXPECT_EQ(load.outcome, onBoundary ? TListLoadOutcome::Loaded : TListLoadOutcome::Damaged);
  }
}

TEST(SavedList, ASaveThatFailsAnywhereLeavesThePreviousListComplete) {
  const Bytes before = FileListBytes(SampleList(2));
  const CFileList next = SampleList(5);
  // The lambda gives 0 when the save succeeds and 1 when it fails.
  test::ExpectEveryFailureLeavesTheFile(before, FileListBytes(next), [&](IFileSystem &fs) {
    return SaveFileListEx(fs, u"/f", next) ? 0 : 1;
  });
  const std::string paths = PathListText(next);
  test::ExpectEveryFailureLeavesTheFile(
      Bytes{'o', 'l', 'd'}, Bytes(paths.begin(), paths.end()),
      [&](IFileSystem &fs) { return SaveFileList(fs, u"/f", next) ? 0 : 1; });
  // The path list holds one path per line and ends each line with CRLF.
  EXPECT_EQ(paths.substr(0, 17), "/music/0.mp3\r\n/mu");
}

// The list and its path list change together or not at all.
TEST(SavedList, BothFilesOrNeither) {
  const CFileList old = SampleList(2), next = SampleList(4);
  const Bytes oldList = FileListBytes(old), newList = FileListBytes(next);
  const std::string oldText = PathListText(old), newText = PathListText(next);
  const Bytes oldPaths(oldText.begin(), oldText.end()), newPaths(newText.begin(), newText.end());
  for (bool pathListThere : {true, false}) {
    // Fails the first, second, third file operation and so on. The loop stops once a run injects
    // no failure at all, which means every operation has been tried.
    for (int failAt = 1;; ++failAt) {
      SCOPED_TRACE(std::to_string(failAt) + (pathListThere ? "" : " without a path list"));
      MemoryFileSystem mem;
      mem.SetFile(u"/l", oldList);
      if (pathListThere) mem.SetFile(u"/l.m3u", oldPaths);
      FaultInjector faults;
      faults.FailAt(failAt);
      FaultInjectingFileSystem fs(mem, faults);
      const bool saved = SaveListFiles(fs, u"/l", u"/l.m3u", next);
      // A save can succeed although a fault was injected, when the failed operation only looked
      // for a path list that was not there. Such a run must still leave both new files.
      if (saved || !faults.Failed()) {
        EXPECT_TRUE(saved);
        EXPECT_EQ(mem.GetFile(u"/l"), newList);
        EXPECT_EQ(mem.GetFile(u"/l.m3u"), newPaths);
        if (!faults.Failed()) break;
        continue; // a failure that did not matter: looking for a missing path list
      }
      EXPECT_EQ(mem.GetFile(u"/l"), oldList);
      EXPECT_EQ(mem.GetFile(u"/l.m3u"),
                pathListThere ? std::optional<Bytes>(oldPaths) : std::nullopt);
      // No temporary file may be left beside the old files after a failed save.
      EXPECT_EQ(mem.FileNames().size(), pathListThere ? 2u : 1u) << "a temporary file was left";
    }
  }
}

// Real files analysed, saved, deleted and loaded: the columns show the same
// texts, so nothing was analysed again.
TEST(SavedList, RealFilesShowTheSameColumnsAfterTheyAreGone) {
  for (const char *tool : {"sox", "lame", "flac", "oggenc"})
    TB_REQUIRE_TOOL(tool);
  test::TempDir dir;
  test::EncodeTone(dir, "a.mp3", {"--tt", "Song", "--ta", "Artist"});
  test::EncodeTone(dir, "b.flac", {"-T", "ARTIST=Flacky"});
  test::EncodeTone(dir, "c.ogg", {"-c", "ARTIST=Oggy"});
  RealFileSystem fs;
  CFileList list;
  for (const char *name : {"a.mp3", "b.flac", "c.ogg"}) {
    TWin32FindDataW entry;
    ASSERT_TRUE(GetFileAttrSize(dir.File(name), entry));
    SetEntryFile(fs, list.AddRow(), dir.File(name), entry);
  }
  list.Item(1).Status = kStatusSkipped;
  list.Item(1).StatusDetail = u"File exists";
  CColumnItems columns;
  // Adds a column for every type that has a list index, in ascending type order. The tag columns
  // (types 41 and 141) ask for "artist".
  for (int32_t type = 1; type <= 203; ++type)
    if (ListIndexOfColumnType(type) >= 0) {
      CColumnItem &c = columns.Add();
      c.TypeID = type;
      c.Caption = type % 100 == kColTagItem ? u"artist" : DefaultColumnCaption(type);
    }
  ASSERT_EQ(columns.FCount(), 44u);
  const auto texts = [&](const CFileList &l) {
    std::vector<WideString> all;
    for (size_t row = 0; row < l.Count(); ++row) {
      // The status icon number is compared too, so the status is restored exactly as well as the
      // texts.
      all.push_back(W(std::to_string(l.Item(row).StatusIcon())));
      for (size_t c = 0; c < columns.FCount(); ++c)
        all.push_back(ColumnValue(l.Item(row), columns[c]));
    }
    return all;
  };
  const auto before = texts(list);
  const WideString saved = dir.File("list");
  ASSERT_TRUE(SaveFileListEx(fs, saved, list));
  for (const char *name : {"a.mp3", "b.flac", "c.ogg"})
    std::filesystem::remove(dir.Path() / name);
  CFileList loaded;
  EXPECT_EQ(LoadFileListEx(fs, saved, loaded).outcome, TListLoadOutcome::Loaded);
  EXPECT_EQ(texts(loaded), before);
  // Indexing columns by list index relies on the columns having been added in the order of the
  // type list. The MP3's artist tag is found under the caption "artist".
  EXPECT_EQ(ColumnValue(loaded.Item(0), columns[ListIndexOfColumnType(kColTagItem)]), u"Artist");
  // The status column joins the status word and its detail text.
  EXPECT_EQ(ColumnValue(loaded.Item(1), columns[ListIndexOfColumnType(kColStatus)]),
            u"Skipped: File exists");
}

TEST(PlaylistExport, RelativePathsAndTheExtensionRule) {
  const struct {
    const char *dir, *file, *expected;
  } paths[] = {
      {"/a/b/", "/a/b/c.mp3", "c.mp3"},        {"/a/b/", "/a/b/d/c.mp3", "d/c.mp3"},
      {"/a/b/", "/a/x/c.mp3", "../x/c.mp3"},   {"/a/b/", "/c.mp3", "../../c.mp3"},
      {"/a/bc/", "/a/b/c.mp3", "../b/c.mp3"},  {"/", "/a/c.mp3", "a/c.mp3"},
      {"/a/", "relative.mp3", "relative.mp3"},
  };
  // Paths are compared by whole folder names: "/a/bc/" shares only "/a/" with "/a/b/", which gives
  // "../b/c.mp3". A relative file path is returned unchanged.
  for (const auto &p : paths)
    EXPECT_EQ(RelativePath(W(p.dir), W(p.file)), W(p.expected)) << p.dir << " " << p.file;
  const struct {
    const char *chosen, *name;
  } names[] = {{"/l/list.m3u", "/l/list.m3u"},
               {"/l/list.M3U", "/l/list.M3U.m3u"},
               {"/l/list", "/l/list.m3u"},
               {"/l/list.m3u8", "/l/list.m3u8.m3u"}};
  // ".m3u" is added unless the name already ends in lowercase ".m3u", so ".M3U" and ".m3u8" both
  // get another extension.
  for (const auto &n : names)
    EXPECT_EQ(PlaylistExportName(W(n.chosen)), W(n.name));

  CFileList list;
  for (const char *name : {"/music/a/1.mp3", "/music/b/2 é.mp3", "/other/3.mp3"})
    list.AddRow().Source.FileName = W(name);
  MemoryFileSystem mem;
  size_t calls = 0;
  ASSERT_TRUE(ExportM3U(mem, u"/music/a/list.m3u", list, [&](size_t done, size_t total) {
    ++calls;
    EXPECT_EQ(total, 3u);
    // Returning false stops the export after the line just written. The file is still written with
    // the first two lines, and ExportM3U reports success.
    return done < 2; // the application closes after the second line
  }));
  const Bytes written = *mem.GetFile(u"/music/a/list.m3u");
  EXPECT_EQ(std::string(written.begin(), written.end()), "1.mp3\r\n../b/2 \xC3\xA9.mp3\r\n");
  EXPECT_EQ(calls, 2u);
  // Without a callback the whole list is written, each path relative to the playlist's folder and
  // each line ending in CRLF.
  ASSERT_TRUE(ExportM3U(mem, u"/list.m3u", list));
  const Bytes all = *mem.GetFile(u"/list.m3u");
  EXPECT_EQ(std::string(all.begin(), all.end()),
            "music/a/1.mp3\r\nmusic/b/2 \xC3\xA9.mp3\r\nother/3.mp3\r\n");
}

} // namespace
} // namespace tunbrix
