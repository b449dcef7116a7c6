// A stand-in for the programs' window backend that makes OpenCV's failures
// happen on purpose, and otherwise makes real windows:
// - showing an image whose first pixel is (B, G, R) = (250, 0, 250) throws
//   cv::Exception, as cvShowImage does when a huge frame exhausts memory;
// - with STANDIN_WINDOWS_FAIL=create, making the window "negImg" throws;
// - with STANDIN_WINDOWS_FAIL=wait, the second wait throws.

#include <cstdlib>
#include <cstring>

#include <opencv2/highgui/highgui_c.h>
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#include "common/WindowBackend.h"

namespace {

bool failing(const char* what) {
  const char* mode = std::getenv("STANDIN_WINDOWS_FAIL");
  return mode != nullptr && std::strcmp(mode, what) == 0;
}

}  // namespace

namespace window_backend {

void namedWindow(const char* name, int flags) {
  if (failing("create") && std::strcmp(name, "negImg") == 0) {
    CV_Error(cv::Error::StsError, "stand-in: the window cannot be made");
  }
  cvNamedWindow(name, flags);
}

void resizeWindow(const char* name, int width, int height) { cvResizeWindow(name, width, height); }

void showImage(const char* name, const IplImage* image) {
  const auto* first = reinterpret_cast<const unsigned char*>(image->imageData);
  if (first[0] == 250 && first[1] == 0 && first[2] == 250) {
    CV_Error(cv::Error::StsNoMem, "stand-in: out of memory");
  }
  cvShowImage(name, image);
}

int waitKey(int delay) {
  static int waits = 0;
  if (failing("wait") && ++waits == 2) CV_Error(cv::Error::StsError, "stand-in: no more events");
  return cv::waitKeyEx(delay);
}

void destroyWindow(const char* name) { cvDestroyWindow(name); }

}  // namespace window_backend
