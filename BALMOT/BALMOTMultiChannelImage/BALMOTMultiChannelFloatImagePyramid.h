#ifndef BALMOT_MULTI_CHANNEL_FLOAT_IMAGE_PYRAMID_H
#define BALMOT_MULTI_CHANNEL_FLOAT_IMAGE_PYRAMID_H

#include <cstdint>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"
#include "BALMOTMultiChannelImage.h"

// A pyramid of float image records, sized like BALMOTIplImagePyramid. It has
// no refill: write the levels through the float image operations.
// A null record pointer is refused with BALMOT_ERR_ARGUMENT.

// Writes the empty values into every field. Releases nothing.
BALMOT_API void initMultiChannelFloatImagePyramid(BALMOTMultiChannelFloatImagePyramid* floatImgPyr);

// Allocates pyramidSize float image levels sized by the level-size rule of
// allocateIplImagePyramid; any positive channel count. Elements are not set.
//
// Returns, testing in this order
//   BALMOT_ERR_ARGUMENT     the record is allocated; a size <= 0;
//                           channelNum <= 0; a scale factor below 1.0 or NaN;
//                           pyramidSize <= 0;
//   BALMOT_ERR_OUT_OF_RANGE the full size is below the rounded total scale
//                           factor^(pyramidSize - 1), width or height;
//   BALMOT_ERR_NO_MEMORY    the level array or a level's buffer could not be
//                           obtained: all made so far is released and the
//                           record holds the empty values;
//   BALMOT_OK               the record and every level are allocated.
// A refused call (1 or 6) changes nothing.
BALMOT_API BALMOTResultCode allocateMultiChannelFloatImagePyramid(
    BALMOTMultiChannelFloatImagePyramid* floatImgPyr, std::int32_t highestResWidth,
    std::int32_t highestResHeight, std::int32_t channelNum, float scaleFactorWidth,
    float scaleFactorHeight, std::int32_t pyramidSize);

// Releases every level's buffer and the array; the record holds the empty values.
//
// Returns
//   BALMOT_ERR_ARGUMENT the record is not allocated (nothing changes);
//   BALMOT_OK           the pyramid was released.
BALMOT_API BALMOTResultCode
destroyMultiChannelFloatImagePyramid(BALMOTMultiChannelFloatImagePyramid* floatImgPyr);

#endif
