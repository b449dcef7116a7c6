#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "cvlegacy.h"
#include "cvlegacy_camera_source.h"

namespace cvlegacy {

struct Capture {
  cv::VideoCapture source;
  cv::Mat frame;      // the pixels of the last grab, reused by the next one
  IplImage header{};  // what queryFrame hands out: a view of frame
};

Capture* createCameraCapture(int index) {
  Capture* capture = nullptr;
  try {
    capture = new Capture;
    if (openCameraSource(capture->source, index) && capture->source.isOpened()) return capture;
  } catch (...) {
    // Deliberately empty: whatever OpenCV threw, there is no camera.
  }
  delete capture;
  return nullptr;
}

int setCaptureProperty(Capture* capture, int propertyId, double value) {
  if (capture == nullptr) return 0;
  try {
    return capture->source.set(propertyId, value) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

IplImage* queryFrame(Capture* capture) {
  if (capture == nullptr) return nullptr;
  try {
    if (!capture->source.read(capture->frame) || capture->frame.empty()) return nullptr;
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
