/*
 * Loads one image ahead on a second thread while the caller does other work. start() hands over a
 * file name, the thread loads it, and take() with the same index waits for the result and passes
 * its ownership on. One frame is held at a time.
 */
#include "NextFrame.h"

#include <system_error>

#include <opencv2/core/core_c.h>

#include "../../cvlegacy/cvlegacy.h"

namespace balmot_programs {

NextFrame::NextFrame() {
  try {
    thread_ = std::thread([this] { loadWhenAsked(); });
  } catch (const std::system_error&) {  // no thread: every frame loads in its turn
  }
}

NextFrame::~NextFrame() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  releaseUntaken();
}

void NextFrame::start(int index, const std::string& fileName) {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // The thread sets loaded_ only when its load ends; releasing earlier would miss that frame.
  changed_.wait(lock, [this] { return !asked_; });
  releaseUntaken();
  try {
    fileName_ = fileName;
  } catch (...) {  // no memory for the name: this frame loads in its turn
    index_ = -1;
    return;
  }
  index_ = index;
  asked_ = true;
  lock.unlock();
  changed_.notify_all();
}

IplImage* NextFrame::take(int index) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Another index gets null at once, and the held frame stays.
  if (index_ != index) return nullptr;
  changed_.wait(lock, [this] { return !asked_; });
  IplImage* frame = loaded_;
  loaded_ = nullptr;
  index_ = -1;
  return frame;
}

void NextFrame::loadWhenAsked() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return asked_ || stopping_; });
    // Stopping wins over a request not yet begun, which is dropped.
    if (stopping_) return;
    std::string fileName;
    fileName.swap(fileName_);  // no allocation, so nothing to throw here
    // Unlocked, so that take() for another index need not wait for the load.
    lock.unlock();
    IplImage* frame = cvLoadImage(fileName.c_str(), 1);
    lock.lock();
    loaded_ = frame;
    asked_ = false;
    changed_.notify_all();
  }
}

void NextFrame::releaseUntaken() {
  if (loaded_ != nullptr) cvReleaseImage(&loaded_);
  index_ = -1;
}

}  // namespace balmot_programs
