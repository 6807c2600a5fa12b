// Running steps for one file with the shipped scripts and the real encoders:
// directly, through a pipe and in two passes, with awkward names, exit-code
// rules, "#DEL " lines, the error file, the run log and the abort modes.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/output_naming.h"
#include "engine/run_step.h"
#include "engine/run_temp_files.h"
#include "filelist/tunbrix_types.h"
#include "foundation/file_io.h"
#include "foundation/shortpath.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"
#include "scripts/parselib.h"
#include "scripts/templates.h"
#include "settings/settings.h"
#include "support/shipped_scripts.h"
#include "support/test_support.h"
#include "support/tones.h"

namespace tunbrix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::W;

// Ten tool names; REQUIRE_ENCODERS checks each of them in this order, so a test that uses it needs
// all ten present.
const char *const kEncoders[] = {"lame",   "flac",     "oggenc", "opusenc", "wavpack",
                                 "mpcenc", "wvunpack", "oggdec", "opusdec", "mpcdec"};

// Expands to a bare for loop around TB_REQUIRE_TOOL, so it must be used as a whole statement. What
// happens when a tool is absent is decided by that macro.
#define REQUIRE_ENCODERS()                                                                         \
  for (const char *tool : kEncoders)                                                               \
  TB_REQUIRE_TOOL(tool)

// Ends the run once its events have been processed `rounds` times.
class CAbortingControl final : public IRunControl {
public:
  // The run sees kAbortNone until ProcessPendingEvents has been called `rounds` times, and
  // modeToSet from then on.
  int AbortMode() override { return mode; }
  bool ApplicationTerminating() override { return false; }
  // Counts calls. The mode switches on the call that makes seen equal rounds, so rounds = 10
  // switches it on the tenth call. With rounds left at 0 the first call already makes seen 1, so
  // the mode never changes.
  void ProcessPendingEvents() override {
    if (++seen == rounds) mode = modeToSet;
  }
  int mode = kAbortNone;
  int modeToSet = kAbortNone;
  int rounds = 0;
  int seen = 0;
};

// Each test gets a fresh temporary folder with bin/ for its programs and temp/ for run
// temporaries. The status lines the run reports collect in `shown`, and message boxes collect in
// `desktop`.
class RunStepTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The piped and two-pass tests take their decoding steps from the default converter, so every
    // test stops here without one.
    ASSERT_NE(shipped_.Scripts().DefaultConverter(), nullptr);
    fs::create_directories(dir.Path() / "bin");
    fs::create_directories(dir.Path() / "temp");
    // Standard error is left unredirected by default. Only the test that sets this flag expects
    // error files to appear.
    settings.General.RedirectStdErr = false;
  }

  const TScript &Script(const char *section) const { return shipped_.Script(section); }
  const TScript &Converter() const { return shipped_.Converter(); }
  // The first step of the script for the extension with these pipe flags.
  static const TAction &Step(const TScript &script, const WideString &file, bool stdIn = false,
                             bool stdOut = false) {
    // Returns the first step whose pipe flags match both arguments exactly and whose inExt accepts
    // the file. For example, Step(flac, u"x.wav", true, false) finds the flac step that reads WAV
    // from standard input. With no match it records a failure and returns the first step, so the
    // test goes on but fails.
    for (const TAction &step : script.steps)
      if (step.StdIn == stdIn && step.StdOut == stdOut && IsExtensionAccepted(file, step.inExt))
        return step;
    ADD_FAILURE() << "no step";
    return script.steps.front();
  }

  TStepContext Context() {
    // Each status the run reports is stored as "Status: detail", which gives lines such as
    // "Running: Encoding FLAC (flac)" for the tests to compare.
    return TStepContext{output, run, [this](CFileListItem &entry) {
                          shown.push_back(StatusName(entry.Status) + u": " + entry.StatusDetail);
                        }};
  }

  // The record of a direct run as the batch fills it.
  tFileFormat Record(const TScript &script, const WideString &source, const WideString &outExt,
                     const WideString &destination = {}) {
    tFileFormat record;
    // Slider fields take the script's default trackbar position, written with '.' as the decimal
    // point for the command line.
    SetSliderFields(record, script.trackbar.current, script.trackbar, '.', SliderUse::CommandLine);
    record.infile = source;
    // An empty destination keeps the output beside the source. A relative one such as u"out/" is
    // resolved against the source's folder, as the expected paths below show.
    const TPlacedOutput placed = PlaceOutput(output, source, outExt, nullptr, destination);
    record.shortinfile = placed.shortInput;
    record.outfile = placed.output;
    record.tmpoutfile = placed.tmpOutput;
    // Every record gets a new temporary file from `temps`. Only RemoveAll deletes these files,
    // which the tests check through Leftovers.
    record.tmpfile = temps.NewTempFile();
    return record;
  }

  tFileFormat RunDirect(const char *section, const WideString &source,
                        const WideString &destination = {}) {
    const TScript &script = Script(section);
    const TAction &step = Step(script, source);
    tFileFormat record = Record(script, source, step.outExt, destination);
    TStepContext context = Context();
    // Passing &entry lets the run report status through the context callback into `shown`.
    RunStep(context, record, step.cmd, script.StatusText, &step, &entry);
    return record;
  }

  WideString Wav(const std::string &name) {
    // Every generated WAV lasts 0.4 seconds, which keeps the encoder runs short.
    return W(test::MakeWav(dir, name, {.seconds = "0.4"}).string());
  }
  void Program(const std::string &name, const std::string &body) {
    // Scripts go into bin/, the program folder of `run`, so command lines such as "exits 0 ..."
    // find them by bare name.
    const fs::path path = dir.Path() / "bin" / name;
    test::WriteFileBytes(path, "#!/bin/sh\n" + body);
    // owner_all includes the execute bit, which the shebang script needs in order to start.
    fs::permissions(path, fs::perms::owner_all);
  }
  // The files of a folder whose names begin with "~": temporary ones.
  static std::vector<std::string> Leftovers(const fs::path &folder) {
    std::vector<std::string> found;
    // Temporary outputs begin with '~', so an empty result means each one was renamed or removed.
    // The folder must exist, because directory_iterator throws otherwise.
    for (const auto &item : fs::directory_iterator(folder))
      if (item.path().filename().string().front() == '~') found.push_back(item.path().string());
    return found;
  }

  // Members are built in declaration order, and output, run and temps use the members above them,
  // so this order must be kept.
  TempDir dir;
  RealFileSystem disk;
  TSettings settings;
  // Short path aliases are rooted at the test folder and supply the shortinfile of each record.
  CShortPathAliases aliases{dir.Wide()};
  // A fixed seed makes any random choice made through `output` repeat from run to run.
  std::mt19937 random{1};
  TOutputContext output{disk, settings, aliases, random};
  CAbortingControl control;
  CRecordingDesktop desktop;
  // Programs are looked up under bin/ with its trailing slash. `desktop` records message boxes,
  // which the tests expect only when a program cannot start.
  TRunContext run{dir.Wide() + u"bin/", control, desktop, {}};
  CRunTempFiles temps{disk, dir.Wide() + u"temp/"};
  CFileListItem entry;
  std::vector<WideString> shown;

private:
  test::CShippedScripts shipped_;
};

TEST_F(RunStepTest, WavToEveryFormatIntoADestinationThroughTemporaryNames) {
  REQUIRE_ENCODERS();
  // The name holds a space and a non-ASCII letter. Each encoder must carry them unchanged into its
  // output name.
  const WideString wav = Wav("my song é.wav");
  const struct {
    const char *section;
    const char *output;
    const char16_t *shown;
  } cases[] = {
      {"mp3_lame_vbr", "my song é.mp3", u"Running: Encoding MP3 (lame)"},
      {"flac", "my song é.flac", u"Running: Encoding FLAC (flac)"},
      {"ogg_vorbis", "my song é.ogg", u"Running: Encoding Ogg Vorbis (oggenc)"},
      {"opus", "my song é.opus", u"Running: Encoding Opus (opusenc)"},
      {"wavpack", "my song é.wv", u"Running: Encoding WavPack (wavpack)"},
      {"musepack", "my song é.mpc", u"Running: Encoding Musepack (mpcenc)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.section);
    // Cleared for every case, so each case expects exactly one status line from its single-step
    // script.
    shown.clear();
    const tFileFormat record = RunDirect(c.section, wav, u"out/");
    EXPECT_FALSE(record.failed) << record.exitCode;
    EXPECT_EQ(record.outfile, dir.Wide() + u"out/" + W(c.output));
    test::ExpectDecodesBack(ToNativePath(record.outfile), dir);
    EXPECT_EQ(shown, std::vector<WideString>{c.shown});
  }
  // Checked after all six cases, so a temporary output left by any encoder in out/ fails here. The
  // temp/ folder is emptied only by RemoveAll.
  EXPECT_EQ(Leftovers(dir.Path() / "out"), std::vector<std::string>{});
  temps.RemoveAll();
  EXPECT_EQ(Leftovers(dir.Path() / "temp"), std::vector<std::string>{});
}

TEST_F(RunStepTest, Mp3ToFlacThroughAPipeAndInTwoPasses) {
  REQUIRE_ENCODERS();
  const WideString mp3 = W(test::MakeTone(dir, "tone é.mp3", {.seconds = "0.4"}).string());
  const TScript &flac = Script("flac");
  // With a run log set, the run writes the command lines it starts into it. The log is read back
  // below to check their order.
  run.runLog = dir.Wide() + u"run.log";
  TStepContext context = Context();

  // Piped: the converter's decoder writes WAV into the encoder's input.
  const TAction &producerStep = Step(Converter(), mp3, false, true);
  // The dummy name x.wav selects the flac step that reads WAV from standard input, because WAV is
  // what the producer writes into the pipe.
  const TAction &consumerStep = Step(flac, u"x.wav", true, false);
  tFileFormat producer;
  producer.infile = mp3;
  producer.shortinfile = aliases.ShortPathW(mp3);
  // The output is placed from the mp3's name, giving piped/tone é.flac. The input fields are then
  // cleared because the consumer reads from the pipe, not from a file.
  tFileFormat consumer = Record(flac, mp3, consumerStep.outExt, u"piped/");
  consumer.infile.clear();
  consumer.shortinfile.clear();
  RunPipedStep(context, producer, consumer, entry, consumerStep, producerStep);
  EXPECT_FALSE(consumer.failed) << consumer.exitCode;
  EXPECT_EQ(consumer.outfile, dir.Wide() + u"piped/tone é.flac");
  test::ExpectDecodesBack(ToNativePath(consumer.outfile), dir);
  EXPECT_EQ(shown.back(), u"Running: lame -> flac");
  const std::string log = test::ReadFileBytes(ToNativePath(run.runLog));
  // The log is UTF-16: the ASCII words appear with a zero byte after each letter.
  const auto producerAt = log.find(std::string("P\0i\0p\0e\0S\0t\0d\0O\0u\0t\0", 20));
  const auto consumerAt = log.find(std::string("P\0i\0p\0e\0S\0t\0d\0I\0n\0", 18));
  ASSERT_NE(producerAt, std::string::npos);
  ASSERT_NE(consumerAt, std::string::npos);
  // The producer's command line must be logged before the consumer's.
  EXPECT_LT(producerAt, consumerAt);

  // Two passes: the converter writes an intermediate WAV, the encoder reads it.
  const TAction &decoder = Step(Converter(), mp3);
  tFileFormat record = Record(Converter(), mp3, u"");
  // The decoder writes straight into a fresh intermediate from `temps`. The temporary output is
  // cleared, so no '~' name is used for this step.
  record.outfile = temps.NewIntermediate(decoder.outExt);
  record.tmpoutfile.clear();
  RunStep(context, record, decoder.cmd, Converter().StatusText, &decoder, &entry);
  ASSERT_FALSE(record.failed) << record.exitCode;
  EXPECT_EQ(shown.back(), u"Running: Decoding (lame)");
  const WideString intermediate = record.outfile;
  test::ExpectDecodesBack(ToNativePath(intermediate), dir);

  const TAction &encoder = Step(flac, intermediate);
  record.infile = intermediate;
  record.shortinfile = aliases.ShortPathW(intermediate);
  // The output is named after the mp3, not the intermediate, so it lands beside the mp3 as tone
  // é.flac.
  const TPlacedOutput placed = PlaceOutput(output, mp3, encoder.outExt, nullptr, u"", true);
  record.outfile = placed.output;
  record.tmpoutfile = placed.tmpOutput;
  record.tmpfile = temps.NewTempFile();
  RunStep(context, record, encoder.cmd, flac.StatusText, &encoder, &entry);
  EXPECT_FALSE(record.failed) << record.exitCode;
  EXPECT_EQ(record.outfile, dir.File("tone é.flac"));
  test::ExpectDecodesBack(ToNativePath(record.outfile), dir);

  temps.RemoveAll(record.outfile);
  // RemoveAll deletes the intermediate. The three Leftovers checks show that neither pass nor the
  // pipe left '~' files behind.
  EXPECT_FALSE(fs::exists(ToNativePath(intermediate)));
  EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(dir.Path() / "temp"), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(dir.Path() / "piped"), std::vector<std::string>{});
}

TEST_F(RunStepTest, AwkwardNamesReachTheProgramsAndNothingRunsThroughAShell) {
  REQUIRE_ENCODERS();
  const struct {
    std::string folder;
    std::string name;
    std::string output;
  } cases[] = {
      {"", "say \"hi\".wav", "say _hi_.flac"},
      {"", "$(touch pwned).wav", "$(touch pwned).flac"},
      {"", "`touch pwned`.wav", "`touch pwned`.flac"},
      {"", "-leading.wav", "-leading.flac"},
      {"", "bytes \xff\xfe end.wav", "bytes \xff\xfe end.flac"},
      {"q\"uote/", "a 'b'.wav", "a 'b'.flac"},
      {"back\\slash\\/", "c\\.wav", "c_.flac"}, // no "\\" in made names
  };
  // The cases run once with temporary output names and once without. Separate t/ and f/ folders
  // keep the two passes from meeting each other's files.
  for (const bool temporaryNames : {true, false}) {
    settings.FilenamesSaving.UseTempFileName = temporaryNames;
    for (const auto &c : cases) {
      SCOPED_TRACE(c.folder + c.name + (temporaryNames ? " with" : " without"));
      const fs::path folder = dir.Path() / (temporaryNames ? "t" : "f") / c.folder;
      fs::create_directories(folder);
      const fs::path wav = folder / c.name;
      fs::copy_file(test::MakeWav(dir, "plain.wav", {.seconds = "0.4"}), wav,
                    fs::copy_options::overwrite_existing);
      // Each name runs both beside its source and into out/ below the source's folder.
      for (const WideString &destination : {WideString(), WideString(u"out/")}) {
        const tFileFormat record = RunDirect("flac", FromNativePath(wav.string()), destination);
        EXPECT_FALSE(record.failed) << record.exitCode;
        const fs::path expected = folder / (destination.empty() ? "" : "out") / c.output;
        EXPECT_EQ(record.outfile, FromNativePath(expected.string()));
        test::ExpectDecodesBack(expected, dir);
        EXPECT_EQ(Leftovers(expected.parent_path()), std::vector<std::string>{});
      }
    }
  }
  // Any name that reached a shell would have created "pwned" in the working folder or the test
  // folder.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir.Path() / "pwned"));
  // No message box means every program started.
  EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(RunStepTest, AnInPlaceStepRewritesItsSourceWhateverTheDestination) {
  REQUIRE_ENCODERS();
  TB_REQUIRE_TOOL("wvgain");
  const WideString wav = Wav("gain.wav");
  // wavpack output made first serves as the source of the in-place step. It is renamed to a name
  // with quotes so the quoting is exercised too.
  const tFileFormat made = RunDirect("wavpack", wav);
  ASSERT_FALSE(made.failed);
  const fs::path source = dir.Path() / "say \"gain\".wv";
  fs::rename(ToNativePath(made.outfile), source);

  const tFileFormat record =
      RunDirect("wavpack_replaygain", FromNativePath(source.string()), u"out/");
  EXPECT_FALSE(record.failed) << record.exitCode;
  // The in-place step reports its source as the output. Even with u"out/" as destination, that
  // folder is never created.
  EXPECT_EQ(record.outfile, FromNativePath(source.string()));
  EXPECT_FALSE(fs::exists(dir.Path() / "out"));
  // wvunpack -ss prints the file's tags. The replay gain step must have written
  // replaygain_track_gain into the source.
  EXPECT_NE(
      test::RunCommand({"wvunpack", "-ss", source.string()}).out.find("replaygain_track_gain"),
      std::string::npos);
  test::ExpectDecodesBack(source, dir);
  EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});
}

TEST_F(RunStepTest, ExitCodesRulesAndStartFailures) {
  // "exits" appends its first argument to the file named second and exits with that code, so the
  // trace shows which lines ran.
  Program("exits", "echo \"$1\" >> \"$2\"\nexit \"$1\"\n");
  const WideString trace = dir.File("trace.txt");
  auto line = [&](int code) {
    return "exits " + std::to_string(code) + " " + WideToSys(QuoteArgument(trace));
  };
  const struct {
    const char *what;
    std::vector<std::string> lines;
    bool useRules;
    int32_t exitCode;
    std::string message;
    std::string ran;
    std::vector<WideString> shown;
  } cases[] = {
      {"all succeed",
       {line(0), line(0)},
       false,
       0,
       "",
       "0\n0\n",
       {u"Running: Work", u"Running: Work: Step 1 of 2 (exits)",
        u"Running: Work: Step 2 of 2 (exits)"}},
      {"no rules: the code",
       {line(3), line(0)},
       false,
       3,
       "",
       "3\n",
       {u"Running: Work", u"Running: Work: Step 1 of 2 (exits)"}},
      {"the rule's reason",
       {line(2)},
       true,
       2,
       "ERROR: SoX: an error occurred while processing the file",
       "2\n",
       {u"Running: Work (exits)"}},
      {"a rule for another code", {line(5)}, true, 5, "", "5\n", {u"Running: Work (exits)"}},
  };
  const TScript &soxScript = Script("flac_cd");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(ToNativePath(trace));
    shown.clear();
    TAction step = soxScript.steps.at(0);
    // A null ErrorCode removes the rules, so only the exit code decides.
    if (!c.useRules) step.ErrorCode = nullptr;
    tFileFormat record;
    record.infile = dir.File("in.wav");
    TStepContext context = Context();
    RunStep(context, record, c.lines, "Work", &step, &entry);
    EXPECT_EQ(record.failed, c.exitCode != 0);
    EXPECT_EQ(record.exitCode, c.exitCode);
    EXPECT_EQ(record.failMessage, c.message);
    EXPECT_EQ(test::ReadFileBytes(ToNativePath(trace)), c.ran);
    EXPECT_EQ(shown, c.shown);
  }
  EXPECT_TRUE(desktop.calls.empty()); // programs that ran show no box

  // A program that is not there: code 2, and the box says which line.
  tFileFormat record;
  record.infile = dir.File("in.wav");
  TStepContext context = Context();
  // With no step or entry, a program that cannot start still fails with code 2. It shows exactly
  // one box, which quotes the whole line.
  RunStep(context, record, {"no-such-program 'x'"}, "Work", nullptr, nullptr);
  EXPECT_TRUE(record.failed);
  EXPECT_EQ(record.exitCode, 2);
  ASSERT_EQ(desktop.calls.size(), 1u);
  EXPECT_EQ(desktop.calls[0].text,
            u"ERROR 2:\nThe file could not be found: \"no-such-program 'x'\"");
}

TEST_F(RunStepTest, PipesJudgeOnlyTheConsumerAndRefusedRunsStartNothing) {
  // "produce" prints "audio" and exits with its argument. "consume" copies standard input into the
  // file named second and exits with its first argument.
  Program("produce", "printf 'audio'\nexit \"$1\"\n");
  Program("consume", "cat > \"$2\"\nexit \"$1\"\n");
  // producerStep is default-constructed. consumerStep copies flac_cd's first step, so its SoX
  // rules judge the consumer's code.
  TAction producerStep, consumerStep = Script("flac_cd").steps.at(0); // with the sox rules
  const struct {
    int producerCode;
    int consumerCode;
    bool failed;
    std::string message;
  } cases[] = {
      {0, 0, false, ""},
      {7, 0, false, ""}, // the producer's code is not judged
      {0, 1, true, "ERROR: SoX: a problem with the command-line parameters"},
      {0, 9, true, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.producerCode) + " " + std::to_string(c.consumerCode));
    producerStep.cmd = {"produce " + std::to_string(c.producerCode)};
    consumerStep.cmd = {"consume " + std::to_string(c.consumerCode) + " \"%o\""};
    tFileFormat producer, consumer;
    producer.infile = dir.File("in.wav");
    consumer.outfile = dir.File("piped.out");
    TStepContext context = Context();
    RunPipedStep(context, producer, consumer, entry, consumerStep, producerStep);
    EXPECT_EQ(consumer.failed, c.failed);
    EXPECT_EQ(consumer.exitCode, c.consumerCode);
    EXPECT_EQ(consumer.failMessage, c.message);
    // Whatever the producer's code, only consumer failures are recorded, and the bytes still pass
    // through the pipe.
    EXPECT_FALSE(producer.failed);
    EXPECT_EQ(test::ReadFileBytes(dir.Path() / "piped.out"), "audio");
    // The status of a piped run joins the two program names with " -> ".
    EXPECT_EQ(shown.back(), u"Running: produce -> consume");
  }

  // A run the collision check refused starts no program.
  test::WriteFileBytes(dir.Path() / "exists.out", "old");
  tFileFormat refused;
  refused.outfile = dir.File("exists.out");
  ASSERT_TRUE(CheckCollision(disk, kOutExistsSkip, refused));
  TStepContext context = Context();
  // After the collision check refused the record, RunStep starts nothing: the old bytes stay and
  // the message reads "SKIPPED: File exists".
  RunStep(context, refused, {"consume 0 \"%o\""}, "Work", nullptr, nullptr);
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "exists.out"), "old");
  EXPECT_EQ(refused.failMessage, "SKIPPED: File exists");
  EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(RunStepTest, DeleteLinesRemoveTheirFileAndRunNothing) {
  // A "#DEL" line deletes the file named after it and starts no program, also when the quoted name
  // itself contains quotes.
  for (const char *name : {"plain.tmp", "with \"quote\".tmp"}) {
    SCOPED_TRACE(name);
    const WideString doomed = FromNativePath((dir.Path() / name).string());
    test::WriteFileBytes(ToNativePath(doomed), "x");
    tFileFormat record;
    record.infile = doomed;
    record.shortinfile = aliases.ShortPathW(doomed);
    TStepContext context = Context();
    RunStep(context, record, {"#DEL \"%i\""}, "Work", nullptr, nullptr);
    EXPECT_FALSE(record.failed);
    EXPECT_FALSE(fs::exists(ToNativePath(doomed)));
  }
  EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(RunStepTest, StandardErrorGoesBesideEachOutputOrIntoOneFile) {
  // "complain" writes "about X" to standard error and exits with code 0.
  Program("complain", "echo \"about $1\" >&2\n");
  settings.General.RedirectStdErr = true;
  fs::create_directories(dir.Path() / "a");
  fs::create_directories(dir.Path() / "b");
  const WideString shared = dir.File("all errors.txt");
  // A bare file name puts the error file beside each output, in a/ and b/. A full path collects
  // both runs in one file, appended in run order. The bare-name pass runs first, so each folder's
  // file holds only its own line.
  for (const WideString &configured : {WideString(u"stderr.txt"), shared}) {
    settings.General.RedirectStdErrFile = configured;
    for (const char *folder : {"a", "b"}) {
      tFileFormat record;
      record.infile = dir.File("in.wav");
      record.outfile = dir.Wide() + W(folder) + u"/out.mp3";
      TStepContext context = Context();
      RunStep(context, record, {std::string("complain ") + folder}, "Work", nullptr, nullptr);
      EXPECT_FALSE(record.failed);
    }
  }
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "a" / "stderr.txt"), "about a\n");
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "b" / "stderr.txt"), "about b\n");
  EXPECT_EQ(test::ReadFileBytes(ToNativePath(shared)), "about a\nabout b\n");
}

TEST_F(RunStepTest, AbortModesEndOrSpareTheRunningProgram) {
  // "slow" sleeps for its first argument, then appends "done" to the trace. An empty trace means
  // the program was stopped before it finished.
  Program("slow", "sleep \"$1\"\necho done >> \"$2\"\n");
  const WideString trace = dir.File("trace.txt");
  const std::string slow = " " + WideToSys(QuoteArgument(trace));
  const struct {
    int mode;
    std::string first;
    bool failed;
    int32_t exitCode;
    std::string ran;
  } cases[] = {
      {kAbortAll, "slow 30", true, static_cast<int32_t>(kStillActive), ""},
      {kAbortSkipFile, "slow 30", true, static_cast<int32_t>(kStillActive), ""},
      {kAbortAfterFile, "slow 0.3", false, 0, "done\ndone\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(ToNativePath(trace));
    // The control is reset so that seen restarts from zero for every case.
    control = CAbortingControl();
    control.modeToSet = c.mode;
    control.rounds = 10; // about 100 ms into the first program
    tFileFormat record;
    record.infile = dir.File("in.wav");
    TStepContext context = Context();
    const auto start = std::chrono::steady_clock::now();
    RunStep(context, record, {c.first + slow, "slow 0" + slow}, "Work", nullptr, &entry);
    // Ten seconds is far below the 30-second sleep, so passing shows the program was ended, not
    // waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(record.failed, c.failed);
    EXPECT_EQ(record.exitCode, c.exitCode);
    EXPECT_EQ(test::ReadFileBytes(ToNativePath(trace)), c.ran);
  }
  // No child process may outlive the aborted runs.
  test::ExpectNoChildren();
}

TEST_F(RunStepTest, ATemporaryOutputReplacesAnOldOneAsThePolicySays) {
  REQUIRE_ENCODERS();
  const WideString wav = Wav("song.wav");
  fs::create_directories(dir.Path() / "out");
  const fs::path old = dir.Path() / "out" / "song.flac";
  for (const int32_t policy : {kOutExistsRename, kOutExistsSkip}) {
    SCOPED_TRACE(policy);
    settings.General.OutExists = policy;
    // Rewritten on every pass because the rename policy moves the old file away during the first
    // pass.
    test::WriteFileBytes(old, "old");
    // The run goes on as if the collision check had let it (the program
    // decided), so the policy acts when the temporary output is moved.
    const tFileFormat record = RunDirect("flac", wav, u"out/");
    EXPECT_FALSE(record.failed);
    if (policy == kOutExistsRename) {
      // Rename moves the old file to song.old0.flac before the new output takes song.flac.
      EXPECT_EQ(test::ReadFileBytes(dir.Path() / "out" / "song.old0.flac"), "old");
      test::ExpectDecodesBack(old, dir);
    } else {
      EXPECT_EQ(test::ReadFileBytes(old), "old");
      // Skip keeps the old file, so the new output stays under its '~' temporary name.
      EXPECT_EQ(Leftovers(dir.Path() / "out").size(), 1u); // the new one, still temporary
    }
  }
}

} // namespace
} // namespace tunbrix
