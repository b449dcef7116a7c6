#ifndef BALMOT_WINDOW_BACKEND_H
#define BALMOT_WINDOW_BACKEND_H

#include <opencv2/core/types_c.h>

// OpenCV's window calls as the programs make them; each may throw
// cv::Exception. A link seam: WindowBackend.cpp, an object of its own in the
// programs' support archive, makes real windows; a test build links another
// definition ahead of the archive to make these calls fail on purpose.
namespace window_backend {

void namedWindow(const char* name, int flags);
void resizeWindow(const char* name, int width, int height);
void showImage(const char* name, const IplImage* image);
// cv::waitKeyEx: the whole key code, -1 for none.
int waitKey(int delay);
void destroyWindow(const char* name);

}  // namespace window_backend

#endif
