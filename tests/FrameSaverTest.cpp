// snapreel's saves: at most a bound of frames and of bytes wait, the frames
// are encoded on several threads and written in their order, their folder is
// flushed once per batch before any of them counts as saved, and every
// message keeps the frames' order.

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "../programs/common/FrameSaver.h"
#include "support/TestFiles.h"

namespace {

// What the saves ask of the file system, seen from inside this process: the
// names files are renamed onto, and each folder flush (fsync of a folder).
struct FileSystemCalls {
  std::mutex mutex;
  std::vector<std::string> renamedOnto;
  int fileFlushes = 0;
  std::function<void()> onFolderFlush;  // runs before the flush itself
  int folderFlushes = 0;
};
std::atomic<FileSystemCalls*> watching{nullptr};

}  // namespace

// These stand in front of the C library's for the whole test program (the
// saves are linked into it), and hand every call on.
extern "C" int fsync(int fd) {
  static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  FileSystemCalls* calls = watching.load();
  struct stat info = {};
  if (calls != nullptr && fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      if (calls->onFolderFlush) calls->onFolderFlush();
      const std::lock_guard<std::mutex> lock(calls->mutex);
      ++calls->folderFlushes;
    } else if (S_ISREG(info.st_mode)) {
      const std::lock_guard<std::mutex> lock(calls->mutex);
      ++calls->fileFlushes;
    }
  }
  return next(fd);
}

// A save puts its scratch file under the name by exchanging the two names.
extern "C" int renameat2(int oldFolder, const char* oldName, int newFolder, const char* newName,
                         unsigned flags) noexcept {
  static const auto next = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned)>(
      dlsym(RTLD_NEXT, "renameat2"));
  const int result = next(oldFolder, oldName, newFolder, newName, flags);
  FileSystemCalls* calls = watching.load();
  if (calls != nullptr && result == 0) {
    const std::lock_guard<std::mutex> lock(calls->mutex);
    calls->renamedOnto.emplace_back(newName);
  }
  return result;
}

namespace {

using balmot_programs::FrameSaver;

// Watches the file system calls of this process while it lives.
struct Watch {
  FileSystemCalls calls;
  Watch() { watching.store(&calls); }
  ~Watch() { watching.store(nullptr); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
};

// A gate the writing thread waits at after its first save until it is opened.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  bool passedOnce = false;
  void waitTheFirstTime() {
    std::unique_lock<std::mutex> lock(mutex);
    if (passedOnce) return;
    passedOnce = true;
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

// Frame i: flat, fast to encode, or (noisy) noise, slow to encode and as
// large encoded as it is raw.
cv::Mat testFrame(int i, bool noisy, int width = 8, int height = 6) {
  cv::Mat frame(height, width, CV_8UC3, cv::Scalar(i, 2 * i, 3 * i));
  if (noisy) {
    cv::RNG rng(static_cast<std::uint64_t>(i));
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
  }
  frame.at<cv::Vec3b>(0, 0) = cv::Vec3b(i, 0, 255);  // which frame it is, whatever the rest
  return frame;
}

// Hands frames 1 to count over on a thread of their own, counting them.
class Loop {
 public:
  Loop(FrameSaver* saver, const balmot_test::TempDir& dir, int count,
       std::function<bool(int)> noisy, int width = 8, int height = 6)
      : thread_([this, saver, folder = &dir, count, noisy, width, height] {
          for (int i = 1; i <= count; ++i) {
            cv::Mat frame = testFrame(i, noisy(i), width, height);
            IplImage header = cvIplImage(frame);
            EXPECT_TRUE(saver->queueCopy(&header, i, folder->file(name(i)).c_str()));
            handed_.fetch_add(1);
          }
        }) {}
  ~Loop() { join(); }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  int handed() const { return handed_.load(); }
  static std::string name(int i) { return "f" + std::to_string(i) + ".png"; }

 private:
  std::atomic<int> handed_{0};
  std::thread thread_;
};

// Waits up to 30 s for done(); false if it never came.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The pixel that names frame i, read back from its file; -1 when the file
// does not decode.
int frameInFile(const balmot_test::TempDir& dir, int i) {
  const cv::Mat saved = cv::imread(dir.file(Loop::name(i)), cv::IMREAD_COLOR);
  if (saved.empty()) return -1;
  const cv::Vec3b mark = saved.at<cv::Vec3b>(0, 0);
  return mark[1] == 0 && mark[2] == 255 ? mark[0] : -1;
}

TEST(FrameSaverQueue, HoldsAtMostItsFrameBoundAndSavesEveryFrameInOrder) {
  balmot_test::TempDir dir;
  constexpr int kFrames = static_cast<int>(FrameSaver::kQueuedFrames) + 4;
  Gate gate;
  FrameSaver saver([&gate] { gate.waitTheFirstTime(); });
  Loop loop(&saver, dir, kFrames, [](int) { return false; });
  // The first frame's save is held: the queue fills to its bound and stays.
  EXPECT_TRUE(
      eventually([&] { return loop.handed() >= static_cast<int>(FrameSaver::kQueuedFrames); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(loop.handed(), static_cast<int>(FrameSaver::kQueuedFrames));
  EXPECT_EQ(saver.load().frames, FrameSaver::kQueuedFrames);
  gate.openIt();
  loop.join();
  EXPECT_TRUE(saver.finish());
  const FrameSaver::Outcome outcome = saver.outcome();
  ASSERT_EQ(outcome.saved.size(), static_cast<std::size_t>(kFrames));
  for (int i = 1; i <= kFrames; ++i) {
    EXPECT_EQ(outcome.saved[i - 1], i);
    EXPECT_EQ(frameInFile(dir, i), i);
  }
  EXPECT_TRUE(outcome.notSaved.empty());
  EXPECT_EQ(outcome.firstSavedName, dir.file("f1.png"));
  EXPECT_EQ(outcome.lastSavedName, dir.file(Loop::name(kFrames)));
  EXPECT_EQ(saver.load().peakFrames, FrameSaver::kQueuedFrames);
}

// Noise frames: their copies and their encoded bytes weigh the same, so the
// byte bound, not the frame bound, holds the queue.
TEST(FrameSaverQueue, HoldsAtMostItsByteBound) {
  balmot_test::TempDir dir;
  constexpr int kWidth = 160, kHeight = 120;
  constexpr std::size_t kFrameBytes = kWidth * kHeight * 3;
  FrameSaver::Limits limits;
  limits.bytes = 3 * kFrameBytes + kFrameBytes / 2;
  Gate gate;
  FrameSaver saver([&gate] { gate.waitTheFirstTime(); }, nullptr, limits);
  Loop loop(
      &saver, dir, 8, [](int) { return true; }, kWidth, kHeight);
  EXPECT_TRUE(eventually([&] { return loop.handed() >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(loop.handed(), 3);
  EXPECT_LE(saver.load().bytes, limits.bytes);
  gate.openIt();
  loop.join();
  EXPECT_TRUE(saver.finish());
  const FrameSaver::Load load = saver.load();
  EXPECT_LE(load.peakBytes, limits.bytes);
  EXPECT_EQ(load.frames, 0U);
  EXPECT_EQ(load.bytes, 0U);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(frameInFile(dir, i), i);
}

// The frames are held at the first write until every other one is encoded:
// then all are written in one batch, and their folder is flushed once, after
// all of them are whole on disk and before any counts as saved.
TEST(FrameSaverFolderFlush, OncePerBatchAfterTheWritesBeforeTheFramesAreSaved) {
  balmot_test::TempDir dir;
  constexpr int kFrames = static_cast<int>(FrameSaver::kBatchFrames);
  Watch watch;
  Gate gate;
  FrameSaver::Limits limits;
  limits.threads = 3;
  FrameSaver saver([&gate] { gate.waitTheFirstTime(); }, nullptr, limits);
  std::vector<std::size_t> savedAtFlush;
  std::vector<int> wholeAtFlush;
  watch.calls.onFolderFlush = [&] {
    savedAtFlush.push_back(saver.outcome().saved.size());
    int whole = 0;
    for (int i = 1; i <= kFrames; ++i) whole += frameInFile(dir, i) == i ? 1 : 0;
    wholeAtFlush.push_back(whole);
  };
  Loop loop(
      &saver, dir, kFrames, [](int i) { return i % 2 == 0; }, 64, 48);
  loop.join();
  const bool restEncoded = eventually(
      [&] { return saver.load().encodedFrames == static_cast<std::size_t>(kFrames - 1); });
  EXPECT_TRUE(saver.outcome().saved.empty());
  gate.openIt();
  EXPECT_TRUE(saver.finish());
  watching.store(nullptr);  // the flushes of the checks below are not the saves'
  ASSERT_TRUE(restEncoded);
  ASSERT_EQ(savedAtFlush.size(), 1U);
  EXPECT_EQ(savedAtFlush[0], 0U);
  EXPECT_EQ(wholeAtFlush[0], kFrames);
  EXPECT_EQ(saver.outcome().saved.size(), static_cast<std::size_t>(kFrames));
  EXPECT_EQ(saver.load().folderFlushes, 1);
}

// Slow and fast frames in turn on several threads, and two frames whose
// names are folders: the files are renamed into place in frame order, and
// the two failures are said in frame order.
TEST(FrameSaverOrder, FilesAndMessagesKeepTheFramesOrderOnSeveralThreads) {
  balmot_test::TempDir dir;
  constexpr int kFrames = 14;
  for (const int taken : {3, 8}) {
    ASSERT_EQ(mkdir(dir.file(Loop::name(taken)).c_str(), 0755), 0);
  }
  std::vector<std::string> renamed;
  std::string said;
  {
    Watch watch;
    FrameSaver::Limits limits;
    limits.threads = 4;
    FrameSaver saver({}, nullptr, limits);
    testing::internal::CaptureStderr();
    {
      Loop loop(
          &saver, dir, kFrames, [](int i) { return i % 3 != 0; }, 320, 240);
    }
    EXPECT_TRUE(saver.finish());
    said = testing::internal::GetCapturedStderr();
    const FrameSaver::Outcome outcome = saver.outcome();
    EXPECT_EQ(outcome.notSaved, (std::vector<int>{3, 8}));
    EXPECT_EQ(outcome.saved.size(), static_cast<std::size_t>(kFrames - 2));
    EXPECT_LE(saver.load().threads, 4);
    const std::lock_guard<std::mutex> lock(watch.calls.mutex);
    renamed = watch.calls.renamedOnto;
  }
  std::vector<std::string> expected;
  for (int i = 1; i <= kFrames; ++i) {
    if (i != 3 && i != 8) expected.push_back(Loop::name(i));
  }
  EXPECT_EQ(renamed, expected);
  for (int i = 1; i <= kFrames; ++i) {
    if (i != 3 && i != 8) {
      EXPECT_EQ(frameInFile(dir, i), i);
    }
  }
  const std::size_t third = said.find("Can not save frame number 3 to " + dir.file("f3.png"));
  const std::size_t eighth = said.find("Can not save frame number 8 to " + dir.file("f8.png"));
  ASSERT_NE(third, std::string::npos) << said;
  ASSERT_NE(eighth, std::string::npos) << said;
  EXPECT_LT(third, eighth) << said;
}

TEST(FrameSaverThreads, AtMostTheCoresThisProcessMayUseOrTheLimitGiven) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  int cores = CPU_COUNT(&mask);
  const int machine = static_cast<int>(std::thread::hardware_concurrency());
  if (machine > 0 && machine < cores) cores = machine;
  {
    FrameSaver saver;
    EXPECT_EQ(saver.load().threadLimit, cores);
  }
  // Slow frames handed over at once: more than one thread takes them, and
  // no more than the limit.
  balmot_test::TempDir dir;
  FrameSaver::Limits limits;
  limits.threads = 3;
  FrameSaver saver({}, nullptr, limits);
  {
    Loop loop(
        &saver, dir, 12, [](int) { return true; }, 320, 240);
  }
  EXPECT_TRUE(saver.finish());
  EXPECT_EQ(saver.load().threadLimit, 3);
  EXPECT_GE(saver.load().threads, 2);
  EXPECT_LE(saver.load().threads, 3);
  EXPECT_GT(saver.load().encodeSeconds, 0);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(frameInFile(dir, i), i);
}

}  // namespace
