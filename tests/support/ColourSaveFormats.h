#ifndef BALMOT_TEST_COLOUR_SAVE_FORMATS_H
#define BALMOT_TEST_COLOUR_SAVE_FORMATS_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "cvlegacy.h"

namespace balmot_test {

// cvSaveImage's formats (its table, cvlegacy::saveImageFormats()) whose
// OpenCV encoder takes a colour frame, in the table's order, without their
// dots: "bmp", "dib", ... (PGM and PBM take grey images only).
inline std::vector<std::string> colourSaveFormats() {
  std::vector<std::string> formats;
  for (const char* const* format = cvlegacy::saveImageFormats(); *format != nullptr; ++format) {
    std::vector<unsigned char> encoded;
    bool colour = false;
    try {
      colour = cv::imencode(*format, cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)), encoded);
    } catch (const cv::Exception&) {
      colour = false;
    }
    if (colour) formats.emplace_back(*format + 1);
  }
  return formats;
}

}  // namespace balmot_test

#endif
