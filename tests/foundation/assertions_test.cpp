/*
 * Tests Guarded, which runs a piece of work and returns its result. If the work throws, Guarded
 * returns the given fallback instead and, when a log sink is given, writes one line: the operation
 * name, then the cause. One table test pairs each kind of exception with its log line. Two further
 * tests cover work with no result and a fallback that must convert to the work's return type.
 */
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/assertions.h"

namespace tunbrix {
namespace {

TEST(Guarded, AFaultBecomesOneLogLineAndTheFallback) {
  struct Case {
    const char *name;
    std::function<int()> work;
    int result;
    std::vector<std::string> log;
  };
  // A consistency error shows its expression, source and line. bad_alloc and length_error get
  // fixed wording, and any other exception shows its what() text.
  const std::vector<Case> cases = {
      {"consistency error",
       []() -> int { throw TConsistencyError("Frames.empty()", "tagid3v2", 120); },
       -1,
       {"Read: Frames.empty() (tagid3v2, line 120)"}},
      {"out of memory", []() -> int { throw std::bad_alloc(); }, -1, {"Read: out of memory"}},
      {"hostile size",
       []() -> int { throw std::length_error("vector"); },
       -1,
       {"Read: size too large (vector)"}},
      {"other exception", []() -> int { throw std::runtime_error("bad"); }, -1, {"Read: bad"}},
      {"no exception", [] { return 5; }, 5, {}},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh log, so a line left over from an earlier case would show up as a
    // mismatch.
    std::vector<std::string> log;
    const DebugLog sink = [&](std::string_view line) { log.emplace_back(line); };
    EXPECT_EQ(Guarded("Read", sink, -1, c.work), c.result) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
    // Without a log the fault passes silently, with the same result.
    EXPECT_EQ(Guarded("Read", {}, -1, c.work), c.result) << c.name;
  }
}

TEST(Guarded, WorkWithoutAResult) {
  std::vector<std::string> log;
  const DebugLog sink = [&](std::string_view line) { log.emplace_back(line); };
  int done = 0;
  Guarded("Analyse", sink, [&] { ++done; });
  Guarded("Analyse", sink, [&] {
    ++done;
    throw std::runtime_error("stopped");
  });
  // With an empty sink a bad_alloc adds nothing, so the log holds only the line from the second
  // call.
  Guarded("Analyse", {}, [] { throw std::bad_alloc(); });
  EXPECT_EQ(done, 2);
  EXPECT_EQ(log, std::vector<std::string>{"Analyse: stopped"});
}

TEST(Guarded, TheFallbackConvertsToTheWorksResult) {
  // The std::nullopt fallback has to become an empty optional<string>, the type the work returns.
  const auto none = Guarded("Name", {}, std::nullopt,
                            []() -> std::optional<std::string> { throw std::bad_alloc(); });
  EXPECT_FALSE(none.has_value());
}

} // namespace
} // namespace tunbrix
