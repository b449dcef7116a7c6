/*
 * Gives byte image records their public operations by handing each call to the shared
 * balmot_detail code, which the float records call as well. Rules on sizes, state and result codes
 * are therefore kept there, and a change there reaches both record types. A record goes through
 * init, then allocate or copy, then pixel access, then destroy.
 */
#include "BALMOTMultiChannelByteImage.h"

#include <cstdint>

#include "../BALMOTResultCodes.h"
#include "../detail/BALMOTImageRecordOps.h"
#include "BALMOTMultiChannelImage.h"

void initMultiChannelByteImage(BALMOTMultiChannelByteImage* img) {
  // Init has no result code to report a null pointer with, so it is filtered here.
  if (img != nullptr) balmot_detail::initImage(img);
}

BALMOTResultCode allocateMultiChannelByteImage(BALMOTMultiChannelByteImage* multiChannelByteImg,
                                               std::int32_t xMax, std::int32_t yMax,
                                               std::int32_t channelNum) {
  return balmot_detail::allocateImage(multiChannelByteImg, xMax, yMax, channelNum);
}

BALMOTResultCode copyMultiChannelByteImage(const BALMOTMultiChannelByteImage* srcImg,
                                           BALMOTMultiChannelByteImage* destImg,
                                           bool destImgAlreadyAllocated) {
  // With an existing larger destination, a 4 x 3 one-channel source overwrites the first 12
  // elements of a 4 x 5 destination; its last 8 keep their values.
  return balmot_detail::copyImage(srcImg, destImg, destImgAlreadyAllocated);
}

BALMOTResultCode destroyMultiChannelByteImage(BALMOTMultiChannelByteImage* multiChannelByteImg) {
  return balmot_detail::destroyImage(multiChannelByteImg);
}

bool isInside(const BALMOTMultiChannelByteImage* multiChannelByteImg, std::int32_t x,
              std::int32_t y) {
  return balmot_detail::isInsidePoint(multiChannelByteImg, x, y);
}

bool isInside(const BALMOTMultiChannelByteImage* multiChannelByteImg, const CvRect* rect) {
  return balmot_detail::isInsideRect(multiChannelByteImg, rect);
}

BALMOTResultCode getPixel(const BALMOTMultiChannelByteImage* multiChannelByteImg, std::int32_t x,
                          std::int32_t y, std::uint8_t* pixValVec, std::int32_t channelNum) {
  return balmot_detail::getPixelOf(multiChannelByteImg, x, y, pixValVec, channelNum);
}

BALMOTResultCode setPixel(BALMOTMultiChannelByteImage* multiChannelByteImg, std::int32_t x,
                          std::int32_t y, const std::uint8_t* pixValVec, std::int32_t channelNum) {
  return balmot_detail::setPixelOf(multiChannelByteImg, x, y, pixValVec, channelNum);
}
