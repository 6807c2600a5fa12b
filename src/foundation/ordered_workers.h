// Work on a few threads whose results come back in the order it was given:
// the analysis of many files runs on every core while the caller keeps the
// list in the order it walked the files. Each thread reads through a file
// system object of its own, so no file-interface state is shared.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/file_io.h"

namespace tunbrix {

using FileSystemFactory = std::function<std::unique_ptr<IFileSystem>()>;

// How many threads analyse files and how each gets its file system. Fewer
// than two: the caller does the work itself, through its own file system.
struct TWorkerPlan {
  unsigned workers = 1;
  FileSystemFactory makeFileSystem;
  bool Parallel() const { return workers > 1 && makeFileSystem != nullptr; }
};

// One worker per processor this process may run on, each over the real
// file system.
TWorkerPlan AllProcessorsOnDisk();

// The results a caller holds at most before it takes the first one: keeps
// the memory bounded while a slow file holds up the order.
inline size_t PendingWindow(const TWorkerPlan &plan) { return 16 * size_t(plan.workers); }

template <typename Result> class COrderedWorkers {
public:
  using Job = std::function<Result(IFileSystem &)>;

  // One thread per file system made by plan.makeFileSystem.
  explicit COrderedWorkers(const TWorkerPlan &plan) {
    for (unsigned i = 0; i < plan.workers; ++i)
      fileSystems_.push_back(plan.makeFileSystem());
    for (auto &fs : fileSystems_)
      threads_.emplace_back([this, &fs] { Work(*fs); });
  }
  // Waits for the jobs that are running; the ones not started are dropped.
  ~COrderedWorkers() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      todo_.clear();
    }
    workAvailable_.notify_all();
    for (std::thread &t : threads_)
      t.join();
  }
  COrderedWorkers(const COrderedWorkers &) = delete;
  COrderedWorkers &operator=(const COrderedWorkers &) = delete;

  void Submit(Job job) {
    auto slot = std::make_shared<TSlot>();
    std::lock_guard lock(mutex_);
    order_.push_back(slot);
    todo_.push_back({std::move(slot), std::move(job)});
    // A worker sleeps only when there was nothing to do.
    if (idle_ > 0) workAvailable_.notify_one();
  }

  // Submitted and not yet taken.
  size_t Pending() const {
    std::lock_guard lock(mutex_);
    return order_.size();
  }

  // The result of the first job not yet taken, once it is done, waiting up
  // to timeout; nullopt when none is pending or it is not done in time. A
  // job that threw throws here, in its turn.
  std::optional<Result> TakeFirst(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (order_.empty() || !WaitForFirst(lock, 1, timeout)) return std::nullopt;
    const std::shared_ptr<TSlot> first = std::move(order_.front());
    order_.pop_front();
    if (first->error) std::rethrow_exception(first->error);
    return std::move(first->result);
  }

  // Waits up to timeout until the first `count` pending jobs (or all, when
  // fewer are pending) are done; whether they are. Waiting for many at once
  // spares a wake-up for every file.
  bool WaitForDone(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return WaitForFirst(lock, count, timeout);
  }

  // Forgets every pending job: those not started never run, the results of
  // those running are thrown away.
  void DropAll() {
    std::lock_guard lock(mutex_);
    todo_.clear();
    order_.clear();
  }

private:
  // How many pending jobs are done at the front of the order.
  size_t DoneAtFront() const {
    size_t n = 0;
    while (n < order_.size() && order_[n]->done)
      ++n;
    return n;
  }
  bool WaitForFirst(std::unique_lock<std::mutex> &lock, size_t count,
                    std::chrono::milliseconds timeout) {
    const size_t wanted = std::max<size_t>(1, std::min(count, order_.size()));
    // Only a taker that sleeps is woken, and only once all it waits for is done.
    if (DoneAtFront() >= wanted || timeout.count() <= 0) return DoneAtFront() >= wanted;
    waitingFor_ = wanted;
    const bool done = done_.wait_for(
        lock, timeout, [&] { return DoneAtFront() >= std::min(waitingFor_, order_.size()); });
    waitingFor_ = 0;
    return done;
  }

  struct TSlot {
    std::optional<Result> result;
    std::exception_ptr error;
    bool done = false;
  };
  struct TTodo {
    std::shared_ptr<TSlot> slot;
    Job job;
  };

  void Work(IFileSystem &fs) {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      workAvailable_.wait(lock, [&] { return ending_ || !todo_.empty(); });
      --idle_;
      if (ending_) return;
      TTodo todo = std::move(todo_.front());
      todo_.pop_front();
      lock.unlock();
      std::optional<Result> result;
      std::exception_ptr error;
      try {
        result.emplace(todo.job(fs));
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      todo.slot->result = std::move(result);
      todo.slot->error = error;
      todo.slot->done = true;
      if (waitingFor_ > 0 && DoneAtFront() >= std::min(waitingFor_, order_.size()))
        done_.notify_all();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable workAvailable_, done_;
  std::deque<TTodo> todo_;                   // not started, in order
  std::deque<std::shared_ptr<TSlot>> order_; // not taken, in order
  bool ending_ = false;
  unsigned idle_ = 0;     // workers waiting for a job
  size_t waitingFor_ = 0; // the taker waits for this many done at the front
  std::vector<std::unique_ptr<IFileSystem>> fileSystems_;
  std::vector<std::thread> threads_;
};

// job(fs, item) for every item, on the plan's workers (each with its file
// system) or else here through fs; use(item, result) gets the results here,
// in the items' order, while at most a window of them waits.
template <typename Item, typename Job, typename Use>
void ForEachInOrder(const std::vector<Item> &items, IFileSystem &fs, const TWorkerPlan &plan,
                    Job job, Use use) {
  if (!plan.Parallel()) {
    for (const Item &item : items)
      use(item, job(fs, item));
    return;
  }
  using Result = decltype(job(fs, items.front()));
  COrderedWorkers<Result> workers(plan);
  size_t next = 0;
  const size_t window = PendingWindow(plan);
  for (size_t taken = 0; taken < items.size(); ++taken) {
    if (workers.Pending() == 0 || (next < items.size() && workers.Pending() < window / 2)) {
      for (; next < items.size() && workers.Pending() < window; ++next)
        workers.Submit([&job, &item = items[next]](IFileSystem &own) { return job(own, item); });
      while (!workers.WaitForDone(window / 2, std::chrono::seconds(1))) {
      }
    }
    std::optional<Result> result;
    while (!(result = workers.TakeFirst(std::chrono::seconds(1)))) {
    }
    use(items[taken], std::move(*result));
  }
}

} // namespace tunbrix
