// setIplImagePyramidData against the bare sequence it is made of: one copy
// into level 0 and cvResize (bilinear) from each level to the next; and
// against the bound, the same work done the cheap way: level 1 reduced from
// the frame itself (level 0 holds the same bytes), then the copy, then the
// rest of the chain.

#include <cstring>

#include <benchmark/benchmark.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTIplImagePyramid.h"
#include "BenchSupport.h"

namespace {

using balmot_bench::makeFrame;
using balmot_bench::require;

constexpr int kLevels = 4;

// Images of the sizes the pyramid by 2 has for a 1920 x 1080 x 3 frame (each
// level half the one above), for the sequences measured beside it.
struct Levels {
  IplImage* level[kLevels];
  Levels() {
    for (int k = 0, w = 1920, h = 1080; k < kLevels; ++k, w /= 2, h /= 2) {
      level[k] = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 3);
    }
  }
  ~Levels() {
    for (IplImage*& l : level) cvReleaseImage(&l);
  }
  Levels(const Levels&) = delete;
  Levels& operator=(const Levels&) = delete;
  IplImage* operator[](int k) const { return level[k]; }
};

void BM_setIplImagePyramidData(benchmark::State& state) {
  IplImage* frame = makeFrame(1920, 1080, 3);
  BALMOTIplImagePyramid pyramid;
  initIplImagePyramid(&pyramid);
  require(allocateIplImagePyramid(&pyramid, 1920, 1080, 3, 2, 2, kLevels) == BALMOT_OK, "allocate");
  require(setIplImagePyramidData(&pyramid, frame) == BALMOT_OK, "refill");
  for (auto _ : state) benchmark::DoNotOptimize(setIplImagePyramidData(&pyramid, frame));
  destroyIplImagePyramid(&pyramid);
  cvReleaseImage(&frame);
}
BENCHMARK(BM_setIplImagePyramidData)->Unit(benchmark::kMicrosecond);

void BM_copyAndCvResizeChain(benchmark::State& state) {
  IplImage* frame = makeFrame(1920, 1080, 3);
  Levels levels;
  for (auto _ : state) {
    std::memcpy(levels[0]->imageData, frame->imageData, static_cast<std::size_t>(frame->imageSize));
    for (int k = 1; k < kLevels; ++k) cvResize(levels[k - 1], levels[k], CV_INTER_LINEAR);
    benchmark::ClobberMemory();
  }
  cvReleaseImage(&frame);
}
BENCHMARK(BM_copyAndCvResizeChain)->Unit(benchmark::kMicrosecond);

void BM_boundFrameResizeCopyChain(benchmark::State& state) {
  IplImage* frame = makeFrame(1920, 1080, 3);
  Levels levels;
  for (auto _ : state) {
    cvResize(frame, levels[1], CV_INTER_LINEAR);
    std::memcpy(levels[0]->imageData, frame->imageData, static_cast<std::size_t>(frame->imageSize));
    for (int k = 2; k < kLevels; ++k) cvResize(levels[k - 1], levels[k], CV_INTER_LINEAR);
    benchmark::ClobberMemory();
  }
  cvReleaseImage(&frame);
}
BENCHMARK(BM_boundFrameResizeCopyChain)->Unit(benchmark::kMicrosecond);

}  // namespace
