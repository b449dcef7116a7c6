#ifndef BALMOT_MULTI_CHANNEL_FLOAT_IMAGE_H
#define BALMOT_MULTI_CHANNEL_FLOAT_IMAGE_H

#include <cstdint>

#include <opencv2/core/types_c.h>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"
#include "BALMOTMultiChannelImage.h"

// Operations on BALMOTMultiChannelFloatImage (float elements, 4 bytes each).
// Their contract is stated once in BALMOTMultiChannelImage.h; here only
// what differs for this type.

// allocate: the record's state is not tested: destroy an allocated record
// first, or its buffer is lost.

BALMOT_API void initMultiChannelFloatImage(BALMOTMultiChannelFloatImage* img);

BALMOT_API BALMOTResultCode
allocateMultiChannelFloatImage(BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                               std::int32_t xMax, std::int32_t yMax, std::int32_t channelNum);

BALMOT_API BALMOTResultCode copyMultiChannelFloatImage(const BALMOTMultiChannelFloatImage* srcImg,
                                                       BALMOTMultiChannelFloatImage* destImg,
                                                       bool destImgAlreadyAllocated);

BALMOT_API BALMOTResultCode
destroyMultiChannelFloatImage(BALMOTMultiChannelFloatImage* multiChannelFloatImg);

BALMOT_API bool isInside(const BALMOTMultiChannelFloatImage* multiChannelFloatImg, std::int32_t x,
                         std::int32_t y);

BALMOT_API bool isInside(const BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                         const CvRect* rect);

BALMOT_API BALMOTResultCode getPixel(const BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                                     std::int32_t x, std::int32_t y, float* pixValVec,
                                     std::int32_t channelNum);

BALMOT_API BALMOTResultCode setPixel(BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                                     std::int32_t x, std::int32_t y, const float* pixValVec,
                                     std::int32_t channelNum);

// ---------------------------------------------------------------------------
// Image text files: width, height and channel count, each "%d\n", then the
// m_ImgSize elements in buffer order, each "%f\n" (six decimals).
// ---------------------------------------------------------------------------

// Writes the record to a text file (created, or emptied when it exists).
//
// Returns
//   BALMOT_ERR_RECORD_STATE the record is not allocated (no file is opened or
//                           created);
//   BALMOT_ERR_FILE         the file cannot be opened, written or closed;
//   BALMOT_OK               the file holds the image.
BALMOT_API BALMOTResultCode writeImage(const BALMOTMultiChannelFloatImage* floatImg,
                                       const char* floatImgFileName);

// Reads an image text file. Into a record that is not allocated: the record
// then holds the file's image. Into an allocated record: the file's width,
// height and channel count must be the record's, and its elements replace the
// record's (no field changes). Numbers may be separated by any white space and
// take every form "%f" takes (one sign, exponents, hexadecimal, inf, nan),
// read as in the C locale whatever setlocale says. Each element, the last
// included, is the longest run that is or begins a number, and is refused when
// that run is not a number itself ("1e", "0x", "infin"); an integer image file
// reads as floats of the same values; anything after the announced elements
// is not read ("12abc" as the last element reads 12).
//
// Returns
//   BALMOT_ERR_FILE          the file cannot be opened or read; its header is
//                            not three positive integers whose product fits a
//                            signed 32-bit integer; an element is not a number;
//                            or the file ends before the announced count;
//   BALMOT_ERR_SIZE_MISMATCH the record is allocated and the file's width,
//                            height or channel count differs from it;
//   BALMOT_ERR_NO_MEMORY     a buffer could not be obtained;
//   BALMOT_OK                the image was read.
// A refused call leaves the record exactly as it was: an allocated record
// keeps every element, a record that was not allocated holds no buffer.
BALMOT_API BALMOTResultCode readImage(BALMOTMultiChannelFloatImage* floatImg,
                                      const char* floatImgFileName);

// ---------------------------------------------------------------------------
// Conversion and fill
// ---------------------------------------------------------------------------

// Copies an 8-bit OpenCV image into an allocated float image of the same
// width, height and channel count: channel c of pixel (x, y) becomes the float
// of its unsigned byte (0 to 255, unscaled), channels in their order. Row
// padding bytes of the OpenCV image are not read.
//
// Returns
//   BALMOT_ERR_ARGUMENT      a pointer is null, the OpenCV image holds no
//                            pixel data (imageSize <= 0), floatImg is not
//                            allocated, or (after the tests below) the OpenCV
//                            header does not describe its rows (widthStep
//                            below width * nChannels, or imageSize below
//                            height * widthStep);
//   BALMOT_ERR_SIZE_MISMATCH channel count, width or height differ, or the
//                            OpenCV image is not 8-bit unsigned;
//   BALMOT_OK                the float image holds the OpenCV image.
// A refused call leaves the float image unchanged.
BALMOT_API BALMOTResultCode convertIplImageToMultiChannelFloatImage(
    const IplImage* iplImg, BALMOTMultiChannelFloatImage* floatImg);

// Sets every element of the float image to val.
//
// Returns
//   BALMOT_ERR_ARGUMENT the pointer is null, or the image's width, height,
//                       element count or channel count is 0 or below;
//   BALMOT_OK           every element is val.
BALMOT_API BALMOTResultCode
assignValueToMultiChannelFloatImage(BALMOTMultiChannelFloatImage* floatImg, float val);

#endif
