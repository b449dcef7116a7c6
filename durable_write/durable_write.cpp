#include "durable_write.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <linux/limits.h>
#include <linux/stat.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace durable_write {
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
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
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

// Holds back every signal that can be held while a save has put something
// under a name that is not yet the image (a file its open created, a named
// scratch file), so that Ctrl-C or SIGTERM arriving then takes effect once the
// name holds the whole image, or nothing, instead of leaving an empty or
// partial file. Holds nest and may end in any order: the signals come back
// when the last one of the thread ends. Only this thread's mask changes: a
// signal that another thread takes with the default action still ends the
// process. (SIGKILL cannot be held at all.)
class HeldSignals {
 public:
  HeldSignals() { hold(); }
  explicit HeldSignals(bool now) {
    if (now) hold();
  }
  ~HeldSignals() { release(); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  void hold() {
    if (held_) return;
    held_ = true;
    if (depth++ > 0) return;
    sigset_t all;
    sigfillset(&all);
    blocked = pthread_sigmask(SIG_BLOCK, &all, &before) == 0;
  }
  bool held() const { return held_; }
  void release() {
    if (!held_) return;
    held_ = false;
    if (--depth == 0 && blocked) (void)pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

 private:
  static thread_local int depth;
  static thread_local sigset_t before;
  static thread_local bool blocked;
  bool held_ = false;
};
thread_local int HeldSignals::depth = 0;
thread_local sigset_t HeldSignals::before;
thread_local bool HeldSignals::blocked = false;

// Whether a and b describe one inode (not whether its contents changed).
bool sameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder that holds the open file, and its name there.
struct Entry {
  Descriptor folder;
  bool folderReadable = false;  // false: an O_PATH descriptor, which cannot be flushed
  std::string name;

  // Whether the name still holds the file described by info.
  bool holds(const struct stat& info) const {
    struct stat now = {};
    return fstatat(folder.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameInode(now, info);
  }
};

// Opens a folder for reading (so that it can be flushed), or only as a place
// to look names up where it may be searched but not read.
bool openFolder(const std::string& folder, Entry* entry) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  entry->folderReadable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  entry->folder = Descriptor(fd);
  return true;
}

// Finds where the file the kernel opened lives: the path the kernel keeps
// for the descriptor (/proc/self/fd), or the caller's own path where /proc is
// not there. True only when that folder's name holds the very file (it does
// not for a file removed since it was opened, or a name changed meanwhile).
bool locateOpenFile(int fd, const char* path, const struct stat& info, Entry* entry) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  char target[PATH_MAX + 1];
  const ssize_t length = readlink(self.c_str(), target, sizeof target);
  std::string where = path;
  if (length > 0 && static_cast<std::size_t>(length) < sizeof target && target[0] == '/') {
    where.assign(target, static_cast<std::size_t>(length));
  }
  PathParts parts = splitPath(where);
  entry->name = std::move(parts.name);
  return !entry->name.empty() && entry->name != "." && entry->name != ".." &&
         openFolder(parts.folder, entry) && entry->holds(info);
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

constexpr char kScratchPrefix[] = ".cvlegacy-";
constexpr char kScratchSuffix[] = ".tmp";
constexpr std::size_t kScratchHexDigits = 16;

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
  (void)std::snprintf(name, sizeof name, "%s%016llx%s", kScratchPrefix, value, kScratchSuffix);
  return name;
}

// Whether name is one randomScratchName makes: the prefix, 16 lower-case hex
// digits, the suffix, nothing else.
bool isScratchName(const char* name) {
  const std::size_t prefix = sizeof kScratchPrefix - 1;
  if (std::strncmp(name, kScratchPrefix, prefix) != 0) return false;
  for (std::size_t i = prefix; i < prefix + kScratchHexDigits; ++i) {
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
  }
  return std::strcmp(name + prefix + kScratchHexDigits, kScratchSuffix) == 0;
}

// A scratch file nobody has written to for this long belongs to a save that
// was killed (SIGKILL, a crash, a power cut) before it could remove it.
constexpr time_t kAbandonedAfterSeconds = 60;

// Removes the named scratch files that killed saves of this user left in the
// folder: regular files under a scratch name, this user's, unwritten for a
// minute. Links are never followed. A folder is looked through once per
// process (thousands of frames saved into one folder cost one listing), and
// not at all where it cannot be listed or no descriptor is left for it.
void removeAbandonedScratchFiles(int folder) {
  // Never destroyed: a save can still run on another thread during exit()
  // (snapreel finishes its saves in an exit handler).
  static std::mutex mutex;
  static auto* const swept = new std::set<std::pair<dev_t, ino_t>>;
  struct stat info = {};
  if (fstat(folder, &info) != 0) return;
  const std::pair<dev_t, ino_t> key(info.st_dev, info.st_ino);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (swept->count(key) != 0) return;
  }
  const SavedErrno keep;
  const int listingFd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listingFd < 0) return;
  DIR* listing = fdopendir(listingFd);
  if (listing == nullptr) {
    (void)::close(listingFd);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex);
    swept->insert(key);
  }
  const time_t now = time(nullptr);
  const uid_t me = geteuid();
  while (const struct dirent* entry = readdir(listing)) {
    if (!isScratchName(entry->d_name)) continue;
    struct stat found = {};
    if (fstatat(folder, entry->d_name, &found, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(found.st_mode) && found.st_uid == me &&
        now - found.st_mtime > kAbandonedAfterSeconds) {
      (void)unlinkat(folder, entry->d_name, 0);
    }
  }
  (void)closedir(listing);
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
  HeldSignals held{false};  // from the moment it may get a name until it has none

  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { discard(); }
  void discard() {
    if (!name.empty()) {
      const SavedErrno keep;
      (void)unlinkat(folder, name.c_str(), 0);
      name.clear();
    }
    held.release();
  }
  // The name is the target's now.
  void published() {
    name.clear();
    held.release();
  }
};

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// The caller's say in when the bytes come under the name, asked for once
// whichever way they go (a failed exchange can still end in place). No
// caller's hook: always at once.
class Turn {
 public:
  explicit Turn(NamingTurn* turn) : turn_(turn) {}

  void opened() const {
    if (turn_ == nullptr) return;
    const SavedErrno keep;
    turn_->opened();
  }
  // True once the bytes may come under the name; false, with errno
  // ECANCELED, where the caller gave the write up.
  bool taken() {
    if (answer_ == Answer::kNotAsked) {
      const SavedErrno keep;
      answer_ = turn_ == nullptr || turn_->mayTakeTheName() ? Answer::kGiven : Answer::kRefused;
    }
    if (answer_ == Answer::kRefused) errno = ECANCELED;
    return answer_ == Answer::kGiven;
  }

 private:
  enum class Answer : std::uint8_t { kNotAsked, kGiven, kRefused };
  NamingTurn* turn_;
  Answer answer_ = Answer::kNotAsked;
};

// Creates the scratch file: unnamed where the file system allows, so that a
// killed process leaves nothing; otherwise under a random name, with the
// signals held until the name is gone again. Only its creator can open it: an
// unnamed file has no name to open, a named one mode 0600. It takes the
// target's mode only once it is complete. Scratch files that killed saves
// left in the folder go first.
bool createScratch(int folder, Scratch* scratch) {
  scratch->folder = folder;
  removeAbandonedScratchFiles(folder);
  if (unnamedScratchAllowed.load()) {
    const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      scratch->fd = Descriptor(fd);
      return true;
    }
    // Not supported here: fall through to a named file. Anything else (no
    // permission, no room, no descriptor left) a named file would meet too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  scratch->held.hold();
  std::string name;
  const bool made = underAFreshName(&name, [folder, scratch](const std::string& candidate) {
    const int fd = openat(folder, candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) scratch->fd = Descriptor(fd);
    return fd >= 0;
  });
  if (made) {
    scratch->name = name;
  } else {
    const SavedErrno keep;
    scratch->held.release();
  }
  return made;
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

// The names of a file's extended attributes; an empty list where the file
// system has none.
bool attributeNames(int fd, std::vector<std::string>* names) {
  std::vector<char> list;
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    list.resize(static_cast<std::size_t>(size) + 1);
    const ssize_t got = flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: ask again
  }
  names->clear();
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::strlen(list.data() + at) + at;
    names->emplace_back(list.data() + at, end - at);
    at = end + 1;
  }
  return true;
}

bool attributeValue(int fd, const std::string& name, std::vector<char>* value) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<std::size_t>(size) + 1);
    const ssize_t got = fgetxattr(fd, name.c_str(), value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// A file capability lets a program run with more privilege than its
// writer: the kernel removes it on any write, so a replacement does not carry
// it.
bool lostOnWrite(const std::string& attribute) { return attribute == "security.capability"; }

// Gives `to` the extended attributes of `from` that a write of `from` would
// leave, its ACL (system.posix_acl_access) included, and removes those it
// has of its own (a folder's default ACL, say). False when one cannot be
// read, set or removed.
bool copyAttributes(int from, int to) {
  std::vector<std::string> wanted, present;
  if (!attributeNames(from, &wanted) || !attributeNames(to, &present)) return false;
  wanted.erase(std::remove_if(wanted.begin(), wanted.end(), lostOnWrite), wanted.end());
  std::vector<char> value;
  for (const std::string& name : wanted) {
    if (!attributeValue(from, name, &value) ||
        fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  for (const std::string& name : present) {
    bool kept = false;
    for (const std::string& w : wanted) kept = kept || w == name;
    if (!kept && fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) return false;
  }
  return true;
}

// A folder marked append-only (chattr +a) takes new names but lets none be
// renamed over or removed: a scratch file made there could never go.
bool appendOnly(const Entry& entry) {
  struct statx info = {};
  return statx(entry.folder.get(), "", AT_EMPTY_PATH, 0, &info) == 0 &&
         (info.stx_attributes_mask & STATX_ATTR_APPEND) != 0 &&
         (info.stx_attributes & STATX_ATTR_APPEND) != 0;
}

bool isPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A step this file system (or a FUSE server) does not offer; the bytes can
// still go in place, as a direct write puts them. (ENOTSUP is EOPNOTSUPP.)
bool isUnsupported(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY; }

// The inode flags (chattr) that say how a file is kept, which a write leaves
// as they are and which its owner may set (j and x need privileges). The file
// system's own (extents, inline data, encryption, verity) are not the
// scratch file's to copy; immutable and append-only files are never opened
// for writing, and folder flags mean nothing on a file.
constexpr unsigned kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL |
                                FS_NOCOW_FL | FS_DAX_FL;

bool inodeFlags(int fd, unsigned* flags) {
  int value = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) return false;
  *flags = static_cast<unsigned>(value);
  return true;
}

// Gives the scratch file, while it is still empty (btrfs takes no-COW only
// then), the kept flags of the file it replaces, and none of those it got
// from its folder. False where that cannot be done: the file is then written
// in place, where its flags stay.
bool copyInodeFlags(int from, int to) {
  unsigned earlier = 0;
  if (!inodeFlags(from, &earlier)) {
    // A file system without flags: nothing to keep.
    return isUnsupported(errno) || errno == EINVAL;
  }
  if ((earlier & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) return false;  // set since it was opened
  unsigned made = 0;
  if (!inodeFlags(to, &made)) return (earlier & kKeptFlags) == 0;
  const unsigned wanted = (made & ~kKeptFlags) | (earlier & kKeptFlags);
  if (wanted == made) return true;
  int value = static_cast<int>(wanted);
  return ioctl(to, FS_IOC_SETFLAGS, &value) == 0 && inodeFlags(to, &made) &&
         (made & kKeptFlags) == (earlier & kKeptFlags);
}

// Gives the complete scratch file the mode of the file it replaces, then has
// the kernel take away what a write of that file would: it rewrites the last
// byte, which clears set-user-ID (and set-group-ID where the group may
// execute, or the writer is not in the group) unless the process has
// CAP_FSETID, by the very rules it applies to a direct write. False, with
// errno, when the mode cannot be given (a mode the kernel does not let this
// process set is reported as EPERM).
bool giveModeAsWritten(int fd, mode_t mode, const unsigned char* bytes, std::size_t size) {
  if (fchmod(fd, mode) != 0) return false;
  struct stat given = {};
  if (fstat(fd, &given) != 0) return false;
  if ((given.st_mode & 07777) != mode) {
    errno = EPERM;
    return false;
  }
  if (size == 0) return ftruncate(fd, 0) == 0;
  return pwrite(fd, bytes + size - 1, 1, static_cast<off_t>(size - 1)) == 1;
}

enum class Replaced : std::uint8_t { kDone, kFailed, kCannotKeep };

// The outcome of a step that could not be taken: in place where a direct
// write still can be, a failed save otherwise.
Replaced notTaken(int error) {
  return isPermissionError(error) || isUnsupported(error) ? Replaced::kCannotKeep
                                                          : Replaced::kFailed;
}

// Puts the named, complete scratch file under the name in place of the file
// that was opened, and of no other: the two names are exchanged, and what
// came out is looked at. The opened file is removed; the image itself (the
// name held another file when the exchange came) means nothing was
// replaced, and anything else (another file, put there by a rename meanwhile)
// is exchanged back. Exchanges only move files between names, so no file
// loses its name here but the opened one. kCannotKeep where nothing was
// replaced and the file system cannot exchange, or the folder lets this
// process rename nothing onto the name.
Replaced exchangeIntoPlace(const Entry& entry, Scratch* scratch, const struct stat& opened,
                           const struct stat& image) {
  const int folder = entry.folder.get();
  for (int exchange = 0; exchange < 8; ++exchange) {
    if (renameat2(folder, scratch->name.c_str(), folder, entry.name.c_str(), RENAME_EXCHANGE) !=
        0) {
      const int error = errno;
      if (exchange > 0) break;  // another file is under the scratch name: leave it there
      scratch->discard();
      // A sticky folder lets only the file's owner replace it; a file mounted
      // over the name (EBUSY) or from elsewhere (EXDEV) cannot be exchanged;
      // a file system without exchanges says EINVAL; a name removed since
      // the open (ENOENT) leaves the opened file to be written in place.
      return error == EINVAL || error == EBUSY || error == EXDEV || error == ENOENT
                 ? Replaced::kCannotKeep
                 : notTaken(error);
    }
    struct stat out = {};
    if (fstatat(folder, scratch->name.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (sameInode(out, opened)) {
      const std::string name = scratch->name;
      scratch->published();
      return unlinkat(folder, name.c_str(), 0) == 0 ? Replaced::kDone : Replaced::kFailed;
    }
    if (sameInode(out, image)) {
      scratch->discard();
      return Replaced::kCannotKeep;
    }
  }
  // Whatever the scratch name holds now is not the save's to remove.
  scratch->published();
  errno = EBUSY;
  return Replaced::kFailed;
}

// Replaces the open regular file by a complete copy of the bytes, exchanged
// onto its name, when the copy can carry everything a direct write of the
// file would leave it. The folder, to be flushed after the exchange, is
// handed over in *folderToFlush (-1 where it cannot be flushed).
Replaced replaceByRename(Entry& entry, const struct stat& earlier, int earlierFd,
                         const unsigned char* bytes, std::size_t size, Turn* turn,
                         int* folderToFlush) {
  Scratch scratch;
  if (!createScratch(entry.folder.get(), &scratch)) {
    return outOfDescriptors(errno) ? Replaced::kCannotKeep : notTaken(errno);
  }
  const int fd = scratch.fd.get();
  if (!copyInodeFlags(earlierFd, fd)) return Replaced::kCannotKeep;
  if (!writeAll(fd, bytes, size)) return Replaced::kFailed;
  struct stat made = {};
  if (fstat(fd, &made) != 0) return Replaced::kFailed;
  // The owner first: a change of owner clears set-user-ID bits that the mode
  // then puts back. The attributes before the mode, which an ACL also sets.
  if (made.st_uid != earlier.st_uid || made.st_gid != earlier.st_gid) {
    if (fchown(fd, earlier.st_uid, earlier.st_gid) != 0) return notTaken(errno);
    // A file system may take a chown and keep its own owner, as some take a
    // chmod: a scratch file of another owner must not take the name.
    struct stat owned = {};
    if (fstat(fd, &owned) != 0) return Replaced::kFailed;
    if (owned.st_uid != earlier.st_uid || owned.st_gid != earlier.st_gid) {
      return Replaced::kCannotKeep;
    }
  }
  if (!copyAttributes(earlierFd, fd)) return Replaced::kCannotKeep;
  if (!giveModeAsWritten(fd, earlier.st_mode & 07777, bytes, size)) return notTaken(errno);
  if (fsync(fd) != 0) return Replaced::kFailed;
  // Up to here the file was private: other writes may have names to change
  // first. Whether the name still holds the file is asked after.
  if (!turn->taken()) return Replaced::kFailed;
  {
    const HeldSignals held;
    // Most often the name has not changed since the open; where it has, no
    // scratch name need be made.
    if (!entry.holds(earlier)) return Replaced::kCannotKeep;
    if (!nameScratch(&scratch)) return notTaken(errno);
    const Replaced exchanged = exchangeIntoPlace(entry, &scratch, earlier, made);
    if (exchanged != Replaced::kDone) return exchanged;
  }
  if (!scratch.fd.close()) return Replaced::kFailed;
  // The caller flushes the folder, once the signals are back.
  if (entry.folderReadable) *folderToFlush = entry.folder.release();
  return Replaced::kDone;
}

// Room for size bytes in an open file, asked for before any byte of it
// changes. A copy-on-write file system (btrfs) can grant it and still run out
// during the write.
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

// Cuts a file to size bytes where it is longer. (Some FUSE file systems,
// fusefat among them, refuse to "cut" a file to the length it has.)
bool cutTo(int fd, std::size_t size) {
  struct stat info = {};
  if (fstat(fd, &info) == 0 && info.st_size == static_cast<off_t>(size)) return true;
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

// Writes into the file itself, as a direct write does, but cuts it only once
// the new bytes are all written.
bool writeInPlace(int fd, const unsigned char* bytes, std::size_t size) {
  if (!reserveRoom(fd, size)) return false;
  if (lseek(fd, 0, SEEK_SET) != 0 || !writeAll(fd, bytes, size)) return false;
  return cutTo(fd, size) && fsync(fd) == 0;
}

// A FIFO, a pipe or a device takes the bytes as a stream; there is nothing to
// replace.
bool writeToStream(int fd, const unsigned char* bytes, std::size_t size) {
  if (!writeAll(fd, bytes, size)) return false;
  // Pipes and character devices cannot be flushed; a block device can.
  return fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

// Takes away a file the save's open created, after a failure: only while the
// name still holds that file, and it is still empty (what it holds then is
// not the save's to take).
void removeCreated(int fd, const Entry& entry) {
  const SavedErrno keep;
  struct stat info = {};
  if (fstat(fd, &info) == 0 && info.st_size == 0 && entry.holds(info)) {
    (void)unlinkat(entry.folder.get(), entry.name.c_str(), 0);
  }
}

// The bytes into a regular file the kernel opened for writing.
bool writeRegularFile(int fd, const char* path, const struct stat& info, bool created,
                      const unsigned char* bytes, std::size_t size, Turn* turn,
                      int* folderToFlush) {
  Entry entry;
  const bool located = locateOpenFile(fd, path, info, &entry);
  Replaced replaced = Replaced::kCannotKeep;
  // Several names would lose the file to the rename; a file removed since
  // it was opened has no name to rename onto.
  if (located && info.st_nlink == 1 && !appendOnly(entry)) {
    replaced = replaceByRename(entry, info, fd, bytes, size, turn, folderToFlush);
  }
  if (replaced == Replaced::kDone) return true;
  if (replaced == Replaced::kCannotKeep && turn->taken() && writeInPlace(fd, bytes, size)) {
    return true;
  }
  if (created && located) removeCreated(fd, entry);
  return false;
}

// Opens path as a direct write does. An open that may create the file
// (the signals held) does not wait: a FIFO put under the name meanwhile is
// opened again, without the signals held, as a direct write opens it.
int openAsADirectWrite(const char* path, HeldSignals* creating) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
  if (!creating->held()) return open(path, kFlags, 0666);
  const int fd = open(path, kFlags | O_NONBLOCK, 0666);
  if (fd < 0) {
    if (errno != ENXIO) return -1;
    creating->release();
    return open(path, kFlags, 0666);
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const SavedErrno keep;
    (void)::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

PathParts splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

void allowUnnamedScratchFiles(bool allow) { unnamedScratchAllowed.store(allow); }

namespace {

bool writeWhole(const char* path, const unsigned char* bytes, std::size_t size, int* folderToFlush,
                Turn turn) {
  if (path == nullptr || (bytes == nullptr && size > 0)) {
    errno = EINVAL;
    return false;
  }
  // Whether the open below makes the file: nothing under the name yet, as
  // the kernel follows it.
  struct stat before = {};
  const bool absent = stat(path, &before) != 0 && errno == ENOENT;

  // A file the open creates is empty under its name until the image is in
  // it: the signals wait from before the open until the name holds the whole
  // image or nothing.
  HeldSignals creating(absent);
  // The kernel judges the path as for a direct write: every link, sticky
  // folder, permission, ACL, mount and security rule. Nothing changes yet.
  Descriptor file(openAsADirectWrite(path, &creating));
  if (!file.valid()) return false;
  turn.opened();
  struct stat info = {};
  if (fstat(file.get(), &info) != 0) return false;
  // The folder to flush after a rename: the caller's, or flushed here once
  // the signals are back, so that a slow flush does not keep them waiting.
  int folder = -1;
  bool written = false;
  if (S_ISREG(info.st_mode)) {
    written = writeRegularFile(file.get(), path, info, absent && info.st_size == 0, bytes, size,
                               &turn, &folder);
  } else {
    creating.release();
    written = turn.taken() && writeToStream(file.get(), bytes, size);
  }
  creating.release();
  Descriptor folderFd(folder);
  if (!written || !file.close()) return false;
  if (folderToFlush != nullptr) {
    *folderToFlush = folderFd.release();
    return true;
  }
  return !folderFd.valid() || fsync(folderFd.get()) == 0;
}

}  // namespace

bool writeFileContents(const char* path, const unsigned char* bytes, std::size_t size,
                       int* folderToFlush, NamingTurn* turn) noexcept {
  if (folderToFlush != nullptr) *folderToFlush = -1;
  try {
    return writeWhole(path, bytes, size, folderToFlush, Turn(turn));
  } catch (...) {
    // No memory for a path's copy or a folder's listing: a failed write
    // (a scratch file made by then goes with its guard).
    errno = ENOMEM;
    return false;
  }
}

}  // namespace durable_write
