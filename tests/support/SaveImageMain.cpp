// Saves the test frame of the given size and seed with cvSaveImage, so that a
// test can run the save in a process of its own (for example under a file-size
// limit). Exit status 0 when cvSaveImage reported success, 3 when it did not.
// Usage: save_image_main PATH WIDTH HEIGHT SEED

#include <cstdlib>

#include <opencv2/core.hpp>

#include "cvlegacy.h"
#include "support/TestFrames.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const cv::Mat frame =
      balmot_test::texturedFrame(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  IplImage header = cvIplImage(frame);
  return cvSaveImage(argv[1], &header, nullptr) != 0 ? 0 : 3;
}
