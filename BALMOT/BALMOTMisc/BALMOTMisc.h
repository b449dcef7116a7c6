#ifndef BALMOT_MISC_H
#define BALMOT_MISC_H

#include <cstddef>
#include <cstdint>

#include <opencv2/core/types_c.h>

#include "../BALMOTExport.h"
#include "../BALMOTResultCodes.h"

/// @file
/// Frame file names, region tests, Gaussian numbers and the console pause.

/// @name Frame file names
/// @{

/// Composes the file name of one frame of a numbered sequence into imgName.
/// The name is imgPath + imgBaseName + index + "." + imgFormat.
/// The path is used unchanged, so a directory prefix ends with its separator;
/// the format is the extension without its dot. With zeroPaddingFormatSize > 0
/// and imgIndx <= maxZeroPaddingImgIndx the index is written with at least
/// zeroPaddingFormatSize digits (leading zeros); otherwise it is written plain.
///
/// This form writes without a bound: imgName must have room for
///   strlen(imgPath) + strlen(imgBaseName) + digits + 1 + strlen(imgFormat) + 1
/// characters. digits is the larger of zeroPaddingFormatSize and the index's
/// own digit count when padded, the index's own digit count otherwise. Prefer
/// the form that takes the capacity.
/// A refused call leaves imgName as it was.
/// @param imgPath the path prefix.
/// @param imgBaseName the name before the index.
/// @param imgIndx the frame index, 0 or more.
/// @param imgFormat the extension, without its dot.
/// @param zeroPaddingFormatSize the least digit count of a padded index; 0: no
///        padding.
/// @param maxZeroPaddingImgIndx the largest index that is padded, 1 or more.
/// @param imgName where the name is written.
/// @retval BALMOT_ERR_ARGUMENT imgIndx < 0, zeroPaddingFormatSize < 0, or
///                             maxZeroPaddingImgIndx <= 0 (also when padding is
///                             off); or a text pointer is null.
/// @retval BALMOT_OK           the name was written, zero-terminated.
BALMOT_API BALMOTResultCode constructImageName(const char* imgPath, const char* imgBaseName,
                                               int imgIndx, const char* imgFormat,
                                               int zeroPaddingFormatSize, int maxZeroPaddingImgIndx,
                                               char* imgName);

/// As the form above, but imgName holds imgNameCapacity characters, the
/// terminating zero included.
/// A refused call leaves imgName as it was.
/// @param imgPath the path prefix.
/// @param imgBaseName the name before the index.
/// @param imgIndx the frame index, 0 or more.
/// @param imgFormat the extension, without its dot.
/// @param zeroPaddingFormatSize the least digit count of a padded index; 0: no
///        padding.
/// @param maxZeroPaddingImgIndx the largest index that is padded, 1 or more.
/// @param imgName where the name is written.
/// @param imgNameCapacity characters imgName holds.
/// @retval BALMOT_ERR_ARGUMENT imgIndx < 0, zeroPaddingFormatSize < 0, or
///                             maxZeroPaddingImgIndx <= 0 (also when padding is
///                             off); a text pointer is null; or the name does
///                             not fit imgNameCapacity.
/// @retval BALMOT_OK           the name was written, zero-terminated.
BALMOT_API BALMOTResultCode constructImageName(const char* imgPath, const char* imgBaseName,
                                               int imgIndx, const char* imgFormat,
                                               int zeroPaddingFormatSize, int maxZeroPaddingImgIndx,
                                               char* imgName, std::size_t imgNameCapacity);

/// @}

/// @name Region tests
/// A rectangle spans columns x to x + width and rows y to y + height, both ends
/// included. Far corners are summed without overflow. The tests only read
/// their arguments; a null pointer gives false.
/// @{

/// Whether (x, y) is a pixel of img.
/// @param img the OpenCV image.
/// @param x column.
/// @param y row.
/// @return true when img holds pixel data (imageSize > 0) and 0 <= x < width,
///         0 <= y < height.
BALMOT_API bool isInside(const IplImage* img, std::int32_t x, std::int32_t y);

/// Whether (x, y) lies in rect.
/// @param rect the rectangle.
/// @param x column.
/// @param y row.
/// @return true when rect is not empty (width > 0, height > 0) and
///         rect.x <= x <= rect.x + rect.width, rect.y <= y <= rect.y + rect.height.
BALMOT_API bool isInside(const CvRect* rect, std::int32_t x, std::int32_t y);

/// Whether rect lies in img.
/// @param img the OpenCV image.
/// @param rect the rectangle.
/// @return true when img holds pixel data, rect is not empty and both corners
///         (x, y) and (x + width, y + height) are pixels of img: a rectangle
///         starting at column 0 is inside only when its width is at most
///         img->width - 1.
BALMOT_API bool isInside(const IplImage* img, const CvRect* rect);

/// @}

/// @name Gaussian numbers and the pause
/// @{

/// A normally distributed number (mean 0, standard deviation 1) by the polar
/// method in single precision over drand48. Every other call draws a pair of
/// uniform numbers and saves the second result for the next call. The state is
/// process-wide and unguarded: one thread at a time. drand48 is not seeded
/// here, so a run repeats the sequence of the one before.
/// @return the number; |result| < 5.257.
BALMOT_API float randGauss();

/// Writes `"\n\n Paused At Step %f \n\n"` with stepNum to standard output and
/// waits for one character of standard input, which it discards; returns at
/// once at the end of input.
/// @param stepNum the step number shown.
BALMOT_API void checkPoint(float stepNum);

/// @}

#endif
