// A stand-in for the camera, linked into the test build of snapreel ahead of
// the cvlegacy archive: camera N is the numbered image sequence
// "stand-in-camera-N/%04d.png" in the working directory, from frame 0000.

#include <string>

#include "cvlegacy_camera_source.h"

namespace cvlegacy {

bool openCameraSource(cv::VideoCapture& source, int index) {
  return source.open("stand-in-camera-" + std::to_string(index) + "/%04d.png", cv::CAP_IMAGES);
}

}  // namespace cvlegacy
