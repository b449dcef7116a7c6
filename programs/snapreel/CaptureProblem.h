#ifndef BALMOT_CAPTURE_PROBLEM_H
#define BALMOT_CAPTURE_PROBLEM_H

#include <string>

namespace balmot_programs {

// What to check when camera number index does not open, for the message
// after "Can not open camera N": its device, the user's right to it, and
// --source for frames from elsewhere.
std::string whatToCheckForCamera(int index);

// Why the named source did not open, for the message after "Can not open
// the source NAME": what the name is where that tells (no such file, a
// folder, a device), and the backends OpenCV has here for files and streams
// with what they open.
std::string whyNoSource(const char* source);

}  // namespace balmot_programs

#endif
