// cvLoadImage against cv::imread, the call a user of OpenCV's C++ interface
// makes instead, on JPEG frames of 640 x 480 and 1920 x 1080 (the file stays
// in the page cache: this is decoding and memory, not the disk). Counter:
// page faults per call. The files leave nothing in /tmp.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <opencv2/imgcodecs.hpp>

#include "BenchSupport.h"
#include "cvlegacy/cvlegacy.h"

namespace {

using balmot_bench::require;

// A frame of smooth gradients and fine noise, encoded once per size into a
// scratch file that goes with the process, however it ends.
const std::string& frameFile(int width, int height) {
  static std::map<std::pair<int, int>, std::unique_ptr<balmot_bench::ScratchFile>> made;
  std::unique_ptr<balmot_bench::ScratchFile>& file = made[{width, height}];
  if (file != nullptr) return file->path();
  cv::Mat frame(height, width, CV_8UC3);
  cv::RNG rng(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int noise = rng.uniform(-10, 11);
      frame.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(x * 255 / width + noise),
                                            cv::saturate_cast<uchar>(y * 255 / height),
                                            cv::saturate_cast<uchar>((x + y) % 256));
    }
  }
  std::vector<uchar> jpeg;
  require(cv::imencode(".jpg", frame, jpeg), "encode the frame");
  file = std::make_unique<balmot_bench::ScratchFile>();
  file->write(jpeg.data(), jpeg.size());
  return file->path();
}

// Page faults of this process: fresh memory taken on each call shows here.
long minorFaults() {
  rusage usage{};
  (void)getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void countFaults(benchmark::State& state, long before) {
  state.counters["faults_per_call"] = benchmark::Counter(
      static_cast<double>(minorFaults() - before), benchmark::Counter::kAvgIterations);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

void BM_cvLoadImage(benchmark::State& state) {
  const std::string path =
      frameFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  {
    IplImage* img = cvLoadImage(path.c_str(), 1);
    const cv::Mat reference = cv::imread(path, cv::IMREAD_COLOR);
    require(img != nullptr && cv::norm(cv::cvarrToMat(img), reference, cv::NORM_INF) == 0,
            "cvLoadImage gives imread's pixels");
    cvReleaseImage(&img);
  }
  const long faultsBefore = minorFaults();
  for (auto _ : state) {
    IplImage* img = cvLoadImage(path.c_str(), 1);
    benchmark::DoNotOptimize(img->imageData);
    cvReleaseImage(&img);
  }
  countFaults(state, faultsBefore);
}
BENCHMARK(BM_cvLoadImage)->Apply(Sizes);

void BM_cvImread(benchmark::State& state) {
  const std::string path =
      frameFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const long faultsBefore = minorFaults();
  for (auto _ : state) {
    cv::Mat img = cv::imread(path, cv::IMREAD_COLOR);
    benchmark::DoNotOptimize(img.data);
  }
  countFaults(state, faultsBefore);
}
BENCHMARK(BM_cvImread)->Apply(Sizes);

}  // namespace
