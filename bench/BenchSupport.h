#ifndef BALMOT_BENCH_SUPPORT_H
#define BALMOT_BENCH_SUPPORT_H

#include <cstdio>
#include <cstdlib>

#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>

namespace balmot_bench {

// A frame-sized 8-bit image made by cvCreateImage, filled with a fixed pattern.
inline IplImage* makeFrame(int width, int height, int channels) {
  IplImage* img = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels);
  for (int i = 0; i < img->imageSize; ++i) img->imageData[i] = static_cast<char>((i * 37) & 0xFF);
  return img;
}

// A cv::Mat over the same bytes (same row stride), for OpenCV's routine.
inline cv::Mat asMat(const IplImage* img) { return cv::cvarrToMat(img); }

// Benchmarks check their result once, outside the timed loop.
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark output check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace balmot_bench

#endif
