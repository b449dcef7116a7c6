#include "NextFrame.h"

#include <mutex>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include <opencv2/core/core_c.h>

#include <cvlegacy/cvlegacy.h>
#include "common/StopSignals.h"

namespace balmot_programs {

namespace {

// Whether a and b describe one file with the same contents, as far as its
// size and its last change tell: a frame decoded at a is still the one at b.
bool sameFileUnchanged(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

NextFrame::NextFrame() {
  const StopSignalsBlocked blocked;  // Ctrl-C and SIGTERM are not for this thread
  try {
    thread_ = std::thread([this] { loadWhenAsked(); });
  } catch (const std::system_error&) {
    // Deliberately empty: no thread, so every frame loads in its turn.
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

IplImage* NextFrame::take(int index, const char* fileName) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (index_ != index) return nullptr;
  changed_.wait(lock, [this] { return !asked_; });
  struct stat now = {};
  if (loaded_ != nullptr && (stat(fileName, &now) != 0 || !sameFileUnchanged(now, decoded_))) {
    releaseUntaken();
  }
  IplImage* frame = loaded_;
  loaded_ = nullptr;
  index_ = -1;
  return frame;
}

void NextFrame::loadWhenAsked() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return asked_ || stopping_; });
    if (stopping_) return;
    std::string fileName;
    fileName.swap(fileName_);  // no allocation, so nothing to throw here
    lock.unlock();
    // A file that changed while it was decoded is loaded again in its turn.
    struct stat before = {}, after = {};
    IplImage* frame = nullptr;
    if (stat(fileName.c_str(), &before) == 0) {
      frame = cvLoadImage(fileName.c_str(), 1);
      if (frame != nullptr &&
          (stat(fileName.c_str(), &after) != 0 || !sameFileUnchanged(before, after))) {
        cvReleaseImage(&frame);
      }
    }
    lock.lock();
    loaded_ = frame;
    decoded_ = before;
    asked_ = false;
    changed_.notify_all();
  }
}

void NextFrame::releaseUntaken() {
  if (loaded_ != nullptr) cvReleaseImage(&loaded_);
  index_ = -1;
}

}  // namespace balmot_programs
