#include "cvlegacy_write_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvlegacy {
namespace {

std::atomic<bool> unnamedScratchAllowed{true};

// A descriptor that closes itself; close() reports whether the close worked.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) (void)::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) (void)::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

// Keeps the errno of the first failure while cleaning up after it.
class SavedErrno {
 public:
  SavedErrno() : saved_(errno) {}
  ~SavedErrno() { errno = saved_; }
  SavedErrno(const SavedErrno&) = delete;
  SavedErrno& operator=(const SavedErrno&) = delete;

 private:
  int saved_;
};

// Holds back every signal that can be held while a complete scratch file has
// a name of its own, so that Ctrl-C or SIGTERM arriving then takes effect
// after the rename instead of leaving the file under that name. (SIGKILL
// cannot be held: one that lands in these two system calls leaves the
// complete image under the scratch name.)
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t all;
    sigfillset(&all);
    held_ = pthread_sigmask(SIG_BLOCK, &all, &before_) == 0;
  }
  ~HeldSignals() {
    if (held_) (void)pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_{};
  bool held_ = false;
};

// The folder in which a name is looked up, and the name.
struct Entry {
  Descriptor folder;
  bool folderReadable = false;  // false: an O_PATH descriptor, which cannot be flushed
  std::string name;
};

// "a/b/c.png" -> "a/b" and "c.png"; "c.png" -> "." and "c.png"; "/c.png" -> "/".
// False for a path that names no file in a folder ("", "dir/", "a/..").
bool splitPath(const std::string& path, std::string* folder, std::string* name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
  if (name->empty() || *name == "." || *name == "..") {
    errno = EISDIR;
    return false;
  }
  return true;
}

// Opens a folder for reading (so that it can be flushed), or only as a place
// to look names up where it may be searched but not read.
bool openFolder(int at, const std::string& folder, Entry* entry) {
  int fd = openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  entry->folderReadable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = openat(at, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  entry->folder = Descriptor(fd);
  return true;
}

// Follows symbolic links at the end of path as open() would, to the folder and
// name of the file a direct write would reach (which need not exist). A
// relative link is taken from the folder of the link.
bool resolveFinalEntry(const char* path, Entry* entry) {
  constexpr int kMaxLinks = 40;  // the kernel's own bound (ELOOP)
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::string folder, name;
    if (!splitPath(current, &folder, &name)) return false;
    const int at = entry->folder.valid() ? entry->folder.get() : AT_FDCWD;
    Entry next;
    if (!openFolder(at, folder, &next)) return false;
    *entry = std::move(next);
    entry->name = name;

    char target[PATH_MAX];
    const ssize_t length = readlinkat(entry->folder.get(), name.c_str(), target, sizeof target);
    if (length < 0) return errno == EINVAL || errno == ENOENT;  // not a link, or no entry yet
    if (static_cast<std::size_t>(length) >= sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    current.assign(target, static_cast<std::size_t>(length));
  }
  errno = ELOOP;
  return false;
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The mode a file created with 0666 gets from this process's umask. Linux
// shows the umask in /proc/self/status; elsewhere it is read by setting it,
// which other threads must not race with.
mode_t newFileMode() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    (void)std::fclose(status);
    if (found) return 0666 & ~static_cast<mode_t>(mask);
  }
  static std::mutex umaskMutex;
  const std::lock_guard<std::mutex> lock(umaskMutex);
  const mode_t mask = umask(022);
  (void)umask(mask);
  return 0666 & ~mask;
}

// A name nobody can guess, so that no other process (in this PID namespace or
// another) makes or meets it.
std::string randomScratchName() {
  static std::atomic<unsigned long long> counter{0};
  unsigned long long value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<unsigned long long>(getpid()) * 0x9E3779B97F4A7C15ULL ^
            static_cast<unsigned long long>(time(nullptr)) ^ (counter.fetch_add(1) << 32);
  }
  char name[40];
  (void)std::snprintf(name, sizeof name, ".cvlegacy-%016llx.tmp", value);
  return name;
}

// Calls make(candidate) with fresh random names until one is free: true with
// *name set once make succeeds, false when it fails for another reason than a
// name taken (EEXIST), or when 100 names were all taken.
template <class Make>
bool underAFreshName(std::string* name, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = randomScratchName();
    if (make(candidate)) {
      *name = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A file being written in the target's folder before it is put under the name.
struct Scratch {
  Descriptor fd;
  std::string name;  // empty while it has none (O_TMPFILE)
  int folder = -1;

  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { discard(); }
  void discard() {
    if (name.empty()) return;
    const SavedErrno keep;
    (void)unlinkat(folder, name.c_str(), 0);
    name.clear();
  }
  void published() { name.clear(); }  // the name is the target's now
};

// Creates the scratch file: unnamed where the file system allows, so that a
// killed process leaves nothing; otherwise under a random name. Only its
// creator can open it: an unnamed file has no name to open, a named one mode
// 0600. The unnamed file of a new target is created with 0666 so that the
// kernel applies the umask and the folder's default ACL as for a direct write.
bool createScratch(int folder, bool newTarget, Scratch* scratch) {
  scratch->folder = folder;
  if (unnamedScratchAllowed.load()) {
    const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, newTarget ? 0666 : 0600);
    if (fd >= 0) {
      scratch->fd = Descriptor(fd);
      return true;
    }
    // Not supported here: fall through to a named file. Anything else (no
    // permission, no room) a named file would meet too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  std::string name;
  const bool made = underAFreshName(&name, [folder, scratch](const std::string& candidate) {
    const int fd = openat(folder, candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) scratch->fd = Descriptor(fd);
    return fd >= 0;
  });
  if (!made) return false;
  scratch->name = name;
  return !newTarget || fchmod(scratch->fd.get(), newFileMode()) == 0;
}

// Gives an unnamed file a name: through /proc, which any process may do with
// its own descriptor, or where /proc is missing by the descriptor itself,
// which needs CAP_DAC_READ_SEARCH.
bool linkUnnamed(int fd, int folder, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  return linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Gives the scratch file a name in its folder; true at once for a named one.
bool nameScratch(Scratch* scratch) {
  if (!scratch->name.empty()) return true;
  std::string name;
  if (!underAFreshName(&name, [scratch](const std::string& candidate) {
        return linkUnnamed(scratch->fd.get(), scratch->folder, candidate);
      })) {
    return false;
  }
  scratch->name = name;
  return true;
}

bool flushFolder(const Entry& entry) {
  return !entry.folderReadable || fsync(entry.folder.get()) == 0;
}

bool isPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A file that does not exist yet: made whole under a scratch name, then put in place.
bool createNewFile(const Entry& entry, const unsigned char* bytes, std::size_t size) {
  Scratch scratch;
  if (!createScratch(entry.folder.get(), true, &scratch)) return false;
  if (!writeAll(scratch.fd.get(), bytes, size) || fsync(scratch.fd.get()) != 0) return false;
  const int folder = entry.folder.get();
  if (scratch.name.empty()) {
    // Straight under the name: no moment with a scratch name to leave behind.
    if (!linkUnnamed(scratch.fd.get(), folder, entry.name)) return false;
  } else {
    const HeldSignals held;
    if (renameat(folder, scratch.name.c_str(), folder, entry.name.c_str()) != 0) {
      scratch.discard();
      return false;
    }
  }
  scratch.published();
  return scratch.fd.close() && flushFolder(entry);
}

enum class Replaced { kDone, kFailed, kCannotKeep };

// Replaces a regular file with one link by a rename, when the new file can be
// given the earlier one's owner, group and mode.
Replaced replaceByRename(const Entry& entry, const struct stat& earlier, const unsigned char* bytes,
                         std::size_t size) {
  Scratch scratch;
  if (!createScratch(entry.folder.get(), false, &scratch)) {
    return isPermissionError(errno) ? Replaced::kCannotKeep : Replaced::kFailed;
  }
  const int fd = scratch.fd.get();
  if (!writeAll(fd, bytes, size)) return Replaced::kFailed;
  struct stat made {};
  if (fstat(fd, &made) != 0) return Replaced::kFailed;
  // The owner first: a change of owner clears set-user-ID bits that the mode
  // then puts back.
  if ((made.st_uid != earlier.st_uid || made.st_gid != earlier.st_gid) &&
      fchown(fd, earlier.st_uid, earlier.st_gid) != 0) {
    return isPermissionError(errno) ? Replaced::kCannotKeep : Replaced::kFailed;
  }
  if (fchmod(fd, earlier.st_mode & 07777) != 0 || fsync(fd) != 0) return Replaced::kFailed;
  {
    const HeldSignals held;
    if (!nameScratch(&scratch)) return Replaced::kFailed;
    const int folder = entry.folder.get();
    if (renameat(folder, scratch.name.c_str(), folder, entry.name.c_str()) != 0) {
      // A sticky folder lets only the file's owner replace it. The scratch
      // file goes while the signals are still held.
      scratch.discard();
      return isPermissionError(errno) ? Replaced::kCannotKeep : Replaced::kFailed;
    }
    scratch.published();
  }
  return scratch.fd.close() && flushFolder(entry) ? Replaced::kDone : Replaced::kFailed;
}

// Room for size bytes in an open file, found before any byte of it changes.
bool reserveRoom(int fd, std::size_t size) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    errno = EFBIG;
    return false;
  }
  if (size == 0) return true;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
  // File systems that cannot reserve room are written without it.
  return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

// Writes into the file itself, as a direct write does, but cuts it only once
// the new bytes are all written.
bool writeInPlace(Descriptor file, const unsigned char* bytes, std::size_t size) {
  const int fd = file.get();
  if (!reserveRoom(fd, size)) return false;
  if (lseek(fd, 0, SEEK_SET) != 0 || !writeAll(fd, bytes, size)) return false;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 || fsync(fd) != 0) return false;
  return file.close();
}

// A FIFO or a device takes the bytes as a stream; there is nothing to replace.
bool writeToSpecialFile(const Entry& entry, const unsigned char* bytes, std::size_t size) {
  Descriptor fd(openat(entry.folder.get(), entry.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() || !writeAll(fd.get(), bytes, size)) return false;
  // Pipes and character devices cannot be flushed; a block device can.
  if (fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) return false;
  return fd.close();
}

}  // namespace

void allowUnnamedScratchFiles(bool allow) { unnamedScratchAllowed.store(allow); }

bool writeFileContents(const char* path, const unsigned char* bytes, std::size_t size) {
  if (path == nullptr || (bytes == nullptr && size > 0)) {
    errno = EINVAL;
    return false;
  }
  Entry entry;
  if (!resolveFinalEntry(path, &entry)) return false;

  struct stat earlier {};
  if (fstatat(entry.folder.get(), entry.name.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT && createNewFile(entry, bytes, size);
  }
  if (S_ISDIR(earlier.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (S_ISSOCK(earlier.st_mode)) {
    errno = ENXIO;  // what open() says of a socket
    return false;
  }
  if (!S_ISREG(earlier.st_mode)) return writeToSpecialFile(entry, bytes, size);

  // The test a direct write meets: can this process open the file for writing?
  Descriptor file(
      openat(entry.folder.get(), entry.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) return false;
  if (fstat(file.get(), &earlier) != 0) return false;
  if (!S_ISREG(earlier.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (earlier.st_nlink == 1) {
    switch (replaceByRename(entry, earlier, bytes, size)) {
      case Replaced::kDone:
        return true;
      case Replaced::kFailed:
        return false;
      case Replaced::kCannotKeep:
        break;
    }
  }
  return writeInPlace(std::move(file), bytes, size);
}

}  // namespace cvlegacy
