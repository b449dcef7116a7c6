// snapreel's saves: at most a bound of frames and of bytes wait, the frames
// are encoded on several threads and written in their order, their folder is
// flushed once per batch before any of them counts as saved, a batch whose
// flush fails or is given up is not saved, and every message keeps the
// frames' order.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "durable_write.h"
#include "snapreel/FolderFlush.h"
#include "snapreel/FrameSaver.h"
#include "support/TestFiles.h"

namespace {

// What the saves ask of the file system, seen from inside this process: the
// paths opened to be written (O_CREAT), the names files are renamed onto,
// and how many files and folders were flushed (fsync). An open or a file
// flush can be held; a folder flush held or made to fail.
struct FileSystemCalls {
  std::mutex mutex;
  std::vector<std::string> openedToWrite;  // in the order the opens returned
  std::vector<std::string> renamedOnto;
  // Run before an open that may create path, and before a file's flush.
  std::function<void(const std::string& path)> onOpenToWrite;
  std::function<void(int fd)> onFileFlush;
  int fileFlushes = 0;  // counted once the flush has returned
  // Runs before a folder's flush; what it returns, when not 0, is the errno
  // the flush fails with instead.
  std::function<int()> onFolderFlush;
  int folderFlushes = 0;  // counted once onFolderFlush has returned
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
      const int error = calls->onFolderFlush ? calls->onFolderFlush() : 0;
      {
        const std::lock_guard<std::mutex> lock(calls->mutex);
        ++calls->folderFlushes;
      }
      // calls may be gone from here on.
      if (error != 0) {
        errno = error;
        return -1;
      }
    } else if (S_ISREG(info.st_mode)) {
      if (calls->onFileFlush) calls->onFileFlush(fd);
      const int result = next(fd);
      const int error = errno;
      {
        const std::lock_guard<std::mutex> lock(calls->mutex);
        ++calls->fileFlushes;
      }
      errno = error;
      return result;
    }
  }
  return next(fd);
}

// An open that may create path is watched (O_CREAT and O_TMPFILE take a mode).
extern "C" int open(const char* path, int flags, ...) {
  static const auto next =
      reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  FileSystemCalls* calls = watching.load();
  const bool creating = calls != nullptr && (flags & O_CREAT) != 0;
  if (creating && calls->onOpenToWrite) calls->onOpenToWrite(path);
  const int fd = next(path, flags, mode);
  if (creating && fd >= 0) {
    const int error = errno;
    {
      const std::lock_guard<std::mutex> lock(calls->mutex);
      calls->openedToWrite.emplace_back(path);
    }
    errno = error;
  }
  return fd;
}

// The same call under its large-file name (one function in the C library).
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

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
using balmot_test::occurrences;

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

// Limits of at most this many saving threads, the bounds as they come.
FrameSaver::Limits upToThreads(int threads) {
  FrameSaver::Limits limits;
  limits.threads = threads;
  return limits;
}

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

// The frame a file being flushed holds, read through its descriptor (a
// scratch file has no name yet); -1 when it does not decode.
int frameInFlushedFile(int fd) {
  const cv::Mat held = cv::imread("/proc/self/fd/" + std::to_string(fd), cv::IMREAD_COLOR);
  if (held.empty()) return -1;
  const cv::Vec3b mark = held.at<cv::Vec3b>(0, 0);
  return mark[1] == 0 && mark[2] == 255 ? mark[0] : -1;
}

// Frames from to last.
std::vector<int> frames(int from, int last) {
  std::vector<int> all;
  for (int i = from; i <= last; ++i) all.push_back(i);
  return all;
}

// Each of these frames is said not saved, with its file, in this order.
void expectSaidNotSavedInOrder(const std::string& said, const std::vector<int>& notSaved,
                               const std::function<std::string(int)>& fileOf) {
  std::size_t before = 0;
  for (const int i : notSaved) {
    const std::size_t at =
        said.find("Can not save frame number " + std::to_string(i) + " to " + fileOf(i));
    ASSERT_NE(at, std::string::npos) << "frame " << i << ": " << said;
    EXPECT_GE(at, before) << "frame " << i << " out of order: " << said;
    before = at;
  }
}

// finish(), given up after seconds: a save that never ends fails the test
// instead of holding up the suite.
bool finishWithin(FrameSaver* saver, double seconds) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  volatile std::sig_atomic_t late = 0;
  std::thread deadline([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done; })) {
      late = 1;
    }
  });
  const bool result = saver->finish(&late);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  finished.notify_all();
  deadline.join();
  return result;
}

// Frames 1 to count handed over while the first write is held at gate, which
// opens once every other frame is encoded: count frames ready to be written
// at once. False when they never were.
bool handOverReadyAtOnce(FrameSaver* saver, Gate* gate, const balmot_test::TempDir& dir,
                         int count) {
  {
    Loop loop(saver, dir, count, [](int) { return false; });
  }
  const bool ready = eventually(
      [&] { return saver->load().encodedFrames == static_cast<std::size_t>(count - 1); });
  gate->openIt();
  return ready;
}

TEST(FrameSaverQueue, HoldsAtMostItsFrameBoundAndSavesEveryFrameInOrder) {
  balmot_test::TempDir dir;
  Gate gate;
  FrameSaver saver([&gate] { gate.waitTheFirstTime(); });
  const std::size_t bound = saver.load().frameBound;
  const int kFrames = static_cast<int>(bound) + 4;
  Loop loop(&saver, dir, kFrames, [](int) { return false; });
  // The first frame's save is held: the queue fills to its bound and stays.
  EXPECT_TRUE(eventually([&] { return loop.handed() >= static_cast<int>(bound); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(loop.handed(), static_cast<int>(bound));
  EXPECT_EQ(saver.load().frames, bound);
  EXPECT_EQ(saver.load().lastWaitFor, FrameSaver::Bound::kFrames);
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
  EXPECT_EQ(saver.load().peakFrames, bound);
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
  EXPECT_EQ(saver.load().lastWaitFor, FrameSaver::Bound::kBytes);
  gate.openIt();
  loop.join();
  EXPECT_TRUE(saver.finish());
  const FrameSaver::Load load = saver.load();
  EXPECT_LE(load.peakBytes, limits.bytes);
  EXPECT_EQ(load.frames, 0U);
  EXPECT_EQ(load.bytes, 0U);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(frameInFile(dir, i), i);
}

// With the queue full and *giveUp set, a handover does not wait: it returns
// false, names its frame not saved, and the bound holds.
TEST(FrameSaverQueue, AHandoverGivenUpReturnsFalseAndKeepsTheBound) {
  balmot_test::TempDir dir;
  volatile std::sig_atomic_t giveUp = 0;
  Gate gate;
  FrameSaver saver([&gate] { gate.waitTheFirstTime(); }, &giveUp);
  const std::size_t bound = saver.load().frameBound;
  const int kFull = static_cast<int>(bound);
  {
    Loop loop(&saver, dir, kFull, [](int) { return false; });
  }
  EXPECT_EQ(saver.load().frames, bound);
  giveUp = 1;
  cv::Mat frame = testFrame(kFull + 1, false);
  IplImage header = cvIplImage(frame);
  bool waited = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(
      saver.queueCopy(&header, kFull + 1, dir.file(Loop::name(kFull + 1)).c_str(), &waited));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(waited);
  expectSaidNotSavedInOrder(said, {kFull + 1}, [&](int i) { return dir.file(Loop::name(i)); });
  EXPECT_EQ(saver.load().frames, bound);
  EXPECT_EQ(saver.load().peakFrames, bound);
  giveUp = 0;
  gate.openIt();
  EXPECT_TRUE(finishWithin(&saver, 30));
  EXPECT_EQ(saver.outcome().saved, frames(1, kFull));
  EXPECT_EQ(saver.outcome().notSaved, std::vector<int>{kFull + 1});
  EXPECT_FALSE(balmot_test::fileExists(dir.file(Loop::name(kFull + 1))));
}

// The frames are held at the first write until every other one is encoded:
// then all are written in one batch, and their folder is flushed once, after
// all of them are whole on disk and each file is flushed, and before any
// counts as saved.
TEST(FrameSaverFolderFlush, OncePerBatchAfterTheWritesBeforeTheFramesAreSaved) {
  balmot_test::TempDir dir;
  constexpr int kFrames = static_cast<int>(FrameSaver::kBatchFrames);
  Watch watch;
  Gate gate;
  const FrameSaver::Limits limits = upToThreads(3);
  FrameSaver saver([&gate] { gate.waitTheFirstTime(); }, nullptr, limits);
  std::vector<std::size_t> savedAtFlush;
  std::vector<int> wholeAtFlush, filesFlushedAtFlush;
  watch.calls.onFolderFlush = [&] {
    savedAtFlush.push_back(saver.outcome().saved.size());
    int whole = 0;
    for (int i = 1; i <= kFrames; ++i) whole += frameInFile(dir, i) == i ? 1 : 0;
    wholeAtFlush.push_back(whole);
    const std::lock_guard<std::mutex> lock(watch.calls.mutex);
    filesFlushedAtFlush.push_back(watch.calls.fileFlushes);
    return 0;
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
  EXPECT_EQ(filesFlushedAtFlush[0], kFrames);  // each file flushed before the folder
  EXPECT_EQ(saver.outcome().saved.size(), static_cast<std::size_t>(kFrames));
  EXPECT_EQ(saver.load().folderFlushes, 1);
}

// More frames ready at once than a batch holds: a batch's worth of files for
// the first folder flush, the rest for the second. A flush that fails makes
// the frames of its batch not saved, and only those; each is said, in order.
TEST(FrameSaverFolderFlush, AtMostABatchPerFlushAndAFailedFlushLosesItsBatch) {
  constexpr int kFrames = 12;
  constexpr int kBatch = static_cast<int>(FrameSaver::kBatchFrames);
  const struct {
    const char* what;
    std::vector<int> errors;  // of the folder flushes, in turn
    std::vector<int> saved;
  } cases[] = {
      {"both flushes succeed", {0, 0}, frames(1, kFrames)},
      {"the first flush fails", {EIO, 0}, frames(kBatch + 1, kFrames)},
      {"the second flush fails", {0, EIO}, frames(1, kBatch)},
  };
  for (const auto& c : cases) {
    balmot_test::TempDir dir;
    Watch watch;
    Gate gate;
    const FrameSaver::Limits limits = upToThreads(3);
    FrameSaver saver([&gate] { gate.waitTheFirstTime(); }, nullptr, limits);
    std::vector<int> filesAtFlush;  // frames whole in their files at each folder flush
    watch.calls.onFolderFlush = [&] {
      int whole = 0;
      for (int i = 1; i <= kFrames; ++i) whole += frameInFile(dir, i) == i ? 1 : 0;
      filesAtFlush.push_back(whole);
      return filesAtFlush.size() <= c.errors.size() ? c.errors[filesAtFlush.size() - 1] : 0;
    };
    testing::internal::CaptureStderr();
    const bool ready = handOverReadyAtOnce(&saver, &gate, dir, kFrames);
    EXPECT_TRUE(finishWithin(&saver, 30)) << c.what;
    watching.store(nullptr);  // the flushes of the checks below are not the saves'
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready) << c.what;
    EXPECT_EQ(filesAtFlush, (std::vector<int>{kBatch, kFrames})) << c.what;
    const FrameSaver::Outcome outcome = saver.outcome();
    EXPECT_EQ(outcome.saved, c.saved) << c.what;
    std::vector<int> notSaved;
    for (int i = 1; i <= kFrames; ++i) {
      if (std::find(c.saved.begin(), c.saved.end(), i) == c.saved.end()) notSaved.push_back(i);
    }
    EXPECT_EQ(outcome.notSaved, notSaved) << c.what;
    expectSaidNotSavedInOrder(said, notSaved, [&](int i) { return dir.file(Loop::name(i)); });
    EXPECT_EQ(occurrences(said, "Can not save"), static_cast<int>(notSaved.size())) << said;
  }
}

// A frame that cannot be encoded, ahead of three that can: the three are
// saved, the one is said not saved, and the saves end at once (the writer
// takes a frame that failed to encode as it takes one that was encoded).
TEST(FrameSaverEncode, AFrameThatCannotBeEncodedCostsNoOtherFrame) {
  const struct {
    const char* what;
    int type;
    const char* name;
  } cases[] = {
      {"a two-channel frame as JPEG", CV_8UC2, "f1.jpg"},
      {"an extension no encoder has", CV_8UC3, "f1.xyz"},
  };
  for (const auto& c : cases) {
    balmot_test::TempDir dir;
    const FrameSaver::Limits limits = upToThreads(2);
    FrameSaver saver({}, nullptr, limits);
    const auto fileOf = [&](int i) { return dir.file(i == 1 ? c.name : Loop::name(i)); };
    testing::internal::CaptureStderr();
    cv::Mat bad(6, 8, c.type, cv::Scalar::all(9));
    IplImage badHeader = cvIplImage(bad);
    EXPECT_TRUE(saver.queueCopy(&badHeader, 1, fileOf(1).c_str())) << c.what;
    for (int i = 2; i <= 4; ++i) {
      cv::Mat frame = testFrame(i, false);
      IplImage header = cvIplImage(frame);
      EXPECT_TRUE(saver.queueCopy(&header, i, fileOf(i).c_str())) << c.what;
    }
    EXPECT_TRUE(finishWithin(&saver, 10)) << c.what << ": the saves did not end";
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(saver.outcome().saved, frames(2, 4)) << c.what;
    EXPECT_EQ(saver.outcome().notSaved, std::vector<int>{1}) << c.what;
    expectSaidNotSavedInOrder(said, {1}, fileOf);
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(frameInFile(dir, i), i) << c.what;
    EXPECT_FALSE(balmot_test::fileExists(fileOf(1))) << c.what;
  }
}

// A folder flush that blocks, and the saves given up from a third thread
// while one waits in finish() and the loop waits for room in queueCopy():
// every frame handed over is said not saved, in order, the blocked batch's
// included; finish() and queueCopy() return false; and nothing changes when
// the flush comes back, failed or not, nor when the saver is gone by then.
TEST(FrameSaverGiveUp, AFlushThatBlocksAndIsGivenUpCallsNoFrameSaved) {
  constexpr int kFrames = 30;  // more than the bound and a batch hold
  const struct {
    const char* what;
    int error;  // the flush's, once let go
    bool goneFirst;
  } cases[] = {
      {"the flush then fails", EIO, false},
      {"the flush then succeeds", 0, false},
      {"the saver is gone when the flush succeeds", 0, true},
  };
  for (const auto& c : cases) {
    balmot_test::TempDir dir;
    Watch watch;
    Gate flush;
    std::atomic<bool> flushing{false};
    watch.calls.onFolderFlush = [&] {
      flushing = true;
      flush.waitTheFirstTime();
      return c.error;
    };
    const FrameSaver::Limits limits = upToThreads(3);
    auto saver = std::make_unique<FrameSaver>(std::function<void()>(), nullptr, limits);
    std::vector<int> taken(kFrames + 1, -1);  // what queueCopy() returned for each frame
    std::atomic<int> handed{0};
    testing::internal::CaptureStderr();
    std::thread loop([&] {
      for (int i = 1; i <= kFrames; ++i) {
        cv::Mat frame = testFrame(i, false);
        IplImage header = cvIplImage(frame);
        taken[i] = saver->queueCopy(&header, i, dir.file(Loop::name(i)).c_str()) ? 1 : 0;
        handed.fetch_add(1);
      }
    });
    const bool full = eventually(
        [&] { return flushing.load() && saver->load().frames == saver->load().frameBound; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the loop waits for room
    const int waiting = handed.load() + 1;
    std::atomic<int> finished{-1};
    std::thread finishing([&] { finished = saver->finish() ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // finish() waits
    const FrameSaver::Outcome given = saver->giveUp();
    EXPECT_TRUE(eventually([&] { return finished.load() >= 0 && handed.load() == kFrames; }))
        << c.what << ": finish() or queueCopy() did not return";
    loop.join();
    finishing.join();
    EXPECT_TRUE(full) << c.what;
    EXPECT_GE(waiting, static_cast<int>(saver->load().frameBound + 1)) << c.what;
    EXPECT_TRUE(given.saved.empty()) << c.what;
    EXPECT_EQ(given.notSaved, frames(1, waiting)) << c.what;
    EXPECT_EQ(finished.load(), 0) << c.what;
    for (int i = 1; i <= kFrames; ++i) EXPECT_EQ(taken[i], i < waiting ? 1 : 0) << "frame " << i;
    if (c.goneFirst) saver.reset();
    flush.openIt();
    // The flush has returned once the watch counts it; then the writer.
    EXPECT_TRUE(eventually([&] {
      const std::lock_guard<std::mutex> lock(watch.calls.mutex);
      return watch.calls.folderFlushes == 1;
    }));
    if (c.goneFirst) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else {
      EXPECT_TRUE(eventually([&] { return saver->load().folderFlushes == 1; })) << c.what;
      EXPECT_TRUE(saver->outcome().saved.empty()) << c.what;
      EXPECT_EQ(saver->outcome().notSaved, given.notSaved) << c.what;
      EXPECT_FALSE(saver->finish()) << c.what;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    expectSaidNotSavedInOrder(said, given.notSaved, [&](int i) { return dir.file(Loop::name(i)); });
    EXPECT_EQ(occurrences(said, "Can not save"), waiting) << c.what << ": " << said;
  }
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
    const FrameSaver::Limits limits = upToThreads(4);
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

// The first frame's open is held a while, and its file's flush until another
// frame's file is flushed, and a while after (that frame then waits for its
// turn): the files were flushed side by side (another before the first
// frame's was over), yet no name appeared and no file took its name before
// the earlier frames' did, and while the first frame's flush was held no
// frame was under its name.
TEST(FrameSaverOrder, ABatchIsFlushedSideBySideYetItsNamesChangeInFrameOrder) {
  balmot_test::TempDir dir;
  constexpr int kFrames = 6;
  std::mutex mutex;
  std::condition_variable changed;
  bool firstFlushed = false;
  int othersFlushed = 0, othersBesideTheFirst = 0;
  int namedWhileHeld = -1;
  std::vector<std::string> opened, renamed;
  {
    Watch watch;
    watch.calls.onOpenToWrite = [&](const std::string& path) {
      if (path == dir.file(Loop::name(1))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    };
    watch.calls.onFileFlush = [&](int fd) {
      const bool first = frameInFlushedFile(fd) == 1;
      std::unique_lock<std::mutex> lock(mutex);
      if (first) {
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return othersFlushed > 0; });
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the other flush ends
        int named = 0;
        for (int i = 1; i <= kFrames; ++i) named += frameInFile(dir, i) == i ? 1 : 0;
        lock.lock();
        namedWhileHeld = named;
        firstFlushed = true;
      } else {
        ++othersFlushed;
        if (!firstFlushed) ++othersBesideTheFirst;
      }
      changed.notify_all();
    };
    const FrameSaver::Limits limits = upToThreads(4);
    FrameSaver saver({}, nullptr, limits);
    {
      Loop loop(
          &saver, dir, kFrames, [](int) { return true; }, 320, 240);
    }
    EXPECT_TRUE(finishWithin(&saver, 60));
    EXPECT_EQ(saver.outcome().saved, frames(1, kFrames));
    watching.store(nullptr);
    const std::lock_guard<std::mutex> lock(watch.calls.mutex);
    for (const std::string& path : watch.calls.openedToWrite) {
      if (path.rfind(dir.path() + "/f", 0) == 0) opened.push_back(path);
    }
    renamed = watch.calls.renamedOnto;
  }
  EXPECT_GE(othersBesideTheFirst, 1) << "no file was flushed before the first frame's was";
  EXPECT_EQ(namedWhileHeld, 0) << "a frame took its name before the first frame did";
  std::vector<std::string> names, paths;
  for (int i = 1; i <= kFrames; ++i) {
    names.push_back(Loop::name(i));
    paths.push_back(dir.file(Loop::name(i)));
    EXPECT_EQ(frameInFile(dir, i), i);
  }
  EXPECT_EQ(opened, paths) << "the names did not appear in frame order";
  EXPECT_EQ(renamed, names) << "the files did not take their names in frame order";
}

// The first frame's name is a FIFO that takes its bytes only as the test
// reads them, so the frames after it, flushed aside, wait for their turn.
// Given up then, every frame is said not saved, and the waiting writes stop
// waiting and leave their names as a failed save does: no scratch file, a
// file the open made gone, an earlier file as it was. Nothing changes when
// the first frame's write ends.
TEST(FrameSaverGiveUp, WritesWaitingForTheirTurnStopAndLeaveTheirNamesAsTheyWere) {
  constexpr int kFrames = 5;
  const std::string kEarlier = "an earlier file";
  const struct {
    const char* what;
    bool earlier;  // the later frames' names hold files already
    bool named;    // named scratch files, as where O_TMPFILE is missing
  } cases[] = {
      {"new names, unnamed scratch files", false, false},
      {"new names, named scratch files", false, true},
      {"earlier files, named scratch files", true, true},
  };
  for (const auto& c : cases) {
    balmot_test::TempDir dir;
    const auto fileOf = [&](int i) { return dir.file(Loop::name(i)); };
    ASSERT_EQ(mkfifo(fileOf(1).c_str(), 0600), 0);
    const int reader = open(fileOf(1).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (int i = 2; i <= kFrames && c.earlier; ++i) balmot_test::writeTextFile(fileOf(i), kEarlier);
    const std::set<std::string> before = balmot_test::folderEntries(dir.path());
    durable_write::allowUnnamedScratchFiles(!c.named);
    Watch watch;
    const FrameSaver::Limits limits = upToThreads(4);
    FrameSaver saver({}, nullptr, limits);
    testing::internal::CaptureStderr();
    {
      // The first frame's noise is far more than a pipe holds.
      Loop loop(
          &saver, dir, kFrames, [](int i) { return i == 1; }, 320, 240);
    }
    const bool waiting = eventually([&] {
      const std::lock_guard<std::mutex> lock(watch.calls.mutex);
      return watch.calls.fileFlushes >= 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // at its turn
    const FrameSaver::Outcome given = saver.giveUp();
    const bool left = eventually([&] { return balmot_test::folderEntries(dir.path()) == before; });
    const std::set<std::string> entries = balmot_test::folderEntries(dir.path());
    // The first frame's write ends once its bytes are read.
    ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
    char buffer[65536];
    while (read(reader, buffer, sizeof buffer) > 0) {
    }
    (void)close(reader);
    EXPECT_FALSE(finishWithin(&saver, 30)) << c.what;
    durable_write::allowUnnamedScratchFiles(true);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(waiting) << c.what;
    EXPECT_TRUE(left) << c.what << ": " << entries.size() << " entries";
    for (int i = 2; i <= kFrames && c.earlier; ++i) {
      EXPECT_EQ(balmot_test::readTextFile(fileOf(i)), kEarlier) << c.what << ", frame " << i;
    }
    EXPECT_TRUE(given.saved.empty()) << c.what;
    EXPECT_EQ(given.notSaved, frames(1, kFrames)) << c.what;
    EXPECT_TRUE(saver.outcome().saved.empty()) << c.what;
    EXPECT_EQ(saver.outcome().notSaved, given.notSaved) << c.what;
    expectSaidNotSavedInOrder(said, given.notSaved, fileOf);
    EXPECT_EQ(occurrences(said, "Can not save"), kFrames) << c.what << ": " << said;
  }
}

// The first frame's write is held after it returns (afterEachSave), so the
// frames after it are written aside and wait for their turn to take their
// names: what a write is said to take (the drop message's "Writing a frame
// to the disk takes") is the disk's time, not that wait.
TEST(FrameSaverLoad, AWritesTimeLeavesOutItsWaitForTheEarlierWrites) {
  balmot_test::TempDir dir;
  std::atomic<int> calls{0};
  const FrameSaver::Limits limits = upToThreads(4);
  FrameSaver saver(
      [&calls] {
        if (calls.fetch_add(1) == 0) std::this_thread::sleep_for(std::chrono::seconds(2));
      },
      nullptr, limits);
  {
    Loop loop(
        &saver, dir, 3, [](int) { return true; }, 320, 240);
  }
  ASSERT_TRUE(finishWithin(&saver, 30));
  EXPECT_EQ(saver.outcome().saved, frames(1, 3));
  // A mean that counted the 2 s waited by one frame or two would be 0.5 s
  // or more.
  EXPECT_LT(saver.load().writeSeconds, 0.3);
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
  const FrameSaver::Limits limits = upToThreads(3);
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

// Each frame handed over once the one before is written: from the second
// frame on, the copy goes into the first one's buffer, and every file holds
// its own frame; a frame of another size gets a buffer of its own.
TEST(FrameSaverCopies, AFrameIsCopiedIntoTheBufferOfOneEncodedBefore) {
  balmot_test::TempDir dir;
  constexpr int kFrames = 6;
  const FrameSaver::Limits limits = upToThreads(2);
  FrameSaver saver({}, nullptr, limits);
  for (int i = 1; i <= kFrames + 1; ++i) {
    const bool larger = i == kFrames + 1;
    cv::Mat frame = testFrame(i, true, larger ? 16 : 8, larger ? 12 : 6);
    IplImage header = cvIplImage(frame);
    ASSERT_TRUE(saver.queueCopy(&header, i, dir.file(Loop::name(i)).c_str()));
    ASSERT_TRUE(eventually([&] { return saver.load().frames == 0; }));
    EXPECT_EQ(saver.load().copiesMade, larger ? 2U : 1U) << "frame " << i;
  }
  EXPECT_TRUE(saver.finish());
  EXPECT_EQ(saver.load().bytes, 0U);  // the spare copies go once every frame is written
  for (int i = 1; i <= kFrames + 1; ++i) {
    const cv::Mat saved = cv::imread(dir.file(Loop::name(i)), cv::IMREAD_UNCHANGED);
    const bool larger = i == kFrames + 1;
    const cv::Mat expected = testFrame(i, true, larger ? 16 : 8, larger ? 12 : 6);
    ASSERT_EQ(saved.size(), expected.size()) << "frame " << i;
    EXPECT_EQ(cv::norm(saved, expected, cv::NORM_INF), 0) << "frame " << i;
  }
}

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Two descriptors of one folder and one of another: two flushes, the first
// folder's failure marks both of its descriptors and no other, and every
// descriptor is closed.
TEST(FolderFlush, OnceAFolderAndAFailureMarksItsDescriptorsOnly) {
  const struct {
    const char* what;
    std::vector<int> errors;  // of the two flushes, in turn
    std::vector<bool> flushed;
  } cases[] = {
      {"both succeed", {0, 0}, {true, true, true, true}},
      {"the first folder's fails", {EIO, 0}, {false, true, false, true}},
      {"the second folder's fails", {0, EIO}, {true, false, true, true}},
  };
  for (const auto& c : cases) {
    balmot_test::TempDir first;
    balmot_test::TempDir second;
    Watch watch;
    std::size_t flush = 0;
    watch.calls.onFolderFlush = [&] { return c.errors[flush++]; };
    const std::vector<int> folders = {open(first.path().c_str(), O_RDONLY | O_DIRECTORY),
                                      open(second.path().c_str(), O_RDONLY | O_DIRECTORY),
                                      open(first.path().c_str(), O_RDONLY | O_DIRECTORY), -1};
    for (std::size_t i = 0; i + 1 < folders.size(); ++i) ASSERT_GE(folders[i], 0);
    int flushes = 0;
    const std::vector<bool> flushed = balmot_programs::flushFolders(folders, &flushes);
    watching.store(nullptr);
    EXPECT_EQ(flushed, c.flushed) << c.what;
    EXPECT_EQ(flushes, 2) << c.what;
    EXPECT_EQ(flush, 2U) << c.what;
    for (std::size_t i = 0; i + 1 < folders.size(); ++i) EXPECT_FALSE(isOpen(folders[i])) << c.what;
  }
}

}  // namespace
