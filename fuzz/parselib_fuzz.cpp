// The script-file loader over any three files: the exit-code rules, the
// scripts and the user's overrides, in this order, apart on lines of
// "--8<--". Each loaded script is then shown as the window shows it: the
// menu, the slider label at its ends, and every step's command lines.
#include "foundation/datapaklib.h"
#include "fuzz_input.h"
#include "scripts/parselib.h"
#include "scripts/templates.h"

using namespace tunbrix;

namespace {

void ShowScript(const TScript &script) {
  const tScriptTrackbar &bar = script.trackbar;
  for (int32_t position : {bar.minimum, bar.maximum, bar.current}) {
    SliderLabel(position, bar, '.');
    tFileFormat record;
    record.infile = u"/music/a.flac";
    record.outfile = u"/out/a.mp3";
    SetSliderFields(record, position, bar, '.', SliderUse::CommandLine);
    for (const TAction &step : script.steps)
      for (const std::string &command : step.cmd)
        get_format(command, record);
  }
  IsExtensionAccepted(std::string("/music/a.flac"), script.acceptedExtensions);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string_view> parts = fuzz::SplitParts(fuzz::ToText(data, size), 3);
  MemoryFileSystem fs;
  fs.SetFile(u"/app/scripts_errorcodes.ini", fuzz::ToBytes(parts[0]));
  fs.SetFile(u"/app/scripts.ini", fuzz::ToBytes(parts[1]));
  fs.SetFile(u"/app/scripts_user.ini", fuzz::ToBytes(parts[2]));
  CDataPak pack(fs, u"/app/tunbrix.dat");
  CScript scripts(&pack);
  scripts.LoadScripts(u"scripts.ini");
  BuildScriptMenu(scripts);
  for (const auto &script : scripts.Scripts())
    ShowScript(*script);
  CScriptSelection selection;
  if (!scripts.Scripts().empty()) selection.ClickScript(scripts.Scripts().front().get(), 0, u"");
  return 0;
}
