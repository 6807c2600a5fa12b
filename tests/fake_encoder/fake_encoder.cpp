// A stand-in for a command-line encoder that misbehaves on purpose:
//   fake_encoder SEED INPUT OUTPUT
// What it does with INPUT follows from SEED and INPUT's file name
// (support/fake_encoder.h).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "support/fake_encoder.h"

namespace {

using tunbrix::test::FakeBehaviour;

std::string ReadAll(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteAll(const char *path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

std::string FileName(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A signal of the kinds real crashes end with, the same one for the same file.
[[noreturn]] void Crash(const std::string &input) {
  static const int kSignals[] = {SIGSEGV, SIGABRT, SIGKILL};
  const int signal = kSignals[input.size() % 3];
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(99);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fake_encoder SEED INPUT OUTPUT\n");
    return 2;
  }
  const uint32_t seed = uint32_t(std::strtoul(argv[1], nullptr, 10));
  const std::string input = ReadAll(argv[2]);
  switch (tunbrix::test::FakeBehaviourOf(seed, FileName(argv[2]))) {
  case FakeBehaviour::Succeed: return WriteAll(argv[3], input) ? 0 : 1;
  case FakeBehaviour::FailExit:
    WriteAll(argv[3], input.substr(0, input.size() / 2));
    return tunbrix::test::kFakeFailExitCode;
  case FakeBehaviour::Crash: Crash(input);
  case FakeBehaviour::Hang:
    for (;;)
      pause();
  case FakeBehaviour::EmptyOutput: return WriteAll(argv[3], "") ? 0 : 1;
  case FakeBehaviour::FloodStderr: {
    const std::string line(1023, 'e');
    for (int i = 0; i < 4096; ++i)
      std::fprintf(stderr, "%s\n", line.c_str());
    return WriteAll(argv[3], input) ? 0 : 1;
  }
  }
  return 1;
}
