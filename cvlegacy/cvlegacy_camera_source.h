#ifndef CVLEGACY_CAMERA_SOURCE_H
#define CVLEGACY_CAMERA_SOURCE_H

#include <functional>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "cvlegacy_private_api.h"

namespace cvlegacy {

// Where the frames of a capture come from.
class CameraSource {
 public:
  virtual ~CameraSource() = default;
  // Requests a property (3: frame width, 4: frame height); true when taken.
  virtual bool set(int propertyId, double value) = 0;
  // The next frame into frame (which it may reuse); false when none comes.
  virtual bool read(cv::Mat& frame) = 0;
  // The pace the source delivers at, frames a second; 0 for a source that
  // waits for its reader and so never drops a frame (a file sequence).
  virtual double framesPerSecond() = 0;
};

// A source over a cv::VideoCapture that open opens; null when it does not.
// paced: whether the capture delivers at its own pace (a camera, which
// reports it as CAP_PROP_FPS) or waits for its reader.
std::unique_ptr<CameraSource> openVideoCaptureSource(
    const std::function<bool(cv::VideoCapture&)>& open, bool paced);

// Opens the frame source behind createCameraCapture(index); null when there
// is none. This is a link seam: the library's own definition
// (cvlegacy_camera_source.cpp, an object of its own in the cvlegacy archive)
// opens a real camera; a test program that links another definition ahead of
// the archive captures from a stand-in.
std::unique_ptr<CameraSource> openCameraSource(int index);

struct Capture;

// The pace of a capture's source (see CameraSource::framesPerSecond); 0 for
// a null capture.
CVLEGACY_PRIVATE_API double captureFramesPerSecond(Capture* capture);

}  // namespace cvlegacy

#endif
