/*
 * Builds numbered frame file names, tests points and rectangles against image or rectangle bounds,
 * draws normally distributed numbers and pauses on the console. Both name forms end in the one
 * that takes a capacity, which checks arguments, measures the full length and only then writes.
 * The region tests that add an extent to a start do so in 64 bits. Only the Gaussian generator
 * keeps state of its own between calls: a flag and one saved number.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <stdlib.h>

#include "../BALMOTResultCodes.h"
#include "BALMOTMisc.h"

namespace {

// Counts by repeated division, starting at 1 so that 0 has one digit: 107 goes to 10, then 1,
// giving 3. The value must not be negative, which the caller checks first.
int decimalDigits(int value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// Copies text to out without its zero; returns the end of the copy.
char* appendText(char* out, const char* text) {
  const std::size_t length = std::strlen(text);
  return std::copy(text, text + length, out);
}

}  // namespace

BALMOTResultCode constructImageName(const char* imgPath, const char* imgBaseName, int imgIndx,
                                    const char* imgFormat, int zeroPaddingFormatSize,
                                    int maxZeroPaddingImgIndx, char* imgName,
                                    std::size_t imgNameCapacity) {
  if (imgIndx < 0 || zeroPaddingFormatSize < 0 || maxZeroPaddingImgIndx <= 0) {
    return BALMOT_ERR_ARGUMENT;
  }
  if (imgPath == nullptr || imgBaseName == nullptr || imgFormat == nullptr || imgName == nullptr) {
    return BALMOT_ERR_ARGUMENT;
  }

  // With a format size of 4 and a largest padded index of 100, index 7 becomes 0007 while 101
  // stays 101. The format size is a minimum, so longer indices are not cut.
  const bool padded = zeroPaddingFormatSize > 0 && imgIndx <= maxZeroPaddingImgIndx;
  const int ownDigits = decimalDigits(imgIndx);
  const int indexDigits =
      padded && zeroPaddingFormatSize > ownDigits ? zeroPaddingFormatSize : ownDigits;

  // The whole length is known before anything is written, so a name that does
  // not fit (or whose length an int could not hold) is refused untouched.
  const std::uint64_t length = static_cast<std::uint64_t>(std::strlen(imgPath)) +
                               std::strlen(imgBaseName) + static_cast<std::uint64_t>(indexDigits) +
                               1 + std::strlen(imgFormat);
  // The length leaves out the terminating zero, hence >=: "a/f0007.png" has 11 characters and
  // needs a capacity of 12.
  if (length >= imgNameCapacity ||
      length >= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    return BALMOT_ERR_ARGUMENT;
  }

  // Every piece's length is known, so the name is laid down piece by piece
  // with no step that can fail half-way: a refusal never reaches imgName.
  char* out = imgName;
  out = appendText(out, imgPath);
  out = appendText(out, imgBaseName);
  std::memset(out, '0', static_cast<std::size_t>(indexDigits - ownDigits));
  out += indexDigits - ownDigits;
  // The remainder yields the lowest digit first, so the digits are filled from right to left.
  // Counting places instead of testing value for zero makes index 0 still write its one digit.
  for (int value = imgIndx, digit = ownDigits - 1; digit >= 0; --digit, value /= 10) {
    out[digit] = static_cast<char>('0' + value % 10);
  }
  out += ownDigits;
  *out++ = '.';
  out = appendText(out, imgFormat);
  *out = '\0';
  return BALMOT_OK;
}

BALMOTResultCode constructImageName(const char* imgPath, const char* imgBaseName, int imgIndx,
                                    const char* imgFormat, int zeroPaddingFormatSize,
                                    int maxZeroPaddingImgIndx, char* imgName) {
  // The largest size_t stands for "no bound"; the limit on an int-sized length still applies.
  return constructImageName(imgPath, imgBaseName, imgIndx, imgFormat, zeroPaddingFormatSize,
                            maxZeroPaddingImgIndx, imgName,
                            std::numeric_limits<std::size_t>::max());
}

namespace {

// Widening before the addition matters: 2147483647 + 1 would overflow in 32 bits.
std::int64_t farCorner(std::int32_t start, std::int32_t extent) {
  return static_cast<std::int64_t>(start) + extent;
}

}  // namespace

bool isInside(const IplImage* img, std::int32_t x, std::int32_t y) {
  return img != nullptr && img->imageSize > 0 && x >= 0 && x < img->width && y >= 0 &&
         y < img->height;
}

bool isInside(const CvRect* rect, std::int32_t x, std::int32_t y) {
  if (rect == nullptr || rect->width <= 0 || rect->height <= 0) return false;
  return rect->x <= x && x <= farCorner(rect->x, rect->width) && rect->y <= y &&
         y <= farCorner(rect->y, rect->height);
}

bool isInside(const IplImage* img, const CvRect* rect) {
  if (img == nullptr || rect == nullptr) return false;
  if (img->imageSize <= 0 || rect->width <= 0 || rect->height <= 0) return false;
  const std::int64_t rightBotX = farCorner(rect->x, rect->width);
  const std::int64_t rightBotY = farCorner(rect->y, rect->height);
  return rect->x >= 0 && rect->x < img->width && rect->y >= 0 && rect->y < img->height &&
         rightBotX >= 0 && rightBotX < img->width && rightBotY >= 0 && rightBotY < img->height;
}

float randGauss() {
  static std::int32_t next_gaussian = 0;
  static float saved_gaussian_value = 0;
  const float eps = 1e-6f;
  const float one_minus_eps = 1.0f - eps;

  if (next_gaussian != 0) {
    next_gaussian = 0;
    return saved_gaussian_value;
  }
  float v1 = 0, v2 = 0, rsq = 0;
  // Draws points in the square from -1 to 1 until one falls inside the unit circle. The upper cut
  // keeps the logarithm negative, so the root below is real; the lower one avoids dividing by zero
  // and bounds the result.
  do {
    v1 = static_cast<float>(2.0 * drand48() - 1.0);
    v2 = static_cast<float>(2.0 * drand48() - 1.0);
    rsq = v1 * v1 + v2 * v2;
  } while (rsq > one_minus_eps || std::fabs(rsq) < eps);
  // For v1 = v2 = 0.5, rsq is 0.5 and fac about 1.665, so both results are about 0.833.
  const float fac = static_cast<float>(
      std::sqrt(-2.0 * std::log(static_cast<double>(rsq)) / static_cast<double>(rsq)));
  saved_gaussian_value = v1 * fac;
  next_gaussian = 1;
  return v2 * fac;
}

void checkPoint(float stepNum) {
  std::printf("\n\n Paused At Step %f \n\n", static_cast<double>(stepNum));
  (void)std::fflush(stdout);  // seen before the wait, also when standard output is a pipe
  (void)std::getchar();
}
