// snapreel's save queue: at most FrameSaver::kQueuedFrames frames wait, the
// one being saved included, and every frame handed over is saved in order.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "../programs/common/FrameSaver.h"
#include "support/TestFiles.h"

namespace {

using balmot_programs::FrameSaver;

// A gate the saving thread waits at after each save until it is opened.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    opened.wait(lock, [this] { return open; });
  }
  void openIt() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
};

TEST(FrameSaverQueue, HoldsAtMostItsBoundAndSavesEveryFrameInOrder) {
  balmot_test::TempDir dir;
  constexpr int kFrames = 12;
  Gate gate;
  FrameSaver saver([&gate] { gate.wait(); });
  std::mutex countMutex;
  int queued = 0;
  std::thread loop([&] {
    for (int i = 1; i <= kFrames; ++i) {
      cv::Mat frame(6, 8, CV_8UC3, cv::Scalar(i, 2 * i, 3 * i));
      IplImage header = cvIplImage(frame);
      const std::string name = dir.file("f" + std::to_string(i) + ".png");
      EXPECT_TRUE(saver.queueCopy(&header, i, name.c_str()));
      const std::lock_guard<std::mutex> lock(countMutex);
      ++queued;
    }
  });
  const auto countNow = [&] {
    const std::lock_guard<std::mutex> lock(countMutex);
    return queued;
  };
  // The first frame's save is held: the queue fills to its bound and stays.
  for (int i = 0; i < 500 && countNow() < static_cast<int>(FrameSaver::kQueuedFrames); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(countNow(), static_cast<int>(FrameSaver::kQueuedFrames));
  gate.openIt();
  loop.join();
  EXPECT_TRUE(saver.finish());
  const FrameSaver::Outcome outcome = saver.outcome();
  ASSERT_EQ(outcome.saved.size(), static_cast<std::size_t>(kFrames));
  for (int i = 1; i <= kFrames; ++i) {
    EXPECT_EQ(outcome.saved[i - 1], i);
    const cv::Mat saved = cv::imread(dir.file("f" + std::to_string(i) + ".png"), cv::IMREAD_COLOR);
    ASSERT_FALSE(saved.empty()) << i;
    EXPECT_EQ(saved.at<cv::Vec3b>(3, 3), cv::Vec3b(i, 2 * i, 3 * i));
  }
  EXPECT_TRUE(outcome.notSaved.empty());
  EXPECT_EQ(outcome.firstSavedName, dir.file("f1.png"));
  EXPECT_EQ(outcome.lastSavedName, dir.file("f12.png"));
}

}  // namespace
