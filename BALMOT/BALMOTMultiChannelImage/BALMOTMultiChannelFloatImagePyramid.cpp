#include "BALMOTMultiChannelFloatImagePyramid.h"

#include <cstdlib>

#include "../detail/BALMOTPyramidLevels.h"
#include "BALMOTMultiChannelFloatImage.h"

namespace {

void releaseLevels(BALMOTMultiChannelFloatImage* levels, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) destroyMultiChannelFloatImage(&levels[i]);
  std::free(levels);
}

}  // namespace

void initMultiChannelFloatImagePyramid(BALMOTMultiChannelFloatImagePyramid* floatImgPyr) {
  if (floatImgPyr == nullptr) return;
  floatImgPyr->m_MultiChannelFloatImagePyramidMemoryAllocated = false;
  floatImgPyr->m_HighestResWidth = -1;
  floatImgPyr->m_HighestResHeight = -1;
  floatImgPyr->m_ChannelNum = -1;
  floatImgPyr->m_PyramidSize = -1;
  floatImgPyr->m_MultiChannelFloatImagePyramid = nullptr;
  floatImgPyr->m_ScaleFactorWidth = -1.0f;
  floatImgPyr->m_ScaleFactorHeight = -1.0f;
}

BALMOTResultCode allocateMultiChannelFloatImagePyramid(
    BALMOTMultiChannelFloatImagePyramid* floatImgPyr, std::int32_t highestResWidth,
    std::int32_t highestResHeight, std::int32_t channelNum, float scaleFactorWidth,
    float scaleFactorHeight, std::int32_t pyramidSize) {
  if (floatImgPyr == nullptr || floatImgPyr->m_MultiChannelFloatImagePyramidMemoryAllocated) {
    return BALMOT_ERR_ARGUMENT;
  }
  if (highestResWidth <= 0 || highestResHeight <= 0 || channelNum <= 0) return BALMOT_ERR_ARGUMENT;
  const BALMOTResultCode request = balmot_detail::checkPyramidRequest(
      highestResWidth, highestResHeight, scaleFactorWidth, scaleFactorHeight, pyramidSize);
  if (request != BALMOT_OK) return request;

  // Levels are made before the record changes; any failure releases them all.
  auto* levels = static_cast<BALMOTMultiChannelFloatImage*>(
      std::malloc(static_cast<std::size_t>(pyramidSize) * sizeof(BALMOTMultiChannelFloatImage)));
  if (levels == nullptr) {
    initMultiChannelFloatImagePyramid(floatImgPyr);
    return BALMOT_ERR_NO_MEMORY;
  }
  balmot_detail::PyramidLevelSizer sizer(highestResWidth, highestResHeight, scaleFactorWidth,
                                         scaleFactorHeight);
  for (std::int32_t scaleCount = 0; scaleCount < pyramidSize; ++scaleCount) {
    const CvSize size = sizer.next();
    initMultiChannelFloatImage(&levels[scaleCount]);
    const BALMOTResultCode level =
        allocateMultiChannelFloatImage(&levels[scaleCount], size.width, size.height, channelNum);
    if (level != BALMOT_OK) {
      releaseLevels(levels, scaleCount);
      initMultiChannelFloatImagePyramid(floatImgPyr);
      // A level too large for one buffer cannot be obtained either.
      return BALMOT_ERR_NO_MEMORY;
    }
  }
  floatImgPyr->m_MultiChannelFloatImagePyramidMemoryAllocated = true;
  floatImgPyr->m_HighestResWidth = highestResWidth;
  floatImgPyr->m_HighestResHeight = highestResHeight;
  floatImgPyr->m_ChannelNum = channelNum;
  floatImgPyr->m_PyramidSize = pyramidSize;
  floatImgPyr->m_MultiChannelFloatImagePyramid = levels;
  floatImgPyr->m_ScaleFactorWidth = scaleFactorWidth;
  floatImgPyr->m_ScaleFactorHeight = scaleFactorHeight;
  return BALMOT_OK;
}

BALMOTResultCode destroyMultiChannelFloatImagePyramid(
    BALMOTMultiChannelFloatImagePyramid* floatImgPyr) {
  if (floatImgPyr == nullptr || !floatImgPyr->m_MultiChannelFloatImagePyramidMemoryAllocated) {
    return BALMOT_ERR_ARGUMENT;
  }
  releaseLevels(floatImgPyr->m_MultiChannelFloatImagePyramid, floatImgPyr->m_PyramidSize);
  initMultiChannelFloatImagePyramid(floatImgPyr);
  return BALMOT_OK;
}
