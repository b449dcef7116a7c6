#ifndef BALMOT_MULTI_CHANNEL_IMAGE_H
#define BALMOT_MULTI_CHANNEL_IMAGE_H

#include <cstdint>

#include <opencv2/core/types_c.h>

/// @file
/// The library's records. They are plain values owned by their caller; pass each
/// through its init operation before any other.
///
/// Image records: m_XMax x m_YMax pixels of m_ChannelNum interleaved channels,
/// rows stored one after another without gaps. Channel c of pixel (x, y) is
/// element (y * m_XMax + x) * m_ChannelNum + c == y * m_WidthStep + x * m_ChannelNum + c.
/// A record is allocated exactly when m_ImgSize > 0; then
///   m_WidthStep == m_ChannelNum * m_XMax            (elements, not bytes)
///   m_ImgSize   == m_ChannelNum * m_XMax * m_YMax   (elements, fits an int)
/// and m_Img points to exactly m_ImgSize elements, owned by the record until
/// its destroy operation. init and destroy set m_ImgSize to -1 and m_Img to null
/// and touch nothing else.
///
/// What the three image records share. Each record header declares these
/// operations for its element type T (std::uint8_t, std::int32_t, float), named
/// after the record (initMultiChannelByteImage, allocateMultiChannelIntImage,
/// ...). Each operation's own comment lists the codes it returns; what they
/// mean is stated here once. A null record pointer is refused with
/// BALMOT_ERR_ARGUMENT (false for isInside).
///
/// init: puts the record into its not-allocated state (m_ImgSize -1, m_Img
///   null). Releases nothing: use it on new records, not on allocated ones.
///
/// allocate(img, xMax, yMax, channelNum): gives the record a new buffer of
///   xMax * yMax * channelNum elements, contents not set. It refuses a size or
///   channel count of 0 or below, and an element count beyond a signed 32-bit
///   integer. A refused call leaves the record as it was.
///
/// copy(srcImg, destImg, destImgAlreadyAllocated): copies srcImg into destImg.
///   destImgAlreadyAllocated true: destImg must be allocated with srcImg's width
///   and channel count and at least srcImg's element count; srcImg's elements go
///   to the start of destImg's buffer and no field of destImg changes.
///   destImgAlreadyAllocated false: destImg must not be allocated; it takes
///   srcImg's size fields and a new buffer holding srcImg's elements.
///   A refused call leaves both records as they were.
///
/// destroy: releases the buffer; m_ImgSize becomes -1 and m_Img null, the
///   dimension fields keep their values.
///
/// isInside(img, x, y): true when 0 <= x < m_XMax and 0 <= y < m_YMax. Reads
///   only the two dimensions; the record's state is not tested.
/// isInside(img, rect): true when both corners of the rectangle, (x, y) and
///   (x + width, y + height), are pixels of the image: a rectangle starting at
///   column 0 may be at most m_XMax - 1 wide. Width and height may be 0 or
///   negative; the record's state is not tested.
///
/// getPixel(img, x, y, pixValVec, channelNum) reads the channelNum channels of
///   pixel (x, y) into pixValVec; setPixel stores pixValVec[0 .. channelNum - 1]
///   into it. Both test, in this order: a null pointer, the record's state, the
///   channel count, the pixel's place. A refused call writes nothing.

/// An image of byte elements (1 byte each), as the file's comment describes.
struct BALMOTMultiChannelByteImage {
  std::int32_t m_XMax;        ///< Width in pixels.
  std::int32_t m_YMax;        ///< Height in pixels.
  std::int32_t m_ChannelNum;  ///< Channels per pixel.
  std::int32_t m_WidthStep;   ///< Elements per row: m_ChannelNum * m_XMax.
  std::uint8_t* m_Img;        ///< The elements, row after row; null when not allocated.
  std::int32_t m_ImgSize;     ///< Elements in the buffer; 0 or below: not allocated.
};

/// An image of integer elements (4 bytes each), as the file's comment describes.
struct BALMOTMultiChannelIntImage {
  std::int32_t m_XMax;        ///< Width in pixels.
  std::int32_t m_YMax;        ///< Height in pixels.
  std::int32_t m_ChannelNum;  ///< Channels per pixel.
  std::int32_t m_WidthStep;   ///< Elements per row: m_ChannelNum * m_XMax.
  std::int32_t* m_Img;        ///< The elements, row after row; null when not allocated.
  std::int32_t m_ImgSize;     ///< Elements in the buffer; 0 or below: not allocated.
};

/// An image of float elements (4 bytes each), as the file's comment describes.
struct BALMOTMultiChannelFloatImage {
  std::int32_t m_XMax;        ///< Width in pixels.
  std::int32_t m_YMax;        ///< Height in pixels.
  std::int32_t m_ChannelNum;  ///< Channels per pixel.
  std::int32_t m_WidthStep;   ///< Elements per row: m_ChannelNum * m_XMax.
  float* m_Img;               ///< The elements, row after row; null when not allocated.
  std::int32_t m_ImgSize;     ///< Elements in the buffer; 0 or below: not allocated.
};

/// A frame at several resolutions, each level an 8-bit OpenCV image: level 0 the
/// full size, each further level smaller by m_ScaleFactorWidth in width and
/// m_ScaleFactorHeight in height. Allocated exactly when
/// m_IplImagePyramidMemoryAllocated is true; the record then owns the array of
/// m_PyramidSize level pointers and every level. Empty values: false, -1, -1,
/// -1, -1, null, -1.0, -1.0.
struct BALMOTIplImagePyramid {
  bool m_IplImagePyramidMemoryAllocated;  ///< True exactly when allocated.
  std::int32_t m_HighestResWidth;         ///< Width of the full-resolution frame.
  std::int32_t m_HighestResHeight;        ///< Height of the full-resolution frame.
  std::int32_t m_ChannelNum;              ///< Channels per pixel, 1 to 4.
  std::int32_t m_PyramidSize;             ///< Number of levels.
  IplImage** m_IplImagePyramid;           ///< The levels, level 0 first.
  float m_ScaleFactorWidth;               ///< Width of a level over the next one's.
  float m_ScaleFactorHeight;              ///< Height of a level over the next one's.
};

/// The same shape of pyramid made of float image records, held in the array
/// itself. Allocated exactly when m_MultiChannelFloatImagePyramidMemoryAllocated
/// is true; the record then owns the array and every level's buffer.
struct BALMOTMultiChannelFloatImagePyramid {
  bool m_MultiChannelFloatImagePyramidMemoryAllocated;  ///< True exactly when allocated.
  std::int32_t m_HighestResWidth;   ///< Width of level 0's full-resolution size.
  std::int32_t m_HighestResHeight;  ///< Height of level 0's full-resolution size.
  std::int32_t m_ChannelNum;        ///< Channels per pixel.
  std::int32_t m_PyramidSize;       ///< Number of levels.
  BALMOTMultiChannelFloatImage* m_MultiChannelFloatImagePyramid;  ///< The levels, level 0 first.
  float m_ScaleFactorWidth;   ///< Width of a level over the next one's.
  float m_ScaleFactorHeight;  ///< Height of a level over the next one's.
};

#endif
