// The behaviours of the fake encoder (tests/fake_encoder): which one a run
// takes follows from a seed and the input's file name, so that a test knows
// beforehand what every run will do and a failing run can be repeated.
#pragma once

#include <cstdint>
#include <string_view>

namespace tunbrix::test {

enum class FakeBehaviour {
  Succeed,     // copies the input to the output
  FailExit,    // writes part of the output and exits with 3
  Crash,       // dies by a signal
  Hang,        // sleeps until it is killed
  EmptyOutput, // writes an empty output and exits with 0
  FloodStderr, // writes a few megabytes to standard error, then succeeds
};

constexpr int kFakeBehaviours = 6;
constexpr int kFakeFailExitCode = 3;

// FNV-1a over the seed and the name, spread over the behaviours with
// success the most common, as in real batches.
inline FakeBehaviour FakeBehaviourOf(uint32_t seed, std::string_view fileName) {
  uint32_t hash = 2166136261u ^ seed;
  for (const char c : fileName)
    hash = (hash ^ uint8_t(c)) * 16777619u;
  hash ^= hash >> 15;
  const uint32_t pick = hash % 16;
  if (pick < 7) return FakeBehaviour::Succeed;
  if (pick < 9) return FakeBehaviour::FailExit;
  if (pick < 11) return FakeBehaviour::Crash;
  if (pick < 12) return FakeBehaviour::Hang;
  if (pick < 14) return FakeBehaviour::EmptyOutput;
  return FakeBehaviour::FloodStderr;
}

} // namespace tunbrix::test
