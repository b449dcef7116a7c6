#ifndef BALMOT_MISC_H
#define BALMOT_MISC_H

#include <cstddef>

#include "../BALMOTResultCodes.h"

// ---------------------------------------------------------------------------
// Frame file names
// ---------------------------------------------------------------------------

// Composes the file name of one frame of a numbered sequence into imgName:
//   imgPath + imgBaseName + index + "." + imgFormat
// The path is used unchanged, so a directory prefix ends with its separator;
// the format is the extension without its dot. With zeroPaddingFormatSize > 0
// and imgIndx <= maxZeroPaddingImgIndx the index is written with at least
// zeroPaddingFormatSize digits (leading zeros); otherwise it is written plain.
//
// Returns
//   BALMOT_OK           the name was written, zero-terminated.
//   BALMOT_ERR_ARGUMENT imgIndx < 0, zeroPaddingFormatSize < 0, or
//                       maxZeroPaddingImgIndx <= 0 (also when padding is off);
//                       or a text pointer is null.
// A refused call leaves imgName as it was.
//
// This form writes without a bound: imgName must have room for
//   strlen(imgPath) + strlen(imgBaseName) + digits + 1 + strlen(imgFormat) + 1
// characters, digits being the larger of zeroPaddingFormatSize and the index's
// own digit count when padded, the index's own digit count otherwise. Prefer
// the form that takes the capacity.
BALMOTResultCode constructImageName(const char* imgPath, const char* imgBaseName, int imgIndx,
                                    const char* imgFormat, int zeroPaddingFormatSize,
                                    int maxZeroPaddingImgIndx, char* imgName);

// As above, but imgName holds imgNameCapacity characters, the terminating zero
// included. A name that does not fit is refused with BALMOT_ERR_ARGUMENT and
// imgName is left as it was.
BALMOTResultCode constructImageName(const char* imgPath, const char* imgBaseName, int imgIndx,
                                    const char* imgFormat, int zeroPaddingFormatSize,
                                    int maxZeroPaddingImgIndx, char* imgName,
                                    std::size_t imgNameCapacity);

#endif
