// inkflip's loop over a numbered JPEG sequence: each frame is had, its
// negative computed, both shown in real windows (Qt's offscreen platform) and
// waited on for 20 ms, as inkflip does. The frame is had in one of three ways:
// loaded in its turn (as inkflip did first), loaded ahead on a second thread
// while the one before is waited on (NextFrame, as inkflip does now), or taken
// from frames decoded before the run: the loop's floor, what it costs with no
// decoding at all. Arguments: width, height, way (0 in its turn, 1 ahead,
// 2 decoded before). Counters: seconds per frame, and of those the seconds
// the loop waited on a frame loaded ahead.

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core/core_c.h>
#include <unistd.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h"
#include "BenchSupport.h"
#include "cvlegacy/cvlegacy.h"
#include "inkflip/NextFrame.h"
#include "common/Windows.h"

namespace {

using balmot_bench::require;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 24;

// A folder of kFrames JPEG frames of one size, each of its own (a gradient
// that moves, fine noise), made once per size and removed at exit.
class Sequence {
 public:
  Sequence(int width, int height) {
    char folder[] = "/tmp/balmot-inkflip-bench-XXXXXX";
    require(mkdtemp(folder) != nullptr, "a folder for the sequence");
    folder_ = folder;
    cv::Mat frame(height, width, CV_8UC3);
    cv::RNG rng(11);
    for (int index = 1; index <= kFrames; ++index) {
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const int noise = rng.uniform(-10, 11);
          frame.at<cv::Vec3b>(y, x) =
              cv::Vec3b(cv::saturate_cast<uchar>((x + 8 * index) * 255 / width + noise),
                        cv::saturate_cast<uchar>(y * 255 / height),
                        cv::saturate_cast<uchar>((x + y + index) % 256));
        }
      }
      require(cv::imwrite(name(index), frame), "write a frame");
    }
  }
  ~Sequence() { (void)std::system(("rm -rf " + folder_).c_str()); }
  std::string name(int index) const { return folder_ + "/frame" + std::to_string(index) + ".jpg"; }

 private:
  std::string folder_;
};

const Sequence& sequence(int width) {
  static Sequence small(640, 480), large(1920, 1080);
  return width == 640 ? small : large;
}

void BM_inkflipLoop(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int way = static_cast<int>(state.range(2));
  (void)setenv("QT_QPA_PLATFORM", "offscreen", 0);
  cv::setNumThreads(0);  // as inkflip runs OpenCV
  const Sequence& frames = sequence(width);
  std::vector<IplImage*> decoded;
  if (way == 2) {
    for (int index = 1; index <= kFrames; ++index) {
      decoded.push_back(cvLoadImage(frames.name(index).c_str(), 1));
      require(decoded.back() != nullptr, "decode a frame");
    }
  }
  IplImage* negImg = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 3);
  require(balmot_programs::createWindow("frameData", width, height) &&
              balmot_programs::createWindow("negImg", width, height),
          "the windows");
  double waitingOnLoads = 0;  // seconds in take(): a load ahead not done in time
  for (auto _ : state) {
    balmot_programs::NextFrame next;
    for (int index = 1; index <= kFrames; ++index) {
      IplImage* frame = nullptr;
      if (way == 2) {
        frame = decoded[index - 1];
      } else {
        const auto asked = Clock::now();
        if (way == 1) frame = next.take(index, frames.name(index).c_str());
        waitingOnLoads += std::chrono::duration<double>(Clock::now() - asked).count();
        if (frame == nullptr) frame = cvLoadImage(frames.name(index).c_str(), 1);
        if (way == 1 && index < kFrames) next.start(index + 1, frames.name(index + 1));
      }
      require(frame != nullptr && computeNegativeImage(frame, negImg) == BALMOT_OK,
              "the frame and its negative");
      require(balmot_programs::showImage("frameData", frame) &&
                  balmot_programs::showImage("negImg", negImg),
              "show both");
      require(balmot_programs::waitForDisplay(20), "wait");
      if (way != 2) cvReleaseImage(&frame);
    }
  }
  state.counters["s_per_frame"] = benchmark::Counter(
      kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["s_waiting_on_load"] =
      benchmark::Counter(waitingOnLoads / kFrames, benchmark::Counter::kAvgIterations);
  balmot_programs::destroyWindow("frameData");
  balmot_programs::destroyWindow("negImg");
  cvReleaseImage(&negImg);
  for (IplImage*& frame : decoded) cvReleaseImage(&frame);
}

void Cases(benchmark::internal::Benchmark* b) {
  for (const int way : {0, 1, 2}) {
    b->Args({1920, 1080, way});
    b->Args({640, 480, way});
  }
  b->ArgNames({"w", "h", "way"});
  b->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_inkflipLoop)->Apply(Cases);

}  // namespace
