/*
 * Implements the headless "tags write", "tags remove" and "info" commands and routes the batch tag
 * words on to RunBatchTagCommand. Each command parses its own words with ParseArguments, resolves
 * each file argument to an absolute path, and works through an IFileSystem, so the callers can run
 * it on real or substitute files. Tags are read into a CTAG by ReadFileTags, changed or removed
 * through the tag-target writers, and reported either as JSON built with TJsonWriter or as
 * indented "name: value" text. Usage problems return 2 and print the usage, failures of a file
 * return 1 with one sentence on err, and success returns 0. The overloads without an environment
 * build one from the files beside the executable through TProgramSurroundings.
 */
#include "app/headless_tags.h"

#include <cstdio>
#include <ostream>
#include <string_view>

#include "analysis/tag_targets.h"
#include "app/audio_info.h"
#include "app/headless_tagops.h"
#include "app/json_writer.h"
#include "app/sidecar.h"
#include "filelist/tunbrix_types.h"
#include "foundation/WinExc32.h"
#include "foundation/datapaklib.h"
#include "foundation/failure_text.h"
#include "foundation/file_io.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"
#include "settings/tag_settings.h"
#include "tags/id3v2frames.h"
#include "tags/item_names.h"
#include "tags/taglib.h"

namespace tunbrix {
namespace {

// ---- JSON

// 8-bit texts of the formats that store Windows-1252.
std::string Cp1252(std::string_view text) { return WideToUtf8(Cp1252ToWide(text)); }

// A name and its value go out as a two-element array, not an object member, so repeated names and
// their order survive in the output.
void WritePair(TJsonWriter &json, std::string_view name, const std::string &value) {
  json.BeginArray().String(name).String(value).EndArray();
}

// The fixed text fields of ID3v1 are 8-bit Windows-1252 and are converted to UTF-8; track, genre
// and tag size go out as numbers.
void WriteID3v1(TJsonWriter &json, const CID3 &id3) {
  json.BeginObject();
  json.Key("Title").String(Cp1252(id3.Title));
  json.Key("Artist").String(Cp1252(id3.Artist));
  json.Key("Album").String(Cp1252(id3.Album));
  json.Key("Year").String(Cp1252(id3.Year));
  json.Key("Comment").String(Cp1252(id3.Comment));
  json.Key("Track").Int(id3.Track);
  json.Key("Genre").Int(id3.Genre);
  json.Key("TagSize").Int(id3.TagSize);
  json.EndObject();
}

// Unpacks a three-character field name held in the low 24 bits of id, high byte first: bits 23–16
// give the first character, bits 7–0 the last; the top byte is ignored.
std::string Lyrics3FieldId(uint32_t id) {
  return {char(id >> 16 & 0xFF), char(id >> 8 & 0xFF), char(id & 0xFF)};
}

// Fields keep their stored order, each as a [name, data] pair, both converted from Windows-1252.
void WriteLyrics3(TJsonWriter &json, const CLyrics3 &lyrics) {
  json.BeginObject();
  json.Key("Artist").String(Cp1252(lyrics.Artist));
  json.Key("Title").String(Cp1252(lyrics.Title));
  json.Key("Album").String(Cp1252(lyrics.Album));
  json.Key("TagPosition").Int(lyrics.TagPosition);
  json.Key("TagSize").Int(lyrics.TagSize);
  json.Key("Fields").BeginArray();
  for (const auto &field : lyrics.Fields)
    WritePair(json, Cp1252(Lyrics3FieldId(field.ID)), Cp1252(field.Data));
  json.EndArray();
  json.EndObject();
}

// A compressed or encrypted frame is reported only by its id, size and flag, since its content is
// not decoded; otherwise the frame's layout decides which decoded fields appear, so a key is
// present only for the fields the frame type defines.
void WriteFrame(TJsonWriter &json, const TID3Frame &frame) {
  json.BeginObject();
  json.Key("FrameId").String(frame.FrameId);
  json.Key("Size").Int(int64_t(frame.Size()));
  if (frame.Flags.Compression) json.Key("Compressed").Bool(true);
  if (frame.Flags.Encryption) json.Key("Encrypted").Bool(true);
  if (!frame.Flags.Compression && !frame.Flags.Encryption) {
    const TID3FrameTextW fields = DecodeFrame(frame);
    const TID3Layout &layout = frame.Layout;
    if (layout[kFieldLanguage]) json.Key("Language").String(Cp1252(fields.Language));
    if (layout[kFieldMimeType]) json.Key("MimeType").String(Cp1252(fields.MimeType));
    if (layout[kFieldFrameId]) json.Key("LinkedFrameId").String(Cp1252(fields.LinkedFrameId));
    if (layout[kFieldFileNameOrUrl]) json.Key("FileNameOrUrl").String(Cp1252(fields.FileNameOrUrl));
    if (layout[kFieldPictureType]) json.Key("PictureType").Int(fields.PictureType);
    if (layout[kFieldDescription]) json.Key("Description").String(fields.Description);
    if (layout[kFieldText]) json.Key("Text").String(fields.Text);
    // MoreValues is not tied to a layout field: it appears whenever the decoded frame carries
    // further values beyond Text.
    if (!fields.MoreValues.empty()) {
      json.Key("MoreValues").BeginArray();
      for (const WideString &more : fields.MoreValues)
        json.String(more);
      json.EndArray();
    }
    if (layout[kFieldBinaryData]) json.Key("BinaryLength").Int(int64_t(fields.BinaryLength));
  }
  json.EndObject();
}

// Frames are written in their stored order through WriteFrame.
void WriteID3v2(TJsonWriter &json, const CID3v2 &id3) {
  json.BeginObject();
  json.Key("Version").Int(id3.Version);
  json.Key("Revision").Int(id3.Revision);
  json.Key("TagPosition").Int(id3.TagPosition);
  json.Key("TagSize").Int(id3.TagSize);
  json.Key("TotalSize").Int(id3.TotalSize);
  json.Key("Frames").BeginArray();
  for (const auto &frame : id3.Frames)
    WriteFrame(json, frame);
  json.EndArray();
  json.EndObject();
}

// A binary item shows only its raw byte count instead of a value; the locator and read-only flags
// appear only when set.
void WriteAPE(TJsonWriter &json, const CAPETag &ape) {
  json.BeginObject();
  json.Key("Version").Int(ape.Version);
  json.Key("TagSize").Int(ape.TagSize);
  json.Key("Items").BeginArray();
  for (const auto &item : ape.Items) {
    json.BeginObject();
    json.Key("Key").String(Cp1252(item.Key));
    if (item.Flags.Binary)
      json.Key("Binary").Bool(true).Key("Size").Int(int64_t(item.RawValue.size()));
    else
      json.Key("Value").String(item.Value);
    if (item.Flags.Locator) json.Key("Locator").Bool(true);
    if (item.Flags.ReadOnly) json.Key("ReadOnly").Bool(true);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

// Comment names are 8-bit and converted from Windows-1252, while values are already wide text.
void WriteVorbis(TJsonWriter &json, const CVorbisComments &vorbis) {
  json.BeginObject();
  json.Key("Vendor").String(vorbis.Vendor);
  json.Key("TotalSize").Int(vorbis.TotalSize);
  json.Key("Comments").BeginArray();
  for (const auto &c : vorbis.Comments)
    WritePair(json, Cp1252(c.Name), WideToUtf8(c.Value));
  json.EndArray();
  json.EndObject();
}

// ---- text

// "  name: value", both on one line.
void AppendTextLine(std::string &out, std::string_view name, std::string_view value) {
  // Both name and value pass through OneLine so a value with line breaks cannot split one entry
  // over several output lines.
  out.append("  ").append(OneLine(name)).append(": ").append(OneLine(value)) += '\n';
}

// Track and genre are printed as their stored numbers, not as names.
void AppendID3v1Text(std::string &out, const CID3 &id3) {
  out += "ID3v1:\n";
  AppendTextLine(out, "Title", Cp1252(id3.Title));
  AppendTextLine(out, "Artist", Cp1252(id3.Artist));
  AppendTextLine(out, "Album", Cp1252(id3.Album));
  AppendTextLine(out, "Year", Cp1252(id3.Year));
  AppendTextLine(out, "Comment", Cp1252(id3.Comment));
  AppendTextLine(out, "Track", std::to_string(id3.Track));
  AppendTextLine(out, "Genre", std::to_string(id3.Genre));
}

// Only the fields are listed here; the artist, title and album members that the JSON writer shows
// separately are not repeated.
void AppendLyrics3Text(std::string &out, const CLyrics3 &lyrics) {
  out += "Lyrics3:\n";
  for (const auto &field : lyrics.Fields)
    AppendTextLine(out, Lyrics3FieldId(field.ID), Cp1252(field.Data));
}

// The fields of a frame beside its text: "language eng, description "d"".
std::string FrameDetails(const TID3Layout &layout, const TID3FrameTextW &fields) {
  // Parts are collected first and then joined with ", " so there is no leading or trailing
  // separator; for a layout with language "eng" and description "d" the result is: language eng,
  // description "d".
  std::vector<std::string> parts;
  if (layout[kFieldLanguage]) parts.push_back("language " + Cp1252(fields.Language));
  if (layout[kFieldPictureType])
    parts.push_back("picture type " + std::to_string(fields.PictureType));
  if (layout[kFieldMimeType]) parts.push_back("MIME type " + Cp1252(fields.MimeType));
  if (layout[kFieldFrameId]) parts.push_back("linked frame " + Cp1252(fields.LinkedFrameId));
  if (layout[kFieldFileNameOrUrl]) parts.push_back("address " + Cp1252(fields.FileNameOrUrl));
  // An empty description is left out rather than shown as "".
  if (layout[kFieldDescription] && !fields.Description.empty())
    parts.push_back("description \"" + WideToUtf8(fields.Description) + "\"");
  std::string text;
  for (const std::string &part : parts)
    text += (text.empty() ? "" : ", ") + part;
  return text;
}

// "  COMM (language eng, description "d"): text"; a picture or other binary
// data by its size.
void AppendID3v2Text(std::string &out, const CID3v2 &id3) {
  // Each frame becomes one line; its details go in parentheses after the frame id.
  out += "ID3v2 frames:\n";
  for (const auto &frame : id3.Frames) {
    std::string name = frame.FrameId, value;
    // When a frame is both encrypted and compressed, the label says "encrypted"; in either case
    // only the size is known.
    if (frame.Flags.Compression || frame.Flags.Encryption) {
      name += frame.Flags.Encryption ? " (encrypted)" : " (compressed)";
      value = std::to_string(frame.Size()) + " bytes";
    } else {
      const TID3FrameTextW fields = DecodeFrame(frame);
      const std::string details = FrameDetails(frame.Layout, fields);
      if (!details.empty()) name += " (" + details + ")";
      if (frame.Layout[kFieldText]) value = WideToUtf8(fields.Text);
      // Several values as they are stored: one terminator between them.
      for (const WideString &more : fields.MoreValues)
        value.append(1, '\0').append(WideToUtf8(more));
      // Binary content is shown by its length, appended after any text with ", ".
      if (frame.Layout[kFieldBinaryData])
        value += (value.empty() ? "" : ", ") + std::to_string(fields.BinaryLength) + " bytes";
    }
    // The name and value built above are flattened to one line by AppendTextLine.
    AppendTextLine(out, name, value);
  }
}

// Keys are 8-bit text converted from Windows-1252; binary items are reported by size only, as in
// the JSON form.
void AppendAPEText(std::string &out, const CAPETag &ape) {
  out += "APE:\n";
  for (const auto &item : ape.Items) {
    if (item.Flags.Binary)
      AppendTextLine(out, Cp1252(item.Key),
                     "binary, " + std::to_string(item.RawValue.size()) + " bytes");
    else
      AppendTextLine(out, Cp1252(item.Key), WideToUtf8(item.Value));
  }
}

// The vendor string is listed first under the pseudo-name "(vendor)" so it cannot be mistaken for
// a comment name.
void AppendVorbisText(std::string &out, const CVorbisComments &vorbis) {
  out += "Vorbis comments:\n";
  AppendTextLine(out, "(vendor)", WideToUtf8(vorbis.Vendor));
  for (const auto &c : vorbis.Comments)
    AppendTextLine(out, Cp1252(c.Name), WideToUtf8(c.Value));
}

// ---- info

// One file's object; an unreadable one has only its name and the sentence
// that says why.
void WriteInfoJson(TJsonWriter &json, const std::string &fileArg, const CAudioFmt *fmt,
                   const std::string &problem) {
  // FileName is the argument exactly as given on the command line, not the resolved absolute path.
  json.BeginObject().Key("FileName").String(fileArg);
  // The name as the file system has it, for a name that is no UTF-8 text:
  // FileName shows its stray bytes as U+FFFD and cannot find the file again.
  if (!IsValidUtf8(fileArg)) json.Key("FileNameHex").String(HexOf(fileArg));
  // Without an analysis result the object ends right after the error sentence, with no audio or
  // tag keys.
  if (!fmt) {
    json.Key("Error").String(problem).EndObject();
    return;
  }
  // Audio properties are written into the object already opened above, then the list texts and the
  // tag as a nested "Tag" object.
  WriteAudioJson(json, *fmt);
  // The list's own texts, so a script sees what the window's columns show.
  json.Key("FormatText").String(FormatTextOf(*fmt));
  json.Key("TagSummary").String(TagSummaryOf(*fmt));
  WriteTagJson(json.Key("Tag"), *fmt->Tag);
  json.EndObject();
}

// Text form of one readable file: its name line, the audio lines, then the tag lines.
void AppendInfoText(std::string &out, const std::string &fileArg, const CAudioFmt &fmt) {
  out.append("FileName: ").append(fileArg) += '\n';
  AppendAudioInfoText(out, fmt);
  AppendTagInfoText(out, *fmt.Tag);
}

// ---- arguments

struct TFormatName {
  // The word accepted in a --formats list, compared case-insensitively by ParseTagFormats.
  const char *name;
  // The tag-format bits this word adds to the set.
  uint8_t bits;
};
// "present" adds kTagPresentOnly, which the commands later turn into the formats a file actually
// has; "all" adds AllTagFormats.
constexpr TFormatName kFormatNames[] = {
    {"id3v1", kTagID3v1},   {"id3v2", kTagID3v2},   {"lyrics3", kTagLyrics3},
    {"ape", kTagAPE},       {"vorbis", kTagVorbis}, {"present", kTagPresentOnly},
    {"all", AllTagFormats},
};

// Every usage problem exits with 2 and prints all the command forms, not only the one that was
// misused.
int Usage(THeadlessStreams streams, const std::string &problem) {
  streams.err << "tunbrix: " << problem << "\n"
              << "usage: tunbrix tags write [--formats F] FILE NAME=VALUE...\n"
                 "       tunbrix tags remove [--formats F] FILE...\n"
                 "       "
              << kBatchTagUsage
              << "       tunbrix info [--json] FILE...\n"
                 "F is a comma list of id3v1, id3v2, lyrics3, ape, vorbis, present or all.\n"
              << kInfoHelp;
  return 2;
}

// A failure about a file exits with 1; callers that go on to other files keep this return as their
// exit code.
int Fail(THeadlessStreams streams, const std::string &sentence) {
  streams.err << "tunbrix: " << sentence << "\n";
  return 1;
}

// The options before the first file; "--" ends them.
struct TTagArguments {
  // Set only when --formats appeared, so "no option" can be told apart from a list that parses to
  // zero bits.
  bool formatsGiven = false;
  // The bits of the last --formats given; an earlier one is overwritten.
  uint8_t formats = 0;
  bool json = false;
  // The remaining words: the files, and for "tags write" the NAME=VALUE pairs after the file.
  std::vector<std::string> rest;
};

// "" when the arguments are fine, else the usage problem.
std::string ParseArguments(const std::vector<std::string> &args, size_t from, bool takesFormats,
                           bool takesJson, TTagArguments &parsed) {
  // Starts at from so that a caller can skip the command word: the tags commands pass 1, info
  // passes 0.
  size_t i = from;
  for (; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    // The first word not starting with "--" ends the options; a single "-" word or "-x" is taken
    // as a file.
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) break;
    if (takesJson && a == "--json") {
      parsed.json = true;
      continue;
    }
    // Both "--formats LIST" and "--formats=LIST" are accepted.
    if (takesFormats && (a == "--formats" || a.rfind("--formats=", 0) == 0)) {
      std::string value;
      if (a == "--formats") {
        // "--formats" as the last word has no list after it and is a usage problem.
        if (++i == args.size()) return "--formats needs a list of tag formats.";
        value = args[i];
      } else {
        // 10 is the length of "--formats=", so "--formats=ape" yields "ape"; an empty remainder
        // fails in ParseTagFormats.
        value = a.substr(10);
      }
      if (!ParseTagFormats(value, parsed.formats))
        return "unknown tag formats \"" + value + "\" in --formats.";
      parsed.formatsGiven = true;
      continue;
    }
    // Any other "--" word is an error, including --json where it is not taken and --formats where
    // it is not taken.
    return "unknown option \"" + a + "\".";
  }
  // Everything from the stopping word on is kept, so a word after "--" is a file even if it starts
  // with "--".
  parsed.rest.assign(args.begin() + std::ptrdiff_t(i), args.end());
  return {};
}

// Turns a native command-line path into an absolute wide path, with relative paths resolved by
// AbsolutePathOf.
WideString PathOf(const std::string &arg) { return AbsolutePathOf(FromNativePath(arg)); }

// ---- tags write

// "tags write --help": the usage and the item names the program knows.
int WriteHelp(THeadlessStreams streams) {
  // Help goes to out and returns 0, unlike usage problems, which go to err.
  streams.out
      << "usage: tunbrix tags write [--formats F] FILE NAME=VALUE...\n"
         "Sets the items and writes them into the tag formats F, or without --formats\n"
         "into those of the tag rule for the file's extension. F is a comma list of\n"
         "id3v1, id3v2, lyrics3, ape, vorbis, present or all. An empty VALUE removes\n"
         "the item; a NAME given twice keeps the last value.\n\n"
         "Known item names (case, blanks, \"_\" and \"-\" do not count) and their fields:\n";
  // One line per known item: its name padded to column 18, then its ID3v2 frame ids, its
  // upper-cased Vorbis name, its APE key and the fixed formats that also hold it.
  for (const TKnownItem &item : KnownItems()) {
    std::string line = "  " + std::string(item.Name);
    // resize pads a short name with blanks and cuts a longer one to 18 characters.
    line.resize(18, ' ');
    line += "ID3v2 ";
    // A null first frame id is shown as "-"; a second frame id, when present, follows after "/".
    line += item.Frames[0] ? item.Frames[0] : "-";
    if (item.Frames[1]) line += std::string("/") + item.Frames[1];
    line += ", Vorbis " + WideToUtf8(UpperCaseW(Utf8ToWide(item.Vorbis))) + ", APE \"" + item.APE +
            "\"";
    if (item.FixedFields & kTagID3v1) line += ", ID3v1";
    if (item.FixedFields & kTagLyrics3) line += ", Lyrics3";
    streams.out << line << "\n";
  }
  streams.out << "Any other name is a free item, which only APE tags and Vorbis comments hold.\n";
  return 0;
}

// "" when every name can be stored in one of the formats, else the problem.
std::string UnstorableName(const std::vector<std::pair<std::string, WideString>> &assignments,
                           uint8_t formats) {
  // Reports only the first name that no chosen format holds, going through the names in the order
  // given.
  for (const auto &[name, value] : assignments) {
    // A name is fine when any of the target formats can hold it.
    if (FormatsHolding(name) & formats) continue;
    // An unknown name is a free item, so the message explains which formats hold free names.
    if (!FindKnownItem(name))
      return "unknown item name \"" + name +
             "\": only APE tags and Vorbis comments hold free names (tags write --help lists "
             "the known names).";
    // A known item whose formats are all outside the target gets the plainer message.
    return "none of the chosen tag formats holds the item \"" + name + "\".";
  }
  return {};
}

int WriteCommand(const std::vector<std::string> &args, THeadlessStreams streams,
                 TTagCommandEnvironment &env) {
  // "--help" is recognised only as the first word after "write"; later on it is an unknown option.
  if (args.size() > 1 && args[1] == "--help") return WriteHelp(streams);
  TTagArguments parsed;
  // Only --formats is accepted here; --json is rejected as an unknown option.
  if (auto problem = ParseArguments(args, 1, true, false, parsed); !problem.empty())
    return Usage(streams, problem);
  // The first remaining word is the file; all words after it must be NAME=VALUE.
  if (parsed.rest.empty()) return Usage(streams, "tags write needs a file.");
  const std::string &fileArg = parsed.rest[0];
  std::vector<std::pair<std::string, WideString>> assignments;
  for (size_t i = 1; i < parsed.rest.size(); ++i) {
    const std::string &a = parsed.rest[i];
    const size_t eq = a.find('=');
    // A word with no "=" or starting with "=" is rejected; "title=" is accepted with an empty
    // value, which removes the item.
    if (eq == std::string::npos || eq == 0)
      return Usage(streams, "\"" + a + "\" is not of the form NAME=VALUE.");
    // Only the first "=" splits, so "comment=a=b" sets comment to "a=b"; the value is converted
    // from UTF-8.
    assignments.emplace_back(a.substr(0, eq), Utf8ToWide(a.substr(eq + 1)));
  }
  // A file alone, with no assignment, is a usage problem rather than a no-op write.
  if (assignments.empty()) return Usage(streams, "tags write needs at least one NAME=VALUE.");

  const WideString path = PathOf(fileArg);
  // From the first read to the last write; the write's own lock nests in it.
  // A missing file is left to the read below, which names it.
  const TFileLock lock = env.fs.LockExclusive(path, kFileLockWait);
  // Only a lock held elsewhere stops the command here; any other lock status goes on to the read.
  if (lock.status == LockStatus::Locked) return Fail(streams, LockedFileText(fileArg));
  // The last error is cleared so that a failing read reports its own cause and not an earlier one.
  env.fs.ClearLastError();
  CTAG tag;
  // ReadFileTags fails only when the file cannot be opened; FileProblem then turns the error into
  // the sentence naming the file.
  if (!ReadFileTags(env.fs, path, tag))
    return Fail(streams, FileProblem(fileArg, "read", env.fs.LastError()));
  // A name given sets all the values of its item, whatever spelling it has.
  for (const auto &[name, value] : assignments)
    tag.ReplaceItem(name, value);

  // Starts from the --formats bits; when --formats was not given, it is replaced by the tag rule's
  // write set below.
  uint8_t formats = parsed.formats;
  // With explicit formats the tag rules are bypassed, so the name case and sort choices are
  // applied to the tag directly.
  if (parsed.formatsGiven) {
    tag.NameCase = env.choices.FixTagNames;
    tag.NameSort = env.choices.SortTagNames;
    // A tag read as 2.2 is written as 2.3; the writer makes only 2.3 and 2.4.
    if (tag.ID3v2.Version != 3 && tag.ID3v2.Version != 4) tag.ID3v2.Version = 3;
    // The revision is reset together with the version so a 2.2 tag does not carry its revision
    // into the 2.3 form.
    tag.ID3v2.Revision = 0;
  } else {
    // The plan is computed from the file's extension and the configured rules; the tag is passed
    // both as the read tag and the tag to write.
    const TTagWritePlan plan = PlanTagWrite(path, tag, tag, env.choices, env.rules);
    const std::string ext = WideToUtf8(LowerCaseW(ExtractFileExtW(path)));
    // A missing rule and a rule with an empty write set are both failures of the file (exit 1),
    // not usage problems.
    if (!plan.HasRule)
      return Fail(streams, "no tag rule names the extension \"" + ext + "\" of " + fileArg +
                               "; choose the formats with --formats.");
    if (plan.WriteSet == 0)
      return Fail(streams,
                  "the tag rule for \"" + ext + "\" writes no tag format to " + fileArg + ".");
    formats = plan.WriteSet;
  }
  // The real format bits are kept and kTagPresentOnly is replaced by the formats the file already
  // has; for example "present" on a file with ID3v2 and APE checks names against those two.
  const uint8_t target =
      (formats & AllTagFormats) | (formats & kTagPresentOnly ? tag.PresentFormats() : 0);
  // When the target is empty, for example "present" on a file with no tag, the name check is
  // skipped and the write decides.
  if (auto problem = target ? UnstorableName(assignments, target) : ""; !problem.empty())
    return Usage(streams, problem);
  // Cleared again so a write failure is not reported with the read's error state.
  env.fs.ClearLastError();
  const TTagTargetResult written = WriteTagsToFile(env.fs, path, tag, formats, env.runner);
  // Success needs both no refusal and a done result; anything else becomes a sentence built from
  // the result and the file system's error.
  if (written.Refusal == TTagRefusal::None && written.Result == kTagDone) return 0;
  return Fail(streams, TagTargetFailureText(env.fs, written, fileArg, path, false));
}

// ---- tags remove

int RemoveCommand(const std::vector<std::string> &args, THeadlessStreams streams,
                  TTagCommandEnvironment &env) {
  // Same options as write: --formats only.
  TTagArguments parsed;
  if (auto problem = ParseArguments(args, 1, true, false, parsed); !problem.empty())
    return Usage(streams, problem);
  if (parsed.rest.empty()) return Usage(streams, "tags remove needs at least one file.");
  // Without --formats every format is removed.
  uint8_t formats = parsed.formatsGiven ? parsed.formats : AllTagFormats;
  // Removing the formats present is removing whatever is there.
  if (formats & kTagPresentOnly) formats = AllTagFormats;
  // Each file is tried even after one fails; the exit code stays 1 once any file has failed.
  int exitCode = 0;
  for (const std::string &fileArg : parsed.rest) {
    // A file that cannot be opened is reported with its cause and skipped, so RemoveTagsFromFile
    // only gets files that could be opened.
    const WideString path = PathOf(fileArg);
    env.fs.ClearLastError();
    if (!env.fs.Open(path, FileMode::Read)) {
      exitCode = Fail(streams, FileProblem(fileArg, "read", env.fs.LastError()));
      continue;
    }
    // The formats are the same for every file; the result is checked like a write, with true
    // telling the failure text that this was a removal.
    const TTagTargetResult removed = RemoveTagsFromFile(env.fs, path, formats, env.runner);
    if (removed.Refusal != TTagRefusal::None || removed.Result != kTagDone)
      exitCode = Fail(streams, TagTargetFailureText(env.fs, removed, fileArg, path, true));
  }
  // 0 only when every file was opened and had its tags removed.
  return exitCode;
}

// ---- the program's own surroundings

// The real files, a runner for the external programs, and the
// configuration file beside the executable.
struct TProgramSurroundings {
  // names is set in the initialiser list because the body needs its data pack and configuration
  // paths; fs is already constructed by then since it is declared before the body runs.
  TProgramSurroundings() : names(MakeSidecarNames(GetExecutablePathW())) {
    CDataPak pak(fs, names.DataPack());
    settings = LoadSettings(pak, WideToUtf8(names.ConfigRead()), {names.exeDir, names.base});
  }
  TSidecarNames names;
  RealFileSystem fs;
  TSettings settings;
  CUninterruptedRun control;
  CRecordingDesktop desktop;
  // The run log path is passed only when the debug run list setting is on; otherwise it is an
  // empty string.
  TRunContext Runner() {
    return {names.exeDir, control, desktop,
            settings.General.SaveDebugRunPrgList ? names.RunLog() : WideString()};
  }
};

} // namespace

// Splits text at commas and ORs the bits of each word; "id3v1,APE" gives kTagID3v1 | kTagAPE, and
// a repeated word changes nothing.
bool ParseTagFormats(const std::string &text, uint8_t &formats) {
  uint8_t bits = 0;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string word =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const TFormatName *found = nullptr;
    for (const auto &f : kFormatNames)
      if (SameTextAscii(word, f.name)) found = &f;
    // An unknown word fails the whole list; an empty text, an empty word from ",," or a trailing
    // comma also fail, since "" matches no name.
    if (!found) return false;
    bits |= found->bits;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // formats is written only on success, so a failed parse leaves the caller's value untouched.
  formats = bits;
  return true;
}

// Returns false only when the file cannot be opened; what the tag readers find, including nothing,
// still returns true.
bool ReadFileTags(IFileSystem &fs, const WideString &path, CTAG &tag) {
  if (!fs.Open(path, FileMode::Read)) return false;
  // Vorbis comments are read by a separate call after the other formats.
  tag.ReadTags(fs, path, AllTagFormats);
  ReadVorbisComments(fs, path, tag);
  // The item list is built only after both reads, so it can include items from Vorbis comments as
  // well.
  tag.LoadItems();
  return true;
}

// The summary flags, item list and pictures are always written; each format's own section appears
// only when that format is present.
void WriteTagJson(TJsonWriter &json, const CTAG &tag) {
  json.BeginObject();
  json.Key("HasTag").Bool(tag.HasTag);
  json.Key("HasID3v1").Bool(tag.HasID3v1);
  json.Key("HasID3v2").Bool(tag.HasID3v2);
  json.Key("HasLyrics3").Bool(tag.HasLyrics3);
  json.Key("HasAPE").Bool(tag.HasAPE);
  json.Key("HasVorbis").Bool(tag.HasVorbis);
  json.Key("TotalTagSize").Int(tag.TotalTagSize);
  json.Key("Items").BeginArray();
  for (const auto &item : tag.Items)
    WritePair(json, item.Name, WideToUtf8(item.Value));
  json.EndArray();
  json.Key("Pictures").BeginArray();
  for (const auto &picture : tag.Pictures) {
    json.BeginObject();
    json.Key("Type").Int(picture.Type);
    json.Key("TypeName").String(PictureTypeName(picture.Type));
    json.Key("MimeType").String(picture.MimeType);
    json.Key("Description").String(picture.Description);
    // Pictures are described by type, MIME type, description and byte size; the image data itself
    // is not written.
    json.Key("Size").Int(int64_t(picture.Size()));
    json.EndObject();
  }
  json.EndArray();
  if (tag.HasID3v1) WriteID3v1(json.Key("ID3v1"), tag.ID3v1);
  if (tag.HasLyrics3) WriteLyrics3(json.Key("Lyrics3"), tag.Lyrics3);
  if (tag.HasID3v2) WriteID3v2(json.Key("ID3v2"), tag.ID3v2);
  if (tag.HasAPE) WriteAPE(json.Key("APE"), tag.APE);
  if (tag.HasVorbis) WriteVorbis(json.Key("Vorbis"), tag.Vorbis);
  json.EndObject();
}

void AppendTagInfoText(std::string &out, const CTAG &tag) {
  out += "Tag: ";
  // listStart marks where the format names begin, so the lambda knows whether a separator is
  // needed and the code below whether any name was added.
  const size_t listStart = out.size();
  const auto add = [&](bool has, std::string_view what) {
    if (!has) return;
    if (out.size() > listStart) out += ", ";
    out += what;
  };
  // A fixed buffer for the two version texts; snprintf's return length bounds the view handed to
  // add.
  char text[96];
  add(tag.HasID3v1, "ID3v1");
  add(tag.HasLyrics3, "Lyrics3");
  if (tag.HasID3v2)
    add(true, {text, size_t(std::snprintf(text, sizeof text, "ID3v2.%d.%d", tag.ID3v2.Version,
                                          tag.ID3v2.Revision))});
  if (tag.HasAPE)
    add(true,
        {text, size_t(std::snprintf(text, sizeof text, "APE v%g", tag.APE.Version / 1000.0))});
  add(tag.HasVorbis, "Vorbis");
  // With no format present the line reads "Tag: none".
  if (out.size() == listStart) out += "none";
  out += "\nTotalTagSize: " + std::to_string(tag.TotalTagSize) + '\n';
  for (const auto &item : tag.Items)
    AppendTextLine(out, item.Name, WideToUtf8(item.Value));
  for (const auto &picture : tag.Pictures)
    AppendTextLine(out, "Picture", PictureSummary(picture, picture.Size()));
  // Then each format as it is stored: every value, also those no item shows.
  if (tag.HasID3v1) AppendID3v1Text(out, tag.ID3v1);
  // Each present format's section follows the item and picture lines, in the order ID3v1, Lyrics3,
  // ID3v2, APE, Vorbis.
  if (tag.HasLyrics3) AppendLyrics3Text(out, tag.Lyrics3);
  if (tag.HasID3v2) AppendID3v2Text(out, tag.ID3v2);
  if (tag.HasAPE) AppendAPEText(out, tag.APE);
  if (tag.HasVorbis) AppendVorbisText(out, tag.Vorbis);
}

int RunTagsCommand(const std::vector<std::string> &args, THeadlessStreams streams,
                   TTagCommandEnvironment &environment) {
  // args are the words after "tags"; write and remove receive them whole and skip args[0]
  // themselves.
  if (args.empty()) return Usage(streams, "tags needs a command such as \"write\" or \"remove\".");
  if (args[0] == "write") return WriteCommand(args, streams, environment);
  if (args[0] == "remove") return RemoveCommand(args, streams, environment);
  // The batch commands get the environment's settings when given, otherwise defaults whose
  // advanced tag rules are the default ones.
  if (IsBatchTagCommand(args[0])) {
    TSettings defaults;
    defaults.TaggingAdv = DefaultTagRules();
    // defaults lives until RunBatchTagCommand returns, so the reference stays valid for the whole
    // call.
    const TSettings &settings = environment.settings ? *environment.settings : defaults;
    return RunBatchTagCommand(args, streams, environment.fs, settings, environment.runner);
  }
  return Usage(streams, "unknown tags command \"" + args[0] + "\".");
}

int RunTagsCommand(const std::vector<std::string> &args, THeadlessStreams streams) {
  // The surroundings own the file system and settings that the environment refers to, so they must
  // outlive the call below.
  TProgramSurroundings surroundings;
  const TRunContext runner = surroundings.Runner();
  // The write choices and tag rules are derived from the loaded settings once, before the command
  // runs.
  TTagCommandEnvironment environment{
      surroundings.fs, &runner, TagWriteChoicesFromSettings(surroundings.settings.Tagging),
      TagRulesFromSettings(surroundings.settings.TaggingAdv), &surroundings.settings};
  return RunTagsCommand(args, streams, environment);
}

// args are the words after "info"; only --json is accepted as an option.
int RunInfoCommand(const std::vector<std::string> &args, THeadlessStreams streams, IFileSystem &fs,
                   const TWorkerPlan &workers) {
  TTagArguments parsed;
  if (auto problem = ParseArguments(args, 0, false, true, parsed); !problem.empty())
    return Usage(streams, problem);
  if (parsed.rest.empty()) return Usage(streams, "info needs at least one file.");
  // The result of analysing one file, handed from the analyse step to the print step.
  struct TAnalysis {
    std::unique_ptr<CAudioFmt> fmt; // null when the file could not be read
    // The file system's last error, saved right after a failed analysis.
    int error = 0;
  };
  // The analysis uses the file system it is given and reads the error from that same one, clearing
  // it first so the error belongs to this file.
  const auto analyse = [](IFileSystem &own, const std::string &fileArg) {
    own.ClearLastError();
    TAnalysis a{AnalyseReadableFile(own, PathOf(fileArg))};
    if (!a.fmt) a.error = own.LastError();
    return a;
  };
  // Each file goes out as soon as it is done, in one piece.
  int exitCode = 0;
  // With --json, one array is opened here, each file's object is flushed as soon as it is printed,
  // and only the closing bracket remains for the end.
  TJsonWriter json;
  if (parsed.json) json.BeginArray();
  std::string text;
  bool firstText = true;
  // A file that could not be read sets the exit code to 1 and gets its sentence on err; in text
  // mode nothing goes to out for it, while in JSON mode it still gets an object with "Error".
  const auto print = [&](const std::string &fileArg, TAnalysis a) {
    const std::string problem = a.fmt ? "" : FileProblem(fileArg, "read", a.error);
    if (!a.fmt) exitCode = Fail(streams, problem);
    if (parsed.json) {
      WriteInfoJson(json, fileArg, a.fmt.get(), problem);
      // Only the text produced since the last flush is written, then dropped, so the output grows
      // one file at a time.
      streams.out << json.Pending();
      json.ClearPending();
    } else if (a.fmt) {
      text.clear();
      // A blank line goes before every text report but the first, so the reports are separated
      // without a trailing blank line.
      if (!firstText) text += '\n';
      firstText = false;
      AppendInfoText(text, fileArg, *a.fmt);
      streams.out << text;
    }
  };
  // Each file argument is analysed and then passed with its result to print.
  ForEachInOrder(parsed.rest, fs, workers, analyse, print);
  // The closing bracket is the last pending text; an all-unreadable run still yields a complete
  // array.
  if (parsed.json) streams.out << json.EndArray().Pending();
  return exitCode;
}

// Analyses real files with the worker plan that AllProcessorsOnDisk returns.
int RunInfoCommand(const std::vector<std::string> &args, THeadlessStreams streams) {
  RealFileSystem fs;
  return RunInfoCommand(args, streams, fs, AllProcessorsOnDisk());
}

} // namespace tunbrix
