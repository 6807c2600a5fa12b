/*
 * Checks that ForEachInOrder and COrderedWorkers hand results back in the order jobs were given,
 * however long each job takes. Each worker gets a file system from the plan's factory, and a lone
 * worker uses the caller's own. A job's exception is rethrown at its own turn in TakeFirst.
 * DropAll discards jobs still waiting, so a later TakeFirst returns only newer results.
 */
#include "foundation/ordered_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>

namespace tunbrix {
namespace {

using namespace std::chrono_literals;

// Memory file systems, counted as they are made.
TWorkerPlan CountedPlan(unsigned workers, std::atomic<int> &made) {
  // The factory captures made by reference, so the counter must outlive every worker built from
  // the plan.
  return {workers, [&made] {
            ++made;
            return std::make_unique<MemoryFileSystem>();
          }};
}

TEST(OrderedWorkers, ResultsComeInTheOrderGivenEachWorkerWithItsOwnFileSystem) {
  std::vector<int> items(200);
  for (int i = 0; i < 200; ++i)
    items[size_t(i)] = i;
  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    MemoryFileSystem own;
    std::atomic<int> made = 0;
    std::mutex mutex;
    std::set<IFileSystem *> used;
    std::vector<int> seen;
    ForEachInOrder(
        items, own, CountedPlan(workers, made),
        [&](IFileSystem &fs, int i) {
          // Delays of 0 to 600 microseconds make jobs finish out of order; item 1 gives 7919 % 13
          // = 2, so it sleeps 100 microseconds.
          std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 13 * 50));
          std::lock_guard lock(mutex);
          used.insert(&fs);
          return i * 2;
        },
        [&](int item, int result) {
          EXPECT_EQ(result, item * 2);
          seen.push_back(item);
        });
    EXPECT_EQ(seen, items);
    // With one worker the caller's file system is used and the factory is never called; with
    // three, each worker makes one.
    EXPECT_EQ(made, workers == 1 ? 0 : int(workers));
    EXPECT_LE(used.size(), workers);
    EXPECT_EQ(used.count(&own), workers == 1 ? 1u : 0u) << "the caller's file system only alone";
  }
}

TEST(OrderedWorkers, AnErrorComesInItsTurnAndDroppedJobsNeverRun) {
  std::atomic<int> made = 0;
  COrderedWorkers<int> workers(CountedPlan(2, made));
  std::atomic<bool> release = false;
  std::atomic<int> ran = 0;
  workers.Submit([](IFileSystem &) { return 1; });
  workers.Submit([](IFileSystem &) -> int { throw std::runtime_error("broken"); });
  workers.Submit([](IFileSystem &) { return 3; });
  // The second job throws; its exception surfaces on the second TakeFirst, after result 1 and
  // before result 3.
  EXPECT_EQ(workers.TakeFirst(10s), 1);
  EXPECT_THROW(workers.TakeFirst(10s), std::runtime_error);
  EXPECT_EQ(workers.TakeFirst(10s), 3);
  EXPECT_EQ(workers.TakeFirst(0ms), std::nullopt) << "none pending";

  // Both workers held up; what waits behind them is dropped.
  for (int i = 0; i < 2; ++i)
    workers.Submit([&](IFileSystem &) {
      while (!release)
        std::this_thread::sleep_for(1ms);
      return ++ran;
    });
  for (int i = 0; i < 5; ++i)
    workers.Submit([&](IFileSystem &) { return ++ran; });
  EXPECT_EQ(workers.TakeFirst(20ms), std::nullopt) << "not done in time";
  // Pending counts every job not yet taken, running or queued: 2 + 5 = 7.
  EXPECT_EQ(workers.Pending(), 7u);
  workers.DropAll();
  EXPECT_EQ(workers.Pending(), 0u);
  // Release comes only after DropAll, so the held jobs finish after their results are no longer
  // wanted.
  release = true;
  workers.Submit([](IFileSystem &) { return 42; });
  EXPECT_EQ(workers.TakeFirst(10s), 42) << "the next job's result, not a dropped one";
  EXPECT_LE(ran, 2) << "the dropped jobs that had not started never ran";
}

} // namespace
} // namespace tunbrix
