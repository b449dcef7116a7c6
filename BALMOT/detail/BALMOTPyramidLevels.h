#ifndef BALMOT_PYRAMID_LEVELS_H
#define BALMOT_PYRAMID_LEVELS_H

// What the two pyramids share: init, allocate and destroy over the record
// type, with the tests of allocate and the level-size rule. Internal to the
// library.

#include <cmath>
#include <cstdint>
#include <cstdlib>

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

// What a pyramid says of its levels, for the operations below:
//   using Record = the pyramid record; using Level = an element of its array;
//   static bool& allocated(Record*); static Level*& levels(Record*);
//   static bool acceptsChannels(std::int32_t channelNum);
//   static BALMOTResultCode makeLevel(CvSize size, std::int32_t channelNum,
//                                     Level* level);  // BALMOT_OK or its failure code
//   static void releaseLevel(Level* level);

template <class Levels>
void initPyramid(typename Levels::Record* pyramid) {
  if (pyramid == nullptr) return;
  Levels::allocated(pyramid) = false;
  pyramid->m_HighestResWidth = -1;
  pyramid->m_HighestResHeight = -1;
  pyramid->m_ChannelNum = -1;
  pyramid->m_PyramidSize = -1;
  Levels::levels(pyramid) = nullptr;
  pyramid->m_ScaleFactorWidth = -1.0f;
  pyramid->m_ScaleFactorHeight = -1.0f;
}

template <class Levels>
void releaseLevels(typename Levels::Level* levels, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) Levels::releaseLevel(&levels[i]);
  std::free(static_cast<void*>(levels));
}

// Every level is made before the record changes; a failure releases all made
// so far and leaves the record holding the empty values.
template <class Levels>
BALMOTResultCode allocatePyramid(typename Levels::Record* pyramid, std::int32_t highestResWidth,
                                 std::int32_t highestResHeight, std::int32_t channelNum,
                                 float scaleFactorWidth, float scaleFactorHeight,
                                 std::int32_t pyramidSize) {
  if (pyramid == nullptr || Levels::allocated(pyramid)) return BALMOT_ERR_ARGUMENT;
  if (highestResWidth <= 0 || highestResHeight <= 0 || !Levels::acceptsChannels(channelNum)) {
    return BALMOT_ERR_ARGUMENT;
  }
  const BALMOTResultCode request = checkPyramidRequest(
      highestResWidth, highestResHeight, scaleFactorWidth, scaleFactorHeight, pyramidSize);
  if (request != BALMOT_OK) return request;

  using Level = typename Levels::Level;
  auto* levels =
      static_cast<Level*>(std::calloc(static_cast<std::size_t>(pyramidSize), sizeof(Level)));
  if (levels == nullptr) {
    initPyramid<Levels>(pyramid);
    return BALMOT_ERR_NO_MEMORY;
  }
  PyramidLevelSizer sizer(highestResWidth, highestResHeight, scaleFactorWidth, scaleFactorHeight);
  for (std::int32_t scaleCount = 0; scaleCount < pyramidSize; ++scaleCount) {
    const BALMOTResultCode level = Levels::makeLevel(sizer.next(), channelNum, &levels[scaleCount]);
    if (level != BALMOT_OK) {
      releaseLevels<Levels>(levels, scaleCount);
      initPyramid<Levels>(pyramid);
      return level;
    }
  }
  pyramid->m_HighestResWidth = highestResWidth;
  pyramid->m_HighestResHeight = highestResHeight;
  pyramid->m_ChannelNum = channelNum;
  pyramid->m_PyramidSize = pyramidSize;
  Levels::levels(pyramid) = levels;
  pyramid->m_ScaleFactorWidth = scaleFactorWidth;
  pyramid->m_ScaleFactorHeight = scaleFactorHeight;
  Levels::allocated(pyramid) = true;
  return BALMOT_OK;
}

template <class Levels>
BALMOTResultCode destroyPyramid(typename Levels::Record* pyramid) {
  if (pyramid == nullptr || !Levels::allocated(pyramid)) return BALMOT_ERR_ARGUMENT;
  releaseLevels<Levels>(Levels::levels(pyramid), pyramid->m_PyramidSize);
  initPyramid<Levels>(pyramid);
  return BALMOT_OK;
}

}  // namespace balmot_detail

#endif
