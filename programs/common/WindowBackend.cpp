#include "WindowBackend.h"

#include <opencv2/highgui/highgui_c.h>
#include <opencv2/highgui.hpp>

namespace window_backend {

void namedWindow(const char* name, int flags) { cvNamedWindow(name, flags); }
void resizeWindow(const char* name, int width, int height) { cvResizeWindow(name, width, height); }
void showImage(const char* name, const IplImage* image) { cvShowImage(name, image); }
// The whole key code: cvWaitKey keeps only its low byte, where the arrows
// look like letters (Left, 0xff51, like 'Q').
int waitKey(int delay) { return cv::waitKeyEx(delay); }
void destroyWindow(const char* name) { cvDestroyWindow(name); }

}  // namespace window_backend
