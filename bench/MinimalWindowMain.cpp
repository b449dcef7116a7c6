// The start-up benchmark's reference: the least an OpenCV program does to
// show one frame as the programs show theirs. It makes a window of the
// frame's size, shows the frame, waits 20 ms as inkflip does, takes the
// window down and ends. Usage: minimal_window IMAGE_FILE

#include <cstdio>

#include <opencv2/highgui/highgui_c.h>
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fputs("Usage: minimal_window IMAGE_FILE\n", stderr);
    return 2;
  }
  cv::Mat frame = cv::imread(argv[1], cv::IMREAD_COLOR);
  if (frame.empty()) return 1;
  IplImage image = cvIplImage(frame);
  cvNamedWindow("frameData", 1);
  cvResizeWindow("frameData", frame.cols, frame.rows);
  cvShowImage("frameData", &image);
  (void)cv::waitKeyEx(20);
  cvDestroyWindow("frameData");
  return 0;
}
