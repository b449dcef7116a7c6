#ifndef BALMOT_MULTI_CHANNEL_INT_IMAGE_H
#define BALMOT_MULTI_CHANNEL_INT_IMAGE_H

#include <cstdint>

#include <opencv2/core/types_c.h>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"
#include "BALMOTMultiChannelImage.h"

/// @file
/// Operations on BALMOTMultiChannelIntImage (integer elements, 4 bytes each).
/// BALMOTMultiChannelImage.h states once what the three image records share.

/// Puts the record into its not-allocated state. Releases nothing.
/// @param img the record; a null pointer is ignored.
BALMOT_API void initMultiChannelIntImage(BALMOTMultiChannelIntImage* img);

/// Gives the record a new buffer of xMax * yMax * channelNum elements,
/// contents not set.
/// A refused call leaves the record as it was.
/// @param multiChannelIntImg the record.
/// @param xMax width in pixels.
/// @param yMax height in pixels.
/// @param channelNum channels per pixel.
/// @retval BALMOT_ERR_ARGUMENT  (tested first) the record is already
///                              allocated; the record pointer is null; xMax,
///                              yMax or channelNum is 0 or below, or their
///                              product does not fit a signed 32-bit integer.
/// @retval BALMOT_ERR_NO_MEMORY the buffer could not be obtained.
/// @retval BALMOT_OK            the record holds the new buffer.
BALMOT_API BALMOTResultCode
allocateMultiChannelIntImage(BALMOTMultiChannelIntImage* multiChannelIntImg, std::int32_t xMax,
                             std::int32_t yMax, std::int32_t channelNum);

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
BALMOT_API BALMOTResultCode copyMultiChannelIntImage(const BALMOTMultiChannelIntImage* srcImg,
                                                     BALMOTMultiChannelIntImage* destImg,
                                                     bool destImgAlreadyAllocated);

/// Releases the buffer; m_ImgSize becomes -1 and m_Img null.
/// @param multiChannelIntImg the record.
/// @retval BALMOT_ERR_ARGUMENT     the record pointer is null.
/// @retval BALMOT_ERR_RECORD_STATE the record is not allocated (nothing changes).
/// @retval BALMOT_OK               the buffer was released.
BALMOT_API BALMOTResultCode
destroyMultiChannelIntImage(BALMOTMultiChannelIntImage* multiChannelIntImg);

/// Whether (x, y) is a pixel of the image: 0 <= x < m_XMax, 0 <= y < m_YMax.
/// The record's state is not tested.
/// @param multiChannelIntImg the record; only read.
/// @param x column.
/// @param y row.
/// @return true when the pixel lies in the image; false for a null pointer.
BALMOT_API bool isInside(const BALMOTMultiChannelIntImage* multiChannelIntImg, std::int32_t x,
                         std::int32_t y);

/// Whether both corners of rect, (x, y) and (x + width, y + height), are
/// pixels of the image. The record's state is not tested.
/// @param multiChannelIntImg the record; only read.
/// @param rect the rectangle; only read.
/// @return true when both corners lie in the image; false for a null pointer.
BALMOT_API bool isInside(const BALMOTMultiChannelIntImage* multiChannelIntImg, const CvRect* rect);

/// Reads the channelNum channels of pixel (x, y) into pixValVec.
/// A refused call writes nothing.
/// @param multiChannelIntImg the record; only read.
/// @param x column.
/// @param y row.
/// @param pixValVec room for channelNum values.
/// @param channelNum channels to read; must be the record's.
/// @retval BALMOT_ERR_ARGUMENT      a pointer is null.
/// @retval BALMOT_ERR_RECORD_STATE  the record is not allocated.
/// @retval BALMOT_ERR_SIZE_MISMATCH channelNum differs from m_ChannelNum.
/// @retval BALMOT_ERR_OUT_OF_RANGE  the pixel lies outside the image.
/// @retval BALMOT_OK                pixValVec holds the pixel.
BALMOT_API BALMOTResultCode getPixel(const BALMOTMultiChannelIntImage* multiChannelIntImg,
                                     std::int32_t x, std::int32_t y, std::int32_t* pixValVec,
                                     std::int32_t channelNum);

/// Stores the channelNum values of pixValVec into pixel (x, y).
/// A refused call changes nothing.
/// @param multiChannelIntImg the record.
/// @param x column.
/// @param y row.
/// @param pixValVec the channelNum values; only read.
/// @param channelNum channels to write; must be the record's.
/// @retval BALMOT_ERR_ARGUMENT      a pointer is null.
/// @retval BALMOT_ERR_RECORD_STATE  the record is not allocated.
/// @retval BALMOT_ERR_SIZE_MISMATCH channelNum differs from m_ChannelNum.
/// @retval BALMOT_ERR_OUT_OF_RANGE  the pixel lies outside the image.
/// @retval BALMOT_OK                the pixel holds the values.
BALMOT_API BALMOTResultCode setPixel(BALMOTMultiChannelIntImage* multiChannelIntImg, std::int32_t x,
                                     std::int32_t y, const std::int32_t* pixValVec,
                                     std::int32_t channelNum);

/// @name Image text files
/// Width, height and channel count, each `"%d\n"`, then the m_ImgSize elements
/// in buffer order, each `"%d\n"`.
/// @{

/// Writes the record to a text file (created, or emptied when it exists).
/// @param intImg the allocated record written; only read.
/// @param intImgFileName the file's path.
/// @retval BALMOT_ERR_ARGUMENT     a pointer is null (no file is opened).
/// @retval BALMOT_ERR_RECORD_STATE the record is not allocated (no file is
///                                 opened or created).
/// @retval BALMOT_ERR_NO_MEMORY    the write buffer could not be obtained; no
///                                 file is opened or created.
/// @retval BALMOT_ERR_FILE         the file cannot be opened, written or closed;
///                                 once opened, it may be left short.
/// @retval BALMOT_OK               the file holds the image.
BALMOT_API BALMOTResultCode writeImage(const BALMOTMultiChannelIntImage* intImg,
                                       const char* intImgFileName);

/// Reads an image text file into a record that is not allocated, which then
/// holds the file's image. Numbers may be separated by any white space and take
/// every form "%d" takes, of any length (leading zeros however many); anything
/// after the announced elements is not read.
/// A refused call leaves the record exactly as it was: not allocated, no buffer.
/// @param intImg the record, not allocated.
/// @param intImgFileName the file's path.
/// @retval BALMOT_ERR_ARGUMENT     a pointer is null.
/// @retval BALMOT_ERR_RECORD_STATE the record is already allocated (the file is
///                                 not opened).
/// @retval BALMOT_ERR_FILE         the file cannot be opened or read; its header
///                                 is not three positive integers whose product
///                                 fits a signed 32-bit integer; an element is
///                                 not an integer in range; or the file ends
///                                 before the announced count of elements.
/// @retval BALMOT_ERR_NO_MEMORY    a buffer could not be obtained.
/// @retval BALMOT_OK               the record holds the file's image.
BALMOT_API BALMOTResultCode readImage(BALMOTMultiChannelIntImage* intImg,
                                      const char* intImgFileName);

/// @}

#endif
