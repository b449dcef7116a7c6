#ifndef BALMOT_STOP_SIGNALS_H
#define BALMOT_STOP_SIGNALS_H

#include <chrono>
#include <csignal>

#include <signal.h>

// The programs' shared code, apart from the global namespace.
namespace balmot_programs {

// Ctrl-C and SIGTERM, acted on by a thread of their own. A display library
// can hold the main thread where no flag is ever looked at (a server stopped
// mid-run leaves it in xcb_wait_for_reply, one that never answers in Qt's
// xcb_connect), so the handler only records the signal and wakes that
// thread; what the program does about it runs there. The handler is the same
// on whichever thread the kernel picks (Qt and OpenCV start threads of their
// own); the thread itself, and those started under StopSignalsBlocked, never
// take the signals.
//
// Records the first signal (SIGINT or SIGTERM) in *first and the second in
// *second, as the handler runs, for loops that look at them; then
// onSignal(signal, nth) runs on the thread, nth 1 for the first and 2 for
// the second; later signals are dropped. onSignal may end the process
// (_exit); a second signal waits until onSignal of the first has returned.
// Call it once. False when no thread could be started: the handler is
// installed all the same, and then ends the process itself on the second
// signal, _exit(128 + signal), without onSignal.
bool takeStopSignals(volatile std::sig_atomic_t* first, volatile std::sig_atomic_t* second,
                     void (*onSignal)(int signal, int nth));

// "SIGINT" or "SIGTERM", for messages.
const char* stopSignalName(int signal);

// Makes the calling thread the one that ends the process: it returns to the
// first caller only. A later caller waits until the process ends, so that a
// normal end and a signal's at-once end never both report, and nothing is
// destroyed under the one that does.
void claimTheEnd();

// The same, once no other thread has claimed the end within grace: a main
// thread that still answers ends the run itself, with what only it knows.
void claimTheEndAfter(std::chrono::milliseconds grace);

// While one lives, SIGINT and SIGTERM are blocked in the calling thread, so
// that a thread started meanwhile never takes them.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

}  // namespace balmot_programs

#endif
