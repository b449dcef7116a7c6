#ifndef BALMOT_IPL_IMAGE_ROWS_H
#define BALMOT_IPL_IMAGE_ROWS_H

// Whether an OpenCV image header describes the rows its pixel data holds.
// Internal to the library.

#include <cstdint>

#include <opencv2/core/types_c.h>

namespace balmot_detail {

// True when img has pixel data, a positive size, rows of at least width x
// nChannels elements of its depth, and height whole rows of widthStep bytes in
// imageSize: what cvCreateImage makes. A kernel may then read or write every
// byte of every row, padding included, through widthStep alone.
inline bool describesItsRows(const IplImage* img) {
  if (img == nullptr || img->imageData == nullptr || img->width <= 0 || img->height <= 0 ||
      img->nChannels <= 0) {
    return false;
  }
  const std::int64_t elementBytes = (img->depth & 0xFF) / 8;
  const std::int64_t rowBytes =
      static_cast<std::int64_t>(img->width) * img->nChannels * elementBytes;
  return elementBytes > 0 && img->widthStep >= rowBytes &&
         static_cast<std::int64_t>(img->widthStep) * img->height <= img->imageSize;
}

}  // namespace balmot_detail

#endif
