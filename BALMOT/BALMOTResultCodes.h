#ifndef BALMOT_RESULT_CODES_H
#define BALMOT_RESULT_CODES_H

/// @file
/// The result codes of the library's operations.

#include <cstdint>

/// Every BALMOT operation that can fail returns one of these codes. Each
/// operation's comment lists the codes it returns (as @c retval lines); a call
/// that returns anything but BALMOT_OK has changed nothing, unless its comment
/// says otherwise.
typedef std::uint8_t BALMOTResultCode;

/// The operation was done.
constexpr BALMOTResultCode BALMOT_OK = 0;
/// An argument or the state of a record does not allow the operation: a refused
/// size, channel count, scale factor, level count, index or padding value; an
/// OpenCV image without pixel data or of the wrong kind; a null pointer; an
/// image record that is not allocated where one is needed, or allocated where a
/// new one is made; a pyramid that is already (or not yet) allocated.
constexpr BALMOTResultCode BALMOT_ERR_ARGUMENT = 1;
/// The image record is not allocated (destroy, writing a text file), or it is
/// already allocated (integer text-file reader), or it is not allocated where a
/// pixel is read or written.
constexpr BALMOTResultCode BALMOT_ERR_RECORD_STATE = 2;
/// Memory for a buffer, an array or a pyramid level could not be obtained.
constexpr BALMOTResultCode BALMOT_ERR_NO_MEMORY = 3;
/// A file could not be opened, read or written, or its contents are not a valid
/// image text file.
constexpr BALMOTResultCode BALMOT_ERR_FILE = 4;
/// Sizes or channel counts disagree: between two images, between an image and a
/// file's header, or between an image and the channel count passed for a pixel.
constexpr BALMOTResultCode BALMOT_ERR_SIZE_MISMATCH = 5;
/// A pixel lies outside the image, or a full-resolution size is too small for
/// the requested number of pyramid levels.
constexpr BALMOTResultCode BALMOT_ERR_OUT_OF_RANGE = 6;
/// OpenCV could not create an image.
constexpr BALMOTResultCode BALMOT_ERR_OPENCV_CREATE = 8;

#endif
