// Cuts the frame out of a picture of an OpenCV window (tool bar, grey margins
// and status bar around it): crop_shown_frame WINDOW_PICTURE WIDTH HEIGHT OUT
// The frame is the WIDTH x HEIGHT block that starts with the first row holding
// an unbroken run of pixels unlike the window's own grey (the tool bar's text
// has gaps), where that run starts.

#include <cstdio>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "cvlegacy/cvlegacy.h"

namespace {

// The window's background: the colour of the picture's top left corner.
bool isBackground(const cv::Vec3b& pixel, const cv::Vec3b& background) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(pixel[c] - background[c]) > 6) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    (void)std::fprintf(stderr, "usage: %s WINDOW_PICTURE WIDTH HEIGHT OUT\n", argv[0]);
    return 2;
  }
  const cv::Mat window = cv::imread(argv[1], cv::IMREAD_COLOR);
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  if (window.empty() || width <= 0 || height <= 0 || window.cols < width || window.rows < height) {
    (void)std::fprintf(stderr, "no %d x %d frame can be in %s\n", width, height, argv[1]);
    return 1;
  }
  const cv::Vec3b& background = window.at<cv::Vec3b>(0, 0);
  cv::Mat foreground(window.size(), CV_8U);
  for (int y = 0; y < window.rows; ++y) {
    for (int x = 0; x < window.cols; ++x) {
      foreground.at<uchar>(y, x) = isBackground(window.at<cv::Vec3b>(y, x), background) ? 0 : 1;
    }
  }
  // The first row with a run of 90 % of a frame's width; the frame starts
  // where that run does.
  int top = -1;
  int left = -1;
  for (int y = 0; y + height <= window.rows && top < 0; ++y) {
    int run = 0;
    for (int x = 0; x < window.cols; ++x) {
      run = foreground.at<uchar>(y, x) != 0 ? run + 1 : 0;
      if (run >= width * 9 / 10) {
        top = y;
        left = x + 1 - run;
        break;
      }
    }
  }
  if (left + width > window.cols) left = -1;
  if (top < 0 || left < 0) {
    (void)std::fprintf(stderr, "no %d x %d frame found in %s\n", width, height, argv[1]);
    return 1;
  }
  IplImage frame = cvIplImage(window(cv::Rect(left, top, width, height)));
  if (cvSaveImage(argv[4], &frame, nullptr) == 0) {
    (void)std::fprintf(stderr, "cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
