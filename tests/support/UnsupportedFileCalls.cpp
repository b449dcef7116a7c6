// Linked ahead of the C library into a copy of save_image_main: makes one of
// the calls a save may find missing on a file system (a FUSE server without
// chmod, attributes or flags, no O_TMPFILE, no exchange) fail as such a file
// system fails it. BALMOT_TEST_UNSUPPORTED_CALL names the call (fchmod,
// fchown, flistxattr, fgetxattr, fsetxattr, fremovexattr, getflags, setflags,
// tmpfile, linkat, renameat2) and BALMOT_TEST_UNSUPPORTED_ERRNO the error
// number. Each failure is said on standard error ("NAME failed"), so that a
// test can tell the save met it. Error number 0 makes fchmod or fchown report
// success and change nothing, as a file system that ignores them does (vfat
// mounted with quiet, bindfs --chmod-ignore), said as "NAME ignored". Every other
// call goes to the C library.

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// True (errno set, the failure said) when the named call is to fail; errno
// 0 when it is to do nothing and report success.
bool failing(const char* call) {
  const char* chosen = std::getenv("BALMOT_TEST_UNSUPPORTED_CALL");
  const char* error = std::getenv("BALMOT_TEST_UNSUPPORTED_ERRNO");
  if (chosen == nullptr || error == nullptr || std::strcmp(chosen, call) != 0) return false;
  const int number = std::atoi(error);
  char said[64];
  const int length =
      std::snprintf(said, sizeof said, "%s %s\n", call, number == 0 ? "ignored" : "failed");
  if (length > 0) (void)!write(2, said, static_cast<std::size_t>(length));
  errno = number;
  return true;
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fchmod(int fd, mode_t mode) noexcept {
  if (failing("fchmod")) return errno == 0 ? 0 : -1;
  return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) noexcept {
  if (failing("fchown")) return errno == 0 ? 0 : -1;
  return next<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

ssize_t flistxattr(int fd, char* list, size_t size) noexcept {
  if (failing("flistxattr")) return -1;
  return next<ssize_t (*)(int, char*, size_t)>("flistxattr")(fd, list, size);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) noexcept {
  if (failing("fgetxattr")) return -1;
  return next<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr")(fd, name, value, size);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
  if (failing("fsetxattr")) return -1;
  return next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(fd, name, value,
                                                                                size, flags);
}

int fremovexattr(int fd, const char* name) noexcept {
  if (failing("fremovexattr")) return -1;
  return next<int (*)(int, const char*)>("fremovexattr")(fd, name);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if ((request == FS_IOC_GETFLAGS && failing("getflags")) ||
      (request == FS_IOC_SETFLAGS && failing("setflags"))) {
    return -1;
  }
  return next<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, argument);
}

int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    va_end(arguments);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && failing("tmpfile")) return -1;
  return next<int (*)(int, const char*, int, mode_t)>("openat")(folder, path, flags, mode);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept {
  if (failing("linkat")) return -1;
  return next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromFolder, from,
                                                                          toFolder, to, flags);
}

// renameat2 itself is RecordedFileCalls.cpp's (save_image_main links it too),
// which asks this first.
bool balmotTestRenameat2Refused() { return failing("renameat2"); }

}  // extern "C"
