#ifndef BALMOT_NEXT_FRAME_H
#define BALMOT_NEXT_FRAME_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <opencv2/core/types_c.h>

namespace balmot_programs {

// The next frame of a sequence, decoded on a thread of its own while the
// windows wait on this one. One thread serves every frame of the run, so
// that the memory of one decode is there for the next. A frame that could not
// be had then (not there yet: a sequence still being written) is loaded
// again in its turn by the caller, so none is lost; so is one whose file is
// no longer the one decoded (deleted, replaced or rewritten meanwhile), so
// the run sees each file as it is in its turn.
class NextFrame {
 public:
  // Starts the loading thread; where none can be had (a limit on threads or
  // memory), nothing is loaded ahead and take() always gives NULL.
  NextFrame();
  NextFrame(const NextFrame&) = delete;
  NextFrame& operator=(const NextFrame&) = delete;
  // Waits for a load under way, releases a frame loaded and not taken.
  ~NextFrame();

  // Starts loading fileName (cvLoadImage, colour) as frame index, after the
  // load under way ends; a frame loaded ahead and not taken is released.
  void start(int index, const std::string& fileName);
  // The frame loaded ahead for index, once loaded, the caller's to release,
  // provided fileName is still the file decoded (one stat: same device,
  // inode, size and modification time); NULL when it was not loaded ahead,
  // could not be loaded then, or the file has changed since.
  IplImage* take(int index, const char* fileName);

 private:
  void loadWhenAsked();
  void releaseUntaken();  // with mutex_ held

  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;  // fileName_ waits to be loaded, or is being loaded
  bool stopping_ = false;
  int index_ = -1;  // the frame asked for or loaded; -1 for none
  std::string fileName_;
  IplImage* loaded_ = nullptr;
  struct stat decoded_ = {};  // the file loaded_ was decoded from
  std::thread thread_;        // last: started when the rest is ready
};

}  // namespace balmot_programs

#endif
