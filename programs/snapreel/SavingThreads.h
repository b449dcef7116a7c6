#ifndef BALMOT_SAVING_THREADS_H
#define BALMOT_SAVING_THREADS_H

namespace balmot_programs {

// What snapreel's saves know when they decide whether to start a thread.
struct ThreadDemand {
  int running = 0;            // saving threads started
  int threadLimit = 1;        // the most that may be started
  double workSeconds = 0;     // one frame's encode and write, averaged; 0 before the first
  double frameSeconds = 0;    // the capture loop's own time between frames; 0 before the second
  bool frameUntaken = false;  // a frame waits and every thread is busy
};

// Threads for the measured work, with room for its ups and downs.
constexpr double kThreadHeadroom = 1.25;

// The saving threads to have: never fewer than are running, at least one,
// enough for the work a frame makes against the time between frames (with
// kThreadHeadroom), one more when a frame waits that no thread is free to
// take, and never more than threadLimit.
int savingThreadsWanted(const ThreadDemand& demand);

}  // namespace balmot_programs

#endif
