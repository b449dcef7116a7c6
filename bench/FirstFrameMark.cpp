// Preloaded into a program (LD_PRELOAD) by the start-up benchmark: when the
// first wait for the display that follows a shown image returns, writes the
// monotonic clock's time then (nanoseconds, 8 bytes) to the file descriptor
// FIRST_FRAME_MARK_FD names. OpenCV's Qt windows paint inside that wait, so
// by then the first frame is on the window. Other processes (the display
// check's child) and later frames write nothing.

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <unistd.h>

#include <opencv2/core/types_c.h>
#include <opencv2/core.hpp>

namespace {

const pid_t loadedInto = getpid();
bool shown = false;
bool marked = false;

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void markIfFirstFrame() {
  if (!shown || marked || getpid() != loadedInto) return;
  marked = true;
  const char* fd = std::getenv("FIRST_FRAME_MARK_FD");
  if (fd == nullptr) return;
  timespec now{};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  (void)!write(std::atoi(fd), &ns, sizeof ns);
}

}  // namespace

extern "C" void cvShowImage(const char* name, const CvArr* image) {
  static const auto real = next<void (*)(const char*, const CvArr*)>("cvShowImage");
  real(name, image);
  shown = true;
}

extern "C" int cvWaitKey(int delay) {
  static const auto real = next<int (*)(int)>("cvWaitKey");
  const int key = real(delay);
  markIfFirstFrame();
  return key;
}

namespace cv {

// The programs wait through cv::waitKeyEx, whole key codes.
int waitKeyEx(int delay) {
  static const auto real = next<int (*)(int)>("_ZN2cv9waitKeyExEi");
  const int key = real(delay);
  markIfFirstFrame();
  return key;
}

}  // namespace cv
