#include "FrameSaver.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core/core_c.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "FolderFlush.h"
#include "SaveBounds.h"
#include "SavingThreads.h"
#include "common/ConsoleMessage.h"
#include "cvlegacy_save_steps.h"
#include "durable_write.h"

namespace balmot_programs {

namespace {

// How often a wait looks at the flags that end it.
constexpr std::chrono::milliseconds kLookEvery(50);
// The longest a batch of written frames waits for more before their folder
// is flushed and they count as saved.
constexpr std::chrono::milliseconds kBatchTime(250);

bool set(const volatile std::sig_atomic_t* flag) { return flag != nullptr && *flag != 0; }

// The cores this process may run on: its affinity mask, within the machine's.
int coresAllowed() {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int allowed = CPU_COUNT(&mask);
    if (allowed > 0 && (cores <= 0 || allowed < cores)) cores = allowed;
  }
  return std::max(cores, 1);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A running mean that follows change: the first value, then each new one
// weighted a quarter.
void average(double* mean, int* count, double value) {
  *mean = *count == 0 ? value : *mean + (value - *mean) / 4;
  ++*count;
}

std::size_t pixelBytes(const IplImage* frame) {
  return frame == nullptr ? 0 : static_cast<std::size_t>(frame->imageSize);
}

// A copy of frame can go into spare: the same header, the pixels and their
// layout alike.
bool fitsInto(const IplImage* frame, const IplImage* spare) {
  return frame->roi == nullptr && spare->roi == nullptr && frame->width == spare->width &&
         frame->height == spare->height && frame->depth == spare->depth &&
         frame->nChannels == spare->nChannels && frame->widthStep == spare->widthStep &&
         frame->imageSize == spare->imageSize && frame->dataOrder == spare->dataOrder &&
         frame->origin == spare->origin;
}

// frame's copy: into spare where it fits (spare then held by the copy), else
// a new one (spare, if any, released; *made true); null where no memory was
// left.
IplImage* copyFrame(const IplImage* frame, IplImage* spare, bool* made) {
  *made = spare == nullptr || !fitsInto(frame, spare);
  if (!*made) {
    std::memcpy(spare->imageData, frame->imageData, static_cast<std::size_t>(frame->imageSize));
    return spare;
  }
  if (spare != nullptr) cvReleaseImage(&spare);
  try {
    return cvCloneImage(frame);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// The saves' state and their threads' work. Each thread holds it, so that a
// thread left inside a save when the saves are given up finds it whole when
// it comes back, even after the FrameSaver is gone.
class FrameSaver::Core : public std::enable_shared_from_this<Core> {
 public:
  Core(std::function<void()> afterEachSave, const volatile std::sig_atomic_t* giveUp,
       const Limits& limits);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  bool queueCopy(const IplImage* frame, int index, const char* fileName, bool* waited);
  bool finish(const volatile std::sig_atomic_t* giveUp);
  Outcome giveUp();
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
    bool opened = false;               // its write is past its open (or over): the next may open
    bool written = false;
    int folderToFlush = -1;
    Job(IplImage* copy, int frameIndex, std::string name)
        : frame(copy), index(frameIndex), fileName(std::move(name)) {}
  };
  // A frame inside queueCopy() that is not in the queue.
  struct Handover {
    int index;
    const char* fileName;
  };
  class WriteTurn;
  bool handOver(std::unique_lock<std::mutex>& lock, const IplImage* frame, int index,
                const char* fileName, bool* waited, Clock::time_point entry);
  void giveUpLocked();
  void startThreadsAsNeeded();  // with mutex_ held
  bool startThread();           // with mutex_ held
  void run();
  void encodeNext(std::unique_lock<std::mutex>& lock);  // the first job not taken
  // The batch's steps, with mutex_ held on entry and return.
  bool writeCanStart() const;
  bool writeWantsAThread() const;
  bool batchWritten() const;
  bool readyToWrite(std::size_t position) const;
  void writeNext(std::unique_lock<std::mutex>& lock);
  void noteReturned();
  void flushBatch(std::unique_lock<std::mutex>& lock);
  void reportBatch(std::size_t count, const std::vector<bool>& flushed);
  // What a write's NamingTurn asks, with mutex_ let go.
  void noteOpened(std::size_t position);
  bool awaitTurn(std::size_t position);
  bool saveInline(std::unique_lock<std::mutex>& lock, const IplImage* frame, int index,
                  const char* fileName);
  void report(int index, const std::string& fileName, bool saved);  // with mutex_ held
  void recordNotSaved(int index, const std::string& fileName);      // with mutex_ held
  // The bound a frame of frameBytes more would pass, kNone where it fits;
  // with mutex_ held.
  Bound boundPassed(std::size_t frameBytes) const;
  // The steps of handOver(), with mutex_ held on entry and return.
  IplImage* copyIn(std::unique_lock<std::mutex>& lock, const IplImage* frame, std::size_t* size);
  Bound boundPassed(const IplImage* copy, std::size_t size);
  bool waitForRoom(std::unique_lock<std::mutex>& lock, const IplImage* copy, std::size_t size);
  void notePace(Clock::time_point entry, bool held);
  IplImage* takeSpare();            // with mutex_ held; null for none
  void keepSpare(IplImage** copy);  // with mutex_ held; *copy null when kept
  void releaseSpares();             // with mutex_ held

  int threadLimit_;  // lowered when the system gives no more threads
  SaveBounds bounds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // In frame order; a job leaves once reported. Jobs leave only from the
  // front, once their batch is flushed, so that a job a thread works on
  // stays where it is.
  std::deque<Job> queue_;
  std::size_t takenForEncoding_ = 0;  // the first jobs of queue_, taken by a thread to encode
  std::size_t queuedBytes_ = 0;       // the jobs' and the spares'
  std::vector<IplImage*> spares_;     // copies encoded, for the next frames
  // The batch: the first jobs of queue_, taken to be written in their order
  // (at most kBatchFrames; their writes run side by side), until their
  // folder's flush reports them.
  std::size_t started_ = 0;
  std::size_t written_ = 0;     // of those, whose write is over (or failed, or none was needed)
  std::size_t named_ = 0;       // of those, the first whose writes are all over: the next may name
  Clock::time_point batchDue_;  // set by its first write
  bool flushing_ = false;
  bool closing_ = false;
  // The outcome is final: no thread reports, takes a job or starts another.
  bool givenUp_ = false;
  const Handover* handing_ = nullptr;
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

// A write's place in its batch, for durable_write: the next file may be
// opened once this one is, and the bytes take the name once every write
// before theirs in the batch is over.
class FrameSaver::Core::WriteTurn final : public durable_write::NamingTurn {
 public:
  WriteTurn(Core* core, std::size_t position) : core_(core), position_(position) {}
  void opened() noexcept override { core_->noteOpened(position_); }
  bool mayTakeTheName() noexcept override {
    const Clock::time_point start = Clock::now();
    const bool given = core_->awaitTurn(position_);
    waitedSeconds_ = secondsSince(start);
    return given;
  }
  // How long the write waited for the earlier ones: not the disk's time.
  double waitedSeconds() const { return waitedSeconds_; }

 private:
  Core* core_;
  std::size_t position_;
  double waitedSeconds_ = 0;
};

FrameSaver::FrameSaver(std::function<void()> afterEachSave,
                       const volatile std::sig_atomic_t* giveUp)
    : FrameSaver(std::move(afterEachSave), giveUp, Limits()) {}

FrameSaver::FrameSaver(std::function<void()> afterEachSave,
                       const volatile std::sig_atomic_t* giveUp, const Limits& limits)
    : core_(std::make_shared<Core>(std::move(afterEachSave), giveUp, limits)) {}

FrameSaver::~FrameSaver() { (void)core_->finish(nullptr); }

bool FrameSaver::queueCopy(const IplImage* frame, int index, const char* fileName, bool* waited) {
  return core_->queueCopy(frame, index, fileName, waited);
}

bool FrameSaver::finish(const volatile std::sig_atomic_t* giveUp) { return core_->finish(giveUp); }

FrameSaver::Outcome FrameSaver::giveUp() { return core_->giveUp(); }

FrameSaver::Outcome FrameSaver::outcome() { return core_->outcome(); }

bool FrameSaver::anyFailed() { return core_->anyFailed(); }

FrameSaver::Load FrameSaver::load() { return core_->load(); }

FrameSaver::Core::Core(std::function<void()> afterEachSave,
                       const volatile std::sig_atomic_t* giveUp, const Limits& limits)
    : threadLimit_(limits.threads > 0 ? limits.threads : coresAllowed()),
      afterEachSave_(std::move(afterEachSave)),
      giveUp_(giveUp) {
  std::string limitedBy;
  const std::size_t room = memoryRoom(&limitedBy);
  bounds_ = saveBounds(threadLimit_, room, limitedBy);
  if (limits.frames > 0) bounds_.frames = limits.frames;
  if (limits.bytes > 0) bounds_.bytes = limits.bytes;
  load_.threadLimit = threadLimit_;
  load_.frameBound = bounds_.frames;
  load_.byteBound = bounds_.bytes;
  load_.byteBoundFrom =
      limits.bytes > 0 ? "the bound given"
      : bounds_.memoryLimitedBy == SaveBounds().memoryLimitedBy
          ? "no memory limit could be read, so a fixed one"
          : "half the memory this process may take, as " + bounds_.memoryLimitedBy + " says";
}

// The last holder goes: the jobs left when the saves were given up.
FrameSaver::Core::~Core() {
  releaseSpares();
  for (Job& job : queue_) {
    if (job.frame != nullptr) cvReleaseImage(&job.frame);
    if (job.folderToFlush >= 0) (void)close(job.folderToFlush);
  }
}

bool FrameSaver::Core::startThread() {
  // The capture loop's thread takes Ctrl-C and SIGTERM; the savers do not.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  (void)pthread_sigmask(SIG_BLOCK, &stops, &before);
  bool started = true;
  try {
    threads_.emplace_back([self = shared_from_this()] { self->run(); });
  } catch (...) {
    started = false;
  }
  (void)pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

void FrameSaver::Core::startThreadsAsNeeded() {
  if (givenUp_) return;
  ThreadDemand demand;
  demand.running = static_cast<int>(threads_.size());
  demand.threadLimit = threadLimit_;
  if (encodes_ > 0) demand.workSeconds = encodeSeconds_ + writeSeconds_;
  demand.frameSeconds = handoverSeconds_;
  demand.frameUntaken =
      (busyThreads_ >= demand.running && queue_.size() > takenForEncoding_) || writeWantsAThread();
  const int wanted = savingThreadsWanted(demand);
  while (static_cast<int>(threads_.size()) < wanted) {
    if (!startThread()) {
      threadLimit_ = static_cast<int>(threads_.size());  // the system gives no more
      break;
    }
  }
  load_.threads = static_cast<int>(threads_.size());
  if (threads_.empty()) inline_ = true;
}

void FrameSaver::Core::recordNotSaved(int index, const std::string& fileName) {
  tell("Can not save frame number %d to %s", index, fileName.c_str());
  outcome_.notSaved.push_back(index);
}

void FrameSaver::Core::report(int index, const std::string& fileName, bool saved) {
  if (!saved) {
    recordNotSaved(index, fileName);
    return;
  }
  if (outcome_.saved.empty()) outcome_.firstSavedName = fileName;
  outcome_.lastSavedName = fileName;
  outcome_.saved.push_back(index);
}

FrameSaver::Bound FrameSaver::Core::boundPassed(std::size_t frameBytes) const {
  if (queue_.empty()) return Bound::kNone;
  if (queue_.size() - written_ >= bounds_.frames) return Bound::kFrames;
  return queuedBytes_ + frameBytes > bounds_.bytes ? Bound::kBytes : Bound::kNone;
}

IplImage* FrameSaver::Core::takeSpare() {
  if (spares_.empty()) return nullptr;
  IplImage* spare = spares_.back();
  spares_.pop_back();
  queuedBytes_ -= pixelBytes(spare);
  return spare;
}

void FrameSaver::Core::keepSpare(IplImage** copy) {
  if (spares_.size() >= kSpareCopies || givenUp_ || closing_ ||
      queuedBytes_ + pixelBytes(*copy) > bounds_.bytes) {
    return;
  }
  spares_.push_back(*copy);
  queuedBytes_ += pixelBytes(*copy);
  *copy = nullptr;
}

void FrameSaver::Core::releaseSpares() {
  for (IplImage*& spare : spares_) {
    queuedBytes_ -= pixelBytes(spare);
    cvReleaseImage(&spare);
  }
  spares_.clear();
}

bool FrameSaver::Core::queueCopy(const IplImage* frame, int index, const char* fileName,
                                 bool* waited) {
  if (waited != nullptr) *waited = false;
  const Clock::time_point entry = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  if (givenUp_) return false;
  const Handover handover{index, fileName};
  handing_ = &handover;
  const bool taken = handOver(lock, frame, index, fileName, waited, entry);
  handing_ = nullptr;
  return taken;
}

// With mutex_ held on entry and on return; it is let go while the frame is
// copied, while queueCopy() waits for room, and while a frame is saved here.
bool FrameSaver::Core::handOver(std::unique_lock<std::mutex>& lock, const IplImage* frame,
                                int index, const char* fileName, bool* waited,
                                Clock::time_point entry) {
  if (!inline_) startThreadsAsNeeded();  // the first frame starts the first thread
  if (inline_) return saveInline(lock, frame, index, fileName);
  std::size_t size = 0;
  IplImage* copy = copyIn(lock, frame, &size);
  const bool held = waitForRoom(lock, copy, size);
  if (waited != nullptr) *waited = held;
  if (givenUp_) {  // giveUp() named this frame
    if (copy != nullptr) cvReleaseImage(&copy);
    return false;
  }
  notePace(entry, held);
  if (copy == nullptr || boundPassed(copy, size) != Bound::kNone) {
    if (copy != nullptr) cvReleaseImage(&copy);
    recordNotSaved(index, fileName);
    return false;
  }
  queue_.emplace_back(copy, index, fileName);
  queue_.back().heldBytes = size;
  queuedBytes_ += size;
  load_.peakFrames = std::max(load_.peakFrames, queue_.size() - written_);
  load_.peakBytes = std::max(load_.peakBytes, queuedBytes_);
  startThreadsAsNeeded();
  changed_.notify_all();
  return true;
}

// The copy is made with mutex_ let go, into a spare copy where one fits.
IplImage* FrameSaver::Core::copyIn(std::unique_lock<std::mutex>& lock, const IplImage* frame,
                                   std::size_t* size) {
  IplImage* spare = takeSpare();
  lock.unlock();
  bool made = false;
  IplImage* copy = copyFrame(frame, spare, &made);
  *size = pixelBytes(copy);
  lock.lock();
  if (made && copy != nullptr) ++load_.copiesMade;
  return copy;
}

// A frame not copied is reported in its turn, after the frames before it:
// it waits for the queue to empty. The spare copies go first where the
// bytes are short.
FrameSaver::Bound FrameSaver::Core::boundPassed(const IplImage* copy, std::size_t size) {
  if (copy == nullptr) return queue_.empty() ? Bound::kNone : Bound::kFrames;
  if (boundPassed(size) == Bound::kBytes && !spares_.empty()) releaseSpares();
  return boundPassed(size);
}

// True when it had to wait; it stops waiting once the saves are given up.
bool FrameSaver::Core::waitForRoom(std::unique_lock<std::mutex>& lock, const IplImage* copy,
                                   std::size_t size) {
  bool held = false;
  for (Bound bound = boundPassed(copy, size); bound != Bound::kNone && !set(giveUp_) && !givenUp_;
       bound = boundPassed(copy, size)) {
    held = true;
    load_.lastWaitFor = bound;
    changed_.wait_for(lock, kLookEvery);
  }
  return held;
}

// The loop's own pace: the time since the last handover, less that one's wait.
void FrameSaver::Core::notePace(Clock::time_point entry, bool held) {
  if (lastHandover_ != Clock::time_point{}) {
    const double gap = std::chrono::duration<double>(entry - lastHandover_).count() - lastWait_;
    average(&handoverSeconds_, &handovers_, std::max(gap, 1e-6));
  }
  lastHandover_ = entry;
  lastWait_ = held ? secondsSince(entry) : 0;
}

// Nothing is flushed here: a flush can take as long as it likes, and a
// frame whose flush has not returned 0 is not saved.
void FrameSaver::Core::giveUpLocked() {
  if (givenUp_) return;
  givenUp_ = true;
  for (const Job& job : queue_) recordNotSaved(job.index, job.fileName);
  if (handing_ != nullptr) recordNotSaved(handing_->index, handing_->fileName);
  changed_.notify_all();
}

FrameSaver::Outcome FrameSaver::Core::giveUp() {
  const std::lock_guard<std::mutex> lock(mutex_);
  giveUpLocked();
  return outcome_;
}

bool FrameSaver::Core::finish(const volatile std::sig_atomic_t* giveUp) {
  std::unique_lock<std::mutex> lock(mutex_);
  closing_ = true;
  changed_.notify_all();
  while (!queue_.empty() && !givenUp_) {
    if (set(giveUp)) {
      giveUpLocked();
      break;
    }
    changed_.wait_for(lock, kLookEvery);
  }
  const bool givenUp = givenUp_;
  if (!givenUp) releaseSpares();  // every frame is written: none comes
  lock.unlock();
  // No thread is started from here on: the queue is empty, or the saves
  // were given up. A thread given up may be stuck in a save for ever.
  for (std::thread& thread : threads_) {
    if (!thread.joinable()) continue;
    if (givenUp) {
      thread.detach();
    } else {
      thread.join();
    }
  }
  return !givenUp;
}

FrameSaver::Outcome FrameSaver::Core::outcome() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return outcome_;
}

bool FrameSaver::Core::anyFailed() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return !outcome_.notSaved.empty();
}

FrameSaver::Load FrameSaver::Core::load() {
  const std::lock_guard<std::mutex> lock(mutex_);
  Load now = load_;
  now.encodeSeconds = encodeSeconds_;
  now.writeSeconds = writeSeconds_;
  now.threads = static_cast<int>(threads_.size());
  now.threadLimit = threadLimit_;
  now.frames = queue_.size() - written_;
  now.bytes = queuedBytes_;
  // Written aside and waiting for their turn to take the name counts as not
  // yet written; the write whose turn it is does not.
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    const Stage stage = queue_[i].stage;
    if (stage == Stage::kEncoded || (stage == Stage::kWriting && i != named_)) ++now.encodedFrames;
  }
  return now;
}

void FrameSaver::Core::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (givenUp_) return;
    // Writing first: it frees the most memory, and the order is its own.
    if (batchWritten()) {
      flushBatch(lock);
      continue;
    }
    if (writeCanStart()) {
      writeNext(lock);
      continue;
    }
    if (takenForEncoding_ < queue_.size()) {
      encodeNext(lock);
      continue;
    }
    if (closing_ && queue_.empty()) return;
    if (writeWantsAThread()) startThreadsAsNeeded();
    if (started_ > 0 && written_ == started_ && !flushing_) {
      changed_.wait_until(lock, batchDue_);  // more frames may come for the batch
    } else {
      changed_.wait(lock);
    }
  }
}

// A job stays where it is in the queue while its frame is encoded: only the
// writer takes jobs out, and only encoded ones.
void FrameSaver::Core::encodeNext(std::unique_lock<std::mutex>& lock) {
  Job& job = queue_[takenForEncoding_++];
  job.stage = Stage::kEncoding;
  ++busyThreads_;
  startThreadsAsNeeded();  // frames that came all at once
  IplImage* frame = job.frame;
  job.frame = nullptr;
  lock.unlock();
  const Clock::time_point start = Clock::now();
  std::vector<unsigned char> bytes;
  const bool encoded = cvlegacy::encodeImageFile(job.fileName.c_str(), frame, nullptr, &bytes);
  const double seconds = secondsSince(start);
  if (!encoded) std::vector<unsigned char>().swap(bytes);
  lock.lock();
  --busyThreads_;
  if (encoded) average(&encodeSeconds_, &encodes_, seconds);
  queuedBytes_ = queuedBytes_ - job.heldBytes + bytes.size();
  job.heldBytes = bytes.size();
  job.bytes = std::move(bytes);
  job.stage = encoded ? Stage::kEncoded : Stage::kNotEncoded;
  load_.peakBytes = std::max(load_.peakBytes, queuedBytes_);
  keepSpare(&frame);
  changed_.notify_all();
  if (frame != nullptr) {  // not kept: released outside the lock
    lock.unlock();
    cvReleaseImage(&frame);
    lock.lock();
  }
}

// Its write may start: encoded (or known not to be), and the file before
// it in the batch opened.
bool FrameSaver::Core::readyToWrite(std::size_t position) const {
  if (position >= queue_.size()) return false;
  const Job& job = queue_[position];
  return (job.stage == Stage::kEncoded || job.stage == Stage::kNotEncoded) &&
         (position == 0 || queue_[position - 1].opened);
}

// The next frame in turn can join the batch. Its names change in frame
// order: a frame's write starts once the one before has opened its file. A
// write that will wait for its turn holds its thread meanwhile, so one
// thread at least is left for the frames that come (they wait to be
// encoded, and the turn may be long in coming).
bool FrameSaver::Core::writeCanStart() const {
  if (flushing_ || started_ >= kBatchFrames || !readyToWrite(started_)) return false;
  const bool waitsForTurn = named_ < started_;
  return !waitsForTurn || started_ - written_ + 1 < threads_.size();
}

// The next frame could join the batch but for the thread that must be left.
bool FrameSaver::Core::writeWantsAThread() const {
  return !flushing_ && started_ < kBatchFrames && readyToWrite(started_) && !writeCanStart();
}

// Every write of the batch is over, and no more frames join it: it is full,
// or its time is up (or the queue is closing) and the next frame is not
// ready.
bool FrameSaver::Core::batchWritten() const {
  if (started_ == 0 || flushing_ || written_ < started_) return false;
  if (started_ == kBatchFrames) return true;
  return !readyToWrite(started_) && (closing_ || Clock::now() >= batchDue_);
}

// Writes the next frame of the batch with mutex_ let go, beside the other
// writes of the batch; one that was not encoded is passed over.
void FrameSaver::Core::writeNext(std::unique_lock<std::mutex>& lock) {
  const std::size_t position = started_++;
  if (position == 0) batchDue_ = Clock::now() + kBatchTime;
  Job& job = queue_[position];
  if (job.stage == Stage::kNotEncoded) {
    job.opened = true;
    noteReturned();
    return;
  }
  job.stage = Stage::kWriting;
  ++busyThreads_;
  lock.unlock();
  const Clock::time_point start = Clock::now();
  int folder = -1;
  WriteTurn turn(this, position);
  const bool written = durable_write::writeFileContents(job.fileName.c_str(), job.bytes.data(),
                                                        job.bytes.size(), &folder, &turn);
  const double seconds = secondsSince(start) - turn.waitedSeconds();
  if (afterEachSave_) afterEachSave_();  // the next frame waits meanwhile to take its name
  lock.lock();
  --busyThreads_;
  average(&writeSeconds_, &writes_, seconds);
  if (givenUp_ && folder >= 0) {  // never flushed now
    (void)close(folder);
    folder = -1;
  }
  job.written = written;
  job.folderToFlush = folder;
  job.stage = Stage::kWritten;
  job.opened = true;
  queuedBytes_ -= job.heldBytes;
  job.heldBytes = 0;
  std::vector<unsigned char>().swap(job.bytes);
  noteReturned();  // the bounds have room again, and the next may name
}

// A write of the batch is over (its job kWritten, or kNotEncoded: no write
// was needed): the turn passes on over every write that is over, in order.
void FrameSaver::Core::noteReturned() {
  ++written_;
  while (named_ < started_ &&
         (queue_[named_].stage == Stage::kWritten || queue_[named_].stage == Stage::kNotEncoded)) {
    ++named_;
  }
  changed_.notify_all();
}

void FrameSaver::Core::noteOpened(std::size_t position) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_[position].opened = true;
  }
  changed_.notify_all();
}

// Once every write before it is over, or the saves are given up (false).
bool FrameSaver::Core::awaitTurn(std::size_t position) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return givenUp_ || named_ == position; });
  return !givenUp_;
}

// Flushes the batch's folder once, and only then reports its frames.
void FrameSaver::Core::flushBatch(std::unique_lock<std::mutex>& lock) {
  flushing_ = true;
  ++busyThreads_;
  const std::size_t count = started_;
  std::vector<int> folders;
  for (std::size_t i = 0; i < count; ++i) {
    folders.push_back(queue_[i].folderToFlush);
    queue_[i].folderToFlush = -1;
  }
  lock.unlock();
  int flushes = 0;
  const std::vector<bool> flushed = flushFolders(folders, &flushes);
  lock.lock();
  load_.folderFlushes += flushes;
  --busyThreads_;
  if (givenUp_) return;  // given up while the folder was flushed: not saved
  reportBatch(count, flushed);
}

// The first count jobs, in their order: saved where written and flushed.
void FrameSaver::Core::reportBatch(std::size_t count, const std::vector<bool>& flushed) {
  for (std::size_t i = 0; i < count; ++i) {
    const Job& job = queue_.front();
    report(job.index, job.fileName, job.stage == Stage::kWritten && job.written && flushed[i]);
    queue_.pop_front();
  }
  takenForEncoding_ -= count;
  started_ = 0;
  written_ = 0;
  named_ = 0;
  flushing_ = false;
  changed_.notify_all();
}

// With mutex_ held on entry and on return. False when the saves were given
// up meanwhile: giveUp() named the frame.
bool FrameSaver::Core::saveInline(std::unique_lock<std::mutex>& lock, const IplImage* frame,
                                  int index, const char* fileName) {
  lock.unlock();
  std::vector<unsigned char> bytes;
  int folder = -1;
  const bool written =
      cvlegacy::encodeImageFile(fileName, frame, nullptr, &bytes) &&
      durable_write::writeFileContents(fileName, bytes.data(), bytes.size(), &folder);
  if (afterEachSave_) afterEachSave_();
  int flushes = 0;
  const bool flushed = flushFolders({folder}, &flushes)[0];
  lock.lock();
  load_.folderFlushes += flushes;
  if (givenUp_) return false;
  report(index, fileName, written && flushed);
  return true;
}

}  // namespace balmot_programs
