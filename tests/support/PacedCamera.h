#ifndef BALMOT_PACED_CAMERA_H
#define BALMOT_PACED_CAMERA_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <opencv2/core.hpp>

#include "cvlegacy_camera_source.h"

namespace balmot_test {

// Frames as a camera gives them: a smooth scene that pans slowly, under
// sensor noise that differs from frame to frame, so that they compress as a
// camera's do (a 1920 x 1080 PNG of some 3 MB). Frame k carries k in its top
// row: 16 blocks of 8 x 8 pixels, black for a 0 bit and white for a 1, the
// lowest bit first, which survives JPEG.
class CameraScene {
 public:
  CameraScene(int width, int height);
  void frame(int k, cv::Mat& out);  // out: height x width, CV_8UC3
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  cv::Mat scene_;  // larger than a frame by the pan's reach on each side
  cv::Mat noise_;  // CV_16SC3, larger than a frame by the noise's shift
};

// The number a CameraScene frame carries; -1 when a block is neither dark
// nor light (not such a frame, or too damaged).
int stampedFrameNumber(const cv::Mat& frame);

// What a paced camera did, from its first read: frames made (one a period),
// taken by reads, and dropped before the last read for want of a free
// buffer (frames made after the last read are not counted as dropped).
struct PacedCameraCounts {
  int made = 0;
  int taken = 0;
  int dropped = 0;
};

// A camera that keeps its own pace, as a V4L2 driver does: from the first
// read, one CameraScene frame every 1/fps s into the first of 4 buffers that
// is free, or dropped when none is. A read waits for the oldest filled
// buffer, copies it out, and hands the buffer of the previous read back (the
// driver's dequeue and queue). Frame size and rate may be set before the
// first read (properties 3, 4 and 5).
class PacedCamera : public cvlegacy::CameraSource {
 public:
  static constexpr int kBuffers = 4;

  // countsFile, when not empty, receives the counts when the camera goes:
  // lines "made N", "taken N", "dropped N".
  explicit PacedCamera(double fps, int width = 640, int height = 480,
                       std::string countsFile = std::string());
  ~PacedCamera() override;
  PacedCamera(const PacedCamera&) = delete;
  PacedCamera& operator=(const PacedCamera&) = delete;

  bool set(int propertyId, double value) override;
  bool read(cv::Mat& frame) override;
  double framesPerSecond() override;
  PacedCameraCounts counts();

 private:
  void deliver();

  double fps_;
  int width_, height_;
  std::string countsFile_;
  std::mutex mutex_;
  std::condition_variable changed_;
  cv::Mat buffers_[kBuffers];
  bool busy_[kBuffers] = {};  // filled and not yet read, or held by the last read
  std::deque<int> filled_;    // buffers in the order they were filled
  int held_ = -1;             // the buffer of the last read
  bool stopping_ = false;
  PacedCameraCounts counts_;
  int droppedBeforeLastRead_ = 0;
  std::thread thread_;  // started by the first read
};

// A source that does not wait (a file, a fast stream): each read makes the
// next CameraScene frame at once, from frame 0; it reports no pace. Frame
// size may be set before the first read.
class UnpacedCamera : public cvlegacy::CameraSource {
 public:
  explicit UnpacedCamera(int width = 640, int height = 480, std::string countsFile = std::string())
      : width_(width), height_(height), countsFile_(std::move(countsFile)) {}
  ~UnpacedCamera() override;
  UnpacedCamera(const UnpacedCamera&) = delete;
  UnpacedCamera& operator=(const UnpacedCamera&) = delete;

  bool set(int propertyId, double value) override;
  bool read(cv::Mat& frame) override;
  double framesPerSecond() override { return 0; }
  int taken() const { return taken_; }

 private:
  int width_, height_;
  std::string countsFile_;              // as PacedCamera's: "made", "taken", "dropped" (0)
  std::unique_ptr<CameraScene> scene_;  // made by the first read
  int taken_ = 0;
};

}  // namespace balmot_test

#endif
