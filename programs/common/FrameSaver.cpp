#include "FrameSaver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include <opencv2/core/core_c.h>
#include <signal.h>

#include "../../cvlegacy/cvlegacy.h"
#include "ConsoleMessage.h"

namespace balmot_programs {

namespace {

// How often a wait looks at the flags that end it.
constexpr std::chrono::milliseconds kLookEvery(50);

bool set(const volatile std::sig_atomic_t* flag) { return flag != nullptr && *flag != 0; }

}  // namespace

FrameSaver::FrameSaver(std::function<void()> afterEachSave,
                       const volatile std::sig_atomic_t* giveUp)
    : afterEachSave_(std::move(afterEachSave)), giveUp_(giveUp) {}

void FrameSaver::start() {
  // The capture loop's thread takes Ctrl-C and SIGTERM; the saver does not.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  (void)pthread_sigmask(SIG_BLOCK, &stops, &before);
  try {
    worker_ = std::thread([this] { run(); });
  } catch (...) {
    inline_ = true;
  }
  (void)pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

FrameSaver::~FrameSaver() { (void)finish(); }

void FrameSaver::recordNotSaved(int index, const std::string& fileName) {
  tell("Can not save frame number %d to %s", index, fileName.c_str());
  outcome_.notSaved.push_back(index);
}

bool FrameSaver::queueCopy(const IplImage* frame, int index, const char* fileName) {
  if (!worker_.joinable() && !inline_) start();  // the first frame starts the thread
  if (inline_) {
    Job job{const_cast<IplImage*>(frame), index, fileName};
    save(job, false);
    return true;
  }
  IplImage* copy = nullptr;
  try {
    copy = cvCloneImage(frame);
  } catch (...) {
    copy = nullptr;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // A frame not copied is reported in its turn, after the frames before it.
  const auto hasRoom = [this, copy] {
    return copy == nullptr ? queue_.empty() : queue_.size() < kQueuedFrames;
  };
  while (!hasRoom() && !set(giveUp_)) changed_.wait_for(lock, kLookEvery);
  if (copy == nullptr || !hasRoom()) {
    if (copy != nullptr) cvReleaseImage(&copy);
    recordNotSaved(index, fileName);
    return false;
  }
  queue_.push_back(Job{copy, index, fileName});
  changed_.notify_all();
  return true;
}

bool FrameSaver::finish(const volatile std::sig_atomic_t* giveUp) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (givenUp_) return false;
  closing_ = true;
  changed_.notify_all();
  while (!queue_.empty() && !set(giveUp)) changed_.wait_for(lock, kLookEvery);
  if (!queue_.empty()) {
    // The thread is stuck in a save: what waits, and the frame in that
    // save, are not saved.
    givenUp_ = true;
    for (const Job& job : queue_) recordNotSaved(job.index, job.fileName);
    lock.unlock();
    if (worker_.joinable()) worker_.detach();
    return false;
  }
  lock.unlock();
  if (worker_.joinable()) worker_.join();
  return true;
}

FrameSaver::Outcome FrameSaver::outcome() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return outcome_;
}

bool FrameSaver::anyFailed() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return !outcome_.notSaved.empty();
}

void FrameSaver::run() {
  for (;;) {
    Job job{nullptr, 0, std::string()};
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing, and nothing is left
      job = queue_.front();        // stays queued, and named, until saved
    }
    save(job, true);
    {
      // The place is freed only once the frame is saved, so that a frame
      // reported as not copied waits for every frame before it.
      const std::lock_guard<std::mutex> lock(mutex_);
      if (givenUp_) return;  // already counted as not saved
      queue_.pop_front();
    }
    changed_.notify_all();
  }
}

void FrameSaver::save(Job& job, bool ownsFrame) {
  const bool saved = cvSaveImage(job.fileName.c_str(), job.frame, nullptr) != 0;
  if (ownsFrame) cvReleaseImage(&job.frame);
  if (afterEachSave_) afterEachSave_();
  const std::lock_guard<std::mutex> lock(mutex_);
  if (givenUp_) return;
  if (!saved) {
    recordNotSaved(job.index, job.fileName);
    return;
  }
  if (outcome_.saved.empty()) outcome_.firstSavedName = job.fileName;
  outcome_.lastSavedName = job.fileName;
  outcome_.saved.push_back(job.index);
}

}  // namespace balmot_programs
