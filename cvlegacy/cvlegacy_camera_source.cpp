/*
 * Opens a numbered camera through V4L2 as a paced source, keeping OpenCV's log quiet while it
 * tries.
 */
#include "cvlegacy_camera_source.h"

#include <memory>

#include "cvlegacy_quiet_log.h"

namespace cvlegacy {

std::unique_ptr<CameraSource> openCameraSource(int index) {
  const QuietOpenCvLog quiet;
  return openVideoCaptureSource(
      [index](cv::VideoCapture& camera) { return camera.open(index, cv::CAP_V4L2); }, true);
}

}  // namespace cvlegacy
