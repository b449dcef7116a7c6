/*
 * Turns SIGINT and SIGTERM into ordinary calls on a detached thread. The handler counts the
 * signal, stores it through the caller's pointer and posts a semaphore; the thread wakes, waits
 * until that record is non-zero and runs the callback. Separately, one atomic flag settles which
 * thread may end the process.
 */
#include "StopSignals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>
#include <thread>

#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

namespace balmot_programs {

namespace {

// The handler may touch only what is safe in a signal handler: lock-free
// atomics, sig_atomic_t and sem_post.
static_assert(std::atomic<int>::is_always_lock_free, "the handler's counter must be lock-free");
static_assert(std::atomic<bool>::is_always_lock_free, "the handler's flag must be lock-free");

volatile std::sig_atomic_t* firstRecord = nullptr;
volatile std::sig_atomic_t* secondRecord = nullptr;
void (*act)(int signal, int nth) = nullptr;
std::atomic<int> signalsCome{0};
std::atomic<bool> threadRuns{false};
sem_t wake;
std::atomic<bool> endClaimed{false};

extern "C" void recordStopSignal(int signal) {
  const int savedErrno = errno;
  // fetch_add gives each run of the handler its own number, even with two threads in it at once,
  // so no two write the same record.
  const int nth = signalsCome.fetch_add(1) + 1;
  if (nth == 1) *firstRecord = signal;
  if (nth == 2) {
    *secondRecord = signal;
    // With no thread to act on the record, the second signal ends the process here: SIGINT, 2,
    // gives status 130.
    if (!threadRuns.load()) _exit(128 + signal);
  }
  if (nth <= 2) (void)sem_post(&wake);
  errno = savedErrno;
}

void actOnStopSignals() {
  for (int nth = 1; nth <= 2; ++nth) {
    while (sem_wait(&wake) != 0) {
      if (errno != EINTR) return;
    }
    // Two signals handled on two threads at once: this wake can be the
    // other handler's, a moment before this one's record is written.
    const volatile std::sig_atomic_t* record = nth == 1 ? firstRecord : secondRecord;
    while (*record == 0) (void)sched_yield();
    act(*record, nth);
  }
}

}  // namespace

bool takeStopSignals(volatile std::sig_atomic_t* first, volatile std::sig_atomic_t* second,
                     void (*onSignal)(int signal, int nth)) {
  // The handler and the thread use these pointers without a null check, so they are set before
  // either can run.
  firstRecord = first;
  secondRecord = second;
  act = onSignal;
  bool started = sem_init(&wake, 0, 0) == 0;
  if (started) {
    const StopSignalsBlocked blocked;  // the thread never takes them itself
    try {
      std::thread(actOnStopSignals).detach();
    } catch (const std::system_error&) {
      started = false;
    }
  }
  threadRuns = started;
  struct sigaction take = {};
  take.sa_handler = recordStopSignal;
  sigemptyset(&take.sa_mask);
  (void)sigaddset(&take.sa_mask, SIGINT);
  (void)sigaddset(&take.sa_mask, SIGTERM);
  take.sa_flags = SA_RESTART;
  (void)sigaction(SIGINT, &take, nullptr);
  (void)sigaction(SIGTERM, &take, nullptr);
  return started;
}

const char* stopSignalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

void claimTheEnd() {
  // exchange gives the old value, so only the first caller sees false and returns; pause() is
  // repeated because a handled signal ends it.
  if (!endClaimed.exchange(true)) return;
  for (;;) (void)pause();
}

void claimTheEndAfter(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  // Another thread's claim ends the wait early, and claimTheEnd() then does not return.
  while (!endClaimed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  claimTheEnd();
}

StopSignalsBlocked::StopSignalsBlocked() : before_() {
  sigset_t stops;
  sigemptyset(&stops);
  (void)sigaddset(&stops, SIGINT);
  (void)sigaddset(&stops, SIGTERM);
  (void)pthread_sigmask(SIG_BLOCK, &stops, &before_);
}

// Puts the saved mask back rather than unblocking, so signals that were already blocked stay so.
StopSignalsBlocked::~StopSignalsBlocked() { (void)pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace balmot_programs
