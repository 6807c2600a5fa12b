// Work that waits for external programs without blocking: a coroutine that
// suspends while its program runs, so that one loop on the calling thread can
// poll the programs of several files and let each file's code go on where it
// stopped. Run alone, a task waits for its programs exactly as the runner's
// own wait loop does.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

#include "foundation/WinExc32.h"

namespace tunbrix {

// A coroutine that starts when it is first resumed (Start, or co_await from
// another task) and goes back to the task that awaited it when it ends.
// Destroying it ends what it still waits for.
class CTask {
public:
  struct promise_type {
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;

    CTask get_return_object() {
      return CTask(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct TFinal {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> done) noexcept {
        const std::coroutine_handle<> next = done.promise().continuation;
        return next ? next : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    TFinal final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { exception = std::current_exception(); }
  };

  CTask(CTask &&other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  CTask &operator=(CTask &&other) noexcept {
    if (this != &other) {
      Destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  CTask(const CTask &) = delete;
  CTask &operator=(const CTask &) = delete;
  ~CTask() { Destroy(); }

  bool Done() const { return !handle_ || handle_.done(); }
  // Runs the task until it first waits or ends.
  void Start() { handle_.resume(); }
  // An exception that ended the task goes on from here.
  void RethrowFailure() const {
    if (handle_ && handle_.promise().exception) std::rethrow_exception(handle_.promise().exception);
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
    handle_.promise().continuation = awaiter;
    return handle_;
  }
  void await_resume() const { RethrowFailure(); }

private:
  explicit CTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  void Destroy() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  std::coroutine_handle<promise_type> handle_;
};

// What a suspended task waits for, and where it goes on: a program to end,
// or a condition to hold.
struct TWaitSlot {
  CRunningProgram *program = nullptr;
  std::function<bool()> until;
  std::coroutine_handle<> resumePoint;

  bool Waiting() const { return bool(resumePoint); }
  // Lets the task go on; it runs until it waits again or ends.
  void Resume() {
    program = nullptr;
    until = nullptr;
    std::exchange(resumePoint, {}).resume();
  }
};

// co_await WaitFor(slot, program): goes on once the program has ended (or
// was terminated); a program that has already ended does not suspend.
struct WaitFor {
  TWaitSlot &slot;
  CRunningProgram &program;
  bool await_ready() { return !program.Poll(); }
  void await_suspend(std::coroutine_handle<> waiting) {
    slot.program = &program;
    slot.resumePoint = waiting;
  }
  void await_resume() const noexcept {}
};

// co_await WaitUntil(slot, condition): goes on once the condition holds.
struct WaitUntil {
  TWaitSlot &slot;
  std::function<bool()> condition;
  bool await_ready() { return condition(); }
  void await_suspend(std::coroutine_handle<> waiting) {
    slot.until = std::move(condition);
    slot.resumePoint = waiting;
  }
  void await_resume() const noexcept {}
};

// Runs a task that waits only for programs to its end on this thread, each
// program in the runner's wait loop under control.
void RunToEnd(CTask &task, TWaitSlot &slot, IRunControl &control);

} // namespace tunbrix
