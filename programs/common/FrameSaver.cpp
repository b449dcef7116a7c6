#include "FrameSaver.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include <opencv2/core/core_c.h>
#include <signal.h>

#include "../../cvlegacy/cvlegacy.h"

namespace balmot_programs {

namespace {

void reportNotSaved(int index, const std::string& fileName) {
  (void)std::fprintf(stderr, "\n\n Can not save frame number %d to %s \n\n", index,
                     fileName.c_str());
}

}  // namespace

FrameSaver::FrameSaver(std::function<void()> afterEachSave)
    : afterEachSave_(std::move(afterEachSave)) {}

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

FrameSaver::~FrameSaver() { finish(); }

void FrameSaver::hand(const IplImage* frame, int index, const char* fileName) {
  if (!worker_.joinable() && !inline_) start();  // the first frame starts the thread
  if (inline_) {
    Job job{const_cast<IplImage*>(frame), index, fileName};
    save(job, false);
    return;
  }
  IplImage* copy = nullptr;
  try {
    copy = cvCloneImage(frame);
  } catch (...) {
    copy = nullptr;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (copy == nullptr) {
    // Reported in its turn, after the frames handed over before it.
    changed_.wait(lock, [this] { return queue_.empty(); });
    reportNotSaved(index, fileName);
    failed_ = true;
    return;
  }
  changed_.wait(lock, [this] { return queue_.size() < kQueuedFrames; });
  queue_.push_back(Job{copy, index, fileName});
  changed_.notify_all();
}

void FrameSaver::finish() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void FrameSaver::run() {
  for (;;) {
    Job job{nullptr, 0, std::string()};
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing, and nothing is left
      job = std::move(queue_.front());
    }
    save(job, true);
    {
      // The slot is freed only once the frame is saved, so that a frame
      // reported as not copied waits for every frame before it.
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.pop_front();
    }
    changed_.notify_all();
  }
}

void FrameSaver::save(Job& job, bool ownsFrame) {
  const bool saved = cvSaveImage(job.fileName.c_str(), job.frame, nullptr) != 0;
  if (ownsFrame) cvReleaseImage(&job.frame);
  if (afterEachSave_) afterEachSave_();
  if (!saved) {
    reportNotSaved(job.index, job.fileName);
    failed_ = true;
    return;
  }
  if (saved_++ == 0) firstSaved_ = job.fileName;
  lastSaved_ = job.fileName;
}

}  // namespace balmot_programs
