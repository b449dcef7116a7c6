#include "cvlegacy_camera_source.h"
#include "cvlegacy_quiet_log.h"

namespace cvlegacy {

bool openCameraSource(cv::VideoCapture& source, int index) {
  const QuietOpenCvLog quiet;
  return source.open(index, cv::CAP_V4L2);
}

}  // namespace cvlegacy
