// When snapreel's loop is found to make a camera drop frames. The times come
// from a small model of a V4L2 camera (a frame every period into 4 buffers,
// dropped when they are full) and of a loop that spends a given time on each
// frame; the model counts the frames really dropped, and the watch must tell
// exactly when there are some.

#include <chrono>
#include <deque>
#include <functional>

#include <gtest/gtest.h>

#include "snapreel/DropWatch.h"

namespace {

using balmot_programs::DropWatch;

struct LoopRun {
  int dropped = 0;  // by the model camera
  int told = 0;     // times the watch told
  double keptPerSecond = 0, droppedPerSecond = 0;
  bool heldBySaves = false;
};

// frames grabs from a camera of fps frames a second; the loop works
// work(i) seconds on frame i after its grab, its handover waiting when
// held(i).
LoopRun runLoop(double fps, int frames, const std::function<double(int)>& work,
                const std::function<bool(int)>& held) {
  constexpr int kBuffers = 4;
  constexpr double kCopy = 0.001;  // a grab that finds a frame still copies it
  const double period = 1.0 / (fps > 0 ? fps : 30);
  DropWatch watch(fps);
  const DropWatch::Clock::time_point begin{};
  const auto at = [begin](double seconds) {
    return begin + std::chrono::duration_cast<DropWatch::Clock::duration>(
                       std::chrono::duration<double>(seconds));
  };
  LoopRun run;
  std::deque<double> buffered;  // when each waiting frame was made
  int made = 0;                 // frames made so far
  double now = 0;
  const auto makeUntil = [&](double t) {
    for (; made * period <= t; ++made) {
      if (static_cast<int>(buffered.size()) < kBuffers) {
        buffered.push_back(made * period);
      } else {
        ++run.dropped;
      }
    }
  };
  for (int i = 0; i < frames; ++i) {
    const double grabStart = now;
    if (fps > 0) {  // a source that waits for its reader has its frame ready
      makeUntil(now);
      if (buffered.empty()) {
        now = made * period;  // waits for the next frame
        makeUntil(now);
      }
      buffered.pop_front();
    }
    now += kCopy;
    const double grabEnd = now;
    now += work(i);
    if (watch.frameTaken(at(grabStart), at(grabEnd), held(i))) {
      ++run.told;
      run.keptPerSecond = watch.keptPerSecond();
      run.droppedPerSecond = watch.droppedPerSecond();
      run.heldBySaves = watch.heldBySaves();
    }
  }
  return run;
}

const auto kNever = [](int) { return false; };
const auto kAlways = [](int) { return true; };

TEST(DropWatch, SaysOnceWhenTheSavesHoldTheLoopBelowTheCamerasPace) {
  // 75 ms a frame: 13.3 of the camera's 30 frames a second.
  const LoopRun run = runLoop(
      30, 200, [](int) { return 0.075; }, kAlways);
  EXPECT_GT(run.dropped, 0);
  EXPECT_EQ(run.told, 1);
  EXPECT_NEAR(run.keptPerSecond, 13.3, 1);
  EXPECT_NEAR(run.droppedPerSecond, 16.7, 1);
  EXPECT_TRUE(run.heldBySaves);
}

TEST(DropWatch, SaysOnceWhenTheLoopItselfIsTooSlow) {
  const LoopRun run = runLoop(
      30, 200, [](int) { return 0.040; }, kNever);
  EXPECT_GT(run.dropped, 0);
  EXPECT_EQ(run.told, 1);
  EXPECT_FALSE(run.heldBySaves);
}

TEST(DropWatch, SaysNothingWhereTheCameraDropsNothing) {
  const struct {
    const char* what;
    double fps;
    std::function<double(int)> work;
  } cases[] = {
      {"20 ms a frame", 30, [](int) { return 0.020; }},
      {"all but a tenth of a millisecond of the period", 30, [](int) { return 0.0322; }},
      {"a slow frame now and then, that the buffers cover", 30,
       [](int i) { return i % 30 == 29 ? 0.120 : 0.020; }},
      {"a source that waits for its reader", 0, [](int) { return 0.200; }},
  };
  for (const auto& c : cases) {
    const LoopRun run = runLoop(c.fps, 3000, c.work, kAlways);
    EXPECT_EQ(run.dropped, 0) << c.what << ": the model itself";
    EXPECT_EQ(run.told, 0) << c.what;
  }
}

}  // namespace
