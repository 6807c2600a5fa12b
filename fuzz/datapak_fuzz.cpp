// The data pack over any bytes: the index is built, then every entry name the
// archive holds is read (and inflated) as the program reads its sidecar files.
#include <string>

#include "foundation/datapaklib.h"
#include "fuzz_input.h"

using namespace tunbrix;

namespace {

// The names of the local headers in the input, as the reader would lower-case
// and look them up; a name need not be whole to be worth a lookup.
std::vector<std::string> EntryNames(std::string_view input) {
  std::vector<std::string> names;
  for (size_t at = input.find("PK\x03\x04"); at != std::string_view::npos && names.size() < 64;
       at = input.find("PK\x03\x04", at + 1)) {
    if (at + 30 > input.size()) break;
    const size_t length = uint8_t(input[at + 26]) | uint8_t(input[at + 27]) << 8;
    names.emplace_back(input.substr(at + 30, length));
  }
  return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryFileSystem fs;
  fs.SetFile(u"/pack/tunbrix.dat", fuzz::ToBytes(data, size));
  CDataPak pack(fs, u"/pack/tunbrix.dat");
  for (const std::string &name : EntryNames(fuzz::ToText(data, size))) {
    pack.ReadFile(name);
    pack.ReadStream(name);
  }
  pack.ReadFile("tunbrix_script.ini");
  return 0;
}
