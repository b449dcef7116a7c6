#ifndef BALMOT_WINDOWS_H
#define BALMOT_WINDOWS_H

#include <opencv2/core/types_c.h>

// The programs' shared code, apart from the global namespace.
namespace balmot_programs {

// The programs' window calls. OpenCV's own throw cv::Exception (out of memory
// on a huge frame, a failing window system); these never let an exception
// out and report failure through their result instead.

// cvNamedWindow(name, 1), then cvResizeWindow(name, width, height).
bool createWindow(const char* name, int width, int height);
// cvShowImage(name, image).
bool showImage(const char* name, const IplImage* image);
// cvWaitKey(delay). *key (when not null) is the whole code of the key
// pressed (as cv::waitKeyEx gives it), -1 for none.
// False when the window system failed.
bool waitForDisplay(int delay, int* key = nullptr);
// cvDestroyWindow(name); a failure to tear down leaves nothing to do.
void destroyWindow(const char* name);

}  // namespace balmot_programs

#endif
