#include "cvlegacy_replace_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvlegacy {
namespace {

// The folder part of path, with its separator ("" for a bare name).
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates a temporary file that did not exist before, beside the target. The
// mode 0666 is narrowed by the umask, as for a file fopen would create.
int createTemporary(const std::string& path, std::string* temporary) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = folderOf(path) + ".cvlegacy-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = stem + std::to_string(counter.fetch_add(1)) + ".tmp";
    const int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool replaceFileContents(const char* path, const unsigned char* bytes, std::size_t size) {
  std::string temporary;
  const int fd = createTemporary(path, &temporary);
  if (fd < 0) return false;

  bool ok = writeAll(fd, bytes, size);
  struct stat earlier {};
  if (ok && stat(path, &earlier) == 0 && S_ISREG(earlier.st_mode)) {
    ok = fchmod(fd, earlier.st_mode & 07777) == 0;
  }
  // Some file systems report a full disk only when the data is flushed.
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path) == 0;
  if (!ok) (void)unlink(temporary.c_str());
  return ok;
}

}  // namespace cvlegacy
