// The pyramid refill when cvResize fails (OpenCV throws when it cannot obtain
// memory for its work): this program links a stand-in cvResize that fails on
// request, whichever level it is making.

#include <cstring>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTIplImagePyramid.h"
#include "support/FailingResize.h"

namespace {

IplImage* filledFrame(int width, int height, int seed) {
  IplImage* frame = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 3; ++x) {
      frame->imageData[y * frame->widthStep + x] = static_cast<char>((x * 7 + y * 13 + seed) % 251);
    }
  }
  return frame;
}

bool samePixels(const IplImage* a, const IplImage* b) {
  for (int y = 0; y < a->height; ++y) {
    if (std::memcmp(a->imageData + y * a->widthStep, b->imageData + y * b->widthStep,
                    static_cast<std::size_t>(a->width * a->nChannels)) != 0) {
      return false;
    }
  }
  return true;
}

// Whichever of the three reductions fails, the refill says so with 3 and
// level 0 holds the new frame; a later refill with memory to spare makes every
// level again.
TEST(IplImagePyramidRefill, FailingResizeGivesNoMemoryWithTheNewFrameInLevelZero) {
  for (const int passing : {0, 1, 2}) {
    BALMOTIplImagePyramid p;
    initIplImagePyramid(&p);
    ASSERT_EQ(allocateIplImagePyramid(&p, 64, 48, 3, 2, 2, 4), BALMOT_OK);
    IplImage* earlier = filledFrame(64, 48, 1);
    IplImage* next = filledFrame(64, 48, 2);
    ASSERT_EQ(setIplImagePyramidData(&p, earlier), BALMOT_OK);

    const int callsBefore = balmot_test::resizeCalls;
    balmot_test::resizeCallsBeforeFailure = passing;
    EXPECT_EQ(setIplImagePyramidData(&p, next), BALMOT_ERR_NO_MEMORY) << passing;
    ASSERT_EQ(balmot_test::resizeCalls, callsBefore + passing + 1) << "the stand-in is not in use";
    balmot_test::resizeCallsBeforeFailure = -1;
    EXPECT_TRUE(samePixels(p.m_IplImagePyramid[0], next)) << "after " << passing << " reductions";
    EXPECT_TRUE(p.m_IplImagePyramidMemoryAllocated);

    // Refilled with memory to spare, every level is what a fresh pyramid holds.
    ASSERT_EQ(setIplImagePyramidData(&p, next), BALMOT_OK);
    BALMOTIplImagePyramid fresh;
    initIplImagePyramid(&fresh);
    ASSERT_EQ(allocateIplImagePyramid(&fresh, 64, 48, 3, 2, 2, 4), BALMOT_OK);
    ASSERT_EQ(setIplImagePyramidData(&fresh, next), BALMOT_OK);
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(samePixels(p.m_IplImagePyramid[k], fresh.m_IplImagePyramid[k])) << k;
    }
    EXPECT_EQ(destroyIplImagePyramid(&fresh), BALMOT_OK);
    EXPECT_EQ(destroyIplImagePyramid(&p), BALMOT_OK);
    cvReleaseImage(&earlier);
    cvReleaseImage(&next);
  }
}

}  // namespace
