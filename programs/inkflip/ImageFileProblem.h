#ifndef BALMOT_IMAGE_FILE_PROBLEM_H
#define BALMOT_IMAGE_FILE_PROBLEM_H

#include <string>

namespace balmot_programs {

// Why an image file that did not load could not be had, for a message:
// "does not exist", "can not be opened: Permission denied", "is not a
// file", "can not be decoded: memory ran out" (loadError, the errno that
// cvLoadImage left, is ENOMEM), or "can not be decoded as an image" (there,
// readable, yet no decoder took it).
std::string whyImageNotLoaded(const char* fileName, int loadError);

}  // namespace balmot_programs

#endif
