/*
 * Checks that computeNegativeImage writes 255 minus each byte of a three-channel 8-bit image, sets
 * row padding to 0, works in place and refuses unfit images without touching the destination.
 * Image owns the buffers and fills them with a non-zero pattern, so skipped bytes and unwanted
 * writes both show. The parameterised tests run for each kernel form and compare with a byte loop
 * or OpenCV's bitwise_not, at sizes on both sides of the streaming switch. The refusal tests pass
 * mismatched images or altered copies of their headers.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>
#include <ostream>

#include "BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h"
#include "BALMOT/detail/BALMOTKernelChoice.h"
#include "support/KernelForms.h"

namespace {

// An OpenCV image released at the end of the scope, its every byte (row
// padding included) set to a known value.
struct Image {
  IplImage* img;
  Image(int width, int height, int channels, int depth = IPL_DEPTH_8U)
      : img(cvCreateImage(cvSize(width, height), depth, channels)) {
    std::memset(img->imageData, 0xA5, static_cast<std::size_t>(img->imageSize));
  }
  ~Image() { cvReleaseImage(&img); }
  std::vector<std::uint8_t> bytes() const {
    return {reinterpret_cast<std::uint8_t*>(img->imageData),
            reinterpret_cast<std::uint8_t*>(img->imageData) + img->imageSize};
  }
  // Valid for 8-bit images of three channels only, since a pixel is taken as 3 bytes. Stepping by
  // widthStep gets past the padding of earlier rows.
  std::uint8_t* at(int x, int y) {
    return reinterpret_cast<std::uint8_t*>(img->imageData) + y * img->widthStep + 3 * x;
  }
};

TEST(ComputeNegativeImage, ComplementsEveryChannelAndRoundTrips) {
  Image src(2, 1, 3), neg(2, 1, 3), back(2, 1, 3);
  const std::uint8_t pixels[6] = {0, 128, 255, 1, 2, 254};
  std::memcpy(src.at(0, 0), pixels, 6);

  ASSERT_EQ(computeNegativeImage(src.img, neg.img), BALMOT_OK);
  const std::uint8_t expected[6] = {255, 127, 0, 254, 253, 1};
  EXPECT_EQ(0, std::memcmp(neg.at(0, 0), expected, 6));

  // The complement is its own inverse, 255 - (255 - v) = v, so a second pass must give back the
  // source.
  ASSERT_EQ(computeNegativeImage(neg.img, back.img), BALMOT_OK);
  EXPECT_EQ(0, std::memcmp(back.at(0, 0), pixels, 6));
}

TEST(ComputeNegativeImage, OnePixelImage) {
  Image src(1, 1, 3), neg(1, 1, 3);
  const std::uint8_t pixel[3] = {10, 20, 30};
  std::memcpy(src.at(0, 0), pixel, 3);
  ASSERT_EQ(computeNegativeImage(src.img, neg.img), BALMOT_OK);
  EXPECT_EQ(neg.at(0, 0)[0], 245);
  EXPECT_EQ(neg.at(0, 0)[1], 235);
  EXPECT_EQ(neg.at(0, 0)[2], 225);
}

// Width 5: 15 pixel bytes in rows of 16; the sixteenth byte of every row must
// come out 0, as after clearing the whole destination.
TEST(ComputeNegativeImage, ZeroesRowPaddingAndNegatesEveryRow) {
  Image src(5, 3, 3), neg(5, 3, 3);
  ASSERT_EQ(src.img->widthStep, 16);
  // The source's padding bytes become 105, 217 and 73, so a 0 in the result can be neither a
  // copied nor a complemented byte.
  for (int i = 0; i < src.img->imageSize; ++i) src.img->imageData[i] = static_cast<char>(i * 7);

  ASSERT_EQ(computeNegativeImage(src.img, neg.img), BALMOT_OK);
  const std::vector<std::uint8_t> s = src.bytes(), d = neg.bytes();
  for (int y = 0; y < 3; ++y) {
    for (int i = 0; i < 15; ++i) EXPECT_EQ(d[y * 16 + i], 255 - s[y * 16 + i]) << y << "," << i;
    EXPECT_EQ(d[y * 16 + 15], 0) << "padding of row " << y;
  }
}

class ComputeNegativeImageForms : public balmot_test::EachKernelForm {};
BALMOT_INSTANTIATE_FOR_EACH_KERNEL_FORM(ComputeNegativeImageForms);

// Sizes that exercise the wide blocks, the narrow blocks and the byte tail of
// both the gap-free and the padded layout, out of place and in place.
TEST_P(ComputeNegativeImageForms, MatchesBytewiseComplementOnLargerImages) {
  // Rows of 3, 15, 63, 66 and 999 bytes are padded to 4, 16, 64, 68 and 1000; widths 16, 64 and
  // 640 leave no gap.
  for (const int width : {1, 5, 16, 21, 22, 64, 333, 640}) {
    Image src(width, 7, 3), neg(width, 7, 3);
    for (int i = 0; i < src.img->imageSize; ++i) {
      src.img->imageData[i] = static_cast<char>((i * 31 + width) & 0xFF);
    }
    ASSERT_EQ(computeNegativeImage(src.img, neg.img), BALMOT_OK);
    const std::vector<std::uint8_t> s = src.bytes(), d = neg.bytes();
    const int rowBytes = 3 * width;
    for (int y = 0; y < 7; ++y) {
      for (int i = 0; i < src.img->widthStep; ++i) {
        const std::size_t at = static_cast<std::size_t>(y * src.img->widthStep + i);
        ASSERT_EQ(d[at], i < rowBytes ? 255 - s[at] : 0) << "width " << width << " row " << y;
      }
    }
    // d holds the out-of-place result, so the in-place pass must match it byte for byte, with the
    // padding of src now 0 as well.
    ASSERT_EQ(computeNegativeImage(src.img, src.img), BALMOT_OK);
    EXPECT_EQ(src.bytes(), d) << "width " << width << " in place";
  }
}

// Frames too large to stay in this machine's cache are written with streaming
// stores: in place and out of place, with and without row padding.

TEST_P(ComputeNegativeImageForms, FramesBeyondTheCacheMatchBitwiseNot) {
  const std::size_t cache = balmot_detail::lastLevelCacheBytes();
  if (cache > (std::size_t{64} << 20)) GTEST_SKIP() << "a cache of " << (cache >> 20) << " MiB";
  for (const int width : {2000, 2001}) {
    // One image alone exceeds the cache, so the in-place pass does too. With 32 MiB and width
    // 2000, 33554432 / 6000 gives 5592, and 9 more make 5601 rows.
    const int height = static_cast<int>(cache / (3 * static_cast<std::size_t>(width))) + 9;
    Image src(width, height, 3), neg(width, height, 3);
    cv::Mat s = cv::cvarrToMat(src.img);
    cv::randu(s, 0, 256);
    const std::vector<std::uint8_t> before = src.bytes();
    cv::Mat expected;
    // Made before either call, because the in-place pass overwrites the pixels that s shares with
    // src.
    cv::bitwise_not(s, expected);
    // Asks with the bytes of one image, the smaller of the two passes below; the out-of-place pass
    // touches twice as many and so is past the switch as well.
    const balmot_detail::KernelForm form = balmot_detail::chooseKernelForm(
        balmot_detail::KernelPass::kNegative, static_cast<std::size_t>(src.img->imageSize));
    ASSERT_EQ(form.streaming, GetParam() != balmot_detail::KernelIsa::kPortable);
    ASSERT_EQ(computeNegativeImage(src.img, neg.img), BALMOT_OK);
    EXPECT_EQ(cv::norm(cv::cvarrToMat(neg.img), expected, cv::NORM_INF), 0) << width;
    EXPECT_EQ(src.bytes(), before);
    ASSERT_EQ(computeNegativeImage(src.img, src.img), BALMOT_OK);
    EXPECT_EQ(cv::norm(s, expected, cv::NORM_INF), 0) << width << " in place";
    const int rowBytes = 3 * width;
    // The Mats cover pixel bytes only, so padding is read from the raw rows, one in 97. Width 2000
    // has none; width 2001 has one byte, at index 6003.
    for (const IplImage* img : {neg.img, src.img}) {
      for (int y = 0; y < height; y += 97) {
        for (int i = rowBytes; i < img->widthStep; ++i) {
          ASSERT_EQ(img->imageData[y * img->widthStep + i], 0) << "padding, row " << y;
        }
      }
    }
  }
}

// Frames whose pass touches a row less and a row more than the bytes at
// which the negative starts to stream: each side of the switch gives
// bitwise_not's bytes and zero padding, with and without padded rows.
TEST_P(ComputeNegativeImageForms, FramesEitherSideOfTheStreamingThresholdMatchBitwiseNot) {
  using balmot_detail::KernelPass;
  const std::size_t threshold = balmot_detail::streamingThresholdBytes(KernelPass::kNegative);
  if (threshold > (std::size_t{64} << 20))
    GTEST_SKIP() << "a threshold of " << (threshold >> 20) << " MiB";
  for (const int width : {1999, 2000}) {
    // Rounds a row up to a multiple of 4: width 1999 gives 5997, then 6000, and width 2000 gives
    // 6000 at once. Both widths therefore get the same heights and differ only in the 3 bytes of
    // padding.
    const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
    // Source and destination both count, hence twice the stride. A threshold of 1000000 gives 83
    // rows, which touch 996000 bytes, and the next height touches 1008000.
    const int atThreshold = static_cast<int>(threshold / (2 * stride));
    for (const int height : {atThreshold, atThreshold + 1}) {
      Image src(width, height, 3), neg(width, height, 3);
      ASSERT_EQ(static_cast<std::size_t>(src.img->widthStep), stride);
      const bool beyond = 2 * static_cast<std::size_t>(src.img->imageSize) > threshold;
      ASSERT_EQ(beyond, height > atThreshold) << width << " x " << height;
      const balmot_detail::KernelForm form = balmot_detail::chooseKernelForm(
          KernelPass::kNegative, 2 * static_cast<std::size_t>(src.img->imageSize));
      // The comparison is strict: a pass that touches exactly the threshold must not stream.
      ASSERT_EQ(form.streaming, beyond && GetParam() != balmot_detail::KernelIsa::kPortable);
      cv::Mat s = cv::cvarrToMat(src.img);
      cv::randu(s, 0, 256);
      cv::Mat expected;
      cv::bitwise_not(s, expected);
      ASSERT_EQ(computeNegativeImage(src.img, neg.img), BALMOT_OK);
      EXPECT_EQ(cv::norm(cv::cvarrToMat(neg.img), expected, cv::NORM_INF), 0)
          << width << " x " << height;
      const int rowBytes = 3 * width;
      for (int y = 0; y < height; ++y) {
        for (int i = rowBytes; i < neg.img->widthStep; ++i) {
          ASSERT_EQ(neg.img->imageData[y * neg.img->widthStep + i], 0) << "padding, row " << y;
        }
      }
    }
  }
}

TEST(ComputeNegativeImage, InPlaceGivesTheNegative) {
  Image img(5, 2, 3);
  for (int i = 0; i < img.img->imageSize; ++i) img.img->imageData[i] = static_cast<char>(i);
  const std::vector<std::uint8_t> before = img.bytes();
  ASSERT_EQ(computeNegativeImage(img.img, img.img), BALMOT_OK);
  const std::vector<std::uint8_t> after = img.bytes();
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 15; ++i) EXPECT_EQ(after[y * 16 + i], 255 - before[y * 16 + i]);
  }
}

struct Refusal {
  const char* what;
  int srcWidth, srcHeight, srcChannels;
  int dstWidth, dstHeight, dstChannels;
  BALMOTResultCode code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal; without it a failing case would be printed as raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.what; }

class ComputeNegativeImageRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(ComputeNegativeImageRefusals, LeaveTheDestinationUntouched) {
  const Refusal& r = GetParam();
  Image src(r.srcWidth, r.srcHeight, r.srcChannels), dst(r.dstWidth, r.dstHeight, r.dstChannels);
  const std::vector<std::uint8_t> before = dst.bytes();
  EXPECT_EQ(computeNegativeImage(src.img, dst.img), r.code) << r.what;
  EXPECT_EQ(dst.bytes(), before) << r.what;
}

// The last case is wrong in two ways, one channel and another size. Expecting BALMOT_ERR_ARGUMENT
// there pins the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComputeNegativeImageRefusals,
    ::testing::Values(Refusal{"one-channel source", 4, 4, 1, 4, 4, 3, BALMOT_ERR_ARGUMENT},
                      Refusal{"four-channel destination", 4, 4, 3, 4, 4, 4, BALMOT_ERR_ARGUMENT},
                      Refusal{"other width", 4, 4, 3, 5, 4, 3, BALMOT_ERR_SIZE_MISMATCH},
                      Refusal{"other height", 4, 4, 3, 4, 5, 3, BALMOT_ERR_SIZE_MISMATCH},
                      Refusal{"channels tested before size", 4, 4, 1, 5, 5, 3,
                              BALMOT_ERR_ARGUMENT}));

TEST(ComputeNegativeImage, RefusesHeadersWithoutPixelData) {
  Image src(4, 4, 3), dst(4, 4, 3);
  const std::vector<std::uint8_t> before = dst.bytes();

  // The copied headers still point to live pixels and only imageSize marks them as empty, so a
  // write through noData would show in the final comparison.
  IplImage noData = *dst.img;
  noData.imageSize = 0;
  EXPECT_EQ(computeNegativeImage(src.img, &noData), BALMOT_ERR_ARGUMENT);
  IplImage emptySource = *src.img;
  emptySource.imageSize = 0;
  EXPECT_EQ(computeNegativeImage(&emptySource, dst.img), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(computeNegativeImage(nullptr, dst.img), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(computeNegativeImage(src.img, nullptr), BALMOT_ERR_ARGUMENT);
  // A header that claims more rows than its pixel data holds.
  IplImage shortData = *src.img;
  // Three rows of 12 bytes make 36, while a height of 4 needs 48: a pass over all the rows would
  // run past the stated end.
  shortData.imageSize = src.img->widthStep * 3;
  EXPECT_EQ(computeNegativeImage(&shortData, dst.img), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(dst.bytes(), before);
}

TEST(ComputeNegativeImage, RefusesOtherDepthAndOtherStride) {
  Image src(4, 4, 3), dst(4, 4, 3), wide(4, 4, 3, IPL_DEPTH_16U);
  const std::vector<std::uint8_t> before = dst.bytes();
  EXPECT_EQ(computeNegativeImage(wide.img, dst.img), BALMOT_ERR_ARGUMENT);

  // Same pixels, rows 4 bytes further apart: never index one by the other's stride.
  std::vector<char> buffer(static_cast<std::size_t>(16 * 4));
  // This header borrows the vector's memory, so it must not be given to cvReleaseImage. Its
  // imageSize of 64 agrees with 4 rows of 16, which leaves the stride, 16 against 12, as the
  // reason for refusal.
  IplImage strided = *src.img;
  strided.widthStep = 16;
  strided.imageSize = 64;
  strided.imageData = buffer.data();
  EXPECT_EQ(computeNegativeImage(src.img, &strided), BALMOT_ERR_SIZE_MISMATCH);
  EXPECT_EQ(computeNegativeImage(&strided, dst.img), BALMOT_ERR_SIZE_MISMATCH);
  EXPECT_EQ(dst.bytes(), before);
}

}  // namespace
