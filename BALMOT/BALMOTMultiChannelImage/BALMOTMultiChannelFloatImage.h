#ifndef BALMOT_MULTI_CHANNEL_FLOAT_IMAGE_H
#define BALMOT_MULTI_CHANNEL_FLOAT_IMAGE_H

#include <cstdint>

#include <opencv2/core/types_c.h>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"
#include "BALMOTMultiChannelImage.h"

// Operations on BALMOTMultiChannelFloatImage (float elements, 4 bytes each).
// A null record pointer is refused with BALMOT_ERR_ARGUMENT (false for isInside).

// Puts the record into its not-allocated state (m_ImgSize -1, m_Img null).
// Releases nothing: use it on new records, not on allocated ones.
BALMOT_API void initMultiChannelFloatImage(BALMOTMultiChannelFloatImage* img);

// Gives the record a new buffer of xMax * yMax * channelNum elements.
// Returns
//   BALMOT_ERR_ARGUMENT  xMax, yMax or channelNum is 0 or below, or their
//                        product does not fit a signed 32-bit integer;
//   BALMOT_ERR_NO_MEMORY the buffer could not be obtained;
//   BALMOT_OK            the record holds a new buffer, contents not set.
// A refused call leaves the record as it was. The record's state is not
// tested: destroy an allocated record first, or its buffer is lost.
BALMOT_API BALMOTResultCode
allocateMultiChannelFloatImage(BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                               std::int32_t xMax, std::int32_t yMax, std::int32_t channelNum);

// Copies srcImg into destImg.
// destImgAlreadyAllocated true: destImg must be allocated with srcImg's width
// and channel count and at least srcImg's element count; srcImg's elements go
// to the start of destImg's buffer and no field of destImg changes.
// destImgAlreadyAllocated false: destImg must not be allocated; it takes
// srcImg's size fields and a new buffer holding srcImg's elements.
//
// Returns
//   BALMOT_ERR_ARGUMENT      srcImg is not allocated; or destImg is not
//                            allocated though destImgAlreadyAllocated is true,
//                            or allocated though it is false;
//   BALMOT_ERR_SIZE_MISMATCH (existing destination) widths or channel counts
//                            differ, or destImg has fewer elements than srcImg;
//   BALMOT_ERR_NO_MEMORY     (new destination) the buffer could not be obtained;
//   BALMOT_OK                destImg holds srcImg's elements.
// A refused call leaves both records as they were.
BALMOT_API BALMOTResultCode copyMultiChannelFloatImage(const BALMOTMultiChannelFloatImage* srcImg,
                                                       BALMOTMultiChannelFloatImage* destImg,
                                                       bool destImgAlreadyAllocated);

// Releases the record's buffer; m_ImgSize becomes -1 and m_Img null, the
// dimension fields keep their values.
//
// Returns
//   BALMOT_ERR_RECORD_STATE the record is not allocated (nothing changes);
//   BALMOT_OK               the buffer was released.
BALMOT_API BALMOTResultCode
destroyMultiChannelFloatImage(BALMOTMultiChannelFloatImage* multiChannelFloatImg);

// True when 0 <= x < m_XMax and 0 <= y < m_YMax. Reads only the two
// dimensions; the record's state is not tested.
BALMOT_API bool isInside(const BALMOTMultiChannelFloatImage* multiChannelFloatImg, std::int32_t x,
                         std::int32_t y);

// True when both corners of the rectangle, (x, y) and (x + width, y + height),
// are pixels of the image: a rectangle starting at column 0 may be at most
// m_XMax - 1 wide. Width and height may be 0 or negative; the record's state
// is not tested.
BALMOT_API bool isInside(const BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                         const CvRect* rect);

// Reads the channelNum channels of pixel (x, y) into pixValVec.
// Returns, testing in this order
//   BALMOT_ERR_ARGUMENT      a pointer is null;
//   BALMOT_ERR_RECORD_STATE  the record is not allocated;
//   BALMOT_ERR_SIZE_MISMATCH channelNum differs from m_ChannelNum;
//   BALMOT_ERR_OUT_OF_RANGE  the pixel lies outside the image;
//   BALMOT_OK                pixValVec holds the pixel.
// A refused call writes nothing.
BALMOT_API BALMOTResultCode getPixel(const BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                                     std::int32_t x, std::int32_t y, float* pixValVec,
                                     std::int32_t channelNum);

// Stores pixValVec[0 .. channelNum - 1] into pixel (x, y); the same tests and
// codes as getPixel. A refused call changes nothing.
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
//                            pixel data (imageSize <= 0, or its rows do not fit
//                            in imageSize), or floatImg is not allocated;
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
