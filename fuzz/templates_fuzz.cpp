// The command-line template expander over any template, with every variable
// of a single-file run filled in, tag fields included.
#include "fuzz_input.h"
#include "scripts/templates.h"

using namespace tunbrix;

namespace {

// Answers every tag name, including unknown ones, with text built from that name plus a non-ASCII
// letter, double quotes, a backslash and a slash, so each tag variable expands to text the
// expander must carry through as is.
struct TTagFields : ITagFieldSource {
  WideString GetItem(std::string_view name) const override {
    return u"Caf\u00e9 \"" + Utf8ToWide(name) + u"\" \\ 1/2";
  }
};

// Fills every field a single-file run can have, with spaces and quotes in paths and % sequences
// inside the custom line and fail message, then sets the slider fields for position 5.
tFileFormat SingleFileRun(const TTagFields &tags) {
  tFileFormat record;
  record.infile = u"/music/In \"q\"/a b.flac";
  record.outfile = u"/out/a b.mp3";
  record.tmpfile = u"/tmp/~tmp0001.wav";
  record.infiles = u"\"/music/a.flac\" \"/music/b.flac\"";
  record.outfiles = u"\"/out/a.mp3\" \"/out/b.mp3\"";
  record.customLine = u"--custom %i";
  record.exitCode = -1073741819;
  record.failMessage = "failed: %o";
  // Only the address of tags is kept, so tags must outlive the record; the fuzz entry keeps both
  // alive for the whole call.
  record.analysis = &tags;
  tScriptTrackbar bar;
  bar.minimum = -3;
  bar.maximum = 10;
  bar.divisor = 4;
  bar.decimals = 2;
  bar.values = {"a", "b", "c"};
  bar.descriptions = {"low", "%x", "high"};
  bar.valueLists[0] = std::vector<std::string>{"x", "y"};
  SetSliderFields(record, 5, bar, ',', SliderUse::CommandLine);
  return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TTagFields tags;
  const tFileFormat record = SingleFileRun(tags);
  get_format(fuzz::ToText(data, size), record);
  // The same template runs again on a copy with no tag source and the short and temporary names
  // set.
  tFileFormat folderRun = record;
  folderRun.analysis = nullptr;
  folderRun.shortinfile = u"/tmp/alias";
  folderRun.tmpoutfile = u"/tmp/~cnv0001.mp3";
  get_format(fuzz::ToText(data, size), folderRun);
  return 0;
}
