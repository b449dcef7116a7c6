#include "BALMOTIplImagePyramid.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "../detail/BALMOTIplImageRows.h"
#include "../detail/BALMOTPyramidLevels.h"

namespace {

void releaseLevels(IplImage** levels, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (levels[i] != nullptr) cvReleaseImage(&levels[i]);
  }
  std::free(levels);
}

// cvCreateImage in its two steps: when the pixel data cannot be had, OpenCV
// throws, and the header made before it must be released here.
IplImage* createLevel(CvSize size, std::int32_t channelNum) {
  // Sizes whose row or image bytes do not fit an int are refused by OpenCV
  // after it has obtained the header, which it then leaks: refuse them first.
  const std::int64_t rowBytes = (static_cast<std::int64_t>(size.width) * channelNum + 3) / 4 * 4;
  if (size.width <= 0 || size.height <= 0 || rowBytes > INT32_MAX / size.height) return nullptr;
  IplImage* level = nullptr;
  try {
    level = cvCreateImageHeader(size, IPL_DEPTH_8U, channelNum);
    cvCreateData(level);
    return level;
  } catch (...) {
    if (level != nullptr) cvReleaseImageHeader(&level);
    return nullptr;
  }
}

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
  if (iplImgPyr == nullptr) return;
  iplImgPyr->m_IplImagePyramidMemoryAllocated = false;
  iplImgPyr->m_HighestResWidth = -1;
  iplImgPyr->m_HighestResHeight = -1;
  iplImgPyr->m_ChannelNum = -1;
  iplImgPyr->m_PyramidSize = -1;
  iplImgPyr->m_IplImagePyramid = nullptr;
  iplImgPyr->m_ScaleFactorWidth = -1.0f;
  iplImgPyr->m_ScaleFactorHeight = -1.0f;
}

BALMOTResultCode allocateIplImagePyramid(BALMOTIplImagePyramid* iplImgPyr,
                                         std::int32_t highestResWidth,
                                         std::int32_t highestResHeight, std::int32_t channelNum,
                                         float scaleFactorWidth, float scaleFactorHeight,
                                         std::int32_t pyramidSize) {
  if (iplImgPyr == nullptr || iplImgPyr->m_IplImagePyramidMemoryAllocated) {
    return BALMOT_ERR_ARGUMENT;
  }
  if (highestResWidth <= 0 || highestResHeight <= 0 || channelNum <= 0 || channelNum > 4) {
    return BALMOT_ERR_ARGUMENT;
  }
  const BALMOTResultCode request = balmot_detail::checkPyramidRequest(
      highestResWidth, highestResHeight, scaleFactorWidth, scaleFactorHeight, pyramidSize);
  if (request != BALMOT_OK) return request;

  // Everything is made before the record changes; a failure releases it all.
  auto* levels = static_cast<IplImage**>(
      std::calloc(static_cast<std::size_t>(pyramidSize), sizeof(IplImage*)));
  if (levels == nullptr) {
    initIplImagePyramid(iplImgPyr);
    return BALMOT_ERR_NO_MEMORY;
  }
  balmot_detail::PyramidLevelSizer sizer(highestResWidth, highestResHeight, scaleFactorWidth,
                                         scaleFactorHeight);
  for (std::int32_t scaleCount = 0; scaleCount < pyramidSize; ++scaleCount) {
    levels[scaleCount] = createLevel(sizer.next(), channelNum);
    if (levels[scaleCount] == nullptr) {
      releaseLevels(levels, scaleCount);
      initIplImagePyramid(iplImgPyr);
      return BALMOT_ERR_OPENCV_CREATE;
    }
  }
  iplImgPyr->m_HighestResWidth = highestResWidth;
  iplImgPyr->m_HighestResHeight = highestResHeight;
  iplImgPyr->m_ChannelNum = channelNum;
  iplImgPyr->m_PyramidSize = pyramidSize;
  iplImgPyr->m_IplImagePyramid = levels;
  iplImgPyr->m_ScaleFactorWidth = scaleFactorWidth;
  iplImgPyr->m_ScaleFactorHeight = scaleFactorHeight;
  iplImgPyr->m_IplImagePyramidMemoryAllocated = true;
  return BALMOT_OK;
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
      !balmot_detail::describesItsRows(img)) {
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
  if (iplImgPyr == nullptr || !iplImgPyr->m_IplImagePyramidMemoryAllocated) {
    return BALMOT_ERR_ARGUMENT;
  }
  releaseLevels(iplImgPyr->m_IplImagePyramid, iplImgPyr->m_PyramidSize);
  initIplImagePyramid(iplImgPyr);
  return BALMOT_OK;
}
