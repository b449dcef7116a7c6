#include "FrameFormats.h"

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cvlegacy/cvlegacy.h>

namespace balmot_programs {

namespace {

// Whether the encoder for extension takes a 3-channel 8-bit image: one of
// 2 x 2 pixels, encoded in memory.
bool encodesColour(const std::string& extension) {
  try {
    std::vector<unsigned char> encoded;
    return cv::imencode("." + extension, cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)), encoded);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool savesFramesAs(const char* fileName) {
  if (cvlegacy::savesImageFormat(fileName) == 0) return false;
  const std::string name(fileName);
  return encodesColour(name.substr(name.rfind('.') + 1));
}

std::string frameFormats() {
  std::string list;
  // cvSaveImage's formats, less those whose encoder takes no colour frame.
  for (const char* const* format = cvlegacy::saveImageFormats(); *format != nullptr; ++format) {
    if (!savesFramesAs((std::string("frame") + *format).c_str())) continue;
    if (!list.empty()) list += ", ";
    list += *format + 1;  // without its dot
  }
  return list;
}

}  // namespace balmot_programs
