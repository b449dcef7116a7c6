#ifndef BALMOT_DROP_WATCH_H
#define BALMOT_DROP_WATCH_H

#include <chrono>

namespace balmot_programs {

// Tells when a capture loop falls so far behind a camera that keeps its own
// pace (V4L2) that the camera must have dropped frames: it fills a few
// buffers while the loop is late and drops the frames that find none free.
// A grab that has to wait for its frame finds the buffers empty: the loop
// has caught up, and the count starts again there. From then on the frames
// the loop takes are counted against the frames the camera makes; once the
// camera has made more than the loop took plus what its buffers hold,
// frames have been dropped.
class DropWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // What a driver's buffers hold (V4L2 capture keeps 4), with one for a
  // frame on its way: a loop later than that has lost a frame. And a
  // hundredth of the frames taken, for a camera a little slower than the
  // pace it reports.
  static constexpr int kSlackFrames = 5;

  // framesPerSecond: the camera's pace; 0 for a source that waits for its
  // reader, which drops nothing.
  explicit DropWatch(double framesPerSecond) : fps_(framesPerSecond) {}

  // After each frame of the loop: when its grab began and ended, and
  // whether handing it to the saves had to wait for room. True once: the
  // first time frames are found dropped.
  bool frameTaken(Clock::time_point grabStart, Clock::time_point grabEnd, bool handoverWaited);

  // Since the loop last caught up: the frames it kept a second, those
  // dropped (the camera's pace less those kept), and whether the saves held
  // it up meanwhile.
  double keptPerSecond() const { return kept_; }
  double droppedPerSecond() const { return fps_ - kept_; }
  double framesPerSecond() const { return fps_; }
  bool heldBySaves() const { return heldBySaves_; }

 private:
  double fps_;
  bool counting_ = false;
  bool told_ = false;
  Clock::time_point since_;
  int taken_ = 0;  // frames taken since
  bool heldBySaves_ = false;
  double kept_ = 0;
};

}  // namespace balmot_programs

#endif
