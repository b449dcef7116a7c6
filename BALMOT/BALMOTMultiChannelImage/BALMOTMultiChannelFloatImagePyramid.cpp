/*
 * Builds and releases pyramids of float image records through the shared pyramid templates.
 * FloatLevels tells those templates where the record keeps its flag and level array, which channel
 * counts it takes, and how one level is made and released. The public functions only bind that
 * type to the templates.
 */
#include "BALMOTMultiChannelFloatImagePyramid.h"

#include <cstdint>

#include "../BALMOTResultCodes.h"

#include "../detail/BALMOTPyramidLevels.h"
#include "BALMOTMultiChannelFloatImage.h"
#include "BALMOTMultiChannelImage.h"

namespace {

struct FloatLevels {
  using Record = BALMOTMultiChannelFloatImagePyramid;
  using Level = BALMOTMultiChannelFloatImage;
  // Returned by reference, like the level array below, so that the templates can change the field
  // itself.
  static bool& allocated(Record* pyramid) {
    return pyramid->m_MultiChannelFloatImagePyramidMemoryAllocated;
  }
  static Level*& levels(Record* pyramid) { return pyramid->m_MultiChannelFloatImagePyramid; }
  static bool acceptsChannels(std::int32_t channelNum) { return channelNum > 0; }
  static BALMOTResultCode makeLevel(CvSize size, std::int32_t channelNum, Level* level) {
    // A level from a new array holds no defined state; init gives it one, which a refused
    // allocation leaves in place. A 50000 x 50000 level needs 2500000000 elements, beyond
    // 2147483647, and is reported as BALMOT_ERR_NO_MEMORY.
    initMultiChannelFloatImage(level);
    // A level too large for one buffer cannot be obtained either.
    return allocateMultiChannelFloatImage(level, size.width, size.height, channelNum) == BALMOT_OK
               ? BALMOT_OK
               : BALMOT_ERR_NO_MEMORY;
  }
  static void releaseLevel(Level* level) { destroyMultiChannelFloatImage(level); }
};

}  // namespace

void initMultiChannelFloatImagePyramid(BALMOTMultiChannelFloatImagePyramid* floatImgPyr) {
  balmot_detail::initPyramid<FloatLevels>(floatImgPyr);
}

BALMOTResultCode allocateMultiChannelFloatImagePyramid(
    BALMOTMultiChannelFloatImagePyramid* floatImgPyr, std::int32_t highestResWidth,
    std::int32_t highestResHeight, std::int32_t channelNum, float scaleFactorWidth,
    float scaleFactorHeight, std::int32_t pyramidSize) {
  // With scale factors of 2.0 and 4 levels the total scale is 2^3 = 8, so a full width of 7 is
  // refused.
  return balmot_detail::allocatePyramid<FloatLevels>(floatImgPyr, highestResWidth, highestResHeight,
                                                     channelNum, scaleFactorWidth,
                                                     scaleFactorHeight, pyramidSize);
}

BALMOTResultCode destroyMultiChannelFloatImagePyramid(
    BALMOTMultiChannelFloatImagePyramid* floatImgPyr) {
  return balmot_detail::destroyPyramid<FloatLevels>(floatImgPyr);
}
