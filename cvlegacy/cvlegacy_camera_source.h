#ifndef CVLEGACY_CAMERA_SOURCE_H
#define CVLEGACY_CAMERA_SOURCE_H

#include <opencv2/videoio.hpp>

namespace cvlegacy {

// Opens the frame source behind createCameraCapture(index). This is a link
// seam: the library's own definition (cvlegacy_camera_source.cpp, an object of
// its own in the cvlegacy archive) opens a real camera; a test program that
// links another definition ahead of the archive captures from a stand-in.
// Returns true when source is open.
bool openCameraSource(cv::VideoCapture& source, int index);

}  // namespace cvlegacy

#endif
