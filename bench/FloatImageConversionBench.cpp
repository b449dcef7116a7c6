// convertIplImageToMultiChannelFloatImage against cv::Mat::convertTo(CV_32F).

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BenchSupport.h"

namespace {

using balmot_bench::asMat;
using balmot_bench::makeFrame;
using balmot_bench::require;

// 1920: rows without a gap (flat pass); 1917: padded rows (row by row).
void Args(benchmark::internal::Benchmark* b) { b->Args({1920, 1080})->Args({1917, 1080}); }

void BM_convertIplImageToMultiChannelFloatImage(benchmark::State& state) {
  IplImage* frame =
      makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
  BALMOTMultiChannelFloatImage img;
  initMultiChannelFloatImage(&img);
  require(allocateMultiChannelFloatImage(&img, frame->width, frame->height, 3) == BALMOT_OK,
          "allocate");
  require(assignValueToMultiChannelFloatImage(&img, 0.0f) == BALMOT_OK, "fill");
  require(convertIplImageToMultiChannelFloatImage(frame, &img) == BALMOT_OK, "convert");
  {
    cv::Mat expected;
    asMat(frame).convertTo(expected, CV_32F);
    require(cv::norm(cv::Mat(frame->height, frame->width, CV_32FC3, img.m_Img), expected,
                     cv::NORM_INF) == 0,
            "same floats as convertTo");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(convertIplImageToMultiChannelFloatImage(frame, &img));
    benchmark::ClobberMemory();
  }
  destroyMultiChannelFloatImage(&img);
  cvReleaseImage(&frame);
}
BENCHMARK(BM_convertIplImageToMultiChannelFloatImage)->Apply(Args);

void BM_cvMatConvertTo32F(benchmark::State& state) {
  IplImage* frame =
      makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
  const cv::Mat src = asMat(frame);
  cv::Mat dst(frame->height, frame->width, CV_32FC3);
  for (auto _ : state) {
    src.convertTo(dst, CV_32F);
    benchmark::ClobberMemory();
  }
  cvReleaseImage(&frame);
}
BENCHMARK(BM_cvMatConvertTo32F)->Apply(Args);

}  // namespace
