// Preloaded into a program (LD_PRELOAD), this makes the display check's child
// process behave as on a busy machine: before it makes its window it computes
// for kBusySeconds, longer than the check lets a child sit silent. The
// program's own windows, made in the process that loaded this, are made at once.

#include <chrono>

#include <dlfcn.h>
#include <unistd.h>

#include <opencv2/highgui/highgui_c.h>

namespace {

constexpr double kBusySeconds = 7;
const pid_t loadedInto = getpid();

void computeFor(double seconds) {
  const auto start = std::chrono::steady_clock::now();
  volatile unsigned long sum = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
         seconds) {
    for (int i = 0; i < 10000; ++i) sum = sum + static_cast<unsigned long>(i);
  }
}

}  // namespace

extern "C" int cvNamedWindow(const char* name, int flags) {
  using NamedWindow = int (*)(const char*, int);
  static const auto real = reinterpret_cast<NamedWindow>(dlsym(RTLD_NEXT, "cvNamedWindow"));
  if (getpid() != loadedInto) computeFor(kBusySeconds);  // a forked child: the check
  return real(name, flags);
}
