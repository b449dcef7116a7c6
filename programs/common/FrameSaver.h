#ifndef BALMOT_FRAME_SAVER_H
#define BALMOT_FRAME_SAVER_H

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core/types_c.h>

namespace balmot_programs {

// Saves frames on threads of its own, so that the encoders and the disk
// never hold up a capture loop. Frames are copied into a bounded queue and
// encoded on as many threads as their encode time needs at the pace they
// come (measured, up to the cores this process may use); one thread at a
// time writes the files, in the order the frames were handed over, then
// flushes their folder once for the batch it wrote, and only then counts
// them as saved. A frame that cannot be saved is reported on standard error with its
// number and file name, in frame order, as the loop itself would report it.
// Where no thread can be started (a limit on threads or memory), frames are
// saved in queueCopy() itself.
class FrameSaver {
 public:
  // At most this many frames wait to be written, those being encoded or
  // written included, and at most this many bytes: a frame's copy until it
  // is encoded, then its encoded bytes until they are written. queueCopy()
  // waits beyond either; a frame larger than the byte bound alone is taken
  // once nothing waits.
  static constexpr std::size_t kQueuedFrames = 16;
  static constexpr std::size_t kQueuedBytes = std::size_t{128} << 20;
  // A folder is flushed once for at most this many frames written into it,
  // or for those written within a quarter of a second.
  static constexpr std::size_t kBatchFrames = 8;

  struct Limits {
    std::size_t frames = kQueuedFrames;
    std::size_t bytes = kQueuedBytes;
    int threads = 0;  // the most threads; 0: as many as this process has cores
  };

  // What became of the frames handed over, by frame number.
  struct Outcome {
    std::vector<int> saved;
    std::vector<int> notSaved;  // failed, or still waiting when the saves were given up
    std::string firstSavedName, lastSavedName;
  };

  // What the saves cost and hold, at any time.
  struct Load {
    double encodeSeconds = 0;                   // one frame's encode, averaged; 0 before the first
    double writeSeconds = 0;                    // one frame's write, its file's flush included
    int threads = 0;                            // saving threads started
    int threadLimit = 0;                        // the most it may start
    std::size_t frames = 0, bytes = 0;          // waiting now (frames: not yet written)
    std::size_t encodedFrames = 0;              // of those, encoded and not yet written
    std::size_t peakFrames = 0, peakBytes = 0;  // the most that ever waited
    int folderFlushes = 0;
  };

  // afterEachSave runs on the thread that writes, after each file is
  // written, before the frame counts as saved (benchmarks: a slower medium's
  // flush; tests: holding the writes). While *giveUp (when given) is 0,
  // queueCopy() waits for room; once it is not, queueCopy() stops waiting.
  explicit FrameSaver(std::function<void()> afterEachSave = {},
                      const volatile std::sig_atomic_t* giveUp = nullptr);
  FrameSaver(std::function<void()> afterEachSave, const volatile std::sig_atomic_t* giveUp,
             const Limits& limits);
  ~FrameSaver();  // finishes the queue
  FrameSaver(const FrameSaver&) = delete;
  FrameSaver& operator=(const FrameSaver&) = delete;

  // Copies frame (waiting while the queue is full) to be saved as fileName.
  // A frame that cannot be copied (no memory), or that found no room before
  // *giveUp was set, is reported as not saved; false for those. *waited
  // (when given): whether it had to wait for room.
  bool queueCopy(const IplImage* frame, int index, const char* fileName, bool* waited = nullptr);

  // Saves every frame still queued and stops the threads: true. When *giveUp
  // (if given) becomes non-zero first (a save that never ends: a FIFO
  // nobody reads), false: every frame not saved by then counts as not
  // saved, and the threads are left where they are, for the process to end.
  // Called again after true, does nothing.
  bool finish(const volatile std::sig_atomic_t* giveUp = nullptr);

  // Copies, safe to take at any time.
  Outcome outcome();
  bool anyFailed();
  Load load();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Stage : std::uint8_t { kCopied, kEncoding, kEncoded, kNotEncoded, kWriting, kWritten };
  struct Job {
    IplImage* frame;  // the copy, until it is encoded
    int index;
    std::string fileName;
    Stage stage = Stage::kCopied;
    std::vector<unsigned char> bytes;  // encoded, until written
    std::size_t heldBytes = 0;         // what the bound counts for it
    bool written = false;
    int folderToFlush = -1;
    Job(IplImage* copy, int frameIndex, std::string name)
        : frame(copy), index(frameIndex), fileName(std::move(name)) {}
  };
  void startThreadsAsNeeded();  // with mutex_ held
  bool startThread();           // with mutex_ held
  void run();
  void encodeNext(std::unique_lock<std::mutex>& lock);  // the first job not taken
  void writeBatch(std::unique_lock<std::mutex>& lock);
  void saveInline(Job& job);
  void report(const Job& job, bool saved);                      // with mutex_ held
  void recordNotSaved(int index, const std::string& fileName);  // with mutex_ held
  bool hasRoom(std::size_t frameBytes) const;                   // with mutex_ held

  const Limits limits_;
  int threadLimit_;  // lowered when the system gives no more threads
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;             // in frame order; a job leaves once reported
  std::size_t takenForEncoding_ = 0;  // the first jobs of queue_, taken by a thread to encode
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;     // a thread writes the queue's first jobs
  std::size_t written_ = 0;  // of those, written (or failed) and not yet reported
  bool closing_ = false;
  bool givenUp_ = false;
  std::vector<std::thread> threads_;
  int busyThreads_ = 0;
  bool inline_ = false;  // no thread: queueCopy() saves
  std::function<void()> afterEachSave_;
  const volatile std::sig_atomic_t* giveUp_;
  Clock::time_point lastHandover_;
  double lastWait_ = 0;
  double handoverSeconds_ = 0;  // the loop's own time between handovers, averaged
  double encodeSeconds_ = 0, writeSeconds_ = 0;
  int handovers_ = 0, encodes_ = 0, writes_ = 0;
  Load load_;        // the peaks and flushes
  Outcome outcome_;  // under mutex_
};

}  // namespace balmot_programs

#endif
