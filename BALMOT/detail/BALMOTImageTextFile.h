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

// The two ways the float reader reads an element: in its buffer by
// std::from_chars, which takes plain decimal items, and item by item through
// the C library, which takes every item. The library reads each element the
// first way where that takes it and the second otherwise; one way alone is
// there for the tests that hold each to the C library's reading and to the
// other (PlainOnly refuses whatever the first way does not take).
enum class FloatReading : std::uint8_t { PlainWhereItTakes, ItemByItemOnly, PlainOnly };
BALMOTResultCode readImageTextFile(const char* path, FloatReading reading, ImageTextHeader* header,
                                   float** elements);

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
