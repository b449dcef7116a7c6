#include "WindowBackend.h"

#include <opencv2/highgui/highgui_c.h>

namespace window_backend {

void namedWindow(const char* name, int flags) { cvNamedWindow(name, flags); }
void resizeWindow(const char* name, int width, int height) { cvResizeWindow(name, width, height); }
void showImage(const char* name, const IplImage* image) { cvShowImage(name, image); }
int waitKey(int delay) { return cvWaitKey(delay); }
void destroyWindow(const char* name) { cvDestroyWindow(name); }

}  // namespace window_backend
