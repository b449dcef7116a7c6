#ifndef BALMOT_IPL_IMAGE_PYRAMID_H
#define BALMOT_IPL_IMAGE_PYRAMID_H

#include <cstdint>

#include <opencv2/core/types_c.h>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"
#include "BALMOTMultiChannelImage.h"

/// @file
/// A pyramid of 8-bit OpenCV images, refilled from full-resolution frames.

/// Writes the empty values into every field. Releases nothing.
/// @param iplImgPyr the record; a null pointer is ignored.
BALMOT_API void initIplImagePyramid(BALMOTIplImagePyramid* iplImgPyr);

/// Creates pyramidSize levels with cvCreateImage (8-bit, channelNum channels).
/// Level sizes: a running size starts at the full size times the scale factor
/// and is divided by it before each level (level 0 included), in single
/// precision, rounded half to even for the level at hand: 100 x 100 by 1.5 over
/// four levels gives 100, 67, 44 and 30. Level contents are not set.
/// On every code but BALMOT_OK the record is as it was, except that after
/// BALMOT_ERR_NO_MEMORY and BALMOT_ERR_OPENCV_CREATE every level made so far
/// is released and the record holds the empty values.
/// @param iplImgPyr the record, not allocated.
/// @param highestResWidth width of level 0.
/// @param highestResHeight height of level 0.
/// @param channelNum channels per pixel, 1 to 4.
/// @param scaleFactorWidth width of a level over the next one's, 1.0 or more.
/// @param scaleFactorHeight height of a level over the next one's, 1.0 or more.
/// @param pyramidSize number of levels, 1 or more.
/// @retval BALMOT_ERR_ARGUMENT      (tested first) the record pointer is null;
///                                  the record is allocated; a size <= 0;
///                                  channelNum outside 1..4; a scale factor
///                                  below 1.0 or NaN; pyramidSize <= 0.
/// @retval BALMOT_ERR_OUT_OF_RANGE  the full size is below the rounded total
///                                  scale factor^(pyramidSize - 1), width or
///                                  height.
/// @retval BALMOT_ERR_NO_MEMORY     the level array could not be obtained.
/// @retval BALMOT_ERR_OPENCV_CREATE OpenCV could not create a level.
/// @retval BALMOT_OK                the record is allocated.
BALMOT_API BALMOTResultCode allocateIplImagePyramid(BALMOTIplImagePyramid* iplImgPyr,
                                                    std::int32_t highestResWidth,
                                                    std::int32_t highestResHeight,
                                                    std::int32_t channelNum, float scaleFactorWidth,
                                                    float scaleFactorHeight,
                                                    std::int32_t pyramidSize);

/// Copies img into level 0 and makes each further level from the one above it
/// with bilinear cvResize. A row stride other than level 0's is copied row by
/// row. Creates and releases nothing.
/// A refused call (every code but BALMOT_ERR_NO_MEMORY) changes no level.
/// @param iplImgPyr the allocated pyramid.
/// @param img the full-resolution frame; only read.
/// @retval BALMOT_ERR_ARGUMENT      (tested first) the record pointer is null
///                                  or the record is not allocated; img is null
///                                  or holds no pixel data (imageSize <= 0).
/// @retval BALMOT_ERR_SIZE_MISMATCH img's width, height or channel count
///                                  differs from the pyramid's; it is not 8-bit
///                                  unsigned; or its header does not describe
///                                  its rows (no pixel pointer, widthStep below
///                                  width * nChannels, or imageSize below
///                                  (height - 1) * widthStep + width * nChannels:
///                                  it is read up to its last pixel byte).
/// @retval BALMOT_ERR_NO_MEMORY     a cvResize failed (it throws when OpenCV
///                                  cannot obtain memory for its work). Level 0
///                                  holds the new frame, the smaller levels no
///                                  valid image. The pyramid stays allocated,
///                                  to be refilled or destroyed.
/// @retval BALMOT_OK                every level holds the new frame.
BALMOT_API BALMOTResultCode setIplImagePyramidData(BALMOTIplImagePyramid* iplImgPyr,
                                                   const IplImage* img);

/// Releases every level and the array; the record holds the empty values.
/// @param iplImgPyr the allocated pyramid.
/// @retval BALMOT_ERR_ARGUMENT the record pointer is null or the record is not
///                             allocated (nothing changes).
/// @retval BALMOT_OK           the pyramid was released.
BALMOT_API BALMOTResultCode destroyIplImagePyramid(BALMOTIplImagePyramid* iplImgPyr);

#endif
