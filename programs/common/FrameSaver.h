#ifndef BALMOT_FRAME_SAVER_H
#define BALMOT_FRAME_SAVER_H

#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/types_c.h>

namespace balmot_programs {

// Saves frames on a thread of its own, so that the disk (its encoders, its
// flushes) never holds up a capture loop. Frames are copied into a bounded
// queue and saved in the order they were handed over; a frame that cannot be
// saved is reported on standard error with its number and file name, as the
// loop itself would report it. Where no thread can be started (a limit on
// threads or memory), frames are saved in queueCopy() itself.
class FrameSaver {
 public:
  // At most this many frames wait to be saved, the one being saved
  // included; queueCopy() waits beyond.
  static constexpr std::size_t kQueuedFrames = 8;

  // What became of the frames handed over, by frame number.
  struct Outcome {
    std::vector<int> saved;
    std::vector<int> notSaved;  // failed, or still waiting when the saves were given up
    std::string firstSavedName, lastSavedName;
  };

  // afterEachSave runs on the saving thread after each save, before the
  // frame's place in the queue is freed (benchmarks: a slower medium's
  // flush; tests: holding the thread). While *giveUp (when given) is 0,
  // queueCopy() waits for room; once it is not, queueCopy() stops waiting.
  explicit FrameSaver(std::function<void()> afterEachSave = {},
                      const volatile std::sig_atomic_t* giveUp = nullptr);
  ~FrameSaver();  // finishes the queue
  FrameSaver(const FrameSaver&) = delete;
  FrameSaver& operator=(const FrameSaver&) = delete;

  // Copies frame (waiting while the queue is full) to be saved as fileName.
  // A frame that cannot be copied (no memory), or that found no room before
  // *giveUp was set, is reported as not saved; false for those.
  bool queueCopy(const IplImage* frame, int index, const char* fileName);

  // Saves every frame still queued and stops the thread: true. When *giveUp
  // (if given) becomes non-zero first (a save that never ends: a FIFO
  // nobody reads), false: every frame not saved by then counts as not
  // saved, and the thread is left where it is, for the process to end.
  // Called again after true, does nothing.
  bool finish(const volatile std::sig_atomic_t* giveUp = nullptr);

  // A copy, safe to take at any time.
  Outcome outcome();
  bool anyFailed();

 private:
  struct Job {
    IplImage* frame;
    int index;
    std::string fileName;
  };
  void start();
  void run();
  void save(Job& job, bool ownsFrame);
  void recordNotSaved(int index, const std::string& fileName);  // with mutex_ held

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  bool closing_ = false;
  bool givenUp_ = false;
  std::thread worker_;
  bool inline_ = false;  // no worker: queueCopy() saves
  std::function<void()> afterEachSave_;
  const volatile std::sig_atomic_t* giveUp_;
  Outcome outcome_;  // under mutex_
};

}  // namespace balmot_programs

#endif
