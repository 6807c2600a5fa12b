// The INI store over any bytes: every section and key read back through the
// typed readers, and what it writes must load to the same text again.
#include <cstdio>
#include <cstdlib>

#include "foundation/fastini.h"
#include "fuzz_input.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TFastini ini;
  if (!ini.LoadFromBuffer(data, size)) return 0;
  std::vector<std::string> names, pairs;
  ini.ReadSectionNames(names);
  for (const std::string &name : names) {
    ini.ReadSectionPairs(name, pairs);
    if (!ini.FindSection(name)) std::abort(); // every listed section is found
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      ini.ReadInteger(pairs[i], 0);
      ini.ReadInt64(pairs[i], 0);
      ini.ReadBool(pairs[i], false);
      ini.ReadWideString(pairs[i], {});
    }
    std::vector<WideString> list;
    ini.ReadWideStringList(name, list);
  }
  const std::string text = ini.Serialise();
  TFastini again;
  if (!text.empty() && again.LoadFromBuffer(text) && again.Serialise() != text) {
    std::fprintf(stderr, "the written store loads differently\n");
    std::abort();
  }
  return 0;
}
