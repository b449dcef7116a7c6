#ifndef BALMOT_CREATE_IMAGE_H
#define BALMOT_CREATE_IMAGE_H

// cvCreateImage in its two steps, header then pixel data, without an
// exception: OpenCV throws when it cannot have the data, and the header it
// made first must then be released by the caller. Header-only, for the
// library and the OpenCV layer alike.

#include <cstdint>

#include <opencv2/core/core_c.h>

namespace balmot_detail {

// A header as cvCreateImage makes it (rows 4-byte aligned, no pixel data yet),
// or null. Sizes whose row or image bytes do not fit an int are refused here:
// OpenCV refuses them only after it has obtained the header, which it then
// leaks.
inline IplImage* createImageHeader(CvSize size, int depth, int channels) {
  const std::int64_t elementBytes = (depth & 0xFF) / 8;
  if (size.width <= 0 || size.height <= 0 || channels <= 0 || elementBytes <= 0) return nullptr;
  const std::int64_t rowBytes = (size.width * elementBytes * channels + 3) / 4 * 4;
  if (rowBytes > INT32_MAX / size.height) return nullptr;
  try {
    return cvCreateImageHeader(size, depth, channels);
  } catch (...) {
    return nullptr;
  }
}

// Gives *image its pixel data; false, with *image released and null, when the
// data cannot be had.
inline bool createImageData(IplImage** image) {
  try {
    cvCreateData(*image);
    return true;
  } catch (...) {
    cvReleaseImageHeader(image);
    return false;
  }
}

// cvCreateImage, with null where it would throw.
inline IplImage* createImage(CvSize size, int depth, int channels) {
  IplImage* image = createImageHeader(size, depth, channels);
  if (image == nullptr || !createImageData(&image)) return nullptr;
  return image;
}

}  // namespace balmot_detail

#endif
