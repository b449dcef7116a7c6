#include "BALMOTIplImagePyramid.h"

#include <cstdint>
#include <cstring>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "../BALMOTResultCodes.h"
#include "../detail/BALMOTCreateImage.h"
#include "../detail/BALMOTIplImageRows.h"
#include "../detail/BALMOTPyramidLevels.h"
#include "BALMOTMultiChannelImage.h"

namespace {

struct IplLevels {
  using Record = BALMOTIplImagePyramid;
  using Level = IplImage*;
  static bool& allocated(Record* pyramid) { return pyramid->m_IplImagePyramidMemoryAllocated; }
  static Level*& levels(Record* pyramid) { return pyramid->m_IplImagePyramid; }
  static bool acceptsChannels(std::int32_t channelNum) {
    return channelNum >= 1 && channelNum <= 4;
  }
  static BALMOTResultCode makeLevel(CvSize size, std::int32_t channelNum, Level* level) {
    *level = balmot_detail::createImage(size, IPL_DEPTH_8U, channelNum);
    return *level != nullptr ? BALMOT_OK : BALMOT_ERR_OPENCV_CREATE;
  }
  static void releaseLevel(Level* level) {
    if (*level != nullptr) cvReleaseImage(level);
  }
};

// img's pixel bytes into level, which has img's width, height and channels:
// one block when the two lay their rows out alike, else row by row.
void copyPixels(const IplImage* img, IplImage* level) {
  if (img->imageData == level->imageData) return;  // refilled from its own level 0
  if (img->widthStep == level->widthStep && img->imageSize == level->imageSize) {
    std::memcpy(level->imageData, img->imageData, static_cast<std::size_t>(img->imageSize));
    return;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(img->width) * img->nChannels;
  for (std::int32_t y = 0; y < img->height; ++y) {
    std::memcpy(level->imageData + static_cast<std::size_t>(y) * level->widthStep,
                img->imageData + static_cast<std::size_t>(y) * img->widthStep, rowBytes);
  }
}

}  // namespace

void initIplImagePyramid(BALMOTIplImagePyramid* iplImgPyr) {
  balmot_detail::initPyramid<IplLevels>(iplImgPyr);
}

BALMOTResultCode allocateIplImagePyramid(BALMOTIplImagePyramid* iplImgPyr,
                                         std::int32_t highestResWidth,
                                         std::int32_t highestResHeight, std::int32_t channelNum,
                                         float scaleFactorWidth, float scaleFactorHeight,
                                         std::int32_t pyramidSize) {
  return balmot_detail::allocatePyramid<IplLevels>(iplImgPyr, highestResWidth, highestResHeight,
                                                   channelNum, scaleFactorWidth, scaleFactorHeight,
                                                   pyramidSize);
}

BALMOTResultCode setIplImagePyramidData(BALMOTIplImagePyramid* iplImgPyr, const IplImage* img) {
  if (iplImgPyr == nullptr || !iplImgPyr->m_IplImagePyramidMemoryAllocated) {
    return BALMOT_ERR_ARGUMENT;
  }
  if (img == nullptr || img->imageSize <= 0) return BALMOT_ERR_ARGUMENT;
  if (img->width != iplImgPyr->m_HighestResWidth || img->height != iplImgPyr->m_HighestResHeight ||
      img->nChannels != iplImgPyr->m_ChannelNum) {
    return BALMOT_ERR_SIZE_MISMATCH;
  }
  IplImage* const level0 = iplImgPyr->m_IplImagePyramid[0];
  // Level 0 is measured too: its size comes from single-precision arithmetic,
  // and nothing may be written beyond its buffer.
  if (img->depth != IPL_DEPTH_8U || img->width != level0->width || img->height != level0->height ||
      !balmot_detail::describesItsRows(img, balmot_detail::RowBytes::kPixels)) {
    return BALMOT_ERR_SIZE_MISMATCH;
  }

  IplImage** const levels = iplImgPyr->m_IplImagePyramid;
  // Level 1 is reduced from img itself, which holds the same pixels as level 0
  // will: read while it is still in the cache, before the copy fills the
  // cache with level 0's freshly written lines. An image with a region of
  // interest would be resized by that region only, so it goes the long way.
  const bool reduceFromImg = iplImgPyr->m_PyramidSize > 1 && img->roi == nullptr;
  // cvResize throws when OpenCV cannot obtain what its work needs; no
  // exception may leave the library.
  bool copied = false;
  try {
    if (reduceFromImg) cvResize(img, levels[1], CV_INTER_LINEAR);
    copyPixels(img, level0);
    copied = true;
    for (std::int32_t scaleCount = reduceFromImg ? 2 : 1; scaleCount < iplImgPyr->m_PyramidSize;
         ++scaleCount) {
      cvResize(levels[scaleCount - 1], levels[scaleCount], CV_INTER_LINEAR);
    }
  } catch (...) {
    // Whichever cvResize failed, level 0 holds the new frame, as promised.
    if (!copied) copyPixels(img, level0);
    return BALMOT_ERR_NO_MEMORY;
  }
  return BALMOT_OK;
}

BALMOTResultCode destroyIplImagePyramid(BALMOTIplImagePyramid* iplImgPyr) {
  return balmot_detail::destroyPyramid<IplLevels>(iplImgPyr);
}
