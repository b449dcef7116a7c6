#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "BALMOTMisc.h"

namespace {

int decimalDigits(int value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

BALMOTResultCode constructImageName(const char* imgPath, const char* imgBaseName, int imgIndx,
                                    const char* imgFormat, int zeroPaddingFormatSize,
                                    int maxZeroPaddingImgIndx, char* imgName,
                                    std::size_t imgNameCapacity) {
  if (imgIndx < 0 || zeroPaddingFormatSize < 0 || maxZeroPaddingImgIndx <= 0) {
    return BALMOT_ERR_ARGUMENT;
  }
  if (imgPath == nullptr || imgBaseName == nullptr || imgFormat == nullptr ||
      imgName == nullptr) {
    return BALMOT_ERR_ARGUMENT;
  }

  const bool padded = zeroPaddingFormatSize > 0 && imgIndx <= maxZeroPaddingImgIndx;
  const int ownDigits = decimalDigits(imgIndx);
  const int indexDigits =
      padded && zeroPaddingFormatSize > ownDigits ? zeroPaddingFormatSize : ownDigits;

  // The whole length is known before anything is written, so a name that does
  // not fit (or that snprintf could not report in an int) is refused untouched.
  const std::uint64_t length = static_cast<std::uint64_t>(std::strlen(imgPath)) +
                               std::strlen(imgBaseName) + static_cast<std::uint64_t>(indexDigits) +
                               1 + std::strlen(imgFormat);
  if (length >= imgNameCapacity ||
      length >= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    return BALMOT_ERR_ARGUMENT;
  }

  const std::size_t room = static_cast<std::size_t>(length) + 1;
  if (padded) {
    std::snprintf(imgName, room, "%s%s%0*d.%s", imgPath, imgBaseName, zeroPaddingFormatSize,
                  imgIndx, imgFormat);
  } else {
    std::snprintf(imgName, room, "%s%s%d.%s", imgPath, imgBaseName, imgIndx, imgFormat);
  }
  return BALMOT_OK;
}

BALMOTResultCode constructImageName(const char* imgPath, const char* imgBaseName, int imgIndx,
                                    const char* imgFormat, int zeroPaddingFormatSize,
                                    int maxZeroPaddingImgIndx, char* imgName) {
  return constructImageName(imgPath, imgBaseName, imgIndx, imgFormat, zeroPaddingFormatSize,
                            maxZeroPaddingImgIndx, imgName,
                            std::numeric_limits<std::size_t>::max());
}
