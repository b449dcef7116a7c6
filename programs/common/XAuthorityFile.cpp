#include "XAuthorityFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace balmot_programs {

namespace {

// Enough to find out that the file can be read.
constexpr std::size_t kBytesLookedAt = 4096;

// The file libXau's XauFileName() gives, and how a message names it; empty
// when none is named (no HOME either).
std::string xAuthorityPath(std::string* named) {
  const char* set = std::getenv("XAUTHORITY");
  if (set != nullptr) {
    *named = std::string("XAUTHORITY=") + set;
    return set;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return "";
  std::string path = std::string(home) + (home[1] == '\0' ? "" : "/") + ".Xauthority";
  *named = "the cookie file " + path + " (XAUTHORITY is not set)";
  return path;
}

const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

XAuthorityFile notAFile(const std::string& named, mode_t mode, std::string* fault) {
  *fault = named + " is " + kindOf(mode) +
           ", not a file of X cookies (a connection could wait on it for ever): point "
           "XAUTHORITY at the display's cookie file (xauth info names the one in use), or unset "
           "it";
  return XAuthorityFile::kHoldsTheConnection;
}

XAuthorityFile noCookie(const std::string& named, const std::string& what, std::string* fault) {
  *fault = named + " " + what +
           ": point XAUTHORITY at a cookie file this user can read (xauth info names the one "
           "in use)";
  return XAuthorityFile::kGivesNoCookie;
}

std::string becauseOf(int error) { return std::string("(") + std::strerror(error) + ")"; }

}  // namespace

XAuthorityFile lookAtXAuthorityFile(std::string* fault) {
  std::string named;
  const std::string path = xAuthorityPath(&named);
  if (path.empty()) return XAuthorityFile::kReadable;
  struct stat info = {};
  if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    return noCookie(
        named, error == ENOENT ? "does not exist" : "cannot be reached " + becauseOf(error), fault);
  }
  if (S_ISDIR(info.st_mode)) return noCookie(named, "is a folder, not a file of X cookies", fault);
  // A device is never opened: opening one can do something (a tape rewinds).
  if (!S_ISREG(info.st_mode)) return notAFile(named, info.st_mode, fault);
  // Without blocking: what is a FIFO by now does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return noCookie(named, "cannot be read by this user " + becauseOf(errno), fault);
  XAuthorityFile state = XAuthorityFile::kReadable;
  char bytes[kBytesLookedAt];
  const bool known = fstat(fd, &info) == 0;
  if (known && !S_ISREG(info.st_mode)) {
    state = notAFile(named, info.st_mode, fault);
  } else if (!known || read(fd, bytes, sizeof bytes) < 0) {
    state = noCookie(named, "cannot be read " + becauseOf(errno), fault);
  }
  (void)close(fd);
  return state;
}

}  // namespace balmot_programs
