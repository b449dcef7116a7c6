// One test of the row check that the negative, the float conversion and the
// pyramid refill share: headers whose widthStep or imageSize disagree with
// their rows, against the check itself and against each operation.

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include "BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTIplImagePyramid.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/detail/BALMOTIplImageRows.h"

namespace {

constexpr int kWidth = 5, kHeight = 3, kChannels = 3;  // 15 pixel bytes in rows of 16

// One altered header and the verdict expected for it. The three operation tests derive their
// result code and their expected pixels from that same verdict.
struct RowsCase {
  const char* what;
  int widthStep;
  int imageSize;
  bool noPixels;
  // True needs a pixel pointer, a widthStep of at least the 15 pixel bytes, and an imageSize of at
  // least widthStep times 3 rows. The last row counts with its padding: 2 * 16 + 15 = 47 bytes
  // would hold the pixels, yet 47 is refused and 48 accepted.
  bool describesRows;
};
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.what; }

// A 5 x 3 colour header as cvCreateImage makes it, then changed as the case
// says, over a buffer large enough for any row the case claims to fit.
struct Header {
  IplImage* made;
  std::vector<char> pixels;
  IplImage header;
  explicit Header(const RowsCase& c)
      : made(cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_8U, kChannels)),
        pixels(1024, 7),
        header(*made) {
    header.widthStep = c.widthStep;
    header.imageSize = c.imageSize;
    // The copied header stops pointing at the pixels of made, so a test reads and writes only the
    // vector, and the destructor releases made with its own fields unchanged.
    header.imageData = c.noPixels ? nullptr : pixels.data();
    header.imageDataOrigin = header.imageData;
  }
  ~Header() { cvReleaseImage(&made); }
  // A copy would release the same image twice, and its header would still point into the first
  // object's vector.
  Header(const Header&) = delete;
  Header& operator=(const Header&) = delete;
};

class IplImageRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(IplImageRows, TheCheckItself) {
  Header h(GetParam());
  EXPECT_EQ(balmot_detail::describesItsRows(&h.header), GetParam().describesRows);
}

TEST_P(IplImageRows, NegativeTakesOnlyDescribedRows) {
  Header src(GetParam()), dst(GetParam());
  const std::vector<char> before = dst.pixels;
  const BALMOTResultCode code = computeNegativeImage(&src.header, &dst.header);
  if (GetParam().describesRows) {
    EXPECT_EQ(code, BALMOT_OK);
    // The cast matters where char is signed: 255 - 7 = 248 would otherwise read back as -8.
    EXPECT_EQ(static_cast<std::uint8_t>(dst.pixels[0]), 255 - 7);
  } else {
    EXPECT_EQ(code, BALMOT_ERR_ARGUMENT);
    EXPECT_EQ(dst.pixels, before);
  }
}

TEST_P(IplImageRows, FloatConversionTakesOnlyDescribedRows) {
  Header src(GetParam());
  BALMOTMultiChannelFloatImage floats;
  initMultiChannelFloatImage(&floats);
  ASSERT_EQ(allocateMultiChannelFloatImage(&floats, kWidth, kHeight, kChannels), BALMOT_OK);
  // No 8-bit pixel converts to -1, so finding it afterwards shows that a refused conversion wrote
  // nothing here.
  floats.m_Img[0] = -1.0f;
  EXPECT_EQ(convertIplImageToMultiChannelFloatImage(&src.header, &floats),
            GetParam().describesRows ? BALMOT_OK : BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(floats.m_Img[0], GetParam().describesRows ? 7.0f : -1.0f);
  EXPECT_EQ(destroyMultiChannelFloatImage(&floats), BALMOT_OK);
}

TEST_P(IplImageRows, PyramidRefillTakesOnlyDescribedRows) {
  Header src(GetParam());
  BALMOTIplImagePyramid pyramid;
  initIplImagePyramid(&pyramid);
  ASSERT_EQ(allocateIplImagePyramid(&pyramid, kWidth, kHeight, kChannels, 2, 2, 1), BALMOT_OK);
  IplImage* const level0 = pyramid.m_IplImagePyramid[0];
  // Level 0 starts at 1 and the source holds 7, which tells a refill from a refusal. A refusal
  // here is reported as a size mismatch, not as an argument error.
  std::memset(level0->imageData, 1, static_cast<std::size_t>(level0->imageSize));
  EXPECT_EQ(setIplImagePyramidData(&pyramid, &src.header),
            GetParam().describesRows ? BALMOT_OK : BALMOT_ERR_SIZE_MISMATCH);
  EXPECT_EQ(level0->imageData[0], GetParam().describesRows ? 7 : 1);
  EXPECT_EQ(destroyIplImagePyramid(&pyramid), BALMOT_OK);
}

// In the overflow case 3 rows of 2^30 bytes make 3221225472, above INT_MAX. Wrapped to 32 bits
// that is negative and would seem to fit any imageSize, so the product has to be formed in a wider
// type or avoided.
INSTANTIATE_TEST_SUITE_P(
    Headers, IplImageRows,
    ::testing::Values(RowsCase{"as made", 16, 48, false, true},
                      RowsCase{"imageSize beyond the rows", 16, 64, false, true},
                      RowsCase{"wider rows with imageSize to match", 20, 60, false, true},
                      RowsCase{"widthStep below the pixel bytes", 14, 48, false, false},
                      RowsCase{"widthStep wider than imageSize holds", 20, 48, false, false},
                      RowsCase{"imageSize one byte short of the last row", 16, 47, false, false},
                      RowsCase{"rows whose bytes overflow an int", 1 << 30, INT_MAX, false, false},
                      RowsCase{"no pixel pointer", 16, 48, true, false}));

TEST(IplImageRowsCheck, CountsTheBytesOfEachElement) {
  IplImage* deep = cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_16U, kChannels);
  EXPECT_TRUE(balmot_detail::describesItsRows(deep));
  IplImage halfRows = *deep;
  // A row of 16-bit elements needs 5 * 3 * 2 = 30 bytes, so a step of 15 is too short although it
  // would do for 8-bit pixels. The struct copy shares its pixels with deep, and only deep is
  // released.
  halfRows.widthStep = kWidth * kChannels;  // the bytes of 8-bit rows
  EXPECT_FALSE(balmot_detail::describesItsRows(&halfRows));
  cvReleaseImage(&deep);
}

}  // namespace
