// The scripts the program ships with, run for real: every command line names
// an installed program, every encoder makes a file its decoder accepts, and
// the default converter turns each of them back into WAV, through a pipe and
// through an intermediate file.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "foundation/WinExc32.h"
#include "foundation/assertions.h"
#include "foundation/file_io.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"
#include "scripts/parselib.h"
#include "scripts/templates.h"
#include "support/shipped_scripts.h"
#include "support/test_support.h"
#include "support/tones.h"

namespace tunbrix {
namespace {

namespace fs = std::filesystem;
using test::W;

// The programs the shipped scripts are written for.
const char *const kTools[] = {"lame",    "flac",    "metaflac", "oggenc",   "oggdec",
                              "opusenc", "opusdec", "wavpack",  "wvunpack", "wvgain",
                              "mpcenc",  "mpcdec",  "sox"};

#define REQUIRE_ALL_TOOLS()                                                                        \
  for (const char *tool : kTools)                                                                  \
  TB_REQUIRE_TOOL(tool)

// Fixture that loads the shipped scripts once per test and runs their steps in a temporary folder;
// every helper that runs a program goes through a freshly built run context (see Context).
class ShippedScripts : public ::testing::Test {
protected:
  // Every test dereferences DefaultConverter() without checking it, so its presence and a
  // non-empty script list are asserted before any test body runs.
  void SetUp() override {
    ASSERT_FALSE(Scripts().Scripts().empty());
    ASSERT_NE(Scripts().DefaultConverter(), nullptr);
  }

  // The outer call yields the script collection; its own Scripts() is the list the tests iterate,
  // whose entries are held by pointer and reached with get().
  const CScript &Scripts() const { return shipped_.Scripts(); }
  const TScript &Script(const char *section) const { return shipped_.Script(section); }

  // A short stereo WAV with a blank and a non-ASCII letter in its name, so
  // that the quoting of every command line is put to the test.
  WideString MakeWav(const std::string &name) {
    // Records hold wide paths, so the file made in dir_ is handed back as a WideString.
    return W(test::MakeWav(dir_, name, {.seconds = "0.4"}).string());
  }
  WideString PathIn(const std::string &name) const { return W((dir_.Path() / name).string()); }

  // Builds the record the batch would build for one file: shortinfile is the full input path,
  // infiles is left empty, and the slider fields come from the given position with '.' as system
  // separator in command-line form. The custom line is copied only when the script has a custom
  // description.
  static tFileFormat Record(const TScript &script, int32_t position, const WideString &in,
                            const WideString &out) {
    tFileFormat record;
    record.infile = in;
    record.shortinfile = in;
    record.outfile = out;
    SetSliderFields(record, position, script.trackbar, '.', SliderUse::CommandLine);
    if (!script.CustomDesc.empty()) record.customLine = SysToWide(script.CustomLine);
    return record;
  }

  // Runs every command line of the step as the batch does: from the input's
  // folder, hidden, without standard input. Returns the first failing code.
  uint32_t RunStep(const TAction &step, const tFileFormat &record) {
    // Lines run in order and the loop stops at the first failure, so later lines of a step never
    // see a half-made file.
    for (const std::string &line : step.cmd) {
      const TRunResult result =
          RunProgram(Context(), SysToWide(get_format(line, record)), ExtractFolder(record.infile),
                     kSwHide, kNoHandle, u"", kNormalPriorityClass);
      // 9999 marks a program that never started, kept apart from any exit code it could return.
      if (!result.started || result.code != 0) return result.started ? result.code : 9999;
    }
    return 0;
  }

  // Only the first command line of each step is expanded, both from their own records, and the two
  // are joined by RunPipe. The folders passed are the consumer output's folder and the producer
  // input's folder. A start failure gives 9999.
  uint32_t RunPiped(const TAction &producer, const tFileFormat &producerRecord,
                    const TAction &consumer, const tFileFormat &consumerRecord) {
    const TRunResult result =
        RunPipe(Context(), SysToWide(get_format(producer.cmd.at(0), producerRecord)),
                SysToWide(get_format(consumer.cmd.at(0), consumerRecord)),
                ExtractFolder(consumerRecord.outfile), u"", kNormalPriorityClass, kSwHide,
                ExtractFolder(producerRecord.infile));
    return result.started ? result.code : 9999;
  }

  // The path is converted with ToNativePath first; ExpectWav below takes a narrow path directly.
  void ExpectDecodable(const WideString &file) {
    test::ExpectDecodesBack(ToNativePath(file), dir_);
  }
  void ExpectWav(const std::string &path) { test::ExpectDecodesBack(path, dir_); }

  // The step the batch runs directly for the file: the first that accepts it
  // and uses no pipe.
  static const TAction *DirectStep(const TScript &script, const WideString &file) {
    // Scans in script order, so the earliest qualifying step wins. Callers that dereference the
    // result rely on WavEncoders having already found such a step for a .wav name.
    for (const TAction &step : script.steps)
      if (!step.StdIn && !step.StdOut && IsExtensionAccepted(file, step.inExt)) return &step;
    return nullptr;
  }
  // Only the extension matters to IsExtensionAccepted here, so the placeholder name "x.wav" stands
  // for any WAV input; nullptr means the script has no step reading standard input.
  static const TAction *PipeConsumer(const TScript &script) {
    for (const TAction &step : script.steps)
      if (step.StdIn && IsExtensionAccepted(u"x.wav", step.inExt)) return &step;
    return nullptr;
  }
  // A producer must write standard output, accept the file and emit ".wav"; it is looked up only
  // among the default converter's steps.
  const TAction *PipeProducer(const WideString &file) const {
    for (const TAction &step : Scripts().DefaultConverter()->steps)
      if (step.StdOut && IsExtensionAccepted(file, step.inExt) && step.outExt == u".wav")
        return &step;
    return nullptr;
  }

  // The encoders: every script whose direct step turns a WAV into a file.
  std::vector<const TScript *> WavEncoders() const {
    std::vector<const TScript *> encoders;
    for (const auto &script : Scripts().Scripts()) {
      const TAction *step = DirectStep(*script, u"x.wav");
      // Steps with an empty outExt change their input in place and are not encoders; the converter
      // is excluded even if it has a direct WAV step.
      if (step && !step->outExt.empty() && script.get() != Scripts().DefaultConverter())
        encoders.push_back(script.get());
    }
    return encoders;
  }

  test::TempDir dir_;

private:
  // Keeps the trailing slash: "/music/a.wav" gives "/music/". A path without '/' gives an empty
  // folder, which is what the pipe records with an empty infile or outfile produce.
  static WideString ExtractFolder(const WideString &path) {
    const size_t slash = path.rfind(u'/');
    return slash == WideString::npos ? WideString() : path.substr(0, slash + 1);
  }
  const TRunContext &Context() {
    // Each call replaces the previous context, so a returned reference is valid only until the
    // next run; control_ and desktop_ are shared by all runs.
    context_ = std::make_unique<TRunContext>(TRunContext{u"", control_, desktop_, u""});
    return *context_;
  }

  test::CShippedScripts shipped_;
  CUninterruptedRun control_;
  CRecordingDesktop desktop_;
  std::unique_ptr<TRunContext> context_;
};

TEST_F(ShippedScripts, EveryCommandLineNamesAnInstalledProgramAndQuotesItsFiles) {
  // The macro expands to a loop over kTools whose body is the single TB_REQUIRE_TOOL statement, so
  // each of the thirteen tools is checked in turn.
  REQUIRE_ALL_TOOLS();
  const std::set<std::string> known(std::begin(kTools), std::end(kTools));
  // Both paths contain a blank and a non-ASCII letter, so a line that leaves them unquoted splits
  // them into several arguments and fails the has() checks.
  const WideString in = u"/music/my song é.wav", out = u"/out/my song é.out";
  for (const auto &script : Scripts().Scripts()) {
    const tScriptTrackbar &bar = script->trackbar;
    // The three slider positions may coincide; here that only repeats the same checks.
    for (const int32_t position : {bar.minimum, bar.current, bar.maximum}) {
      tFileFormat record = Record(*script, position, in, out);
      // Record leaves infiles empty, so a two-file list with blanks is set by hand to test %I.
      record.infiles = u"\"/music/a 1.flac\" \"/music/b 2.flac\"";
      for (const TAction &step : script->steps) {
        ASSERT_FALSE(step.cmd.empty()) << script->sectionName;
        for (const std::string &line : step.cmd) {
          const std::string expanded = get_format(line, record);
          // The program is the first token of the expanded line; it must be one of kTools and be
          // found by test::FindTool.
          const std::string program = WideToSys(ProgramToken(SysToWide(expanded)));
          EXPECT_TRUE(known.count(program)) << script->sectionName << ": " << expanded;
          EXPECT_FALSE(test::FindTool(program).empty()) << expanded;
          // No single quote may appear in any expanded line.
          EXPECT_EQ(expanded.find('\''), std::string::npos) << expanded;
          const std::vector<std::string> args = SplitCommandLine(expanded);
          auto has = [&](const std::string &arg) {
            return std::find(args.begin(), args.end(), arg) != args.end();
          };
          // A check applies only when the template line uses the variable; otherwise holds is
          // ignored.
          auto expectIf = [&](const char *variable, bool holds) {
            if (line.find(variable) != std::string::npos) {
              EXPECT_TRUE(holds) << variable << " in " << expanded;
            }
          };
          expectIf("%i", has(WideToSys(in)));
          expectIf("%o", has(WideToSys(out)));
          expectIf("%I", has("/music/a 1.flac") && has("/music/b 2.flac"));
          // The slider value reaches the line, alone or glued to an option.
          expectIf("%x", expanded.find(WideToSys(record.trackbar)) != std::string::npos);
        }
      }
    }
  }
}

TEST_F(ShippedScripts, EncodersAtEverySliderEndAndTheConverterDecodesBack) {
  REQUIRE_ALL_TOOLS();
  const WideString wav = MakeWav("my song é.wav");
  const std::vector<const TScript *> encoders = WavEncoders();
  std::set<WideString> formats;
  for (const TScript *script : encoders) {
    const TAction &step = *DirectStep(*script, wav);
    formats.insert(step.outExt);
    const tScriptTrackbar &bar = script->trackbar;
    // The std::set drops repeated positions: with minimum 0, current 0 and maximum 8 only 0 and 8
    // are encoded.
    for (const int32_t position : std::set<int32_t>{bar.minimum, bar.current, bar.maximum}) {
      SCOPED_TRACE(script->sectionName + " at " + std::to_string(position));
      // Section name and position go into the name so no run overwrites another's output.
      const WideString out =
          PathIn(script->sectionName + " " + std::to_string(position) + WideToSys(step.outExt));
      ASSERT_EQ(RunStep(step, Record(*script, position, wav, out)), 0u);
      ExpectDecodable(out);

      // Back to WAV in two passes: the converter's step that writes a file.
      const TAction *decoder = DirectStep(*Scripts().DefaultConverter(), out);
      ASSERT_NE(decoder, nullptr);
      // The WAV lands beside the encoded file as "<section> <position><ext>.wav"; the converter is
      // always run at slider position 0.
      const WideString back = out + u".wav";
      ASSERT_EQ(RunStep(*decoder, Record(*Scripts().DefaultConverter(), 0, out, back)), 0u);
      ExpectWav(WideToSys(back));
    }
  }
  // Each of the six formats must come from at least one encoder.
  for (const char16_t *format : {u".mp3", u".flac", u".ogg", u".opus", u".wv", u".mpc"})
    EXPECT_TRUE(formats.count(format)) << WideToSys(format);
}

TEST_F(ShippedScripts, PipesFromEveryDecoderAndIntoEveryEncoder) {
  REQUIRE_ALL_TOOLS();
  const WideString wav = MakeWav("pipe é.wav");
  const TScript &converter = *Scripts().DefaultConverter();
  const WideString aiff = PathIn("pipe é.aiff");
  // sox makes an AIFF, which no encoder produces, so the converter's AIFF reading is covered too.
  ASSERT_EQ(test::RunCommand({"sox", WideToSys(wav), WideToSys(aiff)}).exitCode, 0);

  // One file of every format the converter reads.
  std::vector<WideString> sources{aiff};
  // One source per encoder, made at its current slider position, named "source <section><ext>".
  for (const TScript *script : WavEncoders()) {
    const TAction &step = *DirectStep(*script, wav);
    const WideString out = PathIn("source " + script->sectionName + WideToSys(step.outExt));
    ASSERT_EQ(RunStep(step, Record(*script, script->trackbar.current, wav, out)), 0u);
    sources.push_back(out);
  }
  const TScript &flac = Script("flac");
  for (const WideString &source : sources) {
    SCOPED_TRACE(WideToSys(source));
    const TAction *producer = PipeProducer(source);
    ASSERT_NE(producer, nullptr);
    // The producer record has no output and the consumer record no input: the pipe is their only
    // link.
    tFileFormat producerRecord = Record(converter, 0, source, u"");
    const WideString out = source + u".piped.flac";
    tFileFormat consumerRecord = Record(flac, flac.trackbar.current, u"", out);
    // PipeConsumer(flac) is dereferenced unchecked; the flac script must have a step reading WAV
    // from standard input.
    ASSERT_EQ(RunPiped(*producer, producerRecord, *PipeConsumer(flac), consumerRecord), 0u);
    ExpectDecodable(out);
  }

  // Every encoder reads WAV from a decoder.
  const TAction *flacDecoder = PipeProducer(u"x.flac");
  ASSERT_NE(flacDecoder, nullptr);
  // This is the file the first loop made for the "flac" script, whose extension ".flac" yields
  // exactly this name.
  const WideString flacSource = PathIn("source flac.flac");
  for (const TScript *script : WavEncoders()) {
    const TAction *consumer = PipeConsumer(*script);
    if (!consumer) continue; // a script that only reads files: the converter's two passes
    SCOPED_TRACE(script->sectionName);
    const WideString out = PathIn("piped " + script->sectionName + WideToSys(consumer->outExt));
    ASSERT_EQ(RunPiped(*flacDecoder, Record(converter, 0, flacSource, u""), *consumer,
                       Record(*script, script->trackbar.current, u"", out)),
              0u);
    ExpectDecodable(out);
  }
}

TEST_F(ShippedScripts, ReplayGainInPlaceAndPerFolder) {
  REQUIRE_ALL_TOOLS();
  const WideString wav = MakeWav("gain é.wav");
  std::vector<WideString> flacs, wvs;
  // Two files per format, so the album runs below have a folder of two; flac is encoded at slider
  // position 5, wavpack at 2.
  for (const char *name : {"one é", "two é"}) {
    flacs.push_back(PathIn(std::string(name) + ".flac"));
    wvs.push_back(PathIn(std::string(name) + ".wv"));
    ASSERT_EQ(
        RunStep(*DirectStep(Script("flac"), wav), Record(Script("flac"), 5, wav, flacs.back())),
        0u);
    ASSERT_EQ(
        RunStep(*DirectStep(Script("wavpack"), wav), Record(Script("wavpack"), 2, wav, wvs.back())),
        0u);
  }
  // Tags are read back with each format's own tool: wvunpack -ss for .wv, metaflac's export to
  // standard output otherwise.
  auto tagsOf = [](const WideString &file) {
    const std::string path = WideToSys(file);
    return path.ends_with(".wv") ? test::RunCommand({"wvunpack", "-ss", path}).out
                                 : test::RunCommand({"metaflac", "--export-tags-to=-", path}).out;
  };

  // In place: no output extension, the input itself changes.
  const TScript &track = Script("wavpack_replaygain");
  // An empty outExt marks an in-place step, so the output path is set to the input itself.
  ASSERT_TRUE(track.steps.at(0).outExt.empty());
  ASSERT_EQ(RunStep(track.steps.at(0), Record(track, 0, wvs[0], wvs[0])), 0u);
  EXPECT_NE(tagsOf(wvs[0]).find("replaygain_track_gain"), std::string::npos);
  ExpectDecodable(wvs[0]);

  // One run per folder, with every file of it in %I.
  struct Case {
    // The tag name's case matches what each tool prints: upper case from metaflac, lower case from
    // wvunpack.
    const char *section;
    // A reference is safe here because flacs and wvs outlive the loop.
    const std::vector<WideString> &files;
    const char *albumTag;
  } cases[] = {{"flac_replaygain_album", flacs, "REPLAYGAIN_ALBUM_GAIN"},
               {"wavpack_replaygain_album", wvs, "replaygain_album_gain"}};
  for (const Case &c : cases) {
    const TScript &script = Script(c.section);
    // OperatesOn 1 is the per-folder mode: one run covers both files through %I, and every file
    // must then carry the album tag.
    EXPECT_EQ(script.OperatesOn, 1);
    tFileFormat record = Record(script, 0, c.files[0], u"");
    record.infiles = u"\"" + c.files[0] + u"\" \"" + c.files[1] + u"\"";
    ASSERT_EQ(RunStep(script.steps.at(0), record), 0u) << c.section;
    for (const WideString &file : c.files) {
      EXPECT_NE(tagsOf(file).find(c.albumTag), std::string::npos) << WideToSys(file);
      ExpectDecodable(file);
    }
  }
}

TEST_F(ShippedScripts, SoxFailuresGetReadableReasons) {
  REQUIRE_ALL_TOOLS();
  const TScript &script = Script("flac_cd");
  const TAction &step = script.steps.at(0);
  // The step must carry an exit-code table, or ExitCodeMessage has nothing to translate.
  ASSERT_NE(step.ErrorCode, nullptr);
  // The input file was never made, so sox fails; code 2 must map to the readable SoX message.
  const uint32_t code =
      RunStep(step, Record(script, 0, PathIn("missing.wav"), PathIn("missing.flac")));
  EXPECT_EQ(code, 2u);
  const auto message = ExitCodeMessage(step.ErrorCode, static_cast<int32_t>(code));
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, u"ERROR: SoX: an error occurred while processing the file");
}

} // namespace
} // namespace tunbrix
