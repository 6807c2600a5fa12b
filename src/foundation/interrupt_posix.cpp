#include "foundation/interrupt.h"

#include <csignal>
#include <iterator>

namespace tunbrix {

namespace {

// The program's only global state: a signal handler can reach nothing else.
// It is set by the handler and read by CInterruptCatcher, nowhere else.
volatile std::sig_atomic_t gInterruptRequested = 0;

constexpr int kCaught[] = {SIGINT, SIGTERM};

// Acts once: the next signal of either kind ends the program as usual.
extern "C" void OnInterrupt(int) {
  gInterruptRequested = 1;
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  for (const int sig : kCaught)
    ::sigaction(sig, &standard, nullptr);
}

} // namespace

struct CInterruptCatcher::TSaved {
  struct sigaction previous[std::size(kCaught)] = {};
};

CInterruptCatcher::CInterruptCatcher() : saved_(std::make_unique<TSaved>()) {
  gInterruptRequested = 0;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No system call of ours fails with EINTR because of it.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kCaught); ++i)
    ::sigaction(kCaught[i], &action, &saved_->previous[i]);
}

CInterruptCatcher::~CInterruptCatcher() {
  for (size_t i = 0; i < std::size(kCaught); ++i)
    ::sigaction(kCaught[i], &saved_->previous[i], nullptr);
}

bool CInterruptCatcher::Requested() const { return gInterruptRequested != 0; }

} // namespace tunbrix
