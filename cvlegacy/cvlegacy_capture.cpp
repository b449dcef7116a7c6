#include <cstring>
#include <functional>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <sys/stat.h>

#include "cvlegacy.h"
#include "cvlegacy_camera_source.h"
#include "cvlegacy_quiet_log.h"

namespace cvlegacy {

namespace {

class VideoCaptureSource : public CameraSource {
 public:
  cv::VideoCapture& capture() { return capture_; }
  void setPaced(bool paced) { paced_ = paced; }
  bool set(int propertyId, double value) override { return capture_.set(propertyId, value); }
  bool read(cv::Mat& frame) override { return capture_.read(frame); }
  double framesPerSecond() override {
    if (!paced_) return 0;
    const double fps = capture_.get(cv::CAP_PROP_FPS);
    return fps > 0 ? fps : 0;
  }

 private:
  cv::VideoCapture capture_;
  bool paced_ = false;
};

// A source over the cv::VideoCapture that open opens, paced as paced says
// of the opened capture; null when it does not open.
std::unique_ptr<CameraSource> openPacedAsFound(
    const std::function<bool(cv::VideoCapture&)>& open,
    const std::function<bool(cv::VideoCapture&)>& paced) {
  auto source = std::make_unique<VideoCaptureSource>();
  if (!open(source->capture()) || !source->capture().isOpened()) return nullptr;
  source->setPaced(paced(source->capture()));
  return source;
}

// Whether the opened source named name delivers at its own pace, as a
// camera does: a device (/dev/video2), or a stream of no known length (a
// live http:// or rtsp:// camera). A file, an image sequence or a recording
// served over http has a length and waits for its reader.
bool deliversAtItsOwnPace(const char* name, cv::VideoCapture& capture) {
  struct stat info = {};
  if (stat(name, &info) == 0) return S_ISCHR(info.st_mode);
  return std::strstr(name, "://") != nullptr && !(capture.get(cv::CAP_PROP_FRAME_COUNT) > 0);
}

}  // namespace

std::unique_ptr<CameraSource> openVideoCaptureSource(
    const std::function<bool(cv::VideoCapture&)>& open, bool paced) {
  return openPacedAsFound(open, [paced](cv::VideoCapture& /*capture*/) { return paced; });
}

struct Capture {
  std::unique_ptr<CameraSource> source;
  cv::Mat frame;      // the pixels of the last grab, reused by the next one
  IplImage header{};  // what queryFrame hands out: a view of frame
};

namespace {

// A capture of the source that open gives; null when it gives none.
Capture* captureFrom(const std::function<std::unique_ptr<CameraSource>()>& open) {
  Capture* capture = nullptr;
  try {
    capture = new Capture;
    capture->source = open();
    if (capture->source != nullptr) return capture;
  } catch (...) {
    // Deliberately empty: whatever OpenCV threw, there is no source.
  }
  delete capture;
  return nullptr;
}

}  // namespace

Capture* createCameraCapture(int index) {
  return captureFrom([index] { return openCameraSource(index); });
}

// Not behind the link seam: a test build's stand-in camera replaces the
// numbered cameras only, and a named source is always the real one.
Capture* createFileCapture(const char* source) {
  if (source == nullptr) return nullptr;
  return captureFrom([source] {
    // Every backend that cannot open the name logs why; the caller says it.
    const QuietOpenCvLog quiet;
    return openPacedAsFound(
        [source](cv::VideoCapture& capture) { return capture.open(source, cv::CAP_ANY); },
        [source](cv::VideoCapture& capture) { return deliversAtItsOwnPace(source, capture); });
  });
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
