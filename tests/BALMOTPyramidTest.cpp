/*
 * Tests the OpenCV image pyramid and the float record pyramid: how level sizes follow from the
 * scale factors, which requests are refused, and what a refusal or a destroy leaves in the record.
 * A table of worked sizes is run against both kinds, so they have to share one size rule. The
 * remaining tests take the records through init, allocate, refill and destroy, and compare
 * refilled levels byte by byte with ones made directly by cvResize. An unallocated pyramid has a
 * null level array and a false allocated flag, and it can be allocated again after a destroy or a
 * failed allocate.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTIplImagePyramid.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImagePyramid.h"

namespace {

// One row of the table. sizes lists the expected levels from level 0 down, one per level, and is
// empty where code is a refusal.
struct LevelCase {
  int width, height;
  float scaleWidth, scaleHeight;
  int levels;
  BALMOTResultCode code;
  std::vector<CvSize> sizes;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of LevelCase.
void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " by " << c.scaleWidth << "," << c.scaleHeight << " x"
      << c.levels;
}

class PyramidLevelSizes : public ::testing::TestWithParam<LevelCase> {};

// The worked examples, against both pyramids.
TEST_P(PyramidLevelSizes, FollowTheLevelSizeRule) {
  const LevelCase& c = GetParam();
  BALMOTIplImagePyramid ipl;
  initIplImagePyramid(&ipl);
  // The two pyramids get different channel counts, 3 here and 2 below, since the level sizes must
  // not depend on them.
  ASSERT_EQ(
      allocateIplImagePyramid(&ipl, c.width, c.height, 3, c.scaleWidth, c.scaleHeight, c.levels),
      c.code);
  BALMOTMultiChannelFloatImagePyramid flt;
  initMultiChannelFloatImagePyramid(&flt);
  ASSERT_EQ(allocateMultiChannelFloatImagePyramid(&flt, c.width, c.height, 2, c.scaleWidth,
                                                  c.scaleHeight, c.levels),
            c.code);
  // After a refusal the record must look as init left it. The return is needed because sizes is
  // empty and there are no levels to index.
  if (c.code != BALMOT_OK) {
    EXPECT_FALSE(ipl.m_IplImagePyramidMemoryAllocated);
    EXPECT_EQ(ipl.m_IplImagePyramid, nullptr);
    EXPECT_EQ(ipl.m_PyramidSize, -1);
    EXPECT_FALSE(flt.m_MultiChannelFloatImagePyramidMemoryAllocated);
    EXPECT_EQ(flt.m_MultiChannelFloatImagePyramid, nullptr);
    return;
  }
  // Fatal on purpose: the loop below indexes the level array up to c.levels.
  ASSERT_EQ(ipl.m_PyramidSize, c.levels);
  EXPECT_TRUE(ipl.m_IplImagePyramidMemoryAllocated);
  EXPECT_EQ(ipl.m_ScaleFactorWidth, c.scaleWidth);
  for (int k = 0; k < c.levels; ++k) {
    const IplImage* level = ipl.m_IplImagePyramid[k];
    EXPECT_EQ(level->width, c.sizes[k].width) << "level " << k;
    EXPECT_EQ(level->height, c.sizes[k].height) << "level " << k;
    EXPECT_EQ(level->nChannels, 3);
    EXPECT_EQ(level->depth, IPL_DEPTH_8U);
    const BALMOTMultiChannelFloatImage& f = flt.m_MultiChannelFloatImagePyramid[k];
    EXPECT_EQ(f.m_XMax, c.sizes[k].width) << "float level " << k;
    EXPECT_EQ(f.m_YMax, c.sizes[k].height) << "float level " << k;
    EXPECT_EQ(f.m_ChannelNum, 2);
    // The float step counts elements, so a row is width x 2 channels with no padding.
    EXPECT_EQ(f.m_WidthStep, f.m_XMax * 2);
    EXPECT_EQ(f.m_ImgSize, f.m_XMax * f.m_YMax * 2);
  }
  EXPECT_EQ(destroyIplImagePyramid(&ipl), BALMOT_OK);
  EXPECT_EQ(destroyMultiChannelFloatImagePyramid(&flt), BALMOT_OK);
}

// Level k is level 0 divided by the factor to the power k, then rounded, not the rounded level
// above divided again: 100 / 1.5^2 = 44.4 gives 44, while 67 / 1.5 = 44.7 would give 45. Exact
// halves go to the even number, so 75 / 2 = 37.5 gives 38 and 45 / 2 = 22.5 gives 22. A quotient
// below 1 is out of range even if it would round to 1, as 7 / 8 = 0.875. NaN compares false with
// everything, so a plain "factor < 1" test would let it through.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, PyramidLevelSizes,
    ::testing::Values(
        LevelCase{640, 480, 2, 2, 4, BALMOT_OK, {{640, 480}, {320, 240}, {160, 120}, {80, 60}}},
        LevelCase{75, 45, 2, 2, 3, BALMOT_OK, {{75, 45}, {38, 22}, {19, 11}}},
        LevelCase{100, 100, 1.5f, 1.5f, 4, BALMOT_OK, {{100, 100}, {67, 67}, {44, 44}, {30, 30}}},
        LevelCase{640, 480, 2, 1.5f, 3, BALMOT_OK, {{640, 480}, {320, 320}, {160, 213}}},
        LevelCase{8, 8, 2, 2, 4, BALMOT_OK, {{8, 8}, {4, 4}, {2, 2}, {1, 1}}},
        LevelCase{640, 480, 2, 1, 3, BALMOT_OK, {{640, 480}, {320, 480}, {160, 480}}},
        LevelCase{5, 3, 1, 1, 3, BALMOT_OK, {{5, 3}, {5, 3}, {5, 3}}},
        LevelCase{9, 9, 7, 7, 1, BALMOT_OK, {{9, 9}}},
        LevelCase{7, 7, 2, 2, 4, BALMOT_ERR_OUT_OF_RANGE, {}},
        // Too short for the levels asked, though wide enough.
        LevelCase{640, 7, 2, 2, 4, BALMOT_ERR_OUT_OF_RANGE, {}},
        LevelCase{5, 100, 1, 200, 2, BALMOT_ERR_OUT_OF_RANGE, {}},
        LevelCase{1000, 1000, 1e10f, 2, 3, BALMOT_ERR_OUT_OF_RANGE, {}},
        LevelCase{1000, 1000, 2, 2, 40, BALMOT_ERR_OUT_OF_RANGE, {}},
        LevelCase{640, 480, 0.999f, 2, 3, BALMOT_ERR_ARGUMENT, {}},
        LevelCase{640, 480, 2, std::numeric_limits<float>::quiet_NaN(), 3, BALMOT_ERR_ARGUMENT, {}},
        LevelCase{640, 480, 2, 2, 0, BALMOT_ERR_ARGUMENT, {}},
        LevelCase{0, 480, 2, 2, 1, BALMOT_ERR_ARGUMENT, {}},
        LevelCase{640, -1, 2, 2, 1, BALMOT_ERR_ARGUMENT, {}}));

TEST(IplImagePyramid, ChannelCountsOneToFourOnly) {
  // 0 and 5 are the neighbours just outside the accepted range.
  for (int channels = 0; channels <= 5; ++channels) {
    BALMOTIplImagePyramid p;
    initIplImagePyramid(&p);
    const BALMOTResultCode expected =
        channels >= 1 && channels <= 4 ? BALMOT_OK : BALMOT_ERR_ARGUMENT;
    EXPECT_EQ(allocateIplImagePyramid(&p, 16, 16, channels, 2, 2, 2), expected) << channels;
    if (expected == BALMOT_OK) {
      EXPECT_EQ(destroyIplImagePyramid(&p), BALMOT_OK);
    }
  }
  BALMOTMultiChannelFloatImagePyramid f;
  initMultiChannelFloatImagePyramid(&f);
  // The float pyramid does not share the limit of four channels; its levels are the project's own
  // records, not OpenCV images.
  EXPECT_EQ(allocateMultiChannelFloatImagePyramid(&f, 16, 16, 12, 2, 2, 2), BALMOT_OK);
  EXPECT_EQ(f.m_MultiChannelFloatImagePyramid[1].m_ChannelNum, 12);
  EXPECT_EQ(destroyMultiChannelFloatImagePyramid(&f), BALMOT_OK);
  // The record was destroyed above and could be allocated again, so the refusal comes from the 0
  // channels and not from its state.
  EXPECT_EQ(allocateMultiChannelFloatImagePyramid(&f, 16, 16, 0, 2, 2, 2), BALMOT_ERR_ARGUMENT);
}

TEST(IplImagePyramid, LifeCycle) {
  BALMOTIplImagePyramid p;
  initIplImagePyramid(&p);
  IplImage* frame = cvCreateImage(cvSize(64, 48), IPL_DEPTH_8U, 3);
  // An unallocated pyramid answers refill and destroy with the argument code, unlike the image
  // records, which have a separate code for their state.
  EXPECT_EQ(setIplImagePyramidData(&p, frame), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(destroyIplImagePyramid(&p), BALMOT_ERR_ARGUMENT);

  ASSERT_EQ(allocateIplImagePyramid(&p, 64, 48, 3, 2, 2, 3), BALMOT_OK);
  // Kept to show that the refused second allocate, though it asks for another size, neither frees
  // nor replaces the levels.
  IplImage* const level1 = p.m_IplImagePyramid[1];
  EXPECT_EQ(allocateIplImagePyramid(&p, 32, 32, 1, 2, 2, 2), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(p.m_IplImagePyramid[1], level1);
  EXPECT_EQ(p.m_HighestResWidth, 64);

  EXPECT_EQ(destroyIplImagePyramid(&p), BALMOT_OK);
  EXPECT_EQ(destroyIplImagePyramid(&p), BALMOT_ERR_ARGUMENT);
  EXPECT_FALSE(p.m_IplImagePyramidMemoryAllocated);
  EXPECT_EQ(p.m_IplImagePyramid, nullptr);
  // Destroy resets the scale factors and counts to -1 as well, so no stale size outlives the
  // levels.
  EXPECT_EQ(p.m_ScaleFactorHeight, -1.0f);
  EXPECT_EQ(p.m_ChannelNum, -1);

  // A destroyed record can be used again without another init; 30 / 1.5 = 20 is the width of level
  // 1.
  ASSERT_EQ(allocateIplImagePyramid(&p, 30, 20, 1, 1.5f, 1.5f, 2), BALMOT_OK);
  EXPECT_EQ(p.m_IplImagePyramid[1]->width, 20);
  EXPECT_EQ(destroyIplImagePyramid(&p), BALMOT_OK);
  cvReleaseImage(&frame);
}

// Filled with a pattern that bilinear reduction does not flatten.
IplImage* patternFrame(int width, int height, int channels) {
  IplImage* img = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels);
  // imageSize covers whole rows, so padding bytes get pattern values too. The caller releases the
  // image.
  for (int i = 0; i < img->imageSize; ++i)
    img->imageData[i] = static_cast<char>((i * 13 + i / 7) & 0xFF);
  return img;
}

bool samePixels(const IplImage* a, const IplImage* b) {
  if (a->width != b->width || a->height != b->height || a->nChannels != b->nChannels) return false;
  const int rowBytes = a->width * a->nChannels;
  // Each image is walked by its own widthStep and only the pixel bytes are compared, since strides
  // may differ and padding carries no meaning.
  for (int y = 0; y < a->height; ++y) {
    if (std::memcmp(a->imageData + y * a->widthStep, b->imageData + y * b->widthStep, rowBytes) !=
        0) {
      return false;
    }
  }
  return true;
}

TEST(IplImagePyramid, RefillMatchesCvResizeLevelByLevel) {
  // 64 x 3 = 192 bytes is already a multiple of 4, while 225 is padded to 228 by cvCreateImage.
  for (const int width : {64, 75}) {  // 75 x 3 bytes: rows with padding
    BALMOTIplImagePyramid p;
    initIplImagePyramid(&p);
    ASSERT_EQ(allocateIplImagePyramid(&p, width, 45, 3, 2, 2, 3), BALMOT_OK);
    IplImage* frame = patternFrame(width, 45, 3);
    ASSERT_EQ(setIplImagePyramidData(&p, frame), BALMOT_OK);

    // The expected levels: the frame copied into an image of its own, then
    // each level resized from the one above.
    std::vector<IplImage*> expected{cvCloneImage(frame)};
    for (int k = 1; k < 3; ++k) {
      // Each level is reduced from the one above, not from the frame. Bytes are compared exactly,
      // so the source level and the interpolation both have to match what the refill uses.
      expected.push_back(cvCreateImage(cvGetSize(p.m_IplImagePyramid[k]), IPL_DEPTH_8U, 3));
      cvResize(expected[k - 1], expected[k], CV_INTER_LINEAR);
    }
    auto expectLevels = [&](const char* source) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(samePixels(p.m_IplImagePyramid[k], expected[k])) << source << " level " << k;
      }
    };
    expectLevels("frame");

    // A source with another row stride is copied row by row.
    std::vector<char> wide(static_cast<std::size_t>(width * 3 + 20) * 45);
    // Only the header is copied. Its pixels belong to the vector, so this image must not be passed
    // to cvReleaseImage.
    IplImage strided = *frame;
    // This gives 212 or 245 bytes a row, against 192 or 228 in the pyramid, so one memcpy of the
    // whole buffer would skew the rows.
    strided.widthStep = width * 3 + 20;
    strided.imageSize = static_cast<int>(wide.size());
    strided.imageData = wide.data();
    for (int y = 0; y < 45; ++y) {
      std::memcpy(wide.data() + y * strided.widthStep, frame->imageData + y * frame->widthStep,
                  static_cast<std::size_t>(width * 3));
    }
    // Levels are cleared before each refill, otherwise the result of the previous one would
    // satisfy the comparison.
    std::memset(p.m_IplImagePyramid[0]->imageData, 0,
                static_cast<std::size_t>(p.m_IplImagePyramid[0]->imageSize));
    for (int k = 1; k < 3; ++k) cvSetZero(p.m_IplImagePyramid[k]);
    ASSERT_EQ(setIplImagePyramidData(&p, &strided), BALMOT_OK);
    expectLevels("strided");

    // A region of interest plays no part: the whole image is taken.
    cvSetImageROI(frame, cvRect(3, 2, 10, 10));
    for (int k = 0; k < 3; ++k) cvSetZero(p.m_IplImagePyramid[k]);
    ASSERT_EQ(setIplImagePyramidData(&p, frame), BALMOT_OK);
    expectLevels("with a region of interest");

    // Taken by reference because cvReleaseImage needs the address of the pointer and sets it to
    // null.
    for (IplImage*& level : expected) cvReleaseImage(&level);
    cvReleaseImage(&frame);
    EXPECT_EQ(destroyIplImagePyramid(&p), BALMOT_OK);
  }
}

TEST(IplImagePyramid, RefillRefusalsLeaveEveryLevel) {
  BALMOTIplImagePyramid p;
  initIplImagePyramid(&p);
  ASSERT_EQ(allocateIplImagePyramid(&p, 32, 24, 3, 2, 2, 2), BALMOT_OK);
  IplImage* good = patternFrame(32, 24, 3);
  ASSERT_EQ(setIplImagePyramidData(&p, good), BALMOT_OK);
  // Whole buffers are saved, padding included, so a stray write anywhere in a level shows up.
  std::vector<char> level0(p.m_IplImagePyramid[0]->imageData,
                           p.m_IplImagePyramid[0]->imageData + p.m_IplImagePyramid[0]->imageSize);
  std::vector<char> level1(p.m_IplImagePyramid[1]->imageData,
                           p.m_IplImagePyramid[1]->imageData + p.m_IplImagePyramid[1]->imageSize);

  // Each of these differs from the pyramid in one property only: width, height, channel count or
  // depth.
  IplImage* wider = patternFrame(33, 24, 3);
  IplImage* taller = patternFrame(32, 25, 3);
  IplImage* grey = patternFrame(32, 24, 1);
  IplImage* deep = cvCreateImage(cvSize(32, 24), IPL_DEPTH_16U, 3);
  for (IplImage* bad : {wider, taller, grey, deep}) {
    EXPECT_EQ(setIplImagePyramidData(&p, bad), BALMOT_ERR_SIZE_MISMATCH);
  }
  // This header and the next share the pixels of good, so only good is released.
  IplImage empty = *good;
  empty.imageSize = 0;
  EXPECT_EQ(setIplImagePyramidData(&p, &empty), BALMOT_ERR_ARGUMENT);
  IplImage lying = *good;  // claims more rows than its pixel data holds
  // A row is 96 bytes and imageSize stays 24 x 96 = 2304. With the step doubled to 192, 24 rows
  // would span 4608 bytes, so a row-by-row copy would read past the end of the data.
  lying.widthStep = good->widthStep * 2;
  EXPECT_EQ(setIplImagePyramidData(&p, &lying), BALMOT_ERR_SIZE_MISMATCH);

  EXPECT_EQ(0, std::memcmp(level0.data(), p.m_IplImagePyramid[0]->imageData, level0.size()));
  EXPECT_EQ(0, std::memcmp(level1.data(), p.m_IplImagePyramid[1]->imageData, level1.size()));
  for (IplImage* img : {good, wider, taller, grey, deep}) cvReleaseImage(&img);
  EXPECT_EQ(destroyIplImagePyramid(&p), BALMOT_OK);
}

TEST(IplImagePyramid, LevelOpenCvCannotCreateReleasesEverything) {
  // A level of 2e9 x 2e9 pixels is more than OpenCV will create.
  BALMOTIplImagePyramid p;
  initIplImagePyramid(&p);
  // 2e9 still fits an int and the factor 1 keeps every level that size, so the arguments pass and
  // the failure comes from creating the image.
  EXPECT_EQ(allocateIplImagePyramid(&p, 2000000000, 2000000000, 4, 1, 1, 2),
            BALMOT_ERR_OPENCV_CREATE);
  EXPECT_FALSE(p.m_IplImagePyramidMemoryAllocated);
  EXPECT_EQ(p.m_IplImagePyramid, nullptr);
  EXPECT_EQ(p.m_PyramidSize, -1);
  EXPECT_EQ(destroyIplImagePyramid(&p), BALMOT_ERR_ARGUMENT);
  // An ordinary allocate succeeding on the same record shows that the failed one left it as init
  // does.
  EXPECT_EQ(allocateIplImagePyramid(&p, 16, 16, 3, 2, 2, 2), BALMOT_OK);
  EXPECT_EQ(destroyIplImagePyramid(&p), BALMOT_OK);
}

TEST(FloatImagePyramid, LifeCycleAndALevelThatCannotBeObtained) {
  BALMOTMultiChannelFloatImagePyramid p;
  initMultiChannelFloatImagePyramid(&p);
  EXPECT_EQ(destroyMultiChannelFloatImagePyramid(&p), BALMOT_ERR_ARGUMENT);
  ASSERT_EQ(allocateMultiChannelFloatImagePyramid(&p, 40, 30, 5, 2, 2, 2), BALMOT_OK);
  BALMOTMultiChannelFloatImage* const levels = p.m_MultiChannelFloatImagePyramid;
  EXPECT_EQ(allocateMultiChannelFloatImagePyramid(&p, 8, 8, 1, 2, 2, 1), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(p.m_MultiChannelFloatImagePyramid, levels);
  EXPECT_EQ(destroyMultiChannelFloatImagePyramid(&p), BALMOT_OK);
  EXPECT_EQ(destroyMultiChannelFloatImagePyramid(&p), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(p.m_MultiChannelFloatImagePyramid, nullptr);

  // Level 0 of 2e9 x 2e9 elements cannot be one buffer: refused, nothing kept.
  EXPECT_EQ(allocateMultiChannelFloatImagePyramid(&p, 2000000000, 2000000000, 1, 1, 1, 2),
            BALMOT_ERR_NO_MEMORY);
  // A single record's allocate reports too many elements as a bad argument; the pyramid reports
  // the level it could not obtain as missing memory. In both cases the record stays unallocated.
  EXPECT_FALSE(p.m_MultiChannelFloatImagePyramidMemoryAllocated);
  EXPECT_EQ(p.m_MultiChannelFloatImagePyramid, nullptr);
  ASSERT_EQ(allocateMultiChannelFloatImagePyramid(&p, 9, 9, 1, 3, 3, 2), BALMOT_OK);
  EXPECT_EQ(p.m_MultiChannelFloatImagePyramid[1].m_XMax, 3);
  EXPECT_EQ(destroyMultiChannelFloatImagePyramid(&p), BALMOT_OK);
}

}  // namespace
