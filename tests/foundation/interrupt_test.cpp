// Ctrl-C and SIGTERM become a request while a catcher lives; a second signal
// still ends the program, and the previous handlers come back.
#include <gtest/gtest.h>

#include <csignal>

#include "foundation/interrupt.h"

namespace tunbrix {
namespace {

TEST(InterruptCatcher, FirstSignalIsARequest) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    CInterruptCatcher catcher;
    EXPECT_FALSE(catcher.Requested());
    std::raise(sig);
    EXPECT_TRUE(catcher.Requested());
  }
  CInterruptCatcher fresh;
  EXPECT_FALSE(fresh.Requested());
}

TEST(InterruptCatcher, SecondSignalEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CInterruptCatcher catcher;
        std::raise(SIGINT);
        std::raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
}

extern "C" void Ignore(int) {}

TEST(InterruptCatcher, RestoresThePreviousHandlers) {
  struct sigaction mine = {};
  mine.sa_handler = Ignore;
  struct sigaction before[2];
  ASSERT_EQ(sigaction(SIGINT, &mine, &before[0]), 0);
  ASSERT_EQ(sigaction(SIGTERM, &mine, &before[1]), 0);
  { CInterruptCatcher catcher; }
  for (const int sig : {SIGINT, SIGTERM}) {
    struct sigaction now = {};
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, Ignore) << sig;
  }
  sigaction(SIGINT, &before[0], nullptr);
  sigaction(SIGTERM, &before[1], nullptr);
}

} // namespace
} // namespace tunbrix
