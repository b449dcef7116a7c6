/*
 * Checks the conversion of 8-bit IplImage pixels into a gap-free float record, and the filling of
 * such a record with one value. Frame supplies bytes in a known pattern and FloatImg a record
 * preset to a value no byte can give, so an element left unwritten shows up. Expected values come
 * from the source bytes, addressed by widthStep, or from OpenCV's convertTo on random pixels. The
 * larger frames are sized so that both the plain and the streaming way of storing are taken.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/detail/BALMOTKernelChoice.h"
#include "support/KernelForms.h"

namespace {

struct Frame {
  IplImage* img;
  Frame(int w, int h, int c, int depth = IPL_DEPTH_8U)
      : img(cvCreateImage(cvSize(w, h), depth, c)) {
    // Runs over imageSize, so row padding gets the pattern too. Values wrap at 256: byte 85 holds
    // 255 and byte 86 holds 2.
    for (int i = 0; i < img->imageSize; ++i) img->imageData[i] = static_cast<char>(i * 3);
  }
  ~Frame() { cvReleaseImage(&img); }
};

struct FloatImg {
  BALMOTMultiChannelFloatImage img;
  FloatImg(int x, int y, int c) {
    initMultiChannelFloatImage(&img);
    allocateMultiChannelFloatImage(&img, x, y, c);
    // No unsigned byte converts to a negative number, so -7 marks an element that was not written.
    for (int i = 0; i < img.m_ImgSize; ++i) img.m_Img[i] = -7.0f;
  }
  ~FloatImg() { destroyMultiChannelFloatImage(&img); }
  std::vector<float> values() const { return {img.m_Img, img.m_Img + img.m_ImgSize}; }
};

TEST(ConvertIplImage, GapFreeRowsConvertEveryByte) {
  Frame frame(4, 2, 3);
  ASSERT_EQ(frame.img->widthStep, 12);
  frame.img->imageData[0] = 0;
  // Where char is signed, 128 and 255 are stored as -128 and -1; the expected floats hold only if
  // the conversion reads unsigned bytes.
  frame.img->imageData[1] = static_cast<char>(128);
  frame.img->imageData[2] = static_cast<char>(255);
  FloatImg f(4, 2, 3);
  ASSERT_EQ(convertIplImageToMultiChannelFloatImage(frame.img, &f.img), BALMOT_OK);
  EXPECT_EQ(f.img.m_Img[0], 0.0f);
  EXPECT_EQ(f.img.m_Img[1], 128.0f);
  EXPECT_EQ(f.img.m_Img[2], 255.0f);
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(f.img.m_Img[i],
              static_cast<float>(static_cast<std::uint8_t>(frame.img->imageData[i])));
  }
}

TEST(ConvertIplImage, PaddedRowsSkipThePadding) {
  Frame frame(5, 2, 3);
  // Five pixels of three channels take 15 bytes, and OpenCV rounds the row up to 16, leaving one
  // byte of padding.
  ASSERT_EQ(frame.img->widthStep, 16);
  frame.img->imageData[15] = 99;  // padding: never read
  frame.img->imageData[16] = 42;  // pixel (0, 1), channel 0
  FloatImg f(5, 2, 3);
  ASSERT_EQ(convertIplImageToMultiChannelFloatImage(frame.img, &f.img), BALMOT_OK);
  // The float record has no padding, so its second row starts at element 15, while the source row
  // starts at byte 16. Copying straight through would give 99 here.
  EXPECT_EQ(f.img.m_Img[15], 42.0f);
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(f.img.m_Img[y * 15 + i],
                static_cast<float>(static_cast<std::uint8_t>(frame.img->imageData[y * 16 + i])));
    }
  }
}

class ConvertIplImageForms : public balmot_test::EachKernelForm {};
BALMOT_INSTANTIATE_FOR_EACH_KERNEL_FORM(ConvertIplImageForms);

// Small and frame-sized images, gap-free and padded.

TEST_P(ConvertIplImageForms, LargeFramesMatchBothPaths) {
  // Widths 640 and 1500 give rows that are multiples of 4 bytes, hence no gap; 641, 7 and 1501
  // give padded rows, such as 21 bytes stored in 24.
  for (const auto& [width, height] :
       {std::pair{640, 9}, {641, 9}, {7, 9}, {1500, 500}, {1501, 500}}) {
    Frame frame(width, height, 3);
    FloatImg f(width, height, 3);
    ASSERT_EQ(convertIplImageToMultiChannelFloatImage(frame.img, &f.img), BALMOT_OK);
    for (int y = 0; y < height; ++y) {
      for (int i = 0; i < 3 * width; ++i) {
        ASSERT_EQ(f.img.m_Img[y * 3 * width + i],
                  static_cast<float>(static_cast<std::uint8_t>(
                      frame.img->imageData[y * frame.img->widthStep + i])));
      }
    }
  }
}

// Frames whose bytes and floats do not fit this machine's cache, nor come
// below the bytes at which the conversion streams, are written with streaming
// stores; they must give what convertTo gives.
TEST_P(ConvertIplImageForms, FramesBeyondTheCacheMatchConvertTo) {
  const std::size_t streamed =
      std::max(balmot_detail::lastLevelCacheBytes(),
               balmot_detail::streamingThresholdBytes(balmot_detail::KernelPass::kBytesToFloats));
  if (streamed > (std::size_t{80} << 20))
    GTEST_SKIP() << "a cache of " << (streamed >> 20) << " MiB";
  for (const int width : {1500, 1501}) {
    // Each element touches 5 bytes, one read and four written. With 32 MiB and width 1500, a row
    // touches 22500 bytes, so the division gives 1491 rows; the 9 added make up for the truncation
    // and pass the limit.
    const int height = static_cast<int>(streamed / (5 * 3 * static_cast<std::size_t>(width))) + 9;
    Frame frame(width, height, 3);
    // The Mat shares the frame's pixels, so randu fills the image that is converted. Its upper
    // bound is exclusive, giving 0 to 255.
    cv::Mat bytes = cv::cvarrToMat(frame.img);
    cv::randu(bytes, 0, 256);
    FloatImg f(width, height, 3);
    const balmot_detail::KernelForm form = balmot_detail::chooseKernelForm(
        balmot_detail::KernelPass::kBytesToFloats, static_cast<std::size_t>(f.img.m_ImgSize) * 5);
    // Without this check the comparison below could pass without streaming having been chosen at
    // all.
    ASSERT_EQ(form.streaming, GetParam() != balmot_detail::KernelIsa::kPortable);
    ASSERT_EQ(convertIplImageToMultiChannelFloatImage(frame.img, &f.img), BALMOT_OK);
    cv::Mat expected;
    bytes.convertTo(expected, CV_32F);
    EXPECT_EQ(cv::norm(cv::Mat(height, width, CV_32FC3, f.img.m_Img), expected, cv::NORM_INF), 0)
        << width;
  }
}

// Frames whose bytes and floats come to a row less and a row more than the
// bytes at which the conversion starts to stream: both sides give what
// convertTo gives, gap-free and padded.
TEST_P(ConvertIplImageForms, FramesEitherSideOfTheStreamingThresholdMatchConvertTo) {
  using balmot_detail::KernelPass;
  const std::size_t threshold = balmot_detail::streamingThresholdBytes(KernelPass::kBytesToFloats);
  if (threshold > (std::size_t{80} << 20))
    GTEST_SKIP() << "a threshold of " << (threshold >> 20) << " MiB";
  for (const int width : {1500, 1501}) {
    const std::size_t rowTouched = 5 * 3 * static_cast<std::size_t>(width);
    // Truncation gives the last height not above the threshold. If that were 1000000 bytes, width
    // 1500 would give 44 rows touching 990000, and 45 rows touching 1012500.
    const int atThreshold = static_cast<int>(threshold / rowTouched);
    for (const int height : {atThreshold, atThreshold + 1}) {
      Frame frame(width, height, 3);
      cv::Mat bytes = cv::cvarrToMat(frame.img);
      cv::randu(bytes, 0, 256);
      FloatImg f(width, height, 3);
      const std::size_t touched = static_cast<std::size_t>(f.img.m_ImgSize) * 5;
      ASSERT_EQ(touched > threshold, height > atThreshold) << width << " x " << height;
      const balmot_detail::KernelForm form =
          balmot_detail::chooseKernelForm(KernelPass::kBytesToFloats, touched);
      // The comparison is strict: touching exactly the threshold does not stream.
      ASSERT_EQ(form.streaming,
                touched > threshold && GetParam() != balmot_detail::KernelIsa::kPortable);
      ASSERT_EQ(convertIplImageToMultiChannelFloatImage(frame.img, &f.img), BALMOT_OK);
      cv::Mat expected;
      bytes.convertTo(expected, CV_32F);
      EXPECT_EQ(cv::norm(cv::Mat(height, width, CV_32FC3, f.img.m_Img), expected, cv::NORM_INF), 0)
          << width << " x " << height;
    }
  }
}

TEST(ConvertIplImage, RefusalsLeaveTheFloatImage) {
  // Each of the last three differs from the record in one respect only: channel count, width or
  // depth.
  Frame frame(4, 2, 3), grey(4, 2, 1), wider(5, 2, 3), deep(4, 2, 3, IPL_DEPTH_16U);
  FloatImg f(4, 2, 3);
  const std::vector<float> before = f.values();
  EXPECT_EQ(convertIplImageToMultiChannelFloatImage(grey.img, &f.img), BALMOT_ERR_SIZE_MISMATCH);
  EXPECT_EQ(convertIplImageToMultiChannelFloatImage(wider.img, &f.img), BALMOT_ERR_SIZE_MISMATCH);
  EXPECT_EQ(convertIplImageToMultiChannelFloatImage(deep.img, &f.img), BALMOT_ERR_SIZE_MISMATCH);
  // Copies the header alone; the pixels still belong to frame, which releases them once.
  IplImage empty = *frame.img;
  empty.imageSize = 0;
  EXPECT_EQ(convertIplImageToMultiChannelFloatImage(&empty, &f.img), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(convertIplImageToMultiChannelFloatImage(nullptr, &f.img), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(f.values(), before);

  BALMOTMultiChannelFloatImage fresh;
  initMultiChannelFloatImage(&fresh);
  EXPECT_EQ(convertIplImageToMultiChannelFloatImage(frame.img, &fresh), BALMOT_ERR_ARGUMENT);
}

TEST(AssignValue, SetsEveryElementOrRefusesAnEmptyRecord) {
  FloatImg f(2, 2, 3);
  ASSERT_EQ(assignValueToMultiChannelFloatImage(&f.img, 0.5f), BALMOT_OK);
  EXPECT_EQ(f.values(), std::vector<float>(12, 0.5f));

  BALMOTMultiChannelFloatImage fresh;
  initMultiChannelFloatImage(&fresh);
  // Sets dimensions without allocating, so the refusal must come from the absent storage and not
  // from zero or unset dimensions.
  fresh.m_XMax = fresh.m_YMax = fresh.m_ChannelNum = 2;
  EXPECT_EQ(assignValueToMultiChannelFloatImage(&fresh, 1.0f), BALMOT_ERR_ARGUMENT);
}

}  // namespace
