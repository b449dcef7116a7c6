#ifndef BALMOT_TEST_FRAMES_H
#define BALMOT_TEST_FRAMES_H

#include <opencv2/core.hpp>

namespace balmot_test {

// A BGR frame with smooth gradients under fine noise, the same for the same
// arguments: compressible enough for lossy codecs to keep it recognisable,
// noisy enough that no codec makes it small.
inline cv::Mat texturedFrame(int width, int height, int seed) {
  cv::Mat frame(height, width, CV_8UC3);
  cv::RNG rng(static_cast<std::uint64_t>(seed) + 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int noise = rng.uniform(-12, 13);
      frame.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(x * 255 / width + noise),
                                            cv::saturate_cast<uchar>(y * 255 / height - noise),
                                            cv::saturate_cast<uchar>((x + y + seed * 40) % 256));
    }
  }
  return frame;
}

}  // namespace balmot_test

#endif
