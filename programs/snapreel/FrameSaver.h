#ifndef BALMOT_FRAME_SAVER_H
#define BALMOT_FRAME_SAVER_H

#include <csignal>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/types_c.h>

namespace balmot_programs {

// Saves frames on threads of its own, so that the encoders and the disk
// never hold up a capture loop. Frames are copied into a bounded queue and
// encoded on as many threads as their encode time needs at the pace they
// come (measured, up to the cores this process may use). The files of a
// batch are written and flushed side by side on those threads, yet their
// names change in the order the frames were handed over: a frame's file is
// opened (made, where it is new) only once the frame before has opened its
// own, and its bytes take the name only once every earlier frame's write is
// over (a write waiting for that holds its thread, so one thread at least
// is left for the frames to be encoded). Then their folder is flushed once
// for the batch, and only then are they counted as saved: a frame counts as
// saved only once its folder's flush returned 0, whatever ends the run. A frame that cannot be
// saved is reported on standard error with its number and file name, in frame order, as the loop
// itself would report it. Where no thread can be started (a limit on threads or memory), frames are
// saved in queueCopy() itself.
class FrameSaver {
 public:
  // At most Load::frameBound frames wait to be written, those being encoded
  // or written included, and at most Load::byteBound bytes: a frame's copy
  // until it is encoded, then its encoded bytes until they are written, and
  // the spare copies kept for the next frames. By default (SaveBounds.h) the
  // frame bound is 3 for each saving thread it may start (at least 16), and
  // the byte bound half the memory this process may still take when the
  // saver is made: the least of the machine's available memory, what its
  // cgroup's limit leaves and what RLIMIT_AS leaves. queueCopy() waits beyond
  // either; a frame larger than the byte bound alone is taken once nothing
  // waits.

  // A folder is flushed once for at most this many frames written into it,
  // or for those written within a quarter of a second.
  static constexpr std::size_t kBatchFrames = 8;
  // Copies of frames encoded are kept, up to this many, for the next frames
  // of the same size to be copied into.
  static constexpr std::size_t kSpareCopies = 4;

  struct Limits {
    std::size_t frames = 0;  // 0: as SaveBounds says for the threads
    std::size_t bytes = 0;   // 0: as SaveBounds says for the memory
    int threads = 0;         // the most threads; 0: as many as this process has cores
  };

  // Which bound a handover waited for.
  enum class Bound : unsigned char { kNone, kFrames, kBytes };

  // What became of the frames handed over, by frame number.
  struct Outcome {
    std::vector<int> saved;
    std::vector<int> notSaved;  // failed, or still waiting when the saves were given up
    std::string firstSavedName, lastSavedName;
  };

  // What the saves cost and hold, at any time.
  struct Load {
    double encodeSeconds = 0;  // one frame's encode, averaged; 0 before the first
    double writeSeconds = 0;   // one frame's write, its file's flush included, its turn's wait not
    int threads = 0;           // saving threads started
    int threadLimit = 0;       // the most it may start
    // Held now: the frames not yet written, and their bytes with the spares'.
    std::size_t frames = 0, bytes = 0;
    // Of those, encoded and not yet written: waiting for a thread, or written
    // aside and waiting for their turn to take the name.
    std::size_t encodedFrames = 0;
    std::size_t peakFrames = 0, peakBytes = 0;  // the most that ever waited
    int folderFlushes = 0;
    std::size_t frameBound = 0, byteBound = 0;  // the bounds (see above)
    std::string byteBoundFrom;                  // how the byte bound was set, in words
    Bound lastWaitFor = Bound::kNone;           // of the last handover that waited
    std::size_t copiesMade = 0;                 // frame copies allocated (the rest reused a spare)
  };

  // afterEachSave runs on the thread that writes, after each file is
  // written, before the frame counts as saved and before the next frame's
  // bytes may take its name (benchmarks: a slower medium's flush; tests:
  // holding the writes, the later ones written aside and waiting for their
  // turn); a thread left inside a save by
  // giveUp() may still call it later, so it must stay callable. While
  // *giveUp (when given) is 0, queueCopy() waits for room; once it is not,
  // queueCopy() stops waiting.
  explicit FrameSaver(std::function<void()> afterEachSave = {},
                      const volatile std::sig_atomic_t* giveUp = nullptr);
  FrameSaver(std::function<void()> afterEachSave, const volatile std::sig_atomic_t* giveUp,
             const Limits& limits);
  ~FrameSaver();  // finishes the queue, unless the saves were given up
  FrameSaver(const FrameSaver&) = delete;
  FrameSaver& operator=(const FrameSaver&) = delete;

  // Copies frame (waiting while the queue is full) to be saved as fileName.
  // A frame that cannot be copied (no memory), or that found no room before
  // *giveUp was set, is reported as not saved; false for those. Once
  // giveUp() is called, false: a frame inside queueCopy() then is named by
  // giveUp(), and no frame is taken afterwards. *waited (when given):
  // whether it had to wait for room. One thread at a time hands over.
  bool queueCopy(const IplImage* frame, int index, const char* fileName, bool* waited = nullptr);

  // Saves every frame still queued and stops the threads: true. When *giveUp
  // (if given) becomes non-zero first (a save that never ends: a FIFO
  // nobody reads), or giveUp() is called, false: the saves are given up as
  // giveUp() does. Called again after true, does nothing.
  bool finish(const volatile std::sig_atomic_t* giveUp = nullptr);

  // Gives up the saves at once, from any thread, also while another one is
  // inside finish() or queueCopy(): every frame handed over and not yet
  // reported saved is reported not saved, in frame order, and the outcome
  // is final from then on (a thread that comes back from a save or a flush
  // later reports nothing; the threads are left where they are, for the
  // process to end, and the saver may be destroyed meanwhile). Returns that
  // outcome; called again, returns it again.
  Outcome giveUp();

  // Copies, safe to take at any time.
  Outcome outcome();
  bool anyFailed();
  Load load();

 private:
  class Core;  // what the saving threads share with this object, and may outlive it with
  std::shared_ptr<Core> core_;
};

}  // namespace balmot_programs

#endif
