// The configuration and a language file over any two files, apart on a line
// of "--8<--", read as at start-up.
#include "foundation/datapaklib.h"
#include "fuzz_input.h"
#include "settings/language.h"
#include "settings/settings.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string_view> parts = fuzz::SplitParts(fuzz::ToText(data, size), 2);
  MemoryFileSystem fs;
  fs.SetFile(u"/app/tunbrix.ini", fuzz::ToBytes(parts[0]));
  fs.SetFile(u"/app/german.ini", fuzz::ToBytes(parts[1]));
  CDataPak pack(fs, u"/app/tunbrix.dat");
  const TSettingsPaths paths{u"/app/", u"/app/tunbrix"};
  LoadSettings(pack, "tunbrix.ini", paths, fuzz::TrapLog());
  ApplyLanguage(fs, u"/app/german.ini", fuzz::TrapLog());
  return 0;
}
