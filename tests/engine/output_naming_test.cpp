// Output names, destinations, collisions with existing files and the move of
// a temporary output into place; every failing file call loses nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "engine/destination_box.h"
#include "engine/output_naming.h"
#include "engine/run_temp_files.h"
#include "foundation/file_io.h"
#include "foundation/shortpath.h"
#include "foundation/text_types.h"
#include "scripts/templates.h"
#include "settings/settings.h"
#include "support/test_support.h"
#include "tags/taglib.h"

namespace tunbrix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::W;

// Copies the characters of a narrow string byte for byte into Bytes, the content type of the
// in-memory file system, with no change of encoding.
Bytes B(const std::string &text) { return Bytes(text.begin(), text.end()); }

// ---- names

TEST(GetOutputFileNameW, FollowsTheNameSettings) {
  // The expected name "3. Sigur Rós - AC_DC_ Live_" shows that '/', ':' and '?' in a tag become
  // '_', while the accented letter is kept as it is.
  CTAG full;
  full.SetItem("Track", u"3");
  full.SetItem("Artist", W("Sigur Rós"));
  full.SetItem("Title", u"AC/DC: Live?");
  // The expected name "/m/. Solo - .mp3" shows that the pattern keeps its separators and leaves
  // missing items empty.
  CTAG artistOnly;
  artistOnly.SetItem("Artist", u"Solo");
  CTAG unrelated; // items, but none the pattern uses, and an empty one
  unrelated.SetItem("Album", u"Some Album");
  // The name falls back to the source's own name, so an empty Title counts the same as an absent
  // one.
  unrelated.SetItem("Title", u"");

  // An empty set function leaves the default settings, and a null tag means the source has no tag
  // at all.
  const struct {
    const char *what;
    std::function<void(TFilenameSavingSettings &)> set;
    std::string source;
    const CTAG *tag;
    std::string expected;
  } cases[] = {
      {"default", {}, "/m/song.flac", nullptr, "/m/song.mp3"},
      {"no extension", {}, "/m/song", nullptr, "/m/song.mp3"},
      {"max length", [](auto &s) { s.MaxLengthEnable = true, s.MaxLength = "10"; },
       "/m/abcdefghijkl.wav", nullptr, "/m/abcdef.mp3"},
      {"max length trims the cut", [](auto &s) { s.MaxLengthEnable = true, s.MaxLength = "10"; },
       "/m/abcde fghij.wav", nullptr, "/m/abcde.mp3"},
      {"short enough", [](auto &s) { s.MaxLengthEnable = true, s.MaxLength = "10"; },
       "/m/abcdef.wav", nullptr, "/m/abcdef.mp3"},
      {"unreadable length is 64", [](auto &s) { s.MaxLengthEnable = true, s.MaxLength = "x"; },
       "/m/" + std::string(70, 'a') + ".wav", nullptr, "/m/" + std::string(60, 'a') + ".mp3"},
      {"lower case", [](auto &s) { s.Lowercase = true; }, "/M/ÄRGER Song.WAV", nullptr,
       "/M/ärger song.mp3"},
      {"underscores", [](auto &s) { s.SpaceToUnderscore = true; }, "/m d/a b  c.wav", nullptr,
       "/m d/a_b__c.mp3"},
      {"accents", [](auto &s) { s.ConvertAAO = true; }, "/m/Crème Brûlée.wav", nullptr,
       "/m/Creme Brulee.mp3"},
      {"all in order",
       [](auto &s) {
         // Accents, lower case and underscores all apply together, and the length limit then cuts
         // "el nino grande".
         s.ConvertAAO = s.Lowercase = s.SpaceToUnderscore = s.MaxLengthEnable = true;
         // The limit counts ".mp3": 10 leaves 6 characters ("abcdef"), the unreadable "x" gives 64
         // and so 60 characters, and 12 leaves 8, whose cut ends on a separator that is dropped,
         // giving "el_nino".
         s.MaxLength = "12";
       },
       "/m/Él Niño Grande.wav", nullptr, "/m/el_nino.mp3"},
      {"from the tag", [](auto &s) { s.TagToFilename = true; }, "/m/x.wav", &full,
       "/m/3. Sigur Rós - AC_DC_ Live_.mp3"},
      {"tag without a tag", [](auto &s) { s.TagToFilename = true; }, "/m/x.wav", nullptr,
       "/m/x.mp3"},
      {"tag partly filled", [](auto &s) { s.TagToFilename = true; }, "/m/x.wav", &artistOnly,
       "/m/. Solo - .mp3"},
      {"tag without the pattern's items", [](auto &s) { s.TagToFilename = true; },
       "/m/own name.wav", &unrelated, "/m/own name.mp3"},
      {"tag setting off", {}, "/m/x.wav", &full, "/m/x.mp3"},
  };
  // Each case gets fresh settings, so a flag switched on by one case never reaches the next.
  for (const auto &c : cases) {
    TSettings settings;
    if (c.set) c.set(settings.FilenamesSaving);
    // The extension is passed with its dot, and it replaces the source's extension or is appended
    // when there is none, as the "no extension" case shows.
    EXPECT_EQ(GetOutputFileNameW(settings, W(c.source), u".mp3", c.tag), W(c.expected)) << c.what;
  }
}

// ---- destinations

class Placing : public ::testing::Test {
protected:
  // Bundles the fixture's file system, settings, aliases and random source into a context, and
  // places the output with no tag.
  TPlacedOutput Place(const WideString &source, const WideString &extension,
                      const WideString &destination, bool secondPass = false) {
    TOutputContext context{disk, settings, aliases, random};
    return PlaceOutput(context, source, extension, nullptr, destination, secondPass);
  }
  TempDir dir;
  RealFileSystem disk;
  TSettings settings;
  // The aliases are rooted in the temporary folder and stand in for paths that cannot be quoted
  // (see UnquotableNamesGetAliasesThatReachTheFiles).
  CShortPathAliases aliases{dir.Wide()};
  // A fixed seed makes the temporary names repeat from run to run.
  std::mt19937 random{7};
};

TEST_F(Placing, DestinationsRelativeAbsoluteAndPreserved) {
  // The root ends in "/", which is why the relative parts below are appended directly.
  const WideString root = dir.Wide();
  fs::create_directories(dir.Path() / "music" / "rock");
  const WideString source = root + u"music/rock/a b.wav";
  // The source folder below "/" as it appears under an absolute destination.
  const WideString sourceFolder = root.substr(1) + u"music/rock/";
  // The folder is where the output must land; an absolute destination with preservation repeats
  // the source folder below it.
  const struct {
    const char *what;
    std::u16string destination;
    bool preserve;
    WideString folder;
  } cases[] = {
      {"beside the source", u"", true, root + u"music/rock/"},
      {"relative", u"out/", true, root + u"music/rock/out/"},
      {"relative, deeper", u"out/mp3/", false, root + u"music/rock/out/mp3/"},
      {"absolute", root + u"conv/", false, root + u"conv/"},
      {"absolute, preserved", root + u"conv/", true, root + u"conv/" + sourceFolder},
  };
  // The settings persist across cases, so each case sets PreserveDirStructure itself.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    settings.General.PreserveDirStructure = c.preserve;
    // An empty destination stays empty, and the output then goes beside the source with no
    // separate temporary.
    const WideString destination = PrepareDestination(disk, c.destination);
    const TPlacedOutput placed = Place(source, u".mp3", destination);
    EXPECT_EQ(placed.output, c.folder + u"a b.mp3");
    EXPECT_EQ(placed.shortInput, source);
    // Placing creates the destination folder, including relative ones beside the source.
    EXPECT_TRUE(fs::is_directory(ToNativePath(c.folder)));
    if (destination.empty()) {
      EXPECT_EQ(placed.tmpOutput, placed.output);
    } else {
      // "~" + 7 characters + ".tmp", keeping the output's extension.
      const WideString name = placed.tmpOutput.substr(c.folder.size());
      EXPECT_EQ(placed.tmpOutput.substr(0, c.folder.size()), c.folder);
      // 16 is "~" (1) + 7 characters + ".tmp" (4) + ".mp3" (4).
      EXPECT_EQ(name.size(), 16u);
      EXPECT_EQ(name.front(), u'~');
      EXPECT_TRUE(name.ends_with(u".tmp.mp3"));
    }
  }
}

// An empty extension means the step rewrites the source, so whatever the destination, output and
// temporary both are the source.
TEST_F(Placing, InPlaceStepsStayInPlaceAndSecondPassesHaveNoInitialTemporary) {
  const WideString source = dir.File("a.wv");
  const WideString absolute = dir.Wide() + u"conv/";
  for (const WideString &destination : {WideString(), WideString(u"out/"), absolute}) {
    const TPlacedOutput placed = Place(source, u"", destination);
    EXPECT_EQ(placed.output, source);
    EXPECT_EQ(placed.tmpOutput, source);
  }
  // No relative destination folder is made for a step that stays in place.
  EXPECT_FALSE(fs::exists(dir.Path() / "out"));

  // Without preservation, the absolute destination gets only the file name, as the check on
  // second.output below expects.
  settings.General.PreserveDirStructure = false;
  // A second pass with no destination gets no initial temporary: tmpOutput is empty.
  TPlacedOutput second = Place(source, u".mp3", u"", true);
  EXPECT_EQ(second.output, dir.File("a.mp3"));
  EXPECT_EQ(second.tmpOutput, u"");
  // With a destination, a second pass still gets a "~" temporary inside that folder.
  second = Place(source, u".mp3", absolute, true);
  EXPECT_EQ(second.output, absolute + u"a.mp3");
  EXPECT_TRUE(second.tmpOutput.starts_with(absolute + u"~"));
}

TEST_F(Placing, UnquotableNamesGetAliasesThatReachTheFiles) {
  // Both the folder and the file name contain '"', which cannot be quoted on a command line.
  const WideString folder = dir.Wide() + u"say \"hi\"/";
  fs::create_directories(ToNativePath(folder));
  const WideString source = folder + u"x\".wav";
  test::WriteFileBytes(ToNativePath(source), "RIFF");

  TPlacedOutput placed = Place(source, u".mp3", u"");
  EXPECT_EQ(placed.output, folder + u"x_.mp3"); // '"' is no file-name character
  // The alias of the input has no '"' and yet reads back the same bytes as the real file.
  EXPECT_EQ(placed.shortInput.find(u'"'), WideString::npos);
  EXPECT_EQ(test::ReadFileBytes(ToNativePath(placed.shortInput)), "RIFF");
  EXPECT_EQ(placed.tmpOutput.find(u'"'), WideString::npos);

  // With a relative destination, the output folder lies under the quoted folder as well.
  placed = Place(source, u".mp3", u"out/");
  EXPECT_EQ(placed.output, folder + u"out/x_.mp3");
  EXPECT_EQ(placed.tmpOutput.find(u'"'), WideString::npos);
  // Bytes written through the temporary's alias appear in the real out/ folder under the
  // temporary's own file name.
  test::WriteFileBytes(ToNativePath(placed.tmpOutput), "MP3");
  EXPECT_EQ(
      test::ReadFileBytes(ToNativePath(folder + u"out/" + ExtractFileNameW(placed.tmpOutput))),
      "MP3");
}

TEST(ForceDirectories, CreatesEachMissingLevelButNeverTheRoot) {
  MemoryFileSystem memory;
  // The file makes /a exist, so only the levels below it are missing.
  memory.SetFile(u"/a/file", B("x"));
  // Only levels ending in "/" count as folders, so the last part "name" is never created.
  EXPECT_TRUE(ForceDirectories(memory, u"/a/b/c/name"));
  EXPECT_TRUE(memory.FolderExists(u"/a/b/c"));
  EXPECT_FALSE(memory.FolderExists(u"/a/b/c/name")); // only levels ending in "/"

  // A level that cannot be made fails the rest, and says so.
  FaultInjector faults;
  // Faults are counted only on calls through the wrapper; reading memory directly afterwards uses
  // no count.
  FaultInjectingFileSystem failing(memory, faults);
  faults.FailAt(3); // FolderExists /a, FolderExists /a/x, CreateFolder /a/x
  // The third call, creating /a/x, fails, so y is never attempted and the call returns false.
  EXPECT_FALSE(ForceDirectories(failing, u"/a/x/y/"));
  EXPECT_FALSE(memory.FolderExists(u"/a/x/y"));
}

// ---- collisions

TEST(CheckCollision, EachPolicyWithItsRefusals) {
  // present lists other files already in the folder, which the rename policy must step around.
  const struct {
    int32_t policy;
    std::vector<std::string> present; // besides song.mp3
    bool refused;
    std::string message;
    std::string asideName; // where the old song.mp3 went; "" when it stays or goes
    bool oldKept;
  } cases[] = {
      {kOutExistsProgramDecides, {}, false, "", "", true},
      {kOutExistsSkip, {}, true, "SKIPPED: File exists", "", true},
      {kOutExistsRename, {}, false, "", "/m/song.old0.mp3", false},
      {kOutExistsRename, {"song.old0.mp3", "song.old1.mp3"}, false, "", "/m/song.old2.mp3", false},
      {kOutExistsRename,
       {"song.old0.mp3", "song.old1.mp3", "song.old2.mp3", "song.old3.mp3", "song.old5.mp3"},
       false,
       "",
       "/m/song.old6.mp3",
       false}, // a block whose last name is taken is passed over
      {kOutExistsDelete, {}, false, "", "", false},
  };
  // Each case starts from its own memory holding the old song.mp3 with the content "old".
  for (const auto &c : cases) {
    SCOPED_TRACE(c.policy);
    MemoryFileSystem memory;
    memory.SetFile(u"/m/song.mp3", B("old"));
    for (const std::string &name : c.present)
      memory.SetFile(W("/m/" + name), B(name));
    tFileFormat record;
    record.outfile = u"/m/song.mp3";
    // The return value means refused, and record.failed must agree with it.
    EXPECT_EQ(CheckCollision(memory, c.policy, record), c.refused);
    EXPECT_EQ(record.failed, c.refused);
    EXPECT_EQ(record.failMessage, c.message);
    // ProgramDecides and Skip keep song.mp3, Rename moves it aside, and Delete removes it.
    EXPECT_EQ(memory.Exists(u"/m/song.mp3"), c.oldKept);
    if (!c.asideName.empty()) {
      EXPECT_EQ(memory.GetFile(W(c.asideName)), B("old"));
    }
    // Every file already present keeps its own content, so the rename never overwrites a taken
    // name.
    for (const std::string &name : c.present)
      EXPECT_EQ(memory.GetFile(W("/m/" + name)), B(name)); // nothing overwritten
  }

  // No output, no collision; failing renames and deletes refuse the run.
  MemoryFileSystem memory;
  // A file name with nothing at that path is no collision, even under Skip.
  tFileFormat record;
  record.outfile = u"/m/none.mp3";
  EXPECT_FALSE(CheckCollision(memory, kOutExistsSkip, record));
  memory.SetFile(u"/m/song.mp3", B("old"));
  record.outfile = u"/m/song.mp3";
  // Forwards every call except Move and Remove, which fail, so neither rename nor delete can take
  // effect.
  struct NoChanges final : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    bool Move(const WideString &, const WideString &) override { return false; }
    bool Remove(const WideString &) override { return false; }
  } locked(memory);
  // Each policy that has to change the disk refuses with its own message when it cannot.
  for (const auto &[policy, message] : {std::pair{kOutExistsRename, "SKIPPED: Rename failed"},
                                        std::pair{kOutExistsDelete, "SKIPPED: Overwrite failed"}}) {
    // Each policy starts from a copy of the record that has not failed yet.
    tFileFormat refused = record;
    EXPECT_TRUE(CheckCollision(locked, policy, refused));
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.failMessage, message);
    // A refusal leaves the old output untouched.
    EXPECT_EQ(memory.GetFile(u"/m/song.mp3"), B("old"));
  }
}

TEST(RenameAside, GivesUpAfterTheLastNumberAndLeavesTheFile) {
  MemoryFileSystem memory;
  memory.SetFile(u"/m/song", B("old"));
  // Takes all 10001 names, .old0 to .old10000.
  for (int n = 0; n <= 10000; ++n)
    memory.SetFile(W("/m/song.old" + std::to_string(n)), {});
  // With no free name the rename fails and the original stays.
  EXPECT_FALSE(RenameAside(memory, u"/m/song"));
  EXPECT_EQ(memory.GetFile(u"/m/song"), B("old"));
  // A free name inside a block whose last name is taken is passed over.
  memory.Remove(u"/m/song.old9998");
  // .old9998 is free, but .old10000 is still taken, so this still fails.
  EXPECT_FALSE(RenameAside(memory, u"/m/song"));
  memory.Remove(u"/m/song.old10000");
  // Once .old10000 is free, the free .old9998 is the one chosen.
  EXPECT_TRUE(RenameAside(memory, u"/m/song"));
  EXPECT_EQ(memory.GetFile(u"/m/song.old9998"), B("old"));
}

TEST(MoveTempOutput, MovesIntoPlaceAsThePolicySays) {
  // after is the whole folder afterwards, as name and content, so any leftover or lost file shows
  // up.
  const struct {
    const char *what;
    int32_t policy;
    bool outputThere;
    bool tmpThere;
    std::map<std::string, std::string> after;
  } cases[] = {
      {"free name", kOutExistsSkip, false, true, {{"/o/a.mp3", "new"}}},
      {"kept by skip", kOutExistsSkip, true, true, {{"/o/a.mp3", "old"}, {"/o/~t.mp3", "new"}}},
      {"kept by the program's choice",
       kOutExistsProgramDecides,
       true,
       true,
       {{"/o/a.mp3", "old"}, {"/o/~t.mp3", "new"}}},
      {"renamed aside",
       kOutExistsRename,
       true,
       true,
       {{"/o/a.mp3", "new"}, {"/o/a.old0.mp3", "old"}}},
      {"deleted", kOutExistsDelete, true, true, {{"/o/a.mp3", "new"}}},
      {"nothing written", kOutExistsDelete, true, false, {{"/o/a.mp3", "old"}}},
  };
  for (const auto &c : cases) {
    MemoryFileSystem memory;
    if (c.outputThere) memory.SetFile(u"/o/a.mp3", B("old"));
    if (c.tmpThere) memory.SetFile(u"/o/~t.mp3", B("new"));
    // The temporary "/o/~t.mp3" and the output "/o/a.mp3" lie in the same folder.
    MoveTempOutput(memory, c.policy, u"/o/~t.mp3", u"/o/a.mp3");
    std::map<std::string, std::string> after;
    for (const WideString &name : memory.FileNames()) {
      const Bytes data = *memory.GetFile(name);
      after[WideToUtf8(name)] = std::string(data.begin(), data.end());
    }
    EXPECT_EQ(after, c.after) << c.what;
  }

  // The same file under both names, or a missing name: nothing happens.
  MemoryFileSystem memory;
  memory.SetFile(u"/o/a.mp3", B("x"));
  // The same name on both sides must not delete the file in order to move it onto itself.
  MoveTempOutput(memory, kOutExistsDelete, u"/o/a.mp3", u"/o/a.mp3");
  // An empty temporary or output name does nothing.
  MoveTempOutput(memory, kOutExistsDelete, u"", u"/o/a.mp3");
  MoveTempOutput(memory, kOutExistsDelete, u"/o/a.mp3", u"");
  EXPECT_EQ(memory.GetFile(u"/o/a.mp3"), B("x"));

  // A temporary name that reaches the output through an alias is the output.
  TempDir dir;
  CShortPathAliases aliases(dir.Wide());
  // The quote forces the alias below to be a different path to the same file.
  const WideString output = dir.File("q\"uote.wv");
  test::WriteFileBytes(ToNativePath(output), "wv");
  RealFileSystem disk;
  // The alias reaches the output itself, so the Delete policy must not remove it.
  MoveTempOutput(disk, kOutExistsDelete, aliases.ShortPathW(output), output);
  EXPECT_EQ(test::ReadFileBytes(ToNativePath(output)), "wv");
}

// Every call of the collision handling and the move may fail: the old output
// and the new one are both still there under some name, or the policy said
// to delete the old one.
TEST(CollisionFaults, EveryFailingCallLosesNoFile) {
  // ProgramDecides is left out; the three listed policies are the ones that touch the disk or
  // refuse.
  for (const int32_t policy : {kOutExistsSkip, kOutExistsRename, kOutExistsDelete}) {
    // failAt counts up until a run in which no fault fires, so each file call along the path gets
    // failed once.
    for (int failAt = 1;; ++failAt) {
      SCOPED_TRACE(std::to_string(policy) + " failing call " + std::to_string(failAt));
      MemoryFileSystem memory;
      memory.SetFile(u"/o/a.mp3", B("old"));
      // The taken .old0 name makes a rename step over it, and "older" must survive every failure.
      memory.SetFile(u"/o/a.old0.mp3", B("older"));
      FaultInjector faults;
      faults.FailAt(failAt);
      FaultInjectingFileSystem failing(memory, faults);

      tFileFormat record;
      record.outfile = u"/o/a.mp3";
      const bool refused = CheckCollision(failing, policy, record);
      if (!refused) {
        // Written straight into memory, so the program's output uses up no fault count.
        memory.SetFile(u"/o/~t.mp3", B("new")); // what the program wrote
        MoveTempOutput(failing, policy, u"/o/~t.mp3", u"/o/a.mp3");
      }

      // A multiset counts each content, so a lost file and a duplicated file both show.
      std::multiset<std::string> contents;
      for (const WideString &name : memory.FileNames()) {
        const Bytes data = *memory.GetFile(name);
        contents.insert(std::string(data.begin(), data.end()));
      }
      EXPECT_EQ(contents.count("older"), 1u);
      EXPECT_EQ(contents.count("new"), refused ? 0u : 1u);
      const bool oldMayGo = policy == kOutExistsDelete;
      // Under Delete the old content may be gone, whether the removal succeeded or a later step
      // failed.
      if (!oldMayGo) {
        EXPECT_EQ(contents.count("old"), 1u);
      }
      if (refused) {
        EXPECT_FALSE(record.failMessage.empty());
      }
      // A run with no fault shows the plain result: Skip refuses and keeps "old", and the others
      // put "new" at a.mp3.
      if (!faults.Failed()) {
        EXPECT_EQ(refused, policy == kOutExistsSkip);
        EXPECT_EQ(memory.GetFile(u"/o/a.mp3"), B(policy == kOutExistsSkip ? "old" : "new"));
        break;
      }
    }
  }
}

// Placing an output only makes folders: whatever call fails, the names come
// out the same and no file appears.
TEST(PlacingFaults, AFailingCallChangesNoNameAndMakesNoFile) {
  TSettings settings;
  // Preservation puts /m/a.wav under /c as /c/m/a.mp3.
  settings.General.PreserveDirStructure = true;
  CShortPathAliases aliases;
  std::mt19937 random(3);
  // As in CollisionFaults, each call gets failed in turn until a run completes without a fault.
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    MemoryFileSystem memory;
    memory.SetFile(u"/m/a.wav", B("RIFF"));
    FaultInjector faults;
    faults.FailAt(failAt);
    FaultInjectingFileSystem failing(memory, faults);
    TOutputContext context{failing, settings, aliases, random};
    const TPlacedOutput placed =
        PlaceOutput(context, u"/m/a.wav", u".mp3", nullptr, PrepareDestination(failing, u"/c"));
    EXPECT_EQ(placed.output, u"/c/m/a.mp3");
    EXPECT_TRUE(placed.tmpOutput.starts_with(u"/c/m/~"));
    // Whatever fails, the only file is the source; placing makes folders and nothing else.
    EXPECT_EQ(memory.FileNames(), std::vector<WideString>{u"/m/a.wav"});
    if (!faults.Failed()) {
      // Only a run with no fault is sure to have made the folder.
      EXPECT_TRUE(memory.FolderExists(u"/c/m"));
      break;
    }
  }
}

// ---- temporary files of a run

TEST(CRunTempFiles, RemovesEveryTemporaryFileButTheOutput) {
  TempDir dir;
  RealFileSystem disk;
  WideString tmp, intermediate, kept;
  {
    // The inner scope ends the object's life at the closing brace, so what it cleans up then can
    // be checked after.
    CRunTempFiles files(disk, dir.Wide());
    tmp = files.NewTempFile();
    // The extension is given in the padded form of a step's extension, yet the name ends in
    // ".tmp.wav".
    intermediate = files.NewIntermediate(u" .wav ");
    kept = files.NewTempFile();
    EXPECT_TRUE(ExtractFileNameW(tmp).starts_with(u"~tmp"));
    EXPECT_TRUE(ExtractFileNameW(intermediate).starts_with(u"~cnv"));
    EXPECT_TRUE(intermediate.ends_with(u".tmp.wav"));
    // The intermediate is written, so the clean-up must remove a real file.
    test::WriteFileBytes(ToNativePath(intermediate), "RIFF");
    files.RemoveAll(kept);
    // The only entry left is kept; since nothing else writes it, NewTempFile itself makes the
    // file.
    EXPECT_EQ(fs::directory_iterator(dir.Path())->path(), fs::path(ToNativePath(kept)));
    // This file comes after the last RemoveAll and goes only when the object is destroyed.
    files.NewTempFile();
  }
  // What was made after the last clean-up goes with the object.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// ---- the destination box

TEST(CDestinationBox, PlaceholderBrowsingAndTheBatchDestination) {
  const WideString placeholder = u"<< same as source directory, click to change >>";
  // The box starts with two history entries.
  CDestinationBox box(placeholder, {u"/b/", u"/a/"});
  EXPECT_TRUE(box.ShowsPlaceholder());
  EXPECT_EQ(box.Text(), placeholder);
  EXPECT_EQ(box.Colour(), BoxColour::ButtonFace);
  // While the placeholder shows, browsing starts in the folder of the given source file.
  EXPECT_EQ(box.BrowseStart(WideString(u"/music/x.wav")), u"/music/");
  EXPECT_EQ(box.BrowseStart(std::nullopt), placeholder);
  MemoryFileSystem memory;
  // The placeholder prepares as "", which means beside the source.
  EXPECT_EQ(box.PrepareDestination(memory), u"");

  // Entering the placeholder clears it for typing; leaving with no text brings it back.
  box.Enter();
  EXPECT_EQ(box.Text(), u"");
  EXPECT_EQ(box.Colour(), BoxColour::Window);
  box.Exit();
  EXPECT_TRUE(box.ShowsPlaceholder());

  // A browsed folder gains a trailing "/" and goes to the front of the history, which then holds
  // /A/ and /b/ and no longer /a/.
  box.Browsed(u"/A");
  EXPECT_EQ(box.Text(), u"/A/");
  EXPECT_EQ(box.History(), (std::vector<WideString>{u"/A/", u"/b/"}));
  // Once real text is shown, browsing starts from it instead of the source's folder.
  EXPECT_EQ(box.BrowseStart(WideString(u"/music/x.wav")), u"/A/");

  box.Enter(); // not the placeholder: the text stays
  box.SetText(u"/conv/new");
  box.Exit();
  // Real text keeps the Window colour after leaving.
  EXPECT_EQ(box.Colour(), BoxColour::Window);
  // Preparing adds the trailing "/", creates the folder, writes the text back and puts it first in
  // the history.
  EXPECT_EQ(box.PrepareDestination(memory), u"/conv/new/");
  EXPECT_EQ(box.Text(), u"/conv/new/");
  EXPECT_TRUE(memory.FolderExists(u"/conv/new"));
  EXPECT_EQ(box.History().front(), u"/conv/new/");

  box.SetText(u"rel");
  EXPECT_EQ(box.PrepareDestination(memory), u"rel/");
  EXPECT_FALSE(memory.FolderExists(u"rel")); // made beside each source instead
}

} // namespace
} // namespace tunbrix
