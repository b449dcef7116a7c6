// cvResize as OpenCV's own (bilinear through cv::resize to the destination's
// size), except that it throws, as OpenCV does when it cannot obtain memory,
// once balmot_test::resizeCallsBeforeFailure calls have passed. Linked into a
// test program ahead of OpenCV, it takes the place of OpenCV's cvResize.

#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/FailingResize.h"

namespace balmot_test {
int resizeCallsBeforeFailure = -1;
int resizeCalls = 0;
}  // namespace balmot_test

extern "C" void cvResize(const CvArr* src, CvArr* dst, int interpolation) {
  ++balmot_test::resizeCalls;
  if (balmot_test::resizeCallsBeforeFailure == 0) {
    throw cv::Exception(cv::Error::StsNoMem, "no memory (stand-in)", "cvResize", __FILE__,
                        __LINE__);
  }
  if (balmot_test::resizeCallsBeforeFailure > 0) --balmot_test::resizeCallsBeforeFailure;
  const cv::Mat from = cv::cvarrToMat(src);
  cv::Mat to = cv::cvarrToMat(dst);
  cv::resize(from, to, to.size(), 0, 0, interpolation);
}
