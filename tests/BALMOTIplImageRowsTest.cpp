// One test of the row check that the negative, the float conversion and the
// pyramid refill share: headers whose widthStep or imageSize disagree with
// their rows, against the check itself and against each operation; then
// sources whose imageSize ends at their last pixel byte, and a destination
// that ends at its last row's padding, with nothing readable beyond, in every
// kernel form.

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTIplImagePyramid.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/detail/BALMOTIplImageRows.h"
#include "BALMOT/detail/BALMOTKernelChoice.h"
#include "support/KernelForms.h"

namespace {

using balmot_detail::RowBytes;

constexpr int kWidth = 5, kHeight = 2, kChannels = 3;  // 15 pixel bytes in rows of 16

struct RowsCase {
  const char* what;
  int widthStep;
  int imageSize;
  bool noPixels;
  bool pixelsInside;     // every pixel byte lies in imageSize: a source's rule
  bool wholeRowsInside;  // every byte of every row does: the negative's destination's
};
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.what; }

std::uint8_t patternByte(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 3); }

// A 5 x 2 colour header as cvCreateImage makes it, then given the case's
// widthStep and imageSize, over a patterned buffer large enough for any row
// the case claims to fit.
struct Header {
  IplImage* made;
  std::vector<char> pixels;
  IplImage header;
  Header(int widthStep, int imageSize, bool noPixels)
      : made(cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_8U, kChannels)),
        pixels(1024),
        header(*made) {
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(patternByte(i));
    header.widthStep = widthStep;
    header.imageSize = imageSize;
    header.imageData = noPixels ? nullptr : pixels.data();
    header.imageDataOrigin = header.imageData;
  }
  explicit Header(const RowsCase& c) : Header(c.widthStep, c.imageSize, c.noPixels) {}
  ~Header() { cvReleaseImage(&made); }
  Header(const Header&) = delete;
  Header& operator=(const Header&) = delete;
  std::uint8_t at(int y, int i) const {
    return static_cast<std::uint8_t>(pixels[static_cast<std::size_t>(y) * header.widthStep + i]);
  }
};

// The negative's other image for a case: the same stride (the negative takes
// only equal ones), whole rows inside imageSize where an int holds them.
Header partnerOf(const RowsCase& c) {
  const long long rows = static_cast<long long>(c.widthStep) * kHeight;
  return Header(c.widthStep, rows <= INT_MAX ? static_cast<int>(rows) : INT_MAX, false);
}

class IplImageRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(IplImageRows, TheCheckItself) {
  Header h(GetParam());
  EXPECT_EQ(balmot_detail::describesItsRows(&h.header, RowBytes::kPixels), GetParam().pixelsInside);
  EXPECT_EQ(balmot_detail::describesItsRows(&h.header, RowBytes::kWholeRows),
            GetParam().wholeRowsInside);
}

// The negative of src into dst: taken, dst holds src's negative (each pixel
// byte complemented, each padding byte 0); refused, code 1 and dst as it was.
void expectNegative(const Header& src, Header& dst, bool taken) {
  std::memset(dst.pixels.data(), 0x5A, dst.pixels.size());
  const std::vector<char> before = dst.pixels;
  const BALMOTResultCode code = computeNegativeImage(&src.header, &dst.header);
  if (!taken) {
    EXPECT_EQ(code, BALMOT_ERR_ARGUMENT);
    EXPECT_EQ(dst.pixels, before);
    return;
  }
  ASSERT_EQ(code, BALMOT_OK);
  for (int y = 0; y < kHeight; ++y) {
    for (int i = 0; i < dst.header.widthStep; ++i) {
      EXPECT_EQ(dst.at(y, i), i < kWidth * kChannels ? 255 - src.at(y, i) : 0) << y << "," << i;
    }
  }
}

TEST_P(IplImageRows, NegativeReadsASourceWhosePixelsAreInside) {
  const Header src(GetParam());
  Header dst = partnerOf(GetParam());
  expectNegative(src, dst, GetParam().pixelsInside);
}

TEST_P(IplImageRows, NegativeWritesADestinationWhoseWholeRowsAreInside) {
  const Header src = partnerOf(GetParam());
  Header dst(GetParam());
  expectNegative(src, dst, GetParam().wholeRowsInside);
}

TEST_P(IplImageRows, FloatConversionReadsASourceWhosePixelsAreInside) {
  Header src(GetParam());
  BALMOTMultiChannelFloatImage floats;
  initMultiChannelFloatImage(&floats);
  ASSERT_EQ(allocateMultiChannelFloatImage(&floats, kWidth, kHeight, kChannels), BALMOT_OK);
  for (int i = 0; i < floats.m_ImgSize; ++i) floats.m_Img[i] = -1.0f;
  const BALMOTResultCode code = convertIplImageToMultiChannelFloatImage(&src.header, &floats);
  EXPECT_EQ(code, GetParam().pixelsInside ? BALMOT_OK : BALMOT_ERR_ARGUMENT);
  for (int y = 0; y < kHeight; ++y) {
    for (int i = 0; i < kWidth * kChannels; ++i) {
      EXPECT_EQ(floats.m_Img[y * kWidth * kChannels + i],
                GetParam().pixelsInside ? static_cast<float>(src.at(y, i)) : -1.0f)
          << y << "," << i;
    }
  }
  EXPECT_EQ(destroyMultiChannelFloatImage(&floats), BALMOT_OK);
}

TEST_P(IplImageRows, PyramidRefillReadsAFrameWhosePixelsAreInside) {
  Header src(GetParam());
  BALMOTIplImagePyramid pyramid;
  initIplImagePyramid(&pyramid);
  ASSERT_EQ(allocateIplImagePyramid(&pyramid, kWidth, kHeight, kChannels, 2, 2, 1), BALMOT_OK);
  IplImage* const level0 = pyramid.m_IplImagePyramid[0];
  std::memset(level0->imageData, 1, static_cast<std::size_t>(level0->imageSize));
  EXPECT_EQ(setIplImagePyramidData(&pyramid, &src.header),
            GetParam().pixelsInside ? BALMOT_OK : BALMOT_ERR_SIZE_MISMATCH);
  for (int y = 0; y < kHeight; ++y) {
    for (int i = 0; i < kWidth * kChannels; ++i) {
      EXPECT_EQ(static_cast<std::uint8_t>(level0->imageData[y * level0->widthStep + i]),
                GetParam().pixelsInside ? src.at(y, i) : 1)
          << y << "," << i;
    }
  }
  EXPECT_EQ(destroyIplImagePyramid(&pyramid), BALMOT_OK);
}

// Each boundary from both sides: the last pixel byte (31 of rows of 16) and
// the last padding byte (32), widthStep at and below the pixel bytes.
INSTANTIATE_TEST_SUITE_P(
    Headers, IplImageRows,
    ::testing::Values(
        RowsCase{"as made", 16, 32, false, true, true},
        RowsCase{"imageSize beyond the rows", 16, 64, false, true, true},
        RowsCase{"imageSize ending at the last pixel byte", 16, 31, false, true, false},
        RowsCase{"imageSize one byte short of the last pixel byte", 16, 30, false, false, false},
        RowsCase{"wider rows with imageSize to match", 20, 40, false, true, true},
        RowsCase{"wider rows ending at the last pixel byte", 20, 35, false, true, false},
        RowsCase{"wider rows one byte short of the last pixel byte", 20, 34, false, false, false},
        RowsCase{"widthStep wider than imageSize holds", 20, 32, false, false, false},
        RowsCase{"rows without padding", 15, 30, false, true, true},
        RowsCase{"rows without padding one byte short", 15, 29, false, false, false},
        RowsCase{"widthStep one byte below the pixel bytes", 14, 32, false, false, false},
        RowsCase{"a last row beyond what an int holds", INT_MAX, INT_MAX, false, false, false},
        RowsCase{"no pixel pointer", 16, 32, true, false, false}));

TEST(IplImageRowsCheck, CountsTheBytesOfEachElement) {
  IplImage* deep = cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_16U, kChannels);
  IplImage endsAtItsPixels = *deep;
  endsAtItsPixels.imageSize = deep->widthStep + kWidth * kChannels * 2;  // 32 + 30
  IplImage halfRows = *deep;
  halfRows.widthStep = kWidth * kChannels;  // the bytes of 8-bit rows
  for (const RowBytes touched : {RowBytes::kPixels, RowBytes::kWholeRows}) {
    EXPECT_TRUE(balmot_detail::describesItsRows(deep, touched));
    EXPECT_FALSE(balmot_detail::describesItsRows(&halfRows, touched));
  }
  EXPECT_TRUE(balmot_detail::describesItsRows(&endsAtItsPixels, RowBytes::kPixels));
  endsAtItsPixels.imageSize -= 1;
  EXPECT_FALSE(balmot_detail::describesItsRows(&endsAtItsPixels, RowBytes::kPixels));
  cvReleaseImage(&deep);
}

// size bytes whose end is the end of readable memory: the page after them is
// mapped without access, so a read or write of any byte past them, by the
// library or by OpenCV (not built with the sanitizers), faults.
class BytesBeforeAGuardPage {
 public:
  explicit BytesBeforeAGuardPage(std::size_t size) : page_(pageSize()) {
    span_ = (size + page_ - 1) / page_ * page_ + page_;
    void* mapped = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      ADD_FAILURE() << "mmap";
      span_ = 0;
      return;
    }
    base_ = static_cast<char*>(mapped);
    if (mprotect(base_ + span_ - page_, page_, PROT_NONE) != 0) ADD_FAILURE() << "mprotect";
    data_ = base_ + span_ - page_ - size;
  }
  ~BytesBeforeAGuardPage() {
    if (base_ != nullptr) (void)munmap(base_, span_);
  }
  BytesBeforeAGuardPage(const BytesBeforeAGuardPage&) = delete;
  BytesBeforeAGuardPage& operator=(const BytesBeforeAGuardPage&) = delete;
  char* data() const { return data_; }

 private:
  static std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
  std::size_t page_;
  std::size_t span_ = 0;
  char* base_ = nullptr;
  char* data_ = nullptr;
};

// A colour header of cvCreateImage's widthStep whose imageSize ends where the
// touched bytes end, over exactly that many bytes before a guard page, the
// pixels patterned.
struct GuardedImage {
  IplImage* header;
  BytesBeforeAGuardPage bytes;
  static int sizeFor(CvSize size, RowBytes touched) {
    IplImage* probe = cvCreateImageHeader(size, IPL_DEPTH_8U, kChannels);
    const int lastRow = probe->widthStep * (size.height - 1);
    const int end =
        lastRow + (touched == RowBytes::kPixels ? size.width * kChannels : probe->widthStep);
    cvReleaseImageHeader(&probe);
    return end;
  }
  GuardedImage(CvSize size, RowBytes touched)
      : header(cvCreateImageHeader(size, IPL_DEPTH_8U, kChannels)),
        bytes(static_cast<std::size_t>(sizeFor(size, touched))) {
    const int imageSize = sizeFor(size, touched);
    cvSetData(header, bytes.data(), header->widthStep);
    header->imageSize = imageSize;
    for (int i = 0; i < imageSize; ++i) header->imageData[i] = static_cast<char>(patternByte(i));
  }
  ~GuardedImage() { cvReleaseImageHeader(&header); }
  GuardedImage(const GuardedImage&) = delete;
  GuardedImage& operator=(const GuardedImage&) = delete;
  std::uint8_t at(int y, int i) const {
    return static_cast<std::uint8_t>(header->imageData[y * header->widthStep + i]);
  }
};

// The sizes: the small examples (5 x 2, and the pyramid's 10 x 8, whose
// imageSize is 254 of 256), rows long enough for every vector step, with and
// without padding.
const CvSize kGuardedSizes[] = {{5, 2}, {10, 8}, {101, 9}, {700, 5}, {701, 5}};
const balmot_detail::KernelStores kBothStores[] = {balmot_detail::KernelStores::kRegularOnly,
                                                   balmot_detail::KernelStores::kStreamingAlways};

class ImageSizeIsTheEnd : public balmot_test::EachKernelForm {};
BALMOT_INSTANTIATE_FOR_EACH_KERNEL_FORM(ImageSizeIsTheEnd);

TEST_P(ImageSizeIsTheEnd, NegativeReadsAndWritesNothingBeyond) {
  for (const balmot_detail::KernelStores stores : kBothStores) {
    balmot_detail::limitKernelForms(GetParam(), stores);
    for (const CvSize size : kGuardedSizes) {
      const GuardedImage src(size, RowBytes::kPixels);
      const GuardedImage dst(size, RowBytes::kWholeRows);
      ASSERT_EQ(computeNegativeImage(src.header, dst.header), BALMOT_OK) << size.width;
      const int rowBytes = size.width * kChannels;
      for (int y = 0; y < size.height; ++y) {
        for (int i = 0; i < dst.header->widthStep; ++i) {
          ASSERT_EQ(dst.at(y, i), i < rowBytes ? 255 - src.at(y, i) : 0)
              << size.width << " x " << size.height << ": " << y << "," << i;
        }
      }
      // In place, the destination's own rows are the source's.
      ASSERT_EQ(computeNegativeImage(dst.header, dst.header), BALMOT_OK);
      for (int y = 0; y < size.height; ++y) {
        for (int i = 0; i < rowBytes; ++i) ASSERT_EQ(dst.at(y, i), src.at(y, i)) << y << "," << i;
      }
    }
  }
}

TEST_P(ImageSizeIsTheEnd, FloatConversionReadsNothingBeyond) {
  for (const balmot_detail::KernelStores stores : kBothStores) {
    balmot_detail::limitKernelForms(GetParam(), stores);
    for (const CvSize size : kGuardedSizes) {
      const GuardedImage src(size, RowBytes::kPixels);
      BALMOTMultiChannelFloatImage floats;
      initMultiChannelFloatImage(&floats);
      ASSERT_EQ(allocateMultiChannelFloatImage(&floats, size.width, size.height, kChannels),
                BALMOT_OK);
      ASSERT_EQ(convertIplImageToMultiChannelFloatImage(src.header, &floats), BALMOT_OK);
      const int rowBytes = size.width * kChannels;
      for (int y = 0; y < size.height; ++y) {
        for (int i = 0; i < rowBytes; ++i) {
          ASSERT_EQ(floats.m_Img[y * rowBytes + i], static_cast<float>(src.at(y, i)))
              << size.width << " x " << size.height << ": " << y << "," << i;
        }
      }
      EXPECT_EQ(destroyMultiChannelFloatImage(&floats), BALMOT_OK);
    }
  }
}

// The refill also hands the frame to cvResize; its levels must match a
// refill from a copy of the frame as cvCreateImage makes it.
TEST(ImageSizeIsTheEndOfTheFrame, PyramidRefillReadsNothingBeyond) {
  for (const CvSize size : kGuardedSizes) {
    const GuardedImage frame(size, RowBytes::kPixels);
    IplImage* whole = cvCreateImage(size, IPL_DEPTH_8U, kChannels);
    cvCopy(frame.header, whole);
    BALMOTIplImagePyramid fromFrame, fromWhole;
    initIplImagePyramid(&fromFrame);
    initIplImagePyramid(&fromWhole);
    ASSERT_EQ(allocateIplImagePyramid(&fromFrame, size.width, size.height, kChannels, 2, 2, 2),
              BALMOT_OK);
    ASSERT_EQ(allocateIplImagePyramid(&fromWhole, size.width, size.height, kChannels, 2, 2, 2),
              BALMOT_OK);
    ASSERT_EQ(setIplImagePyramidData(&fromFrame, frame.header), BALMOT_OK) << size.width;
    ASSERT_EQ(setIplImagePyramidData(&fromWhole, whole), BALMOT_OK);
    const int rowBytes = size.width * kChannels;
    for (int k = 0; k < 2; ++k) {
      const IplImage* got = fromFrame.m_IplImagePyramid[k];
      const IplImage* want = fromWhole.m_IplImagePyramid[k];
      for (int y = 0; y < got->height; ++y) {
        ASSERT_EQ(
            std::memcmp(got->imageData + y * got->widthStep, want->imageData + y * want->widthStep,
                        static_cast<std::size_t>(got->width) * kChannels),
            0)
            << size.width << " x " << size.height << ", level " << k << ", row " << y;
      }
    }
    for (int y = 0; y < size.height; ++y) {
      ASSERT_EQ(std::memcmp(fromFrame.m_IplImagePyramid[0]->imageData +
                                y * fromFrame.m_IplImagePyramid[0]->widthStep,
                            frame.header->imageData + y * frame.header->widthStep,
                            static_cast<std::size_t>(rowBytes)),
                0);
    }
    EXPECT_EQ(destroyIplImagePyramid(&fromFrame), BALMOT_OK);
    EXPECT_EQ(destroyIplImagePyramid(&fromWhole), BALMOT_OK);
    cvReleaseImage(&whole);
  }
}

}  // namespace
