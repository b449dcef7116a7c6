#ifndef BALMOT_MULTI_CHANNEL_INT_IMAGE_H
#define BALMOT_MULTI_CHANNEL_INT_IMAGE_H

#include <cstdint>

#include <opencv2/core/types_c.h>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"
#include "BALMOTMultiChannelImage.h"

// Operations on BALMOTMultiChannelIntImage (integer elements, 4 bytes each).
// Their contract is stated once in BALMOTMultiChannelImage.h; here only
// what differs for this type.

// allocate: also refuses, first of all, a record that is already allocated
// (BALMOT_ERR_ARGUMENT).

BALMOT_API void initMultiChannelIntImage(BALMOTMultiChannelIntImage* img);

BALMOT_API BALMOTResultCode
allocateMultiChannelIntImage(BALMOTMultiChannelIntImage* multiChannelIntImg, std::int32_t xMax,
                             std::int32_t yMax, std::int32_t channelNum);

BALMOT_API BALMOTResultCode copyMultiChannelIntImage(const BALMOTMultiChannelIntImage* srcImg,
                                                     BALMOTMultiChannelIntImage* destImg,
                                                     bool destImgAlreadyAllocated);

BALMOT_API BALMOTResultCode
destroyMultiChannelIntImage(BALMOTMultiChannelIntImage* multiChannelIntImg);

BALMOT_API bool isInside(const BALMOTMultiChannelIntImage* multiChannelIntImg, std::int32_t x,
                         std::int32_t y);

BALMOT_API bool isInside(const BALMOTMultiChannelIntImage* multiChannelIntImg, const CvRect* rect);

BALMOT_API BALMOTResultCode getPixel(const BALMOTMultiChannelIntImage* multiChannelIntImg,
                                     std::int32_t x, std::int32_t y, std::int32_t* pixValVec,
                                     std::int32_t channelNum);

BALMOT_API BALMOTResultCode setPixel(BALMOTMultiChannelIntImage* multiChannelIntImg, std::int32_t x,
                                     std::int32_t y, const std::int32_t* pixValVec,
                                     std::int32_t channelNum);

// ---------------------------------------------------------------------------
// Image text files: width, height and channel count, each "%d\n", then the
// m_ImgSize elements in buffer order, each "%d\n".
// ---------------------------------------------------------------------------

// Writes the record to a text file (created, or emptied when it exists).
//
// Returns
//   BALMOT_ERR_RECORD_STATE the record is not allocated (no file is opened or
//                           created);
//   BALMOT_ERR_FILE         the file cannot be opened, written or closed;
//   BALMOT_OK               the file holds the image.
BALMOT_API BALMOTResultCode writeImage(const BALMOTMultiChannelIntImage* intImg,
                                       const char* intImgFileName);

// Reads an image text file into a record that is not allocated, which then
// holds the file's image. Numbers may be separated by any white space and take
// every form "%d" takes; anything after the announced elements is not read.
//
// Returns
//   BALMOT_ERR_RECORD_STATE the record is already allocated (the file is not
//                           opened);
//   BALMOT_ERR_FILE         the file cannot be opened or read; its header is
//                           not three positive integers whose product fits a
//                           signed 32-bit integer; an element is not an integer
//                           in range; or the file ends before the announced
//                           count of elements;
//   BALMOT_ERR_NO_MEMORY    the buffer could not be obtained;
//   BALMOT_OK               the record holds the file's image.
// A refused call leaves the record exactly as it was: not allocated, no buffer.
BALMOT_API BALMOTResultCode readImage(BALMOTMultiChannelIntImage* intImg,
                                      const char* intImgFileName);

#endif
