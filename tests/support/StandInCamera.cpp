// A stand-in for the camera, linked into the test build of snapreel ahead of
// the cvlegacy archive. Camera N, in the working directory, is:
// - the numbered image sequence "stand-in-camera-N/%04d.png", from frame
//   0000, one frame a read, as fast as it is read;
// - otherwise, where the file "paced-camera-N.txt" holds a number of frames a
//   second, a PacedCamera at that pace (camera-like frames, 4 buffers, frames
//   dropped when they are full), which writes its counts to
//   "paced-camera-N.counts" when the capture is released; where it holds 0,
//   an UnpacedCamera (the same frames, each made when it is read).

#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "PacedCamera.h"
#include "cvlegacy_camera_source.h"

namespace cvlegacy {

std::unique_ptr<CameraSource> openCameraSource(int index) {
  const std::string number = std::to_string(index);
  const std::string sequence = "stand-in-camera-" + number;
  struct stat info = {};
  if (stat(sequence.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return openVideoCaptureSource(
        [&sequence](cv::VideoCapture& images) {
          return images.open(sequence + "/%04d.png", cv::CAP_IMAGES);
        },
        false);
  }
  std::ifstream paced("paced-camera-" + number + ".txt");
  double fps = 0;
  if (!(paced >> fps) || fps < 0) return nullptr;
  if (fps == 0) {
    return std::make_unique<balmot_test::UnpacedCamera>(640, 480,
                                                        "paced-camera-" + number + ".counts");
  }
  return std::make_unique<balmot_test::PacedCamera>(fps, 640, 480,
                                                    "paced-camera-" + number + ".counts");
}

}  // namespace cvlegacy
