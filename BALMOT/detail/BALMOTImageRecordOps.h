#ifndef BALMOT_IMAGE_RECORD_OPS_H
#define BALMOT_IMAGE_RECORD_OPS_H

// The operations the three image records share, written once over the record
// type. Internal to the library: the public headers are the module headers.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include <opencv2/core/types_c.h>

#include "../BALMOTResultCodes.h"

namespace balmot_detail {

// The element count of an xMax x yMax x channelNum image, when every factor is
// positive and the product fits a signed 32-bit integer.
inline bool imageElementCount(std::int32_t xMax, std::int32_t yMax, std::int32_t channelNum,
                              std::int32_t* count) {
  if (xMax <= 0 || yMax <= 0 || channelNum <= 0) return false;
  // Two factors below 2^31 multiply within 64 bits; three may not, so the
  // product is tested after each step.
  const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  const std::int64_t pixels = static_cast<std::int64_t>(xMax) * yMax;
  if (pixels > limit) return false;
  const std::int64_t product = pixels * channelNum;
  if (product > limit) return false;
  *count = static_cast<std::int32_t>(product);
  return true;
}

template <class Image>
using Element = std::remove_pointer_t<decltype(Image::m_Img)>;

template <class Image>
Element<Image>* newElements(std::int32_t count) {
  return static_cast<Element<Image>*>(
      std::malloc(static_cast<std::size_t>(count) * sizeof(Element<Image>)));
}

template <class Image>
void initImage(Image* img) {
  img->m_ImgSize = -1;
  img->m_Img = nullptr;
}

template <class Image>
bool isAllocated(const Image* img) {
  return img->m_ImgSize > 0;
}

// Allocates after the caller's own tests; the dimensions are checked here.
template <class Image>
BALMOTResultCode allocateImage(Image* img, std::int32_t xMax, std::int32_t yMax,
                               std::int32_t channelNum) {
  std::int32_t count = 0;
  if (img == nullptr || !imageElementCount(xMax, yMax, channelNum, &count)) {
    return BALMOT_ERR_ARGUMENT;
  }
  Element<Image>* buffer = newElements<Image>(count);
  if (buffer == nullptr) return BALMOT_ERR_NO_MEMORY;
  img->m_XMax = xMax;
  img->m_YMax = yMax;
  img->m_ChannelNum = channelNum;
  img->m_WidthStep = channelNum * xMax;
  img->m_ImgSize = count;
  img->m_Img = buffer;
  return BALMOT_OK;
}

template <class Image>
BALMOTResultCode copyImage(const Image* srcImg, Image* destImg, bool destImgAlreadyAllocated) {
  if (srcImg == nullptr || destImg == nullptr || !isAllocated(srcImg)) return BALMOT_ERR_ARGUMENT;
  const std::size_t bytes = static_cast<std::size_t>(srcImg->m_ImgSize) * sizeof(Element<Image>);
  if (destImgAlreadyAllocated) {
    if (!isAllocated(destImg)) return BALMOT_ERR_ARGUMENT;
    if (srcImg->m_XMax != destImg->m_XMax || srcImg->m_ChannelNum != destImg->m_ChannelNum) {
      return BALMOT_ERR_SIZE_MISMATCH;
    }
    // A shorter destination cannot take the source's elements.
    if (destImg->m_ImgSize < srcImg->m_ImgSize) return BALMOT_ERR_SIZE_MISMATCH;
    std::memmove(destImg->m_Img, srcImg->m_Img, bytes);
    return BALMOT_OK;
  }
  if (isAllocated(destImg)) return BALMOT_ERR_ARGUMENT;
  Element<Image>* buffer = newElements<Image>(srcImg->m_ImgSize);
  if (buffer == nullptr) return BALMOT_ERR_NO_MEMORY;
  std::memcpy(buffer, srcImg->m_Img, bytes);
  destImg->m_XMax = srcImg->m_XMax;
  destImg->m_YMax = srcImg->m_YMax;
  destImg->m_ChannelNum = srcImg->m_ChannelNum;
  destImg->m_WidthStep = srcImg->m_WidthStep;
  destImg->m_ImgSize = srcImg->m_ImgSize;
  destImg->m_Img = buffer;
  return BALMOT_OK;
}

template <class Image>
BALMOTResultCode destroyImage(Image* img) {
  if (img == nullptr) return BALMOT_ERR_ARGUMENT;
  if (!isAllocated(img)) return BALMOT_ERR_RECORD_STATE;
  img->m_ImgSize = -1;
  std::free(img->m_Img);
  img->m_Img = nullptr;
  return BALMOT_OK;
}

template <class Image>
bool isInsidePoint(const Image* img, std::int32_t x, std::int32_t y) {
  return img != nullptr && x >= 0 && x < img->m_XMax && y >= 0 && y < img->m_YMax;
}

// Both corners, (x, y) and (x + width, y + height), must be pixels. The far
// corner is summed in 64 bits so that no input can overflow.
template <class Image>
bool isInsideRect(const Image* img, const CvRect* rect) {
  if (img == nullptr || rect == nullptr) return false;
  const std::int64_t rightBotX = static_cast<std::int64_t>(rect->x) + rect->width;
  const std::int64_t rightBotY = static_cast<std::int64_t>(rect->y) + rect->height;
  return rect->x >= 0 && rect->x < img->m_XMax && rect->y >= 0 && rect->y < img->m_YMax &&
         rightBotX >= 0 && rightBotX < img->m_XMax && rightBotY >= 0 && rightBotY < img->m_YMax;
}

// Tests shared by getPixel and setPixel; on BALMOT_OK *base is the index of
// channel 0 of pixel (x, y).
template <class Image>
BALMOTResultCode pixelBase(const Image* img, std::int32_t x, std::int32_t y, const void* pixValVec,
                           std::int32_t channelNum, std::int32_t* base) {
  if (img == nullptr || pixValVec == nullptr) return BALMOT_ERR_ARGUMENT;
  if (!isAllocated(img)) return BALMOT_ERR_RECORD_STATE;
  if (channelNum != img->m_ChannelNum) return BALMOT_ERR_SIZE_MISMATCH;
  if (x < 0 || x >= img->m_XMax || y < 0 || y >= img->m_YMax) return BALMOT_ERR_OUT_OF_RANGE;
  *base = (img->m_XMax * y + x) * channelNum;
  return BALMOT_OK;
}

template <class Image>
BALMOTResultCode getPixelOf(const Image* img, std::int32_t x, std::int32_t y,
                            Element<Image>* pixValVec, std::int32_t channelNum) {
  std::int32_t base = 0;
  const BALMOTResultCode code = pixelBase(img, x, y, pixValVec, channelNum, &base);
  if (code != BALMOT_OK) return code;
  std::memcpy(pixValVec, img->m_Img + base,
              static_cast<std::size_t>(channelNum) * sizeof *pixValVec);
  return BALMOT_OK;
}

template <class Image>
BALMOTResultCode setPixelOf(Image* img, std::int32_t x, std::int32_t y,
                            const Element<Image>* pixValVec, std::int32_t channelNum) {
  std::int32_t base = 0;
  const BALMOTResultCode code = pixelBase(img, x, y, pixValVec, channelNum, &base);
  if (code != BALMOT_OK) return code;
  std::memcpy(img->m_Img + base, pixValVec,
              static_cast<std::size_t>(channelNum) * sizeof *pixValVec);
  return BALMOT_OK;
}

}  // namespace balmot_detail

#endif
