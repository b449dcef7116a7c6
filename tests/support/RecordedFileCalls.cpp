/*
 * Puts its own flush, rename and unlink calls in front of the C library's, notes what passes
 * through, and interferes where a test has asked for it. The extern "C" functions at the end look
 * up the real call once and go through flushed, renamed or unlinked, which append a FileCall to
 * the Recording that a live RecordedFileCalls installed. Without one nothing is noted, but slowed
 * flushes and the armed swap still work, since they keep their state apart. errno is put back
 * after the bookkeeping, so that callers see the real call's.
 */
#include "support/RecordedFileCalls.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace balmot_test {
namespace {

struct Recording {
  std::mutex mutex;
  std::vector<FileCall> calls;
  std::function<bool(const FileCall&)> fails;
  int error = 0;
};
// Null while no RecordedFileCalls lives, which turns recording off.
std::atomic<Recording*> recording{nullptr};
std::atomic<int> flushDelayMs{0};

// The swap that comes before the next exchange onto a name.
struct ArmedSwap {
  std::mutex mutex;
  std::string name, other;
  bool armed = false;
  bool swapped = false;
};
// Made on first use, so a call that comes during static initialisation finds it ready.
ArmedSwap& armedSwap() {
  static ArmedSwap swap;
  return swap;
}

// Exchanges name with the armed other name first where newName is the armed
// name of an exchange (one time only).
void swapIfArmed(int folder, const char* newName, unsigned flags,
                 int (*exchange)(int, const char*, int, const char*, unsigned)) {
  if ((flags & RENAME_EXCHANGE) == 0) return;
  ArmedSwap& swap = armedSwap();
  const std::lock_guard<std::mutex> lock(swap.mutex);
  // Only the name is compared, not the folder. An exchange onto another name leaves the swap
  // armed.
  if (!swap.armed || swap.name != newName) return;
  swap.armed = false;
  const int error = errno;
  // Goes through the real call, so this swap is neither recorded nor caught here again. If name
  // held A and other held B, name holds B when the caller's exchange runs, and the caller gets B
  // back instead of A.
  swap.swapped =
      exchange(folder, swap.name.c_str(), folder, swap.other.c_str(), RENAME_EXCHANGE) == 0;
  errno = error;
}

// RTLD_NEXT finds the next definition in the search order, past this program's own. A lookup that
// found the wrapper itself would recurse without end.
template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void record(const FileCall& call) {
  Recording* r = recording.load();
  if (r == nullptr) return;
  const std::lock_guard<std::mutex> lock(r->mutex);
  r->calls.push_back(call);
}

// A flush of fd by flush, recorded, slowed or made to fail as asked.
int flushed(int fd, int (*flush)(int)) {
  struct stat info = {};
  const bool known = fstat(fd, &info) == 0;
  const bool regular = known && S_ISREG(info.st_mode);
  if (regular && flushDelayMs.load() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(flushDelayMs.load()));
  }
  Recording* r = recording.load();
  // A bad descriptor, or one that is neither a regular file nor a folder (a pipe, say), goes
  // straight to the real call and leaves no entry.
  if (r == nullptr || !known || !(regular || S_ISDIR(info.st_mode))) return flush(fd);
  FileCall call;
  call.kind = regular ? FileCall::Kind::kFileFlush : FileCall::Kind::kFolderFlush;
  call.inode = info.st_ino;
  bool fail = false;
  {
    const std::lock_guard<std::mutex> lock(r->mutex);
    // The predicate sees the kind and inode, with result still 0. It runs under the mutex, so it
    // must not flush a file or folder itself or ask for calls(), which would lock the mutex again.
    fail = r->fails && r->fails(call);
  }
  const int error = r->error;
  call.result = fail ? -1 : flush(fd);
  // Taken before record, whose allocation may change errno.
  const int after = fail ? error : errno;
  record(call);
  errno = after;
  return call.result;
}

// The real call is over when this runs, so errno is still its own on entry. Names are kept as
// given, without their folders.
int renamed(const char* oldName, const char* newName, unsigned flags, int result) {
  const int error = errno;
  FileCall call;
  call.kind = FileCall::Kind::kRename;
  call.name = oldName;
  call.otherName = newName;
  call.flags = flags;
  call.result = result;
  record(call);
  errno = error;
  return result;
}

int unlinked(const char* name, int result) {
  const int error = errno;
  FileCall call;
  call.kind = FileCall::Kind::kUnlink;
  call.name = name;
  call.result = result;
  record(call);
  errno = error;
  return result;
}

}  // namespace

RecordedFileCalls::RecordedFileCalls() { recording.store(new Recording); }

RecordedFileCalls::~RecordedFileCalls() { delete recording.exchange(nullptr); }

// Returns a copy, so the caller can examine it while other threads go on recording. Entries are
// added after their calls return, so they stand in order of completion, not of start.
std::vector<FileCall> RecordedFileCalls::calls() const {
  Recording* r = recording.load();
  const std::lock_guard<std::mutex> lock(r->mutex);
  return r->calls;
}

// Replaces any earlier predicate; an empty function ends the failures.
void RecordedFileCalls::failFlushes(std::function<bool(const FileCall&)> fails, int error) {
  Recording* r = recording.load();
  const std::lock_guard<std::mutex> lock(r->mutex);
  r->fails = std::move(fails);
  r->error = error;
}

void slowFileFlushes(int milliseconds) { flushDelayMs.store(milliseconds); }

void swapBeforeNextExchange(const std::string& name, const std::string& other) {
  ArmedSwap& swap = armedSwap();
  const std::lock_guard<std::mutex> lock(swap.mutex);
  swap.name = name;
  swap.other = other;
  swap.armed = true;
  // Cleared so that swappedBeforeExchange answers for this arming, not for an earlier one.
  swap.swapped = false;
}

bool swappedBeforeExchange() {
  ArmedSwap& swap = armedSwap();
  const std::lock_guard<std::mutex> lock(swap.mutex);
  return swap.swapped;
}

// Renames that failed are passed over. The index can be compared with a flush's to tell which was
// recorded first.
int firstRenameOf(const std::vector<FileCall>& calls, const std::string& name) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == FileCall::Kind::kRename && calls[i].result == 0 &&
        (calls[i].name == name || calls[i].otherName == name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace balmot_test

// In front of the C library's, for the whole program that links this.
extern "C" int fsync(int fd) {
  static const auto real = balmot_test::next<int (*)(int)>("fsync");
  return balmot_test::flushed(fd, real);
}

extern "C" int fdatasync(int fd) {
  static const auto real = balmot_test::next<int (*)(int)>("fdatasync");
  return balmot_test::flushed(fd, real);
}

extern "C" int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName) {
  static const auto real =
      balmot_test::next<int (*)(int, const char*, int, const char*)>("renameat");
  return balmot_test::renamed(oldName, newName, 0, real(oldFolder, oldName, newFolder, newName));
}

// A copy of save_image_main that plays a file system without exchanges links
// UnsupportedFileCalls.cpp, which defines this; elsewhere it is missing.
extern "C" __attribute__((weak)) bool balmotTestRenameat2Refused();

extern "C" int renameat2(int oldFolder, const char* oldName, int newFolder, const char* newName,
                         unsigned flags) {
  static const auto real =
      balmot_test::next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  // An undefined weak function has a null address, hence the test before the call. A refused call
  // returns ahead of the swap and the recording, so it leaves the swap armed and adds no entry.
  if (balmotTestRenameat2Refused != nullptr && balmotTestRenameat2Refused()) return -1;
  balmot_test::swapIfArmed(newFolder, newName, flags, real);
  return balmot_test::renamed(oldName, newName, flags,
                              real(oldFolder, oldName, newFolder, newName, flags));
}

// The flags are passed on but not kept, so a folder removed with AT_REMOVEDIR is recorded as
// kUnlink too.
extern "C" int unlinkat(int folder, const char* name, int flags) {
  static const auto real = balmot_test::next<int (*)(int, const char*, int)>("unlinkat");
  return balmot_test::unlinked(name, real(folder, name, flags));
}

extern "C" int unlink(const char* name) {
  static const auto real = balmot_test::next<int (*)(const char*)>("unlink");
  return balmot_test::unlinked(name, real(name));
}
