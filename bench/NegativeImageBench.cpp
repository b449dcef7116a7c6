// computeNegativeImage against cv::bitwise_not on the same frame.

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h"
#include "BenchSupport.h"

namespace {

using balmot_bench::asMat;
using balmot_bench::makeFrame;
using balmot_bench::require;

// Width 1920: rows without padding. Width 1917: 5751 pixel bytes in rows of 5752.
void Args(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({1917, 1080})->Args({640, 480});
}

void BM_computeNegativeImage(benchmark::State& state) {
  IplImage* src = makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
  IplImage* dst = makeFrame(src->width, src->height, 3);
  require(computeNegativeImage(src, dst) == BALMOT_OK, "negative");
  cv::Mat expected;
  cv::bitwise_not(asMat(src), expected);
  require(cv::norm(asMat(dst), expected, cv::NORM_INF) == 0, "negative equals bitwise_not");
  for (auto _ : state) {
    benchmark::DoNotOptimize(computeNegativeImage(src, dst));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src->imageSize);
  cvReleaseImage(&src);
  cvReleaseImage(&dst);
}
BENCHMARK(BM_computeNegativeImage)->Apply(Args);

void BM_cvBitwiseNot(benchmark::State& state) {
  IplImage* src = makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
  IplImage* dst = makeFrame(src->width, src->height, 3);
  const cv::Mat s = asMat(src);
  cv::Mat d = asMat(dst);
  for (auto _ : state) {
    cv::bitwise_not(s, d);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src->imageSize);
  cvReleaseImage(&src);
  cvReleaseImage(&dst);
}
BENCHMARK(BM_cvBitwiseNot)->Apply(Args);

}  // namespace
