// Preloaded into a program (LD_PRELOAD), this takes libxcb away from the
// display check: dlopen("libxcb.so.1") fails, and leaves a file at the path
// NO_XCB_LIBRARY_MARK names, so a test can tell that the check asked for it.
// Libraries loaded as others' dependencies (Qt's xcb platform) are not
// touched.

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" void* dlopen(const char* file, int mode) {
  using Open = void* (*)(const char*, int);
  static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
  if (file != nullptr && std::strcmp(file, "libxcb.so.1") == 0) {
    const char* mark = std::getenv("NO_XCB_LIBRARY_MARK");
    if (mark != nullptr) {
      const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
    return nullptr;
  }
  return real(file, mode);
}
