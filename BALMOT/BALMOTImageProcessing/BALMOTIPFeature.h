#ifndef BALMOT_IP_FEATURE_H
#define BALMOT_IP_FEATURE_H

#include <opencv2/core/types_c.h>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"

/// @file
/// The negative colour image.

/// Writes the photographic negative of rgbImg into negImg. Every channel byte v
/// becomes 255 - v, channels in their order; the padding bytes at the end of
/// each of negImg's rows become 0. Both images are 8-bit, 3-channel OpenCV
/// images of the same width, height and row stride. rgbImg and negImg may be
/// the same image: the negative is then made in place.
/// A refused call leaves negImg untouched.
/// @param rgbImg the colour image; only read.
/// @param negImg the image written.
/// @retval BALMOT_ERR_ARGUMENT      (tested first) an image pointer or its pixel
///                                  pointer is null; an image holds no pixel data
///                                  (imageSize <= 0), does not have exactly 3
///                                  channels, is not 8-bit unsigned, or its
///                                  header does not describe its rows: widthStep
///                                  below 3 * width; rgbImg's imageSize below
///                                  (height - 1) * widthStep + 3 * width (it is
///                                  read up to its last pixel byte); negImg's
///                                  below height * widthStep (its padding is
///                                  written).
/// @retval BALMOT_ERR_SIZE_MISMATCH widths differ, heights differ, or row
///                                  strides (widthStep) differ.
/// @retval BALMOT_OK                the negative was written.
BALMOT_API BALMOTResultCode computeNegativeImage(const IplImage* rgbImg, IplImage* negImg);

#endif
