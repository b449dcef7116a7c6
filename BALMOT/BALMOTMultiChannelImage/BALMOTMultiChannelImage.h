#ifndef BALMOT_MULTI_CHANNEL_IMAGE_H
#define BALMOT_MULTI_CHANNEL_IMAGE_H

#include <cstdint>

#include <opencv2/core/types_c.h>

// The library's records. They are plain values owned by their caller; pass each
// through its init operation before any other.
//
// Image records: m_XMax x m_YMax pixels of m_ChannelNum interleaved channels,
// rows stored one after another without gaps. Channel c of pixel (x, y) is
// element (y * m_XMax + x) * m_ChannelNum + c == y * m_WidthStep + x * m_ChannelNum + c.
// A record is allocated exactly when m_ImgSize > 0; then
//   m_WidthStep == m_ChannelNum * m_XMax            (elements, not bytes)
//   m_ImgSize   == m_ChannelNum * m_XMax * m_YMax   (elements, fits an int)
// and m_Img points to exactly m_ImgSize elements, owned by the record until
// its destroy operation. init and destroy set m_ImgSize to -1 and m_Img to null
// and touch nothing else.

// ---------------------------------------------------------------------------
// What the three image records share. Each record header declares these
// operations for its element type T (std::uint8_t, std::int32_t, float), named
// after the record (initMultiChannelByteImage, allocateMultiChannelIntImage,
// ...), and says only what differs for its type. A null record pointer is
// refused with BALMOT_ERR_ARGUMENT (false for isInside).
//
// init: puts the record into its not-allocated state (m_ImgSize -1, m_Img
//   null). Releases nothing: use it on new records, not on allocated ones.
//
// allocate(img, xMax, yMax, channelNum): gives the record a new buffer of
//   xMax * yMax * channelNum elements, contents not set.
//   BALMOT_ERR_ARGUMENT  xMax, yMax or channelNum is 0 or below, or their
//                        product does not fit a signed 32-bit integer;
//   BALMOT_ERR_NO_MEMORY the buffer could not be obtained;
//   BALMOT_OK            the record holds the new buffer.
//   A refused call leaves the record as it was.
//
// copy(srcImg, destImg, destImgAlreadyAllocated): copies srcImg into destImg.
//   destImgAlreadyAllocated true: destImg must be allocated with srcImg's width
//   and channel count and at least srcImg's element count; srcImg's elements go
//   to the start of destImg's buffer and no field of destImg changes.
//   destImgAlreadyAllocated false: destImg must not be allocated; it takes
//   srcImg's size fields and a new buffer holding srcImg's elements.
//   BALMOT_ERR_ARGUMENT      srcImg is not allocated; or destImg is not
//                            allocated though destImgAlreadyAllocated is true,
//                            or allocated though it is false;
//   BALMOT_ERR_SIZE_MISMATCH (existing destination) widths or channel counts
//                            differ, or destImg has fewer elements than srcImg;
//   BALMOT_ERR_NO_MEMORY     (new destination) the buffer could not be obtained;
//   BALMOT_OK                destImg holds srcImg's elements.
//   A refused call leaves both records as they were.
//
// destroy: releases the buffer; m_ImgSize becomes -1 and m_Img null, the
//   dimension fields keep their values.
//   BALMOT_ERR_RECORD_STATE the record is not allocated (nothing changes);
//   BALMOT_OK               the buffer was released.
//
// isInside(img, x, y): true when 0 <= x < m_XMax and 0 <= y < m_YMax. Reads
//   only the two dimensions; the record's state is not tested.
// isInside(img, rect): true when both corners of the rectangle, (x, y) and
//   (x + width, y + height), are pixels of the image: a rectangle starting at
//   column 0 may be at most m_XMax - 1 wide. Width and height may be 0 or
//   negative; the record's state is not tested.
//
// getPixel(img, x, y, pixValVec, channelNum): reads the channelNum channels of
//   pixel (x, y) into pixValVec. Tests in this order:
//   BALMOT_ERR_ARGUMENT      a pointer is null;
//   BALMOT_ERR_RECORD_STATE  the record is not allocated;
//   BALMOT_ERR_SIZE_MISMATCH channelNum differs from m_ChannelNum;
//   BALMOT_ERR_OUT_OF_RANGE  the pixel lies outside the image;
//   BALMOT_OK                pixValVec holds the pixel.
//   A refused call writes nothing.
// setPixel(img, x, y, pixValVec, channelNum): stores pixValVec[0 ..
//   channelNum - 1] into pixel (x, y), with the same tests and codes. A
//   refused call changes nothing.
// ---------------------------------------------------------------------------

struct BALMOTMultiChannelByteImage {
  std::int32_t m_XMax;
  std::int32_t m_YMax;
  std::int32_t m_ChannelNum;
  std::int32_t m_WidthStep;
  std::uint8_t* m_Img;
  std::int32_t m_ImgSize;
};

struct BALMOTMultiChannelIntImage {
  std::int32_t m_XMax;
  std::int32_t m_YMax;
  std::int32_t m_ChannelNum;
  std::int32_t m_WidthStep;
  std::int32_t* m_Img;
  std::int32_t m_ImgSize;
};

struct BALMOTMultiChannelFloatImage {
  std::int32_t m_XMax;
  std::int32_t m_YMax;
  std::int32_t m_ChannelNum;
  std::int32_t m_WidthStep;
  float* m_Img;
  std::int32_t m_ImgSize;
};

// A frame at several resolutions, each level an 8-bit OpenCV image: level 0 the
// full size, each further level smaller by m_ScaleFactorWidth in width and
// m_ScaleFactorHeight in height. Allocated exactly when
// m_IplImagePyramidMemoryAllocated is true; the record then owns the array of
// m_PyramidSize level pointers and every level. Empty values: false, -1, -1,
// -1, -1, null, -1.0, -1.0.
struct BALMOTIplImagePyramid {
  bool m_IplImagePyramidMemoryAllocated;
  std::int32_t m_HighestResWidth;
  std::int32_t m_HighestResHeight;
  std::int32_t m_ChannelNum;
  std::int32_t m_PyramidSize;
  IplImage** m_IplImagePyramid;
  float m_ScaleFactorWidth;
  float m_ScaleFactorHeight;
};

// The same shape of pyramid made of float image records, held in the array
// itself. Allocated exactly when m_MultiChannelFloatImagePyramidMemoryAllocated
// is true.
struct BALMOTMultiChannelFloatImagePyramid {
  bool m_MultiChannelFloatImagePyramidMemoryAllocated;
  std::int32_t m_HighestResWidth;
  std::int32_t m_HighestResHeight;
  std::int32_t m_ChannelNum;
  std::int32_t m_PyramidSize;
  BALMOTMultiChannelFloatImage* m_MultiChannelFloatImagePyramid;
  float m_ScaleFactorWidth;
  float m_ScaleFactorHeight;
};

#endif
