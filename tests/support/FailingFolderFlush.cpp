// A folder flush that fails, linked into a test build of snapreel ahead of
// the C library: where the working directory holds "failing-folder-flush.txt",
// every fsync of a folder waits the milliseconds that file gives, then fails
// with EIO, and the first one to begin makes the file
// "failing-folder-flush.started", so that a test knows a flush is under way.
// Every other fsync is the C library's.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

// The wait, or -1 when folder flushes are left alone; read once.
long folderFlushWait() {
  static const long wait = [] {
    std::ifstream file("failing-folder-flush.txt");
    long ms = -1;
    return file >> ms && ms >= 0 ? ms : -1L;
  }();
  return wait;
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  struct stat info = {};
  const long wait = folderFlushWait();
  if (wait < 0 || fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return next(fd);
  static std::atomic_flag started = ATOMIC_FLAG_INIT;
  if (!started.test_and_set()) {
    const int made = open("failing-folder-flush.started", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) (void)close(made);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  errno = EIO;
  return -1;
}
