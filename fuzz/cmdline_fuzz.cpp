// The command-line splitter over any text: each argument quoted again must
// split back to itself, as every command line the program builds relies on.
#include <cstdio>
#include <cstdlib>

#include "foundation/WinExc32.h"
#include "fuzz_input.h"

using namespace tunbrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string> arguments = SplitCommandLine(fuzz::ToText(data, size));
  ProgramToken(Utf8ToWide(fuzz::ToText(data, size)));
  WideString line;
  for (const std::string &argument : arguments) {
    if (argument.find('\0') != std::string::npos) return 0; // no command line carries one
    line += QuoteArgument(Utf8ToWide(argument)) + u" ";
  }
  // Any bytes survive the way through wide text, so the arguments must come back whole.
  if (SplitCommandLine(WideToUtf8(line)) != arguments) {
    std::fprintf(stderr, "quoted arguments split differently\n");
    std::abort();
  }
  return 0;
}
