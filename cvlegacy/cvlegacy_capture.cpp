/*
 * Wraps a frame source in a capture handle and hands each grabbed Mat out as an IplImage view. A
 * handle from createCameraCapture holds a source, so later calls test only the handle for null.
 * What the source throws while opening, setting, reading or telling its pace becomes 0 or null.
 */
#include <functional>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "cvlegacy.h"
#include "cvlegacy_camera_source.h"

namespace cvlegacy {

namespace {

class VideoCaptureSource : public CameraSource {
 public:
  explicit VideoCaptureSource(bool paced) : paced_(paced) {}
  cv::VideoCapture& capture() { return capture_; }
  bool set(int propertyId, double value) override { return capture_.set(propertyId, value); }
  bool read(cv::Mat& frame) override { return capture_.read(frame); }
  double framesPerSecond() override {
    if (!paced_) return 0;
    const double fps = capture_.get(cv::CAP_PROP_FPS);
    // A negative or NaN rate also becomes 0, as NaN > 0 is false.
    return fps > 0 ? fps : 0;
  }

 private:
  cv::VideoCapture capture_;
  bool paced_;
};

}  // namespace

std::unique_ptr<CameraSource> openVideoCaptureSource(
    const std::function<bool(cv::VideoCapture&)>& open, bool paced) {
  auto source = std::make_unique<VideoCaptureSource>(paced);
  // The callback's true is not enough: the capture must also report itself open, or the source is
  // destroyed here.
  if (!open(source->capture()) || !source->capture().isOpened()) return nullptr;
  return source;
}

struct Capture {
  std::unique_ptr<CameraSource> source;
  cv::Mat frame;      // the pixels of the last grab, reused by the next one
  IplImage header{};  // what queryFrame hands out: a view of frame
};

Capture* createCameraCapture(int index) {
  Capture* capture = nullptr;
  try {
    capture = new Capture;
    capture->source = openCameraSource(index);
    if (capture->source != nullptr) return capture;
  } catch (...) {
    // Deliberately empty: whatever OpenCV threw, there is no camera.
  }
  // Still null if new threw, which delete accepts; otherwise this frees a capture whose source is
  // null or failed to open.
  delete capture;
  return nullptr;
}

int setCaptureProperty(Capture* capture, int propertyId, double value) {
  if (capture == nullptr) return 0;
  try {
    return capture->source->set(propertyId, value) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

double captureFramesPerSecond(Capture* capture) {
  if (capture == nullptr) return 0;
  try {
    return capture->source->framesPerSecond();
  } catch (...) {
    return 0;
  }
}

IplImage* queryFrame(Capture* capture) {
  if (capture == nullptr) return nullptr;
  try {
    if (!capture->source->read(capture->frame) || capture->frame.empty()) return nullptr;
    // Copies no pixels: the header points into frame, so the next read may overwrite or free what
    // an earlier result shows.
    capture->header = cvIplImage(capture->frame);
    return &capture->header;
  } catch (...) {
    return nullptr;
  }
}

void releaseCapture(Capture** capture) {
  if (capture == nullptr) return;
  delete *capture;
  *capture = nullptr;
}

}  // namespace cvlegacy
