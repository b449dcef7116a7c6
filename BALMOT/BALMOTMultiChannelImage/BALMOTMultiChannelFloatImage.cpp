/*
 * Gives float image records their public operations and moves them to and from text files. Record
 * handling is delegated to the shared balmot_detail code, while writeImage and readImage test
 * their arguments here before the file helpers run. readImage chooses its path by the record's
 * state: an allocated record keeps its buffer and has its elements replaced, an unallocated one
 * gets a new buffer.
 */
#include "BALMOTMultiChannelFloatImage.h"

#include "../BALMOTResultCodes.h"
#include "../detail/BALMOTImageRecordOps.h"
#include "../detail/BALMOTImageTextFile.h"
#include "BALMOTMultiChannelImage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

void initMultiChannelFloatImage(BALMOTMultiChannelFloatImage* img) {
  if (img != nullptr) balmot_detail::initImage(img);
}

BALMOTResultCode allocateMultiChannelFloatImage(BALMOTMultiChannelFloatImage* multiChannelFloatImg,
                                                std::int32_t xMax, std::int32_t yMax,
                                                std::int32_t channelNum) {
  return balmot_detail::allocateImage(multiChannelFloatImg, xMax, yMax, channelNum);
}

BALMOTResultCode copyMultiChannelFloatImage(const BALMOTMultiChannelFloatImage* srcImg,
                                            BALMOTMultiChannelFloatImage* destImg,
                                            bool destImgAlreadyAllocated) {
  return balmot_detail::copyImage(srcImg, destImg, destImgAlreadyAllocated);
}

BALMOTResultCode destroyMultiChannelFloatImage(BALMOTMultiChannelFloatImage* multiChannelFloatImg) {
  return balmot_detail::destroyImage(multiChannelFloatImg);
}

bool isInside(const BALMOTMultiChannelFloatImage* multiChannelFloatImg, std::int32_t x,
              std::int32_t y) {
  // Passing this test does not show that a buffer exists, since destroy leaves the dimensions in
  // place.
  return balmot_detail::isInsidePoint(multiChannelFloatImg, x, y);
}

bool isInside(const BALMOTMultiChannelFloatImage* multiChannelFloatImg, const CvRect* rect) {
  // The far corner counts as a pixel: in an image 10 wide, a rectangle at x 0 with width 9 ends at
  // column 9 and fits, while width 10 does not.
  return balmot_detail::isInsideRect(multiChannelFloatImg, rect);
}

BALMOTResultCode getPixel(const BALMOTMultiChannelFloatImage* multiChannelFloatImg, std::int32_t x,
                          std::int32_t y, float* pixValVec, std::int32_t channelNum) {
  // In a 4 x 3 image with 3 channels, pixel (2, 1) starts at element (1 * 4 + 2) * 3 = 18.
  return balmot_detail::getPixelOf(multiChannelFloatImg, x, y, pixValVec, channelNum);
}

BALMOTResultCode setPixel(BALMOTMultiChannelFloatImage* multiChannelFloatImg, std::int32_t x,
                          std::int32_t y, const float* pixValVec, std::int32_t channelNum) {
  return balmot_detail::setPixelOf(multiChannelFloatImg, x, y, pixValVec, channelNum);
}

BALMOTResultCode writeImage(const BALMOTMultiChannelFloatImage* floatImg,
                            const char* floatImgFileName) {
  if (floatImg == nullptr || floatImgFileName == nullptr) return BALMOT_ERR_ARGUMENT;
  // This test must come before the write, because opening the file would empty an existing one.
  if (!balmot_detail::isAllocated(floatImg)) return BALMOT_ERR_RECORD_STATE;
  return balmot_detail::writeImageTextFile(floatImgFileName, floatImg->m_XMax, floatImg->m_YMax,
                                           floatImg->m_ChannelNum, floatImg->m_Img,
                                           floatImg->m_ImgSize);
}

BALMOTResultCode readImage(BALMOTMultiChannelFloatImage* floatImg, const char* floatImgFileName) {
  if (floatImg == nullptr || floatImgFileName == nullptr) return BALMOT_ERR_ARGUMENT;
  if (balmot_detail::isAllocated(floatImg)) {
    // The elements are staged apart, so that a file that turns out short or
    // damaged leaves every element of the record as it was.
    const balmot_detail::ImageTextHeader expected{floatImg->m_XMax, floatImg->m_YMax,
                                                  floatImg->m_ChannelNum, floatImg->m_ImgSize};
    balmot_detail::ImageTextHeader header{};
    float* elements = nullptr;
    // Passing the record's own sizes makes a file of another shape fail here, before the copy into
    // a buffer that cannot grow.
    const BALMOTResultCode code =
        balmot_detail::readImageTextFile(floatImgFileName, &expected, &header, &elements);
    // The record has not been touched yet, so leaving here keeps its old elements.
    if (code != BALMOT_OK) return code;
    // The file matched the record's shape, so the count fits m_Img: 4 x 3 pixels of 2 channels
    // give 24 elements, or 96 bytes.
    std::memcpy(floatImg->m_Img, elements, static_cast<std::size_t>(header.count) * sizeof(float));
    // The staging buffer belongs to this function once the read succeeds; the record keeps its
    // own.
    std::free(elements);
    return BALMOT_OK;
  }
  return balmot_detail::readIntoNewImage(floatImg, floatImgFileName);
}
