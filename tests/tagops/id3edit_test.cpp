/*
 * Tests TTagEditor, the single-file tag editor, on real tone files whose tags are written and read
 * back by mutagen, and on an in-memory file system where one file call is made to fail. Fixture
 * wires an editor to the real file system, a recording desktop and a RecordingWindow. That window
 * logs each status text, busy change and close, so tests can compare the exact sequence. Each test
 * loads a file, edits Fields or the More rows, then calls Save or Remove and checks the bytes or
 * tags on disk. The window needs the editor to read Status but is built before it, so it keeps a
 * reference to a pointer that the fixture fills in once the editor exists.
 */
#include "tagops/id3edit.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/audiofmtlib.h"
#include "filelist/tunbrix_types.h"
#include "foundation/WinExc32.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "settings/settings.h"
#include "support/mutagen_tags.h"
#include "support/test_support.h"
#include "support/tones.h"
#include "tags/tagext.h"
#include "tags/taglib.h"

namespace tunbrix {
namespace {

using test::MutagenApe;
using test::MutagenSet;
using test::MutagenSetApe;
using test::MutagenTags;
using test::RunTool;
using test::W;

class RecordingWindow final : public ITagEditorWindow {
public:
  // The window stores a reference to the fixture's pointer, not a copy of its value, so it sees
  // the editor assigned after construction.
  explicit RecordingWindow(const TTagEditor *&editor) : editor_(editor) {}
  // This reads Status at each notification. StatusChanged must therefore come only after editorRef
  // has been set.
  void StatusChanged() override { statuses.push_back(WideToUtf8(editor_->Status)); }
  // "B" marks busy and "n" marks not busy, so one busy span records as "Bn".
  void SetBusyCursor(bool busy) override { busyChanges += busy ? "B" : "n"; }
  void CloseWindow() override { ++closed; }
  std::vector<std::string> statuses;
  std::string busyChanges;
  int closed = 0;

private:
  const TTagEditor *&editor_;
};

// The lambda fills a fresh TTagExt, and the rule is stored as RuleToNumber's encoding keyed by the
// extension list, the form TaggingAdv holds.
TTagRuleSetting Rule(const char *ext, void (*set)(TTagExt &)) {
  TTagExt rule;
  set(rule);
  return {W(ext), RuleToNumber(rule)};
}

// An editor over the real files, with a rule for every format written.
struct Fixture {
  // Members are initialised in declaration order, so editorRef (nullptr) exists before window
  // binds to it, and editor is created last with every collaborator in place.
  Fixture() : editorRef(nullptr), window(editorRef) {
    // With these rules, .mp3 gets ID3v1 plus ID3v2.3, .flac and .ogg get Vorbis comments, and .mpc
    // and .wv get APE 2000.
    settings.TaggingAdv = {
        Rule(".mp3", [](TTagExt &r) { r.WriteID3v1 = r.WriteID3v2 = true, r.ID3v2Version = 3; }),
        Rule(".flac .ogg", [](TTagExt &r) { r.WriteVorbis = true; }),
        Rule(".mpc .wv", [](TTagExt &r) { r.WriteAPE = true, r.APEVersion = 2000; }),
    };
    editor = std::make_unique<TTagEditor>(fs, settings, desktop, window, &runner);
    editorRef = editor.get();
  }
  RealFileSystem fs;
  TSettings settings;
  CRecordingDesktop desktop;
  CUninterruptedRun control;
  // runner refers to control and desktop, which are declared above it and so are already
  // constructed.
  TRunContext runner{u"", control, desktop, u""};
  const TTagEditor *editorRef;
  RecordingWindow window;
  std::unique_ptr<TTagEditor> editor;
};

WideString PathOf(const std::filesystem::path &p) { return FromNativePath(p.string()); }

// Joins the rows as "name=value;" so failure messages show the whole list, and tests can compare
// it exactly.
std::string MoreNames(const TTagEditor &e) {
  std::string names;
  for (const auto &row : e.More)
    names += row.Name + "=" + WideToUtf8(row.Value) + ";";
  return names;
}

// The list has 149 entries and the first is empty. "Eurodance" comes before "Euro-House" only if
// the hyphen is skipped, because '-' sorts before any letter.
TEST(TagEditor, GenreListIsSortedWithHyphensIgnored) {
  const auto &genres = GenreDropDownEntries();
  ASSERT_EQ(genres.size(), 149u);
  EXPECT_EQ(genres[0], u"");
  const auto pos = [&](const char *name) {
    return std::find(genres.begin(), genres.end(), W(name)) - genres.begin();
  };
  EXPECT_LT(pos("Eurodance"), pos("Euro-House"));
  EXPECT_LT(pos("A Cappella"), pos("Acid"));
}

// Every format the tag layer writes: the fields and "More" list of a tag
// written by mutagen, then Save, read back by mutagen.
TEST(TagEditor, LoadsAndSavesEveryFormat) {
  TB_REQUIRE_MUTAGEN();
  for (const char *name : {"a.mp3", "a.flac", "a.ogg", "a.wv", "a.mpc"}) {
    SCOPED_TRACE(name);
    TB_REQUIRE_TONE(name);
    // wv and mpc files carry APE tags, which mutagen writes with capitalised keys and reads back
    // through MutagenApe instead of MutagenTags.
    const bool ape = std::string(name).ends_with(".wv") || std::string(name).ends_with(".mpc");
    test::TempDir dir;
    const auto file = test::MakeTone(dir, name);
    if (ape) {
      MutagenSetApe(file, "Title=Old Title;Artist=Someone;Track=7/12;Mood=calm");
    } else {
      // The mp3 gets "bpm" as its extra item and the others get "mood"; either one must become the
      // single More row.
      MutagenSet(file, std::string("title=Old Title;artist=Someone;tracknumber=7/12;") +
                           (std::string(name).ends_with(".mp3") ? "bpm=120" : "mood=calm"));
    }
    Fixture f;
    f.editor->LoadFile(PathOf(file), nullptr);
    EXPECT_EQ(f.editor->Status, u"Tag loaded from file.");
    EXPECT_EQ(f.editor->Fields.Title, u"Old Title");
    EXPECT_EQ(f.editor->Fields.Artist, u"Someone");
    // The stored "7/12" is split into Track 7 and Total 12.
    EXPECT_EQ(f.editor->Fields.Track, u"7");
    EXPECT_EQ(f.editor->Fields.Total, u"12");
    ASSERT_EQ(f.editor->More.size(), 1u) << MoreNames(*f.editor);
    EXPECT_TRUE(SameTextAscii(f.editor->More[0].Name, "mood") ||
                SameTextAscii(f.editor->More[0].Name, "bpm"))
        << MoreNames(*f.editor);
    EXPECT_EQ(f.editor->LameTagVisible, std::string(name).ends_with(".mp3"));

    // The padded title must be saved trimmed as "New Title". Emptying Total must save the track as
    // plain "3", and the non-ASCII album checks the UTF-8 round trip.
    f.editor->Fields.Title = u"  New Title ";
    f.editor->Fields.Track = u"3";
    f.editor->Fields.Total = u"";
    f.editor->Fields.Album = u"Ålbum";
    EXPECT_EQ(f.editor->Save(), kTagDone) << WideToUtf8(f.editor->Status);
    // A successful save runs through every stage status in this order, closes the window exactly
    // once, and shows no desktop message.
    EXPECT_EQ(
        f.window.statuses,
        (std::vector<std::string>{"Tag loaded from file.", "Removing Old Tags...", "Saving Tags...",
                                  "Saving Tags...OK!", "Restoring Filedate...", "Done."}));
    EXPECT_EQ(f.window.closed, 1);
    EXPECT_TRUE(f.desktop.calls.empty());
    const auto tags = ape ? MutagenApe(file) : MutagenTags(file);
    EXPECT_EQ(tags.at("title"), "New Title");
    EXPECT_EQ(tags.at("album"), "Ålbum");
    EXPECT_EQ(tags.at("artist"), "Someone");
    EXPECT_EQ(tags.at(ape ? "track" : "tracknumber"), "3");
  }
}

// On reading, "07" shows as Track "7" with no total, and "0/5" shows an empty track with Total
// "5". On writing, the fields are trimmed and joined, so an empty track with total 9 becomes "/9",
// and that is what ends up in TRCK.
TEST(TagEditor, TrackFieldsBothWays) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  const auto file = test::MakeTone(dir, "a.mp3");
  Fixture f;
  f.editor->LoadFile(PathOf(file), nullptr);
  struct Shown {
    const char *item, *track, *total;
  };
  for (const Shown &c : {Shown{"7/12", "7", "12"}, Shown{"07", "7", ""}, Shown{"0/5", "", "5"}}) {
    f.editor->Tag()->SetItem("track", W(c.item));
    f.editor->FillFields();
    EXPECT_EQ(f.editor->Fields.Track, W(c.track)) << c.item;
    EXPECT_EQ(f.editor->Fields.Total, W(c.total)) << c.item;
  }
  struct Saved {
    const char *track, *total, *item;
  };
  for (const Saved &c : {Saved{"3", "", "3"}, Saved{"", "9", "/9"}, Saved{" 4 ", "10", "4/10"}}) {
    f.editor->Fields.Track = W(c.track);
    f.editor->Fields.Total = W(c.total);
    f.editor->WriteFieldsBack();
    EXPECT_EQ(f.editor->Tag()->GetItem("track"), W(c.item));
  }
  f.editor->Fields.Track = u"";
  f.editor->Fields.Total = u"9";
  f.editor->Fields.Title = u"T";
  ASSERT_EQ(f.editor->Save(), kTagDone);
  const char *code = "import sys\nfrom mutagen.id3 import ID3\n"
                     "print('trck=' + str(ID3(sys.argv[1])['TRCK']))\n";
  EXPECT_EQ(test::KeyValueLines(RunTool({"/usr/bin/python3", "-c", code, file.string()}))["trck"],
            "/9");
}

// AddMoreItem refuses an empty name or value but allows two items whose names differ only in case.
// The rows are kept sorted by name.
TEST(TagEditor, MoreListEditsAndSavedRemoval) {
  TB_REQUIRE_TONE("a.flac");
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  const auto file = test::MakeTone(dir, "a.flac");
  MutagenSet(file, "title=T;mood=calm;organization=Label");
  Fixture f;
  f.editor->LoadFile(PathOf(file), nullptr);
  ASSERT_EQ(f.editor->More.size(), 2u) << MoreNames(*f.editor);
  EXPECT_FALSE(f.editor->AddMoreItem("Extra", u""));
  EXPECT_FALSE(f.editor->AddMoreItem("", u"value"));
  EXPECT_TRUE(f.editor->AddMoreItem("Extra", u"x"));
  EXPECT_TRUE(f.editor->AddMoreItem("EXTRA", u"y")); // a second item of one name
  EXPECT_EQ(f.editor->More.size(), 4u) << MoreNames(*f.editor);
  // Rows are sorted by name: Extra, EXTRA, Label (the item of ORGANIZATION), mood.
  const size_t mood = 3;
  ASSERT_TRUE(SameTextAscii(f.editor->More[mood].Name, "mood")) << MoreNames(*f.editor);
  EXPECT_FALSE(f.editor->EditMoreRow(mood, "", u"ignored"));
  // Editing a row to an empty value deletes it, taking the list from four rows to three: Extra,
  // EXTRA, label.
  EXPECT_TRUE(f.editor->EditMoreRow(mood, "mood", u""));
  EXPECT_EQ(f.editor->More.size(), 3u) << MoreNames(*f.editor);
  // Renaming an item to a fixed field's name moves it onto the "Tag" page.
  const size_t label = 2;
  ASSERT_TRUE(SameTextAscii(f.editor->More[label].Name, "label")) << MoreNames(*f.editor);
  EXPECT_TRUE(f.editor->EditMoreRow(label, "album", u"Label Album"));
  EXPECT_EQ(f.editor->Fields.Album, u"Label Album");
  // After "label" moved to the Tag page, row 1 is EXTRA, so only "Extra=x;" is left to be saved.
  f.editor->DeleteMoreRows({1});
  EXPECT_EQ(MoreNames(*f.editor), "Extra=x;");
  ASSERT_EQ(f.editor->Save(), kTagDone);
  const auto tags = test::KeyValueLines(
      RunTool({"/usr/bin/python3", "-c",
               "import sys, mutagen\nfor k, v in mutagen.File(sys.argv[1]).tags:\n"
               "    print(k.lower() + '=' + v)\n",
               file.string()}));
  EXPECT_EQ(tags.count("mood"), 0u);
  EXPECT_EQ(tags.count("organization"), 0u);
  EXPECT_EQ(tags.at("album"), "Label Album");
  EXPECT_EQ(tags.at("extra"), "x");
}

// mutagen adds a 1500-byte front cover and a 20-byte back cover with the description "Back" to a
// FLAC that also has a mood. The editor lists pictures after the text rows as "type, mime, size[,
// description]".
TEST(TagEditor, MoreListShowsThePicturesAndDeletesThem) {
  TB_REQUIRE_TONE("a.flac");
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  const auto file = test::MakeTone(dir, "a.flac");
  RunTool({"/usr/bin/python3", "-c",
           "import sys, mutagen\nfrom mutagen.flac import Picture\n"
           "f = mutagen.File(sys.argv[1])\n"
           "for t, m, d, n in ((3, 'image/jpeg', '', 1500), (4, 'image/png', 'Back', 20)):\n"
           "    p = Picture(); p.type = t; p.mime = m; p.desc = d; p.data = b'x' * n\n"
           "    f.add_picture(p)\n"
           "f['mood'] = 'calm'; f.save()\n",
           file.string()});
  Fixture f;
  f.editor->LoadFile(PathOf(file), nullptr);
  EXPECT_EQ(MoreNames(*f.editor), "mood=calm;Picture=Front Cover, image/jpeg, 1500 bytes;"
                                  "Picture=Back Cover, image/png, 20 bytes, Back;");
  // A picture is no text to edit; the Delete key takes it out.
  EXPECT_FALSE(f.editor->EditMoreRow(1, "Picture", u"x"));
  // Deleting row 1, the front cover, must be carried into the file, so only the picture of type 4
  // is left after saving.
  f.editor->DeleteMoreRows({1});
  EXPECT_EQ(MoreNames(*f.editor), "mood=calm;Picture=Back Cover, image/png, 20 bytes, Back;");
  ASSERT_EQ(f.editor->Save(), kTagDone);
  EXPECT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys, mutagen\n"
                     "print([(p.type, p.desc) for p in mutagen.File(sys.argv[1]).pictures])\n",
                     file.string()}),
            "[(4, 'Back')]\n");
}

// Remove ignores the unsaved title, removes every tag, and closes the window. A second Remove on
// the now untagged file fails, and its failure line is the third-last status logged.
TEST(TagEditor, RemoveThenNothingToRemove) {
  TB_REQUIRE_TONE("a.mp3");
  TB_REQUIRE_MUTAGEN();
  test::TempDir dir;
  const auto file = test::MakeTone(dir, "a.mp3");
  MutagenSet(file, "title=T");
  Fixture f;
  f.editor->LoadFile(PathOf(file), nullptr);
  f.editor->Fields.Title = u"unsaved";
  EXPECT_EQ(f.editor->Remove(), kTagDone);
  EXPECT_EQ(f.window.statuses[2], "Removing Tags...OK!");
  EXPECT_EQ(f.window.closed, 1);
  EXPECT_TRUE(MutagenTags(file).empty());
  f.editor->LoadFile(PathOf(file), nullptr);
  EXPECT_EQ(f.editor->Status, u"File doesn't have any tag.");
  EXPECT_NE(f.editor->Remove(), kTagDone);
  EXPECT_EQ(f.window.statuses.end()[-2 - 1], "Removing Tags...Failed");
}

// The pattern splits the name at " - ". Underscores become spaces and words are capitalised, so
// "some_artist" becomes "Some Artist". The file's bytes stay the same, and Reload throws the
// guessed values away.
TEST(TagEditor, GuessFromFileNameWritesNothingUntilSave) {
  TB_REQUIRE_TONE("a.mp3");
  test::TempDir dir;
  const auto made = test::MakeTone(dir, "a.mp3");
  const auto file = dir.Path() / "some_artist - my_title.mp3";
  std::filesystem::rename(made, file);
  const auto before = test::ReadFileBytes(file);
  Fixture f;
  f.settings.TaggingFormatCurrent = u"%Artist% - %Title%";
  f.editor->LoadFile(PathOf(file), nullptr);
  f.editor->Guess();
  EXPECT_EQ(f.editor->Fields.Artist, u"Some Artist");
  EXPECT_EQ(f.editor->Fields.Title, u"My Title");
  EXPECT_EQ(f.editor->Status, u"Tag guessed from filename.");
  EXPECT_EQ(test::ReadFileBytes(file), before);
  f.editor->Reload();
  EXPECT_EQ(f.editor->Fields.Artist, u"");
}

// Three copies of one tone are listed as rows 0 to 2. Stepping needs an Entry: from c, Next wraps
// to a, and Previous wraps from a back to c, then goes on to b.
TEST(TagEditor, PreviousAndNextWrapOverTheList) {
  TB_REQUIRE_TONE("a.mp3");
  test::TempDir dir;
  const auto file = test::MakeTone(dir, "a.mp3");
  for (const char *copy : {"b.mp3", "c.mp3"})
    std::filesystem::copy_file(file, dir.Path() / copy);
  CFileList list;
  for (const char *name : {"a.mp3", "b.mp3", "c.mp3"})
    list.AddRow().Source.FileName = dir.File(name);
  Fixture f;
  // Opened on its own: no entry, no stepping.
  f.editor->LoadFile(dir.File("b.mp3"), nullptr);
  f.editor->Next(list);
  EXPECT_EQ(f.editor->FileName, dir.File("b.mp3"));

  f.editor->LoadFile(dir.File("c.mp3"), &list.Item(2));
  f.editor->Next(list);
  EXPECT_EQ(f.editor->FileName, dir.File("a.mp3"));
  EXPECT_EQ(f.editor->Entry, &list.Item(0));
  f.editor->Previous(list);
  EXPECT_EQ(f.editor->FileName, dir.File("c.mp3"));
  f.editor->Previous(list);
  EXPECT_EQ(f.editor->FileName, dir.File("b.mp3"));

  // The entry left the list: it is forgotten and nothing is loaded.
  list.SetSelected(1, true);
  list.DeleteSelected();
  // Row 1 was the current entry. Next no longer finds it in the list, so it clears Entry and keeps
  // the file that is shown.
  f.editor->Next(list);
  EXPECT_EQ(f.editor->Entry, nullptr);
  EXPECT_EQ(f.editor->FileName, dir.File("b.mp3"));
  CFileList empty;
  f.editor->LoadFile(dir.File("a.mp3"), &list.Item(0));
  f.editor->Next(empty);
  EXPECT_EQ(f.editor->FileName, dir.File("a.mp3"));
}

// Saving after the file vanished fails with one "Error" message box, Status still ends "Done.",
// and the file is not created again.
TEST(TagEditor, FileDeletedWhileShown) {
  TB_REQUIRE_TONE("a.mp3");
  test::TempDir dir;
  const auto file = test::MakeTone(dir, "a.mp3");
  Fixture f;
  f.editor->LoadFile(PathOf(file), nullptr);
  std::filesystem::remove(file);
  f.editor->Fields.Title = u"x";
  EXPECT_NE(f.editor->Save(), kTagDone);
  EXPECT_EQ(f.editor->Status, u"Done.");
  EXPECT_NE(std::find(f.window.statuses.begin(), f.window.statuses.end(), "Saving Tags...Failed"),
            f.window.statuses.end());
  ASSERT_EQ(f.desktop.calls.size(), 1u);
  EXPECT_EQ(f.desktop.calls[0].text, u"Saving Tags Failed!");
  EXPECT_EQ(f.desktop.calls[0].title, u"Error");
  EXPECT_FALSE(std::filesystem::exists(file));
  // Loading it again shows only its size.
  f.editor->LoadFile(PathOf(file), nullptr);
  EXPECT_EQ(f.editor->Status, u"File doesn't have any tag.");
  EXPECT_EQ(f.editor->InfoLines[0], "Filesize: 0 bytes");
  EXPECT_EQ(f.editor->Fields, TTagFields{});
  EXPECT_NE(f.editor->Remove(), kTagDone);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The file is dated two days back. Saving with PreserveDates keeps its age above 47 hours; without
// it, the age drops to about zero.
TEST(TagEditor, SaveKeepsTheFileDateOnlyWhenAsked) {
  TB_REQUIRE_TONE("a.mp3");
  test::TempDir dir;
  const auto file = test::MakeTone(dir, "a.mp3");
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  for (bool preserve : {true, false}) {
    std::filesystem::last_write_time(file, old);
    Fixture f;
    f.settings.General.PreserveDates = preserve;
    f.editor->LoadFile(PathOf(file), nullptr);
    f.editor->Fields.Title = preserve ? u"kept" : u"new";
    ASSERT_EQ(f.editor->Save(), kTagDone);
    const auto age =
        std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(file);
    EXPECT_EQ(age > std::chrono::hours(47), preserve);
  }
}

} // namespace
} // namespace tunbrix

namespace tunbrix {
namespace {

// A failure at any call of the file interface while saving leaves the file
// as it was or writes it whole (a failed read of the present tags only
// plans without them).
TEST(TagEditor, SaveFailureAtAnyCallLeavesTheFileOrWritesItWhole) {
  // Each pass loads a fresh in-memory copy and saves it, failing the failAt-th file call made by
  // Save. Pass 0 fails nothing and records the good result. The loop ends with the first failAt
  // that no call reaches. Each failed pass must leave exactly one file, either unchanged with one
  // error message or identical to the good result.
  TB_REQUIRE_TONE("a.mp3");
  test::TempDir dir;
  const std::string mp3 = test::MonoToneMp3(dir);
  const Bytes before(mp3.begin(), mp3.end());
  std::optional<Bytes> after;
  int failures = 0;
  // Run 0 injects nothing and gives the written file.
  for (int64_t failAt = 0;; ++failAt) {
    MemoryFileSystem mem;
    mem.SetFile(u"/a.mp3", before);
    FaultInjector faults;
    FaultInjectingFileSystem fs(mem, faults);
    Fixture f;
    // This editor runs on the fault-injecting file system with a null runner. Only the fixture's
    // settings, desktop and window are shared.
    TTagEditor editor(fs, f.settings, f.desktop, f.window, nullptr);
    editor.LoadFile(u"/a.mp3", nullptr);
    editor.Fields.Title = u"A title";
    // stats.calls already counts the calls made by LoadFile, so failAt is counted from Save's
    // first call.
    if (failAt > 0) faults.FailAt(faults.stats.calls + failAt);
    const int result = editor.Save();
    const Bytes now = *mem.GetFile(u"/a.mp3");
    EXPECT_EQ(mem.FileNames().size(), 1u) << "call " << failAt;
    if (failAt == 0) {
      ASSERT_EQ(result, kTagDone);
      after = now;
      continue;
    }
    if (!faults.Failed()) break;
    if (result == kTagDone) {
      EXPECT_TRUE(now == *after) << "call " << failAt;
    } else {
      ++failures;
      EXPECT_TRUE(now == before) << "call " << failAt;
      EXPECT_EQ(f.desktop.calls.size(), 1u) << "call " << failAt;
    }
  }
  EXPECT_GT(failures, 0);
  // The saved file must be more than 128 bytes longer, since it gains a 128-byte ID3v1 tag plus an
  // ID3v2 tag, and both must read back.
  EXPECT_GT(after->size(), before.size() + 128);
  MemoryFileSystem mem;
  mem.SetFile(u"/a.mp3", *after);
  CTAG tag;
  tag.ReadTags(mem, u"/a.mp3", AllTagFormats);
  EXPECT_TRUE(tag.HasID3v1 && tag.HasID3v2);
}

// A rule naming a format the container cannot carry is refused whole, and a
// file without a rule gets nothing: both say so and leave the file.
TEST(TagEditor, NothingWrittenThatTheFileCannotCarry) {
  // Only a.flac's tools are checked, because the a.wav case needs sox alone, which that list
  // already covers.
  TB_REQUIRE_TONE("a.flac");
  struct Case {
    const char *name;
    bool withRule;
  };
  for (const Case &c : {Case{"a.flac", true}, Case{"a.wav", false}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto file = test::MakeTone(dir, c.name);
    const std::string before = test::ReadFileBytes(file);
    Fixture f;
    // The FLAC case gets a rule asking for APE. The WAV case keeps the fixture's rules, none of
    // which names .wav.
    if (c.withRule) f.settings.TaggingAdv = {Rule(".flac", [](TTagExt &r) { r.WriteAPE = true; })};
    f.editor->LoadFile(PathOf(file), nullptr);
    f.editor->Fields.Title = u"x";
    EXPECT_NE(f.editor->Save(), kTagDone);
    EXPECT_EQ(f.editor->Status, u"Done.");
    ASSERT_EQ(f.desktop.calls.size(), 1u);
    EXPECT_EQ(f.desktop.calls[0].text, u"Saving Tags Failed!");
    EXPECT_EQ(test::ReadFileBytes(file), before);
  }
}

} // namespace
} // namespace tunbrix
