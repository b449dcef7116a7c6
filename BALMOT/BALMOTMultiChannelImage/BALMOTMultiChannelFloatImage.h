#ifndef BALMOT_MULTI_CHANNEL_FLOAT_IMAGE_H
#define BALMOT_MULTI_CHANNEL_FLOAT_IMAGE_H

#include <cstdint>

#include <opencv2/core/types_c.h>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"
#include "BALMOTMultiChannelImage.h"

/// @file
/// Operations on BALMOTMultiChannelFloatImage (float elements, 4 bytes each).
/// BALMOTMultiChannelImage.h states once what the three image records share.

/// Puts the record into its not-allocated state. Releases nothing.
/// @param img the record; a null pointer is ignored.
BALMOT_API void initMultiChannelFloatImage(BALMOTMultiChannelFloatImage* img);

/// Gives the record a new buffer of xMax * yMax * channelNum elements,
/// contents not set.
/// The record's state is not tested: destroy an allocated record first, or
/// its buffer is lost.
/// A refused call leaves the record as it was.
/// @param multiChannelFloatImg the record.
/// @param xMax width in pixels.
/// @param yMax height in pixels.
/// @param channelNum channels per pixel.
/// @retval BALMOT_ERR_ARGUMENT  the record pointer is null; xMax, yMax or
///                              channelNum is 0 or below, or their product does
///                              not fit a signed 32-bit integer.
/// @retval BALMOT_ERR_NO_MEMORY the buffer could not be obtained.
/// @retval BALMOT_OK            the record holds the new buffer.
BALMOT_API BALMOTResultCode
allocateMultiChannelFloatImage(BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                               std::int32_t xMax, std::int32_t yMax, std::int32_t channelNum);

/// Copies srcImg into destImg, an allocated record of srcImg's width and
/// channel count with at least srcImg's element count, or a record that is not
/// allocated and takes a new buffer (see BALMOTMultiChannelImage.h).
/// A refused call leaves both records as they were.
/// @param srcImg the allocated record copied; only read.
/// @param destImg the record written.
/// @param destImgAlreadyAllocated true: destImg is allocated and only its
///        elements change; false: destImg is not allocated and takes srcImg's
///        size fields and a new buffer.
/// @retval BALMOT_ERR_ARGUMENT      a pointer is null; srcImg is not allocated;
///                                  or destImg is not allocated though
///                                  destImgAlreadyAllocated is true, or allocated
///                                  though it is false.
/// @retval BALMOT_ERR_SIZE_MISMATCH (existing destination) widths or channel
///                                  counts differ, or destImg has fewer elements.
/// @retval BALMOT_ERR_NO_MEMORY     (new destination) the buffer could not be
///                                  obtained.
/// @retval BALMOT_OK                destImg holds srcImg's elements.
BALMOT_API BALMOTResultCode copyMultiChannelFloatImage(const BALMOTMultiChannelFloatImage* srcImg,
                                                       BALMOTMultiChannelFloatImage* destImg,
                                                       bool destImgAlreadyAllocated);

/// Releases the buffer; m_ImgSize becomes -1 and m_Img null.
/// @param multiChannelFloatImg the record.
/// @retval BALMOT_ERR_ARGUMENT     the record pointer is null.
/// @retval BALMOT_ERR_RECORD_STATE the record is not allocated (nothing changes).
/// @retval BALMOT_OK               the buffer was released.
BALMOT_API BALMOTResultCode
destroyMultiChannelFloatImage(BALMOTMultiChannelFloatImage* multiChannelFloatImg);

/// Whether (x, y) is a pixel of the image: 0 <= x < m_XMax, 0 <= y < m_YMax.
/// The record's state is not tested.
/// @param multiChannelFloatImg the record; only read.
/// @param x column.
/// @param y row.
/// @return true when the pixel lies in the image; false for a null pointer.
BALMOT_API bool isInside(const BALMOTMultiChannelFloatImage* multiChannelFloatImg, std::int32_t x,
                         std::int32_t y);

/// Whether both corners of rect, (x, y) and (x + width, y + height), are
/// pixels of the image. The record's state is not tested.
/// @param multiChannelFloatImg the record; only read.
/// @param rect the rectangle; only read.
/// @return true when both corners lie in the image; false for a null pointer.
BALMOT_API bool isInside(const BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                         const CvRect* rect);

/// Reads the channelNum channels of pixel (x, y) into pixValVec.
/// A refused call writes nothing.
/// @param multiChannelFloatImg the record; only read.
/// @param x column.
/// @param y row.
/// @param pixValVec room for channelNum values.
/// @param channelNum channels to read; must be the record's.
/// @retval BALMOT_ERR_ARGUMENT      a pointer is null.
/// @retval BALMOT_ERR_RECORD_STATE  the record is not allocated.
/// @retval BALMOT_ERR_SIZE_MISMATCH channelNum differs from m_ChannelNum.
/// @retval BALMOT_ERR_OUT_OF_RANGE  the pixel lies outside the image.
/// @retval BALMOT_OK                pixValVec holds the pixel.
BALMOT_API BALMOTResultCode getPixel(const BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                                     std::int32_t x, std::int32_t y, float* pixValVec,
                                     std::int32_t channelNum);

/// Stores the channelNum values of pixValVec into pixel (x, y).
/// A refused call changes nothing.
/// @param multiChannelFloatImg the record.
/// @param x column.
/// @param y row.
/// @param pixValVec the channelNum values; only read.
/// @param channelNum channels to write; must be the record's.
/// @retval BALMOT_ERR_ARGUMENT      a pointer is null.
/// @retval BALMOT_ERR_RECORD_STATE  the record is not allocated.
/// @retval BALMOT_ERR_SIZE_MISMATCH channelNum differs from m_ChannelNum.
/// @retval BALMOT_ERR_OUT_OF_RANGE  the pixel lies outside the image.
/// @retval BALMOT_OK                the pixel holds the values.
BALMOT_API BALMOTResultCode setPixel(BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                                     std::int32_t x, std::int32_t y, const float* pixValVec,
                                     std::int32_t channelNum);

/// @name Image text files
/// Width, height and channel count, each `"%d\n"`, then the m_ImgSize elements
/// in buffer order, each `"%f\n"` (six decimals).
/// @{

/// Writes the record to a text file (created, or emptied when it exists).
/// @param floatImg the allocated record written; only read.
/// @param floatImgFileName the file's path.
/// @retval BALMOT_ERR_ARGUMENT     a pointer is null (no file is opened).
/// @retval BALMOT_ERR_RECORD_STATE the record is not allocated (no file is
///                                 opened or created).
/// @retval BALMOT_ERR_NO_MEMORY    the write buffer could not be obtained; no
///                                 file is opened or created.
/// @retval BALMOT_ERR_FILE         the file cannot be opened, written or closed;
///                                 once opened, it may be left short.
/// @retval BALMOT_OK               the file holds the image.
BALMOT_API BALMOTResultCode writeImage(const BALMOTMultiChannelFloatImage* floatImg,
                                       const char* floatImgFileName);

/// Reads an image text file. Into a record that is not allocated: the record
/// then holds the file's image. Into an allocated record: the file's width,
/// height and channel count must be the record's, and its elements replace the
/// record's (no field changes).
///
/// Numbers may be separated by any white space. They take every form "%f"
/// takes, of any length: one sign, exponents, hexadecimal, inf, nan. They are
/// rounded as the C library rounds the whole text, and read as in the C
/// locale, whatever setlocale says. Each element, the last included, is the
/// longest run that is or begins a number. It is refused when that run is not a
/// number itself ("1e", "0x", "infin"). An integer image file reads as floats
/// of the same values. Nothing after the announced elements is read: "12abc"
/// as the last element reads 12.
/// A refused call leaves the record exactly as it was: an allocated record
/// keeps every element, a record that was not allocated holds no buffer.
/// @param floatImg the record, allocated or not.
/// @param floatImgFileName the file's path.
/// @retval BALMOT_ERR_ARGUMENT      a pointer is null.
/// @retval BALMOT_ERR_FILE          the file cannot be opened or read; its
///                                  header is not three positive integers whose
///                                  product fits a signed 32-bit integer; an
///                                  element is not a number; or the file ends
///                                  before the announced count.
/// @retval BALMOT_ERR_SIZE_MISMATCH the record is allocated and the file's
///                                  width, height or channel count differs.
/// @retval BALMOT_ERR_NO_MEMORY     a buffer could not be obtained.
/// @retval BALMOT_OK                the image was read.
BALMOT_API BALMOTResultCode readImage(BALMOTMultiChannelFloatImage* floatImg,
                                      const char* floatImgFileName);

/// @}

/// @name Conversion and fill
/// @{

/// Copies an 8-bit OpenCV image into an allocated float image of the same
/// width, height and channel count. Channel c of pixel (x, y) becomes the float
/// of its unsigned byte (0 to 255, unscaled), channels in their order. Row
/// padding bytes of the OpenCV image are not read.
/// A refused call leaves the float image unchanged.
/// @param iplImg the OpenCV image; only read.
/// @param floatImg the allocated float image written.
/// @retval BALMOT_ERR_ARGUMENT      a pointer (the pixel pointer included) is
///                                  null; the OpenCV image holds no pixel data
///                                  (imageSize <= 0); floatImg is not allocated;
///                                  or, after the tests below, the OpenCV header
///                                  does not describe its rows (widthStep below
///                                  width * nChannels, or imageSize below
///                                  (height - 1) * widthStep + width * nChannels:
///                                  it is read up to its last pixel byte).
/// @retval BALMOT_ERR_SIZE_MISMATCH channel count, width or height differ, or
///                                  the OpenCV image is not 8-bit unsigned.
/// @retval BALMOT_OK                the float image holds the OpenCV image.
BALMOT_API BALMOTResultCode convertIplImageToMultiChannelFloatImage(
    const IplImage* iplImg, BALMOTMultiChannelFloatImage* floatImg);

/// Sets every element of the float image to val.
/// @param floatImg the allocated record.
/// @param val the value.
/// @retval BALMOT_ERR_ARGUMENT the pointer is null, or the image's width,
///                             height, element count or channel count is 0 or
///                             below.
/// @retval BALMOT_OK           every element is val.
BALMOT_API BALMOTResultCode
assignValueToMultiChannelFloatImage(BALMOTMultiChannelFloatImage* floatImg, float val);

/// @}

#endif
