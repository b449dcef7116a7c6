// Draws the levels of a BALMOT image pyramid of one frame side by side, each
// at its own size, for the README: make_pyramid_picture FRAME LEVELS OUTPUT
// The levels are those setIplImagePyramidData makes (scale factors 2 and 2).

#include <cstdio>
#include <cstdlib>

#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTIplImagePyramid.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelImage.h"
#include "BALMOT/BALMOTResultCodes.h"
#include "cvlegacy/cvlegacy.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fprintf(stderr, "usage: %s FRAME LEVELS OUTPUT\n", argv[0]);
    return 2;
  }
  IplImage* frame = cvLoadImage(argv[1], 1);
  if (frame == nullptr) {
    (void)std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const int levels = std::atoi(argv[2]);
  BALMOTIplImagePyramid pyramid;
  initIplImagePyramid(&pyramid);
  BALMOTResultCode code =
      allocateIplImagePyramid(&pyramid, frame->width, frame->height, 3, 2.0f, 2.0f, levels);
  if (code == BALMOT_OK) code = setIplImagePyramidData(&pyramid, frame);
  cvReleaseImage(&frame);
  if (code != BALMOT_OK) {
    (void)std::fprintf(stderr, "pyramid: result code %d\n", static_cast<int>(code));
    return 1;
  }

  // Level 0 at the left, the others to its right, all standing on one line.
  constexpr int kGap = 12;
  int width = kGap;
  for (int k = 0; k < levels; ++k) width += pyramid.m_IplImagePyramid[k]->width + kGap;
  const int height = pyramid.m_IplImagePyramid[0]->height + 2 * kGap;
  const cv::Mat picture(height, width, CV_8UC3, cv::Scalar(245, 245, 245));
  int x = kGap;
  for (int k = 0; k < levels; ++k) {
    const cv::Mat level = cv::cvarrToMat(pyramid.m_IplImagePyramid[k]);
    level.copyTo(picture(cv::Rect(x, height - kGap - level.rows, level.cols, level.rows)));
    x += level.cols + kGap;
  }
  destroyIplImagePyramid(&pyramid);

  IplImage header = cvIplImage(picture);
  if (cvSaveImage(argv[3], &header, nullptr) == 0) {
    (void)std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
