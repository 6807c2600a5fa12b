/*
 * Tests the JSON writer directly, and the scripts command by running the executable. JsonQuote and
 * TJsonWriter are checked against exact text and against misuse, which throws TConsistencyError.
 * The command tests copy the executable into a temporary folder as prog and put sidecar files
 * named after it beside it. They then run it as a child process and check either its exact text
 * output or its JSON output through Python assertions.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/json_writer.h"
#include "foundation/assertions.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

namespace fs = std::filesystem;

// Parses the text with Python's json module and runs the checks on the
// document d; "ok" on standard output means every assertion held.
test::ProcessResult CheckWithPython(const std::string &json, const std::string &checks) {
  // Any assert that fails makes Python raise before the final print, so only a run where every
  // check held ends in ok.
  return test::RunCommand({"/usr/bin/python3", "-c",
                           "import json,sys\nd=json.load(sys.stdin)\n" + checks + "\nprint('ok')"},
                          json);
}

TEST(JsonWriter, QuotingEscapesAndRepairsUtf8) {
  struct Case {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"\xC3\xA9\xE2\x99\xAA\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x99\xAA\xF0\x9F\x98\x80\""},
      {"x\xFFy", "\"x\xEF\xBF\xBDy\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                 // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // a surrogate
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                 // cut short
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // > U+10FFFF
  };
  for (const Case &c : cases)
    EXPECT_EQ(JsonQuote(c.text), c.quoted) << c.text;
}

TEST(JsonWriter, DocumentShapeAndMisuse) {
  TJsonWriter json;
  json.BeginObject();
  json.Key("a").Int(-5);
  json.Key("b").BeginArray().String(u"w\u00e9").Bool(true).Null().EndArray();
  json.Key("empty").BeginObject().EndObject();
  json.Key("none").StringArray({});
  json.EndObject();
  // The writer uses a two-space indent per level and a space after each colon. Empty containers
  // are written as {} and [], the text ends in a newline, and the UTF-16 string comes out as
  // UTF-8.
  EXPECT_EQ(json.Text(),
            "{\n  \"a\": -5,\n  \"b\": [\n    \"w\xC3\xA9\",\n    true,\n    null\n  ],\n"
            "  \"empty\": {},\n  \"none\": []\n}\n");

  TJsonWriter open;
  open.BeginArray();
  // A key is refused inside an array, and Text is refused while a container is still open.
  EXPECT_THROW(open.Key("k"), TConsistencyError);
  EXPECT_THROW(open.Text(), TConsistencyError);
  TJsonWriter object;
  object.BeginObject();
  // In an object a value needs a key first. After a key, neither kind of container can be closed
  // until its value is written.
  EXPECT_THROW(object.Int(1), TConsistencyError);
  object.Key("k");
  EXPECT_THROW(object.EndObject(), TConsistencyError);
  EXPECT_THROW(object.EndArray(), TConsistencyError);
}

// A copy of the executable under its own name, with loose sidecar files
// beside it and no pack.
class CopiedProgram {
public:
  // Copied under a new name, the program looks for prog_script.ini and the other sidecars in its
  // own folder, as the outputs below show. owner_all makes the copy executable.
  CopiedProgram() {
    program_ = dir_.Path() / "prog";
    fs::copy_file(test::Executable(), program_);
    fs::permissions(program_, fs::perms::owner_all);
  }
  void Put(const std::string &name, const std::string &text) {
    test::WriteFileBytes(dir_.Path() / name, text);
  }
  // The program path goes first, as argv[0].
  test::ProcessResult Run(const std::vector<std::string> &args) {
    std::vector<std::string> argv{program_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunCommand(argv);
  }

private:
  test::TempDir dir_;
  fs::path program_;
};

// Of the three sections, hidden has Disable=1 and is not counted among the loaded scripts.
// LongDesc holds a backslash, a tab, a control byte and an invalid byte, to show how each output
// passes them on.
const char *kScripts = "[enc]\n"
                       "ShortDesc=Enc \xE2\x99\xAA\n"
                       "LongDesc=back\\slash\ttab \x01 ctl \xFF bad\n"
                       "Menu=Encode\\-Enc\n"
                       "TrackbarValues=96,128,192\n"
                       "TrackbarDefault=1\n"
                       "TrackbarDesc=low,mid,high\n"
                       "CustomDesc=Options\n"
                       "CustomLine=-x\n"
                       "N0inExt=.wav\n"
                       "N0outExt=.mp3\n"
                       "N0ErrorCode=enc\n"
                       "N0cmd0=enc '%i' '%o'\n"
                       "N1inExt=.wav\n"
                       "N1outExt=.mp3\n"
                       "N1StdIn=1\n"
                       "N1cmd0=enc - '%o'\n"
                       "[hidden]\n"
                       "Disable=1\n"
                       "ShortDesc=x\n"
                       "Menu=x\n"
                       "[default_converter]\n"
                       "ShortDesc=Decode\n"
                       "Menu=Decode\n"
                       "N0inExt=.mp3\n"
                       "N0outExt=.wav\n"
                       "N0StdOut=1\n"
                       "N0cmd0=dec '%i'\n";

TEST(ScriptsCommand, TextListsEveryLoadedScript) {
  CopiedProgram program;
  program.Put("prog_script.ini", kScripts);
  // The user file overrides enc's slider position and free-text line. The error-code file spells
  // the section Enc.
  program.Put("prog_script_user.ini", "[enc]\nTrackbarDefault=2\nTime=1000\nCustomLine=-y\n");
  program.Put("prog_script_errorcodes.ini", "[Enc]\n1=bad input\n");
  const test::ProcessResult result = program.Run({"scripts"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The text output copies the description bytes unchanged and shows the commands' single quotes
  // as double quotes. It lists step N1 before N0 and takes position 2 from the user file; the
  // slider runs 0 to 2 over the three values.
  EXPECT_EQ(result.out, "Scripts from prog_script.ini: 2 loaded; default converter: "
                        "default_converter\n"
                        "\n"
                        "[enc] Enc \xE2\x99\xAA\n"
                        "  Menu: Encode\\-Enc\n"
                        "  Description: back\\slash\ttab \x01 ctl \xFF bad\n"
                        "  Accepts: .wav (*.wav)\n"
                        "  Slider: 0 to 2, position 2, divisor 1, multiplier 1, decimals 0\n"
                        "  Slider values: 96,128,192\n"
                        "  Slider descriptions: low,mid,high\n"
                        "  Free text: Options: \"-y\"\n"
                        "  Steps:\n"
                        "    N1: .wav -> .mp3, StdIn\n"
                        "      enc - \"%o\"\n"
                        "    N0: .wav -> .mp3, rules Enc\n"
                        "      enc \"%i\" \"%o\"\n"
                        "\n"
                        "[default_converter] Decode\n"
                        "  Menu: Decode\n"
                        "  Accepts: .mp3 (*.mp3)\n"
                        "  Slider: none\n"
                        "  Steps:\n"
                        "    N0: .mp3 -> .wav, StdOut\n"
                        "      dec \"%i\"\n");
}

TEST(ScriptsCommand, JsonUsesTheFieldNames) {
  CopiedProgram program;
  program.Put("prog_script.ini", kScripts);
  // CustomLine0 and CustomLine1 become CustomLineHistory; a script without them reports null.
  program.Put("prog_script_user.ini",
              "[enc]\nTime=1000\nCustomLine=-y\nCustomLine0=-y\nCustomLine1=-z\n");
  program.Put("prog_script_errorcodes.ini", "[Enc]\n1=bad input\n");
  const test::ProcessResult result = program.Run({"scripts", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const test::ProcessResult check = CheckWithPython(
      result.out,
      "assert d['ScriptFile'] == 'prog_script.ini'\n"
      "assert d['default_converter'] == 'default_converter'\n"
      "assert [s['SectionName'] for s in d['Scripts']] == ['enc', 'default_converter']\n"
      "s = d['Scripts'][0]\n"
      "assert s['ShortDesc'] == 'Enc \\u266a'\n"
      "assert s['LongDesc'] == 'back\\\\slash\\ttab \\x01 ctl \\ufffd bad', s['LongDesc']\n"
      "assert s['Menu'] == 'Encode\\\\-Enc'\n"
      "assert s['AcceptedExtensions'] == '.wav ' and s['AcceptMask'] == '*.wav'\n"
      "t = s['Trackbar']\n"
      "assert (t['TrackbarMin'], t['TrackbarMax'], t['TrackbarDefault']) == (0, 2, 0)\n"
      "assert t['TrackbarValues'] == ['96', '128', '192'] and t['Time'] == 1000\n"
      "assert t['TrackbarDesc'] == ['low', 'mid', 'high'] and t['TrackbarSeparator'] == ''\n"
      "assert s['CustomDesc'] == 'Options' and s['CustomLine'] == '-y'\n"
      "assert s['CustomLineHistory'] == ['-y', '-z']\n"
      "assert s['OperatesOn'] == 0 and s['DisableConvert'] is False\n"
      "assert s['IconSmall'] == {'Name': '', 'Loaded': False}\n"
      "assert [x['N'] for x in s['Steps']] == [1, 0]\n"
      "n1, n0 = s['Steps']\n"
      "assert n1['StdIn'] is True and n1['StdOut'] is False and n1['ErrorCode'] is None\n"
      "assert n0['inExt'] == '.wav ' and n0['outExt'] == '.mp3' and n0['ErrorCode'] == 'Enc'\n"
      "assert n0['cmd'] == ['enc \"%i\" \"%o\"']\n"
      "assert d['Scripts'][1]['CustomLineHistory'] is None\n"
      "assert d['Scripts'][1]['Steps'][0]['StdOut'] is True");
  EXPECT_EQ(check.out, "ok\n") << check.err;
}

TEST(ScriptsCommand, NoScriptFileIsNoFailure) {
  CopiedProgram program;
  // With no sidecar files the command still exits 0 and reports zero scripts.
  const test::ProcessResult text = program.Run({"scripts"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.out, "Scripts from prog_script.ini: 0 loaded; default converter: none\n");
  // Said as every command says a file is missing.
  EXPECT_TRUE(text.err.ends_with("prog_script.ini does not exist.\n")) << text.err;
  const test::ProcessResult json = program.Run({"scripts", "--json"});
  EXPECT_EQ(json.exitCode, 0);
  // In the exact JSON for the empty case, default_converter is null and Scripts is an empty array.
  EXPECT_EQ(json.out, "{\n  \"ScriptFile\": \"prog_script.ini\",\n  \"default_converter\": null,\n"
                      "  \"Scripts\": []\n}\n");
}

TEST(ScriptsCommand, UsageErrors) {
  // Runs the executable where it was built. An unknown option is a usage error with exit code 2
  // and nothing on standard output.
  const test::ProcessResult result =
      test::RunCommand({test::Executable().string(), "scripts", "-x"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("unknown option \"-x\" for scripts."), std::string::npos);
}

// The shipped scripts, read from the pack the build made beside the program.
TEST(ScriptsCommand, ShippedScriptsThroughThePack) {
  const test::ProcessResult result =
      test::RunCommand({test::Executable().string(), "scripts", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Checks the shipped set: the named scripts exist and every script has at least one step with
  // commands. No command contains a single quote, and every step with an ErrorCode uses sox.
  const test::ProcessResult check = CheckWithPython(
      result.out,
      "assert d['ScriptFile'] == 'tunbrix_script.ini'\n"
      "assert d['default_converter'] == 'default_converter'\n"
      "names = [s['SectionName'] for s in d['Scripts']]\n"
      "for n in ['mp3_lame_vbr', 'flac', 'ogg_vorbis', 'opus', 'wavpack', 'musepack']:\n"
      "  assert n in names, n\n"
      "for s in d['Scripts']:\n"
      "  assert s['Steps'], s['SectionName']\n"
      "  for step in s['Steps']:\n"
      "    assert step['cmd'] and all(\"'\" not in c for c in step['cmd'])\n"
      "sox = [st for s in d['Scripts'] for st in s['Steps'] if st['ErrorCode']]\n"
      "assert sox and all(st['ErrorCode'] == 'sox' for st in sox)");
  EXPECT_EQ(check.out, "ok\n") << check.err;
}

} // namespace
} // namespace tunbrix
