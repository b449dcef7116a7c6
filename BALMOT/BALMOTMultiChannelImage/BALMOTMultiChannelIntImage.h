#ifndef BALMOT_MULTI_CHANNEL_INT_IMAGE_H
#define BALMOT_MULTI_CHANNEL_INT_IMAGE_H

#include <cstdint>

#include <opencv2/core/types_c.h>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"
#include "BALMOTMultiChannelImage.h"

// Operations on BALMOTMultiChannelIntImage (integer elements, 4 bytes each).
// A null record pointer is refused with BALMOT_ERR_ARGUMENT (false for isInside).

// Puts the record into its not-allocated state (m_ImgSize -1, m_Img null).
// Releases nothing: use it on new records, not on allocated ones.
BALMOT_API void initMultiChannelIntImage(BALMOTMultiChannelIntImage* img);

// Gives the record a new buffer of xMax * yMax * channelNum elements.
// Returns
//   BALMOT_ERR_ARGUMENT  the record is already allocated (tested first), or
//                        xMax, yMax or channelNum is 0 or below, or their
//                        product does not fit a signed 32-bit integer;
//   BALMOT_ERR_NO_MEMORY the buffer could not be obtained;
//   BALMOT_OK            the record holds a new buffer, contents not set.
// A refused call leaves the record as it was.
BALMOT_API BALMOTResultCode
allocateMultiChannelIntImage(BALMOTMultiChannelIntImage* multiChannelIntImg, std::int32_t xMax,
                             std::int32_t yMax, std::int32_t channelNum);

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
BALMOT_API BALMOTResultCode copyMultiChannelIntImage(const BALMOTMultiChannelIntImage* srcImg,
                                                     BALMOTMultiChannelIntImage* destImg,
                                                     bool destImgAlreadyAllocated);

// Releases the record's buffer; m_ImgSize becomes -1 and m_Img null, the
// dimension fields keep their values.
//
// Returns
//   BALMOT_ERR_RECORD_STATE the record is not allocated (nothing changes);
//   BALMOT_OK               the buffer was released.
BALMOT_API BALMOTResultCode
destroyMultiChannelIntImage(BALMOTMultiChannelIntImage* multiChannelIntImg);

// True when 0 <= x < m_XMax and 0 <= y < m_YMax. Reads only the two
// dimensions; the record's state is not tested.
BALMOT_API bool isInside(const BALMOTMultiChannelIntImage* multiChannelIntImg, std::int32_t x,
                         std::int32_t y);

// True when both corners of the rectangle, (x, y) and (x + width, y + height),
// are pixels of the image: a rectangle starting at column 0 may be at most
// m_XMax - 1 wide. Width and height may be 0 or negative; the record's state
// is not tested.
BALMOT_API bool isInside(const BALMOTMultiChannelIntImage* multiChannelIntImg, const CvRect* rect);

// Reads the channelNum channels of pixel (x, y) into pixValVec.
// Returns, testing in this order
//   BALMOT_ERR_ARGUMENT      a pointer is null;
//   BALMOT_ERR_RECORD_STATE  the record is not allocated;
//   BALMOT_ERR_SIZE_MISMATCH channelNum differs from m_ChannelNum;
//   BALMOT_ERR_OUT_OF_RANGE  the pixel lies outside the image;
//   BALMOT_OK                pixValVec holds the pixel.
// A refused call writes nothing.
BALMOT_API BALMOTResultCode getPixel(const BALMOTMultiChannelIntImage* multiChannelIntImg,
                                     std::int32_t x, std::int32_t y, std::int32_t* pixValVec,
                                     std::int32_t channelNum);

// Stores pixValVec[0 .. channelNum - 1] into pixel (x, y); the same tests and
// codes as getPixel. A refused call changes nothing.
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
