#ifndef BALMOT_PYRAMID_LEVELS_H
#define BALMOT_PYRAMID_LEVELS_H

// What the two pyramids share: the tests of allocate and the level-size rule.
// Internal to the library.

#include <cmath>
#include <cstdint>

#include <opencv2/core/types_c.h>

#include "../BALMOTResultCodes.h"

namespace balmot_detail {

// The tests of allocate after the state and channel tests, in their order.
// Scale factors are compared in single precision; NaN is refused.
inline BALMOTResultCode checkPyramidRequest(std::int32_t highestResWidth,
                                            std::int32_t highestResHeight, float scaleFactorWidth,
                                            float scaleFactorHeight, std::int32_t pyramidSize) {
  if (!(scaleFactorWidth >= 1.0f) || !(scaleFactorHeight >= 1.0f) || pyramidSize <= 0) {
    return BALMOT_ERR_ARGUMENT;
  }
  // The last level must still be a pixel wide: the size must reach the
  // rounded total scale. Compared as doubles, so a scale too large for an int
  // (or infinite) exceeds every size.
  const double finalScaleWidth =
      std::rint(std::pow(static_cast<double>(scaleFactorWidth), pyramidSize - 1));
  const double finalScaleHeight =
      std::rint(std::pow(static_cast<double>(scaleFactorHeight), pyramidSize - 1));
  if (highestResWidth < finalScaleWidth || highestResHeight < finalScaleHeight) {
    return BALMOT_ERR_OUT_OF_RANGE;
  }
  return BALMOT_OK;
}

// The level-size rule: the running size starts at the full size times the
// scale factor, is divided by it before every level (level 0 included), is
// carried in single precision and rounded (half to even) only to size the
// level at hand.
class PyramidLevelSizer {
 public:
  PyramidLevelSizer(std::int32_t highestResWidth, std::int32_t highestResHeight,
                    float scaleFactorWidth, float scaleFactorHeight)
      : currWidth_(static_cast<float>(highestResWidth) * scaleFactorWidth),
        currHeight_(static_cast<float>(highestResHeight) * scaleFactorHeight),
        scaleFactorWidth_(scaleFactorWidth),
        scaleFactorHeight_(scaleFactorHeight) {}

  CvSize next() {
    currWidth_ = currWidth_ / scaleFactorWidth_;
    currHeight_ = currHeight_ / scaleFactorHeight_;
    return cvSize(cvRound(static_cast<double>(currWidth_)),
                  cvRound(static_cast<double>(currHeight_)));
  }

 private:
  float currWidth_, currHeight_;
  float scaleFactorWidth_, scaleFactorHeight_;
};

}  // namespace balmot_detail

#endif
