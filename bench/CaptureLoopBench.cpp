// snapreel's capture loop against a paced camera: a thread delivers a frame
// every 33.3 ms (30 frames/s) into 4 buffers and drops the frame when all are
// full, as a V4L2 driver does. The loop grabs, shows (display on: a real
// window on Qt's offscreen platform and cvWaitKey(30)), and saves each frame
// to a real folder, either inline, as snapreel did, or through its FrameSaver
// worker. A simulated flush of a slower medium can follow each save.
// Counters: frames delivered by the camera, saved, and dropped (never
// grabbed). Arguments: width, height, format (0 JPEG, 1 PNG), display,
// flush milliseconds, saver (0 inline, 1 worker).

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <opencv2/highgui/highgui_c.h>
#include <unistd.h>
#include <opencv2/core.hpp>

#include "BenchSupport.h"
#include "cvlegacy/cvlegacy.h"
#include "programs/common/FrameSaver.h"

namespace {

using Clock = std::chrono::steady_clock;

class PacedCamera {
 public:
  PacedCamera(int width, int height, int frames) : frames_(frames) {
    for (auto& buffer : ring_) buffer = balmot_bench::makeFrame(width, height, 3);
    thread_ = std::thread([this] { deliver(); });
  }
  ~PacedCamera() {
    thread_.join();
    for (auto& buffer : ring_) cvReleaseImage(&buffer);
  }
  // The oldest delivered frame, or NULL once the camera has stopped and all
  // frames are taken. release() hands the buffer back.
  IplImage* grab() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !filled_.empty() || done_; });
    if (filled_.empty()) return nullptr;
    const int slot = filled_.front();
    filled_.pop_front();
    return ring_[slot];
  }
  void release(IplImage* frame) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (int slot = 0; slot < 4; ++slot) {
      if (ring_[slot] == frame) busy_[slot] = false;
    }
  }
  int delivered() const { return delivered_; }
  int dropped() const { return dropped_; }

 private:
  void deliver() {
    const auto period = std::chrono::microseconds(33333);
    auto next = Clock::now();
    for (int k = 0; k < frames_; ++k) {
      next += period;
      std::this_thread::sleep_until(next);
      const std::lock_guard<std::mutex> lock(mutex_);
      int free = -1;
      for (int slot = 0; slot < 4 && free < 0; ++slot) {
        if (!busy_[slot]) free = slot;
      }
      if (free < 0) {
        ++dropped_;
        continue;
      }
      busy_[free] = true;
      ring_[free]->imageData[0] = static_cast<char>(k);  // a frame of its own
      filled_.push_back(free);
      ++delivered_;
      changed_.notify_all();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  const int frames_;
  IplImage* ring_[4] = {};
  bool busy_[4] = {false, false, false, false};
  std::deque<int> filled_;
  bool done_ = false;
  int delivered_ = 0;
  int dropped_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

void BM_captureLoop(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const char* extension = state.range(2) == 0 ? "jpg" : "png";
  const bool display = state.range(3) != 0;
  const auto flush = std::chrono::milliseconds(state.range(4));
  const bool worker = state.range(5) != 0;
  constexpr int kFrames = 90;  // 3 s of camera
  (void)setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char folder[] = "/tmp/balmot-capture-XXXXXX";
  balmot_bench::require(mkdtemp(folder) != nullptr, "a folder for the frames");
  int saved = 0, delivered = 0, dropped = 0;
  for (auto _ : state) {
    if (display) cvNamedWindow("frameData", 1);
    PacedCamera camera(width, height, kFrames);
    balmot_programs::FrameSaver saver([flush] {
      if (flush.count() > 0) std::this_thread::sleep_for(flush);
    });
    for (int index = 1;; ++index) {
      IplImage* frame = camera.grab();
      if (frame == nullptr) break;
      if (display) {
        cvShowImage("frameData", frame);
        (void)cvWaitKey(30);
      }
      const std::string name =
          std::string(folder) + "/frame" + std::to_string(index) + "." + extension;
      if (worker) {
        (void)saver.queueCopy(frame, index, name.c_str());
      } else {
        if (cvSaveImage(name.c_str(), frame, nullptr) != 0) ++saved;
        if (flush.count() > 0) std::this_thread::sleep_for(flush);
      }
      camera.release(frame);
    }
    (void)saver.finish();
    if (worker) saved = static_cast<int>(saver.outcome().saved.size());
    delivered = camera.delivered();
    dropped = camera.dropped();
    if (display) cvDestroyWindow("frameData");
  }
  state.counters["delivered"] = delivered;
  state.counters["saved"] = saved;
  state.counters["dropped"] = dropped;
  (void)std::system((std::string("rm -rf ") + folder).c_str());
}

void Cases(benchmark::internal::Benchmark* b) {
  for (const int saver : {0, 1}) {
    b->Args({640, 480, 0, 1, 0, saver});
    b->Args({640, 480, 0, 0, 0, saver});
    b->Args({640, 480, 1, 1, 0, saver});
    b->Args({1920, 1080, 0, 1, 0, saver});
    b->Args({1920, 1080, 0, 0, 0, saver});
    b->Args({640, 480, 0, 1, 25, saver});
  }
  b->ArgNames({"w", "h", "png", "display", "flushMs", "worker"});
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_captureLoop)->Apply(Cases);

}  // namespace
