/*
 * Finds the reason for a failed load afterwards, by trying stat and open on the file anew;
 * loadError counts only once both succeed.
 */
#include "ImageFileProblem.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace balmot_programs {

std::string whyImageNotLoaded(const char* fileName, int loadError) {
  struct stat info = {};
  if (stat(fileName, &info) != 0) {
    if (errno == ENOENT) return "does not exist";
    return std::string("can not be reached: ") + std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) return "is a folder, not a file";
  // O_NONBLOCK keeps open() from waiting for a writer when the name is a FIFO.
  const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string("can not be opened: ") + std::strerror(errno);
  close(fd);
  if (loadError == ENOMEM) return "can not be decoded: memory ran out";
  return "can not be decoded as an image";
}

}  // namespace balmot_programs
