// The block container over any bytes: every record is unpacked in turn and
// every item read through each typed reader, as the saved list reads them.
#include "filelist/block_packer.h"
#include "fuzz_input.h"

using namespace tunbrix;

namespace {

void ReadAll(const CBlockContainer &container) {
  for (const CBlockItem &item : container.Items()) {
    container.ReadText(item.Key);
    container.ReadInt(item.Key);
    container.ReadInt64(item.Key);
    container.ReadDouble(item.Key);
    container.ReadBool(item.Key);
  }
  for (const auto &child : container.Containers())
    ReadAll(*child);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t position = 0;
  while (position < size) {
    CBlockPacker packer;
    const size_t before = position;
    if (packer.Unpack(data, size, position) == TUnpackResult::Damaged) break;
    if (position <= before) std::abort(); // no progress would loop for ever
    for (const auto &root : packer.Containers())
      ReadAll(*root);
  }
  return 0;
}
