#ifndef BALMOT_MULTI_CHANNEL_BYTE_IMAGE_H
#define BALMOT_MULTI_CHANNEL_BYTE_IMAGE_H

#include <cstdint>

#include <opencv2/core/types_c.h>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"
#include "BALMOTMultiChannelImage.h"

// Operations on BALMOTMultiChannelByteImage (byte elements, 1 byte each).
// Their contract is stated once in BALMOTMultiChannelImage.h; here only
// what differs for this type.

// allocate: the record's state is not tested: destroy an allocated record
// first, or its buffer is lost.

BALMOT_API void initMultiChannelByteImage(BALMOTMultiChannelByteImage* img);

BALMOT_API BALMOTResultCode
allocateMultiChannelByteImage(BALMOTMultiChannelByteImage* multiChannelByteImg, std::int32_t xMax,
                              std::int32_t yMax, std::int32_t channelNum);

BALMOT_API BALMOTResultCode copyMultiChannelByteImage(const BALMOTMultiChannelByteImage* srcImg,
                                                      BALMOTMultiChannelByteImage* destImg,
                                                      bool destImgAlreadyAllocated);

BALMOT_API BALMOTResultCode
destroyMultiChannelByteImage(BALMOTMultiChannelByteImage* multiChannelByteImg);

BALMOT_API bool isInside(const BALMOTMultiChannelByteImage* multiChannelByteImg, std::int32_t x,
                         std::int32_t y);

BALMOT_API bool isInside(const BALMOTMultiChannelByteImage* multiChannelByteImg,
                         const CvRect* rect);

BALMOT_API BALMOTResultCode getPixel(const BALMOTMultiChannelByteImage* multiChannelByteImg,
                                     std::int32_t x, std::int32_t y, std::uint8_t* pixValVec,
                                     std::int32_t channelNum);

BALMOT_API BALMOTResultCode setPixel(BALMOTMultiChannelByteImage* multiChannelByteImg,
                                     std::int32_t x, std::int32_t y, const std::uint8_t* pixValVec,
                                     std::int32_t channelNum);

#endif
