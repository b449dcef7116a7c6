#ifndef BALMOT_MULTI_CHANNEL_BYTE_IMAGE_H
#define BALMOT_MULTI_CHANNEL_BYTE_IMAGE_H

#include <cstdint>

#include <opencv2/core/types_c.h>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"
#include "BALMOTMultiChannelImage.h"

// Operations on BALMOTMultiChannelByteImage (byte elements, 1 byte each).
// A null record pointer is refused with BALMOT_ERR_ARGUMENT (false for isInside).

// Puts the record into its not-allocated state (m_ImgSize -1, m_Img null).
// Releases nothing: use it on new records, not on allocated ones.
BALMOT_API void initMultiChannelByteImage(BALMOTMultiChannelByteImage* img);

// Gives the record a new buffer of xMax * yMax * channelNum elements.
// Returns
//   BALMOT_ERR_ARGUMENT  xMax, yMax or channelNum is 0 or below, or their
//                        product does not fit a signed 32-bit integer;
//   BALMOT_ERR_NO_MEMORY the buffer could not be obtained;
//   BALMOT_OK            the record holds a new buffer, contents not set.
// A refused call leaves the record as it was. The record's state is not
// tested: destroy an allocated record first, or its buffer is lost.
BALMOT_API BALMOTResultCode
allocateMultiChannelByteImage(BALMOTMultiChannelByteImage* multiChannelByteImg, std::int32_t xMax,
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
BALMOT_API BALMOTResultCode copyMultiChannelByteImage(const BALMOTMultiChannelByteImage* srcImg,
                                                      BALMOTMultiChannelByteImage* destImg,
                                                      bool destImgAlreadyAllocated);

// Releases the record's buffer; m_ImgSize becomes -1 and m_Img null, the
// dimension fields keep their values.
//
// Returns
//   BALMOT_ERR_RECORD_STATE the record is not allocated (nothing changes);
//   BALMOT_OK               the buffer was released.
BALMOT_API BALMOTResultCode
destroyMultiChannelByteImage(BALMOTMultiChannelByteImage* multiChannelByteImg);

// True when 0 <= x < m_XMax and 0 <= y < m_YMax. Reads only the two
// dimensions; the record's state is not tested.
BALMOT_API bool isInside(const BALMOTMultiChannelByteImage* multiChannelByteImg, std::int32_t x,
                         std::int32_t y);

// True when both corners of the rectangle, (x, y) and (x + width, y + height),
// are pixels of the image: a rectangle starting at column 0 may be at most
// m_XMax - 1 wide. Width and height may be 0 or negative; the record's state
// is not tested.
BALMOT_API bool isInside(const BALMOTMultiChannelByteImage* multiChannelByteImg,
                         const CvRect* rect);

// Reads the channelNum channels of pixel (x, y) into pixValVec.
// Returns, testing in this order
//   BALMOT_ERR_ARGUMENT      a pointer is null;
//   BALMOT_ERR_RECORD_STATE  the record is not allocated;
//   BALMOT_ERR_SIZE_MISMATCH channelNum differs from m_ChannelNum;
//   BALMOT_ERR_OUT_OF_RANGE  the pixel lies outside the image;
//   BALMOT_OK                pixValVec holds the pixel.
// A refused call writes nothing.
BALMOT_API BALMOTResultCode getPixel(const BALMOTMultiChannelByteImage* multiChannelByteImg,
                                     std::int32_t x, std::int32_t y, std::uint8_t* pixValVec,
                                     std::int32_t channelNum);

// Stores pixValVec[0 .. channelNum - 1] into pixel (x, y); the same tests and
// codes as getPixel. A refused call changes nothing.
BALMOT_API BALMOTResultCode setPixel(BALMOTMultiChannelByteImage* multiChannelByteImg,
                                     std::int32_t x, std::int32_t y, const std::uint8_t* pixValVec,
                                     std::int32_t channelNum);

#endif
