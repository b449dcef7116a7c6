#ifndef BALMOT_MULTI_CHANNEL_FLOAT_IMAGE_PYRAMID_H
#define BALMOT_MULTI_CHANNEL_FLOAT_IMAGE_PYRAMID_H

#include <cstdint>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"
#include "BALMOTMultiChannelImage.h"

/// @file
/// A pyramid of float image records, sized like BALMOTIplImagePyramid. It has
/// no refill: write the levels through the float image operations.

/// Writes the empty values into every field. Releases nothing.
/// @param floatImgPyr the record; a null pointer is ignored.
BALMOT_API void initMultiChannelFloatImagePyramid(BALMOTMultiChannelFloatImagePyramid* floatImgPyr);

/// Allocates pyramidSize float image levels sized by the level-size rule of
/// allocateIplImagePyramid(); any positive channel count. Elements are not set.
/// A refused call (BALMOT_ERR_ARGUMENT, BALMOT_ERR_OUT_OF_RANGE) changes nothing.
/// @param floatImgPyr the record, not allocated.
/// @param highestResWidth width of level 0.
/// @param highestResHeight height of level 0.
/// @param channelNum channels per pixel, 1 or more.
/// @param scaleFactorWidth width of a level over the next one's, 1.0 or more.
/// @param scaleFactorHeight height of a level over the next one's, 1.0 or more.
/// @param pyramidSize number of levels, 1 or more.
/// @retval BALMOT_ERR_ARGUMENT     (tested first) the record pointer is null;
///                                 the record is allocated; a size <= 0;
///                                 channelNum <= 0; a scale factor below 1.0 or
///                                 NaN; pyramidSize <= 0.
/// @retval BALMOT_ERR_OUT_OF_RANGE the full size is below the rounded total
///                                 scale factor^(pyramidSize - 1), width or
///                                 height.
/// @retval BALMOT_ERR_NO_MEMORY    the level array or a level's buffer could
///                                 not be obtained (a level of more elements
///                                 than a signed 32-bit integer counts
///                                 included). All made so far is released and
///                                 the record holds the empty values.
/// @retval BALMOT_OK               the record and every level are allocated.
BALMOT_API BALMOTResultCode allocateMultiChannelFloatImagePyramid(
    BALMOTMultiChannelFloatImagePyramid* floatImgPyr, std::int32_t highestResWidth,
    std::int32_t highestResHeight, std::int32_t channelNum, float scaleFactorWidth,
    float scaleFactorHeight, std::int32_t pyramidSize);

/// Releases every level's buffer and the array; the record holds the empty
/// values.
/// @param floatImgPyr the allocated pyramid.
/// @retval BALMOT_ERR_ARGUMENT the record pointer is null or the record is not
///                             allocated (nothing changes).
/// @retval BALMOT_OK           the pyramid was released.
BALMOT_API BALMOTResultCode
destroyMultiChannelFloatImagePyramid(BALMOTMultiChannelFloatImagePyramid* floatImgPyr);

#endif
