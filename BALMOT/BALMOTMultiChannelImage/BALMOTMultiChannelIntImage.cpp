/*
 * Binds the shared record templates of balmot_detail to the integer image, so each function adds
 * at most its own null and state tests before forwarding. A record counts as allocated while
 * m_ImgSize is above 0. It must therefore be initialised first, then filled by allocate, copy or
 * read, and finally destroyed.
 */
#include "BALMOTMultiChannelIntImage.h"

#include <cstdint>

#include "../BALMOTResultCodes.h"
#include "../detail/BALMOTImageRecordOps.h"
#include "../detail/BALMOTImageTextFile.h"
#include "BALMOTMultiChannelImage.h"

void initMultiChannelIntImage(BALMOTMultiChannelIntImage* img) {
  if (img != nullptr) balmot_detail::initImage(img);
}

BALMOTResultCode allocateMultiChannelIntImage(BALMOTMultiChannelIntImage* multiChannelIntImg,
                                              std::int32_t xMax, std::int32_t yMax,
                                              std::int32_t channelNum) {
  // Null skips this test and is refused by allocateImage. Without the test, a second allocation
  // would overwrite m_Img and leak the old buffer.
  if (multiChannelIntImg != nullptr && balmot_detail::isAllocated(multiChannelIntImg))
    return BALMOT_ERR_ARGUMENT;
  return balmot_detail::allocateImage(multiChannelIntImg, xMax, yMax, channelNum);
}

BALMOTResultCode copyMultiChannelIntImage(const BALMOTMultiChannelIntImage* srcImg,
                                          BALMOTMultiChannelIntImage* destImg,
                                          bool destImgAlreadyAllocated) {
  // Heights are not compared: a 4x2x3 source (24 elements) fits a 4x3x3 destination (36), whose
  // last 12 elements stay as they were.
  return balmot_detail::copyImage(srcImg, destImg, destImgAlreadyAllocated);
}

BALMOTResultCode destroyMultiChannelIntImage(BALMOTMultiChannelIntImage* multiChannelIntImg) {
  // The size fields other than m_ImgSize keep their values, so isInside still answers from them
  // afterwards.
  return balmot_detail::destroyImage(multiChannelIntImg);
}

bool isInside(const BALMOTMultiChannelIntImage* multiChannelIntImg, std::int32_t x,
              std::int32_t y) {
  return balmot_detail::isInsidePoint(multiChannelIntImg, x, y);
}

bool isInside(const BALMOTMultiChannelIntImage* multiChannelIntImg, const CvRect* rect) {
  // The far corner must itself be a pixel: in a 10-wide image, x = 0 with width 9 passes, width 10
  // does not.
  return balmot_detail::isInsideRect(multiChannelIntImg, rect);
}

BALMOTResultCode getPixel(const BALMOTMultiChannelIntImage* multiChannelIntImg, std::int32_t x,
                          std::int32_t y, std::int32_t* pixValVec, std::int32_t channelNum) {
  // With m_XMax 4 and 3 channels, pixel (2, 1) starts at element (4 * 1 + 2) * 3 = 18.
  return balmot_detail::getPixelOf(multiChannelIntImg, x, y, pixValVec, channelNum);
}

BALMOTResultCode setPixel(BALMOTMultiChannelIntImage* multiChannelIntImg, std::int32_t x,
                          std::int32_t y, const std::int32_t* pixValVec, std::int32_t channelNum) {
  return balmot_detail::setPixelOf(multiChannelIntImg, x, y, pixValVec, channelNum);
}

BALMOTResultCode writeImage(const BALMOTMultiChannelIntImage* intImg, const char* intImgFileName) {
  if (intImg == nullptr || intImgFileName == nullptr) return BALMOT_ERR_ARGUMENT;
  // Tested before the writer opens the path, since opening empties an existing file.
  if (!balmot_detail::isAllocated(intImg)) return BALMOT_ERR_RECORD_STATE;
  return balmot_detail::writeImageTextFile(intImgFileName, intImg->m_XMax, intImg->m_YMax,
                                           intImg->m_ChannelNum, intImg->m_Img, intImg->m_ImgSize);
}

BALMOTResultCode readImage(BALMOTMultiChannelIntImage* intImg, const char* intImgFileName) {
  if (intImg == nullptr || intImgFileName == nullptr) return BALMOT_ERR_ARGUMENT;
  if (balmot_detail::isAllocated(intImg)) return BALMOT_ERR_RECORD_STATE;
  return balmot_detail::readIntoNewImage(intImg, intImgFileName);
}
