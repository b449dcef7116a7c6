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
