#ifndef BALMOT_FRAME_SAVER_H
#define BALMOT_FRAME_SAVER_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/core/types_c.h>

namespace balmot_programs {

// Saves frames on a thread of its own, so that the disk (its encoders, its
// flushes) never holds up a capture loop. Frames are copied into a bounded
// queue and saved in the order they were handed over; a frame that cannot be
// saved is reported on standard error with its number and file name, as the
// loop itself would report it. Where no thread can be started (a limit on
// threads or memory), frames are saved in hand() itself.
class FrameSaver {
 public:
  // At most this many frame copies wait to be saved; hand() waits beyond.
  static constexpr std::size_t kQueuedFrames = 8;

  // afterEachSave (for benchmarks: a slower medium's flush) runs on the
  // saving thread after each save.
  explicit FrameSaver(std::function<void()> afterEachSave = {});
  ~FrameSaver();  // finishes the queue
  FrameSaver(const FrameSaver&) = delete;
  FrameSaver& operator=(const FrameSaver&) = delete;

  // Copies frame (waiting while the queue is full) to be saved as fileName.
  // A frame that cannot be copied (no memory) is reported as not saved.
  void hand(const IplImage* frame, int index, const char* fileName);

  // Saves every frame still queued and stops the thread; then the counts are
  // final. Called again, does nothing.
  void finish();

  int savedFrames() const { return saved_; }
  bool anyFailed() const { return failed_; }
  const std::string& firstSavedName() const { return firstSaved_; }
  const std::string& lastSavedName() const { return lastSaved_; }

 private:
  struct Job {
    IplImage* frame;
    int index;
    std::string fileName;
  };
  void start();
  void run();
  void save(Job& job, bool ownsFrame);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  bool closing_ = false;
  std::thread worker_;
  bool inline_ = false;  // no worker: hand() saves
  std::function<void()> afterEachSave_;
  std::atomic<bool> failed_{false};
  // Written by the worker only, read after finish().
  int saved_ = 0;
  std::string firstSaved_, lastSaved_;
};

}  // namespace balmot_programs

#endif
