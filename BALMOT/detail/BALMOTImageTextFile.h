#ifndef BALMOT_IMAGE_TEXT_FILE_H
#define BALMOT_IMAGE_TEXT_FILE_H

// The image text file format, shared by the integer and float modules.
// Internal to the library.

#include <cstdint>

#include "../BALMOTResultCodes.h"

namespace balmot_detail {

struct ImageTextHeader {
  std::int32_t xMax;
  std::int32_t yMax;
  std::int32_t channelNum;
  std::int32_t count;  // xMax * yMax * channelNum
};

// Writes the header and count elements ("%f\n" or "%d\n" each).
// BALMOT_ERR_FILE when the file cannot be opened, written or closed.
BALMOTResultCode writeImageTextFile(const char* path, std::int32_t xMax, std::int32_t yMax,
                                    std::int32_t channelNum, const float* elements,
                                    std::int32_t count);
BALMOTResultCode writeImageTextFile(const char* path, std::int32_t xMax, std::int32_t yMax,
                                    std::int32_t channelNum, const std::int32_t* elements,
                                    std::int32_t count);

// Reads a whole image text file. With expected non-null the file's width,
// height and channel count must equal it (else BALMOT_ERR_SIZE_MISMATCH). On
// BALMOT_OK *header holds the file's header and *elements a malloc'd buffer of
// exactly header->count elements, which the caller now owns; on any other code
// nothing is left allocated.
BALMOTResultCode readImageTextFile(const char* path, const ImageTextHeader* expected,
                                   ImageTextHeader* header, float** elements);
BALMOTResultCode readImageTextFile(const char* path, const ImageTextHeader* expected,
                                   ImageTextHeader* header, std::int32_t** elements);

// Reads a whole file into img, which is not allocated and then holds the
// file's image; on any other code than BALMOT_OK img is untouched.
template <class Image>
BALMOTResultCode readIntoNewImage(Image* img, const char* path) {
  ImageTextHeader header{};
  decltype(img->m_Img) elements = nullptr;
  const BALMOTResultCode code = readImageTextFile(path, nullptr, &header, &elements);
  if (code != BALMOT_OK) return code;
  img->m_XMax = header.xMax;
  img->m_YMax = header.yMax;
  img->m_ChannelNum = header.channelNum;
  img->m_WidthStep = header.xMax * header.channelNum;
  img->m_ImgSize = header.count;
  img->m_Img = elements;
  return BALMOT_OK;
}

}  // namespace balmot_detail

#endif
