#ifndef BALMOT_IPL_IMAGE_ROWS_H
#define BALMOT_IPL_IMAGE_ROWS_H

// Whether an OpenCV image header describes the rows its pixel data holds.
// Internal to the library.

#include <cstdint>

#include <opencv2/core/types_c.h>

namespace balmot_detail {

// The bytes of each row an operation touches, all of which must lie inside
// imageSize.
enum class RowBytes : unsigned char {
  // The pixel bytes alone: an image that is only read. Its last row may end
  // at its last pixel byte, with its padding (or part of it) beyond imageSize,
  // as when a header describes a region cut from a larger buffer.
  kPixels,
  // Every byte up to widthStep, padding included: an image whose padding is
  // written (the negative zeroes it), as cvCreateImage makes it.
  kWholeRows,
};

// True when img has pixel data, a positive size, rows of at least width x
// nChannels elements of its depth, widthStep bytes apart, and the bytes of
// `touched` of every row inside imageSize: for kPixels
// (height - 1) x widthStep + the pixel bytes of a row, for kWholeRows
// height x widthStep (in 64 bits, so no header overflows the sum). A kernel
// may then touch exactly those bytes through widthStep alone.
inline bool describesItsRows(const IplImage* img, RowBytes touched) {
  if (img == nullptr || img->imageData == nullptr || img->width <= 0 || img->height <= 0 ||
      img->nChannels <= 0) {
    return false;
  }
  const std::int64_t elementBytes = (img->depth & 0xFF) / 8;
  const std::int64_t rowBytes =
      static_cast<std::int64_t>(img->width) * img->nChannels * elementBytes;
  const std::int64_t stride = img->widthStep;
  const std::int64_t lastRowStart = stride * (img->height - 1);
  const std::int64_t end =
      touched == RowBytes::kPixels ? lastRowStart + rowBytes : lastRowStart + stride;
  return elementBytes > 0 && stride >= rowBytes && end <= img->imageSize;
}

}  // namespace balmot_detail

#endif
