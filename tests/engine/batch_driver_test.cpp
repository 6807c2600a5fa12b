// Whole batches over a real list: the step choice, real encoders with the
// shipped scripts, tags and time stamps carried to the outputs, sources
// deleted, folder runs, and the abort modes against a slow fake encoder.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/batch_driver.h"
#include "filelist/tunbrix_types.h"
#include "foundation/file_io.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"
#include "scripts/parselib.h"
#include "settings/settings.h"
#include "support/batch_fixture.h"
#include "support/test_support.h"
#include "support/tones.h"

namespace tunbrix {
namespace {

namespace fs = std::filesystem;
using test::BatchTest;
using test::Step;
using test::TempDir;
using test::W;

// ChooseStep prefers a direct step of the script for the file's extension. Failing that, it uses a
// piped step fed by the converter, then two passes through a converter step. Otherwise it returns
// None. Input lists are extensions followed by a space. The cases match extensions without regard
// to case: X.MP3 finds the ".wav .mp3" step.
TEST(ChooseStepTest, DirectThenPipedThenTwoPassThenNone) {
  TScript converter;
  converter.steps = {Step(u".ape ", u".wav", false, true),
                     Step(u".ape .ogg ", u".wav", false, false)};
  // Step 0 carries the first flag and is listed first, yet x.wav still gets step 1 as Direct, so a
  // direct step wins over order.
  TScript both; // a piped step listed before a direct one
  both.steps = {Step(u".wav ", u".mp3", true, false), Step(u".wav .mp3 ", u".mp3", false, false)};
  TScript fileOnly;
  fileOnly.steps = {Step(u".wav ", u".flac", false, false)};
  // A copy of both with conversion turned off: x.ape gets None while x.wav still gets its direct
  // step.
  TScript noConvert = both;
  noConvert.DisableConvert = true;
  TScript anyInput;
  // The input list ". " matches a file with no extension, so /a/noext takes step 0 directly.
  anyInput.steps = {Step(u". ", u"", false, false)};

  const struct {
    const TScript *script;
    const TScript *converter;
    const char16_t *file;
    TStepKind kind;
    // Indexes into the script's and the converter's steps vectors; -1 means a null pointer is
    // expected.
    int step, producer; // indexes; -1 none
  } cases[] = {
      {&both, &converter, u"/a/x.wav", TStepKind::Direct, 1, -1},
      {&both, &converter, u"/a/X.MP3", TStepKind::Direct, 1, -1},
      {&both, &converter, u"/a/x.ape", TStepKind::Piped, 0, 0},
      {&fileOnly, &converter, u"/a/x.APE", TStepKind::TwoPass, 0, 1},
      {&fileOnly, &converter, u"/a/x.ogg", TStepKind::TwoPass, 0, 1},
      {&fileOnly, &converter, u"/a/x.xyz", TStepKind::None, -1, -1},
      {&fileOnly, nullptr, u"/a/x.ape", TStepKind::None, -1, -1},
      {&noConvert, &converter, u"/a/x.ape", TStepKind::None, -1, -1},
      {&noConvert, &converter, u"/a/x.wav", TStepKind::Direct, 1, -1},
      {&anyInput, &converter, u"/a/noext", TStepKind::Direct, 0, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(WideToUtf8(c.file));
    // Traced: x.ape with both gives Piped step 0 fed by converter step 0. x.APE or x.ogg with
    // fileOnly gives TwoPass with producer 1, the converter step listing both extensions. x.xyz,
    // or no converter at all, gives None.
    const TStepChoice choice = ChooseStep(*c.script, c.converter, c.file);
    EXPECT_EQ(choice.kind, c.kind);
    // Pointers are compared, so the choice must point into the script's own steps vector and not
    // into a copy.
    EXPECT_EQ(choice.step, c.step < 0 ? nullptr : &c.script->steps[c.step]);
    EXPECT_EQ(choice.producer, c.producer < 0 ? nullptr : &c.converter->steps[c.producer]);
  }
}

// One WAV with a non-ASCII name goes through four shipped sections in turn. Each must be a single
// direct command whose output decodes back.
TEST_F(BatchTest, WavSourcesThroughTheShippedEncoders) {
  for (const char *tool : {"lame", "flac", "oggenc", "wavpack", "wvunpack", "oggdec"})
    TB_REQUIRE_TOOL(tool);
  const fs::path wav = Wav("in/tone é.wav");
  Add(wav);
  destination = u"out/";
  const struct {
    const char *section, *output;
  } cases[] = {{"mp3_lame_vbr", "tone é.mp3"},
               {"flac", "tone é.flac"},
               {"ogg_vorbis", "tone é.ogg"},
               {"wavpack", "tone é.wv"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.section);
    TScript script = shipped.Script(c.section);
    const std::vector<TEntryRun> runs = Run(script);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, TStepKind::Direct);
    EXPECT_EQ(runs[0].commands.size(), 1u);
    const CFileListItem &entry = list.Item(0);
    EXPECT_EQ(entry.Status, kStatusOK) << WideToUtf8(entry.StatusDetail);
    // The relative destination "out/" is taken under the source's folder, so tone é.wav in in/
    // gives in/out/tone é.mp3.
    const fs::path output = dir.Path() / "in" / "out" / c.output;
    EXPECT_EQ(entry.Output.FileName, W(output.string()));
    EXPECT_TRUE(entry.Output.Present);
    test::ExpectDecodesBack(output, dir);
  }
  // No temporary or intermediate file may be left behind.
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  // Four runs save the configuration and the list at least once each.
  EXPECT_GE(configSaves, 4);
  EXPECT_GE(listSaves, 4); // KeepFileList is on by default
  // The progress bar is back at 0 once the batch has ended.
  EXPECT_EQ(window.progressBar, 0);
}

// An MP3 tagged by lame becomes FLAC two ways. The flac section pipes the decoder into the
// encoder. The flac_cd section decodes to an intermediate file first. Both take two commands and
// must carry title, artist, album and track into the FLAC tags.
TEST_F(BatchTest, Mp3ToFlacPipedAndInTwoPassesWithTheSourceTags) {
  for (const char *tool : {"lame", "flac", "sox"})
    TB_REQUIRE_TOOL(tool);
  TB_REQUIRE_MUTAGEN();
  const fs::path wav = Wav("tone.wav");
  fs::create_directories(dir.Path() / "src");
  test::Encode(dir, wav, "src/tagged.mp3",
               {"--silent", "--tt", "Song", "--ta", "Band", "--tl", "Record", "--tn", "3"});
  fs::remove(wav);
  Add(dir.Path() / "src/tagged.mp3");
  const struct {
    const char *section;
    TStepKind kind;
    size_t commands;
    const char *dest;
  } cases[] = {{"flac", TStepKind::Piped, 2, "piped/"},
               {"flac_cd", TStepKind::TwoPass, 2, "passes/"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.section);
    // Each case has its own destination folder, so the piped output and the two-pass output sit
    // apart.
    destination = W(c.dest);
    TScript script = shipped.Script(c.section);
    const std::vector<TEntryRun> runs = Run(script);
    EXPECT_EQ(runs[0].kind, c.kind);
    EXPECT_EQ(runs[0].commands.size(), c.commands);
    EXPECT_EQ(list.Item(0).Status, kStatusOK) << WideToUtf8(list.Item(0).StatusDetail);
    const fs::path output = dir.Path() / "src" / c.dest / "tagged.flac";
    test::ExpectDecodesBack(output, dir);
    const auto tags = MutagenTags(output);
    EXPECT_EQ(tags.at("type"), "FLAC");
    EXPECT_EQ(tags.at("title"), "Song");
    EXPECT_EQ(tags.at("artist"), "Band");
    EXPECT_EQ(tags.at("album"), "Record");
    EXPECT_EQ(tags.at("tracknumber"), "3");
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Python writes an ID3v2.4 tag holding a title and a front cover: picture type 3, JPEG mime,
// description "Front" and 10240 bytes of data (256 bytes repeated 40 times). Every encoder's
// output must hold that same picture.
TEST_F(BatchTest, TheCoverOfAnMp3ReachesTheOutputOfEveryShippedEncoder) {
  for (const char *tool : {"lame", "flac", "oggenc", "vorbiscomment", "wavpack", "sox"})
    TB_REQUIRE_TOOL(tool);
  TB_REQUIRE_MUTAGEN();
  const fs::path wav = Wav("tone.wav");
  const fs::path mp3 = test::Encode(dir, wav, "cover.mp3", {"--silent"});
  fs::remove(wav);
  test::RunTool({"/usr/bin/python3", "-c", R"(
import sys
from mutagen.id3 import ID3, APIC, TIT2
t = ID3()
t.add(TIT2(encoding=3, text='Song'))
t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='Front', data=bytes(range(256)) * 40))
t.save(sys.argv[1], v2_version=4)
)",
                 mp3.string()});
  Add(mp3);
  destination = u"out/";
  // Each output's cover as mutagen finds it: FLAC picture, Vorbis comment,
  // APE item, or APIC frame.
  const std::string kCover = R"(
import sys, base64, mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
if hasattr(f, 'pictures') and f.pictures: p = f.pictures[0]; t = (p.type, p.mime, p.desc, p.data)
elif sys.argv[1].endswith('.ogg'):
    p = Picture(base64.b64decode(f.tags['metadata_block_picture'][0])); t = (p.type, p.mime, p.desc, p.data)
elif sys.argv[1].endswith('.wv'):
    v = f.tags['Cover Art (Front)'].value; d, _, data = v.partition(b'\0'); t = (3, 'image/jpeg', d.decode(), data)
else: a = f.tags.getall('APIC')[0]; t = (a.type, a.mime, a.desc, a.data)
print(int(t[0]), t[1], t[2], t[3] == bytes(range(256)) * 40)
)";
  // kCover reads the cover from each output's own tag form and prints its type, mime and
  // description. It also prints whether the data equals the original bytes.
  for (const char *section : {"flac", "ogg_vorbis", "wavpack", "mp3_lame_cbr"}) {
    SCOPED_TRACE(section);
    TScript script = shipped.Script(section);
    Run(script);
    EXPECT_EQ(list.Item(0).Status, kStatusOK) << WideToUtf8(list.Item(0).StatusDetail);
    // The output path is read back from the list entry because each section writes its own
    // extension.
    const fs::path output(WideToUtf8(list.Item(0).Output.FileName));
    EXPECT_EQ(test::RunTool({"/usr/bin/python3", "-c", kCover, output.string()}),
              "3 image/jpeg Front True\n");
  }
}

// The Opus script's output is tagged like any other: by our own Ogg writer.
TEST_F(BatchTest, OpusOutputGetsTheSourceTags) {
  // The Opus output must pass opusinfo and read back through mutagen as OggOpus with the MP3's
  // title and artist.
  for (const char *tool : {"lame", "sox", "opusenc", "opusdec", "opusinfo"})
    TB_REQUIRE_TOOL(tool);
  TB_REQUIRE_MUTAGEN();
  const fs::path wav = Wav("tone.wav");
  fs::create_directories(dir.Path() / "src");
  test::Encode(dir, wav, "src/tagged.mp3", {"--silent", "--tt", "Song", "--ta", "Band"});
  fs::remove(wav);
  Add(dir.Path() / "src/tagged.mp3");
  destination = u"out/";
  TScript script = shipped.Script("opus");
  Run(script);
  ASSERT_EQ(list.Item(0).Status, kStatusOK) << WideToUtf8(list.Item(0).StatusDetail);
  const fs::path output = dir.Path() / "src" / "out" / "tagged.opus";
  test::ExpectDecodesBack(output, dir);
  EXPECT_EQ(test::RunCommand({"opusinfo", "-q", output.string()}).exitCode, 0);
  const auto tags = MutagenTags(output);
  EXPECT_EQ(tags.at("type"), "OggOpus");
  EXPECT_EQ(tags.at("title"), "Song");
  EXPECT_EQ(tags.at("artist"), "Band");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// The untagged WAV's name is parsed with the format "%Artist% - %Title%": "some_band - big_song"
// gives "Some Band" and "Big Song", with underscores turned to spaces and words capitalised.
TEST_F(BatchTest, UntaggedSourceGetsTagsFromItsFileName) {
  TB_REQUIRE_TOOL("lame");
  TB_REQUIRE_TOOL("sox");
  TB_REQUIRE_MUTAGEN();
  settings.Tagging.TagOutput = true;
  settings.TaggingFormatCurrent = u"%Artist% - %Title%";
  Add(Wav("some_band - big_song.wav"));
  TScript script = shipped.Script("mp3_lame_cbr");
  Run(script);
  ASSERT_EQ(list.Item(0).Status, kStatusOK) << WideToUtf8(list.Item(0).StatusDetail);
  const auto tags = MutagenTags(dir.Path() / "some_band - big_song.mp3");
  EXPECT_EQ(tags.at("type"), "EasyMP3");
  EXPECT_EQ(tags.at("artist"), "Some Band");
  EXPECT_EQ(tags.at("title"), "Big Song");
  // The format used is put at the front of the saved format history.
  EXPECT_EQ(settings.TaggingFormat.front(), u"%Artist% - %Title%"); // into the history
}

TEST_F(BatchTest, AnOutputWhoseTagCannotBeWrittenIsOkWithTheReason) {
  // The program wrote something that is no MPEG stream: the audio is the
  // program's business, but the list says why the tag is missing.
  Program("notaudio", "printf 'not audio at all' > \"$2\"\n");
  settings.Tagging.TagOutput = true;
  settings.TaggingFormatCurrent = u"%Artist% - %Title%";
  Add(Wav("band - song.wav"));
  TScript script;
  // The fifth argument of Step holds the command lines; %i and %o stand for the input and output
  // file.
  script.steps = {Step(u".wav ", u".mp3", false, false, {"notaudio \"%i\" \"%o\""})};
  Run(script);
  // The entry stays OK, and the status text names the output and says why no tag was written. The
  // program's bytes are left untouched.
  EXPECT_EQ(list.Item(0).Status, kStatusOK);
  EXPECT_EQ(list.Item(0).StatusText(),
            u"OK: band - song.mp3 holds no audio stream the program recognises, so no tag is "
            u"written to it.");
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "band - song.mp3"), "not audio at all");
}

// Rows of the table: keep.wav keeps its source and date. drop.wav is deleted after a good output.
// empty.wav gets an empty output, so it is only ErrorMaybe and its source survives DeleteInput.
// inplace.wav has no output extension, so the output is the source itself: it is touched yet gets
// its date back, and it is not deleted.
TEST_F(BatchTest, DatesAndDeletedSources) {
  Program("copy", "cp \"$1\" \"$2\"\n");
  Program("empty", ": > \"$2\"\n");
  Program("touch", "touch \"$1\"\n");
  const struct {
    const char *name;
    const char *program;
    const char16_t *outExt;
    bool preserve, remove;
    int32_t status;
    bool sourceKept;
  } cases[] = {
      {"keep.wav", "copy", u".out", true, false, kStatusOK, true},
      {"drop.wav", "copy", u".out", false, true, kStatusOK, false},
      {"empty.wav", "empty", u".out", false, true, kStatusErrorMaybe, true},
      {"inplace.wav", "touch", u"", true, true, kStatusOK, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    list.Clear();
    const fs::path source = dir.Path() / c.name;
    test::WriteFileBytes(source, std::string(1000, 'x'));
    // A fixed old timestamp, so that the time of a file just written can never equal it by chance.
    const auto old = fs::file_time_type(std::chrono::seconds(1500000000));
    fs::last_write_time(source, old);
    Add(source);
    settings.General.PreserveDates = c.preserve;
    settings.General.DeleteInput = c.remove;
    settings.FilenamesSaving.UseTempFileName = false;
    TScript script;
    script.steps = {
        Step(u".wav ", c.outExt, false, false, {std::string(c.program) + " \"%i\" \"%o\""})};
    Run(script);
    EXPECT_EQ(list.Item(0).Status, c.status) << WideToUtf8(list.Item(0).StatusDetail);
    EXPECT_EQ(fs::exists(source), c.sourceKept);
    // With an empty output extension the expected output is the source path itself.
    const fs::path output =
        std::u16string(c.outExt).empty() ? source : fs::path(source).replace_extension(".out");
    if (c.preserve) {
      EXPECT_EQ(fs::last_write_time(output), old);
    } else if (fs::exists(output)) {
      EXPECT_NE(fs::last_write_time(output), old);
    }
  }
}

TEST_F(BatchTest, OneRunPerFolderWithThatFoldersFiles) {
  Program("gather", "echo \"$*\" >> \"$0.log\"\n");
  for (const char *name : {"a/1.wav", "b/2.wav", "a/3.wav", "b/4.txt"}) {
    fs::create_directories((dir.Path() / name).parent_path());
    test::WriteFileBytes(dir.Path() / name, "data");
    Add(dir.Path() / name);
  }
  const auto old = fs::file_time_type(std::chrono::seconds(1500000000));
  fs::last_write_time(dir.Path() / "a/1.wav", old);
  TScript script;
  script.OperatesOn = 1;
  script.steps = {Step(u".wav ", u".x", false, false, {"gather %I"})};
  const std::vector<TEntryRun> runs = Run(script);
  const std::string a = (dir.Path() / "a").string(), b = (dir.Path() / "b").string();
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "bin/gather.log"),
            a + "/1.wav " + a + "/3.wav\n" + b + "/2.wav\n");
  EXPECT_EQ(Statuses(),
            (std::vector<int32_t>{kStatusOK, kStatusOK, kStatusOK, kStatusNotSupported}));
  // Entries 0 and 2 share folder a, so they record the same command run.
  EXPECT_EQ(runs[0].commands, runs[2].commands);
  // The folder run leaves the source's modification time unchanged.
  EXPECT_EQ(fs::last_write_time(dir.Path() / "a/1.wav"), old);
}

// The fake encoder takes a while, so that the abort arrives while it runs.
TEST_F(BatchTest, AbortModesDuringTheSecondOfThreeFiles) {
  // The slow program sleeps 0.3 s, so the command sent from the event pump arrives while entry 1
  // is still running.
  Program("slow", "sleep 0.3\ncp \"$1\" \"$2\"\n");
  Program("fail", "exit 5\n");
  // The recording desktop logs this completion action as EndSession instead of carrying it out.
  settings.General.DoWhenCompleted = 5; // shut down: recorded, never done
  settings.FilenamesSaving.UseTempFileName = false;
  const struct {
    const char *name;
    std::function<void(CAbortMode &)> command;
    std::vector<int32_t> statuses;
    bool completionAction;
  } cases[] = {
      {"abort all",
       [](CAbortMode &m) { m.AbortAll1Click(); },
       {kStatusOK, kStatusAborted, kStatusQueued},
       false},
      {"abort and skip",
       [](CAbortMode &m) { m.Abortandskipcurrentonly1Click(); },
       {kStatusOK, kStatusAborted, kStatusOK},
       true},
      {"wait then abort",
       [](CAbortMode &m) { m.mnuWaitThenAbortClick(); },
       {kStatusOK, kStatusOK, kStatusQueued},
       true},
  };
  // Abort All marks the running file Aborted, leaves the third one Queued and skips the completion
  // action. Abort and Skip aborts only the second file, so the third still runs. Wait then Abort
  // lets the second finish and leaves the third Queued. Both of these still run the completion
  // action.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    list.Clear();
    desktop.calls.clear();
    for (const char *name : {"1.wav", "2.wav", "3.wav"}) {
      test::WriteFileBytes(dir.Path() / name, "data");
      // Outputs from the previous case are removed so each case starts with no .out files.
      fs::remove(dir.Path() / fs::path(name).replace_extension(".out"));
      Add(dir.Path() / name);
    }
    bool sent = false;
    // Called on each event-pump pass; the flag makes sure the command is sent once, at the first
    // pass that sees entry 1 running.
    window.onEvents = [&] {
      if (!sent && list.Item(1).Status == kStatusRunning) {
        sent = true;
        c.command(window.abort);
      }
    };
    TScript script;
    script.steps = {Step(u".wav ", u".out", false, false, {"slow \"%i\" \"%o\""})};
    Run(script);
    window.onEvents = nullptr;
    EXPECT_EQ(Statuses(), c.statuses);
    const bool shutDown = !desktop.calls.empty() && desktop.calls.back().operation == "EndSession";
    EXPECT_EQ(shutDown, c.completionAction);
  }
  // A failing program: Error with its exit code, and the batch goes on.
  list.Clear();
  test::WriteFileBytes(dir.Path() / "4.wav", "data");
  Add(dir.Path() / "4.wav");
  TScript failing;
  failing.steps = {Step(u".wav ", u".out", false, false, {"fail \"%i\" \"%o\""})};
  Run(failing);
  // A nonzero exit code becomes an Error status showing that code.
  EXPECT_EQ(list.Item(0).StatusText(), u"Error: 5");
  // No child process may outlive the batch.
  test::ExpectNoChildren();
}

// Entries kept from an earlier batch and files no step takes are left alone.
TEST_F(BatchTest, KeptResultsAndUnsupportedFilesAreNotRun) {
  // The copy program logs each input, so the log shows exactly which entries were run.
  Program("copy", "cp \"$1\" \"$2\"\necho \"$1\" >> \"$0.log\"\n");
  // With SkipAlreadyProcessed, entry 0 already marked OK is kept, flagged KeptResult and not run
  // again. odd.xyz has no step, and conversion is disabled, so it ends NotSupported.
  settings.General.SkipAlreadyProcessed = true;
  settings.FilenamesSaving.UseTempFileName = false;
  for (const char *name : {"done.wav", "new.wav", "odd.xyz"}) {
    test::WriteFileBytes(dir.Path() / name, "data");
    Add(dir.Path() / name);
  }
  list.Item(0).Status = kStatusOK;
  TScript script;
  script.DisableConvert = true;
  script.steps = {Step(u".wav ", u".out", false, false, {"copy \"%i\" \"%o\""})};
  Run(script);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{kStatusOK, kStatusOK, kStatusNotSupported}));
  EXPECT_TRUE(list.Item(0).KeptResult);
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "bin/copy.log"),
            (dir.Path() / "new.wav").string() + "\n");
}

// The converter's first pass writes a partial .wav and exits with 5. The entry must end as "Error:
// 5", and that partial intermediate file must be gone.
TEST_F(BatchTest, AFailedFirstPassLeavesNoIntermediateFile) {
  Program("fail", "echo partial > \"$2\"\nexit 5\n");
  test::WriteFileBytes(dir.Path() / "in.abc", "data");
  Add(dir.Path() / "in.abc");
  TScript decoder;
  decoder.steps = {Step(u".abc ", u".wav", false, false, {"fail \"%i\" \"%o\""})};
  converter = &decoder;
  TScript script;
  script.steps = {Step(u".wav ", u".out", false, false, {"fail \"%i\" \"%o\""})};
  const std::vector<TEntryRun> runs = Run(script);
  EXPECT_EQ(runs[0].kind, TStepKind::TwoPass);
  EXPECT_EQ(list.Item(0).StatusText(), u"Error: 5");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

} // namespace
} // namespace tunbrix
