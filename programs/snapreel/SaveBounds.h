#ifndef BALMOT_SAVE_BOUNDS_H
#define BALMOT_SAVE_BOUNDS_H

#include <cstddef>
#include <string>

namespace balmot_programs {

// How much snapreel's saves may hold: enough frames in flight for every
// saving thread it may start, capped by the memory this process may still
// take.
struct SaveBounds {
  // Frames waiting to be written (those being encoded or written included):
  // a few for each saving thread, so that each has the next frame at hand
  // while the writer works through the ones before, and never fewer than a
  // short burst needs.
  static constexpr std::size_t kFramesPerThread = 3;
  static constexpr std::size_t kLeastFrames = 16;
  // Of the memory this process may still take, the part the waiting frames
  // may hold (a frame's copy until it is encoded, then its encoded bytes):
  // the rest is left for the encoders' own buffers and for the machine.
  static constexpr std::size_t kMemoryShare = 2;  // one half
  // Where no limit can be read at all.
  static constexpr std::size_t kBytesWhereUnknown = std::size_t{128} << 20;

  std::size_t frames = kLeastFrames;
  std::size_t bytes = kBytesWhereUnknown;
  // The memory the byte bound is a share of, and what set it:
  // "/proc/meminfo's MemAvailable", "its cgroup's memory limit", "its
  // address-space limit (RLIMIT_AS)", or "no limit found".
  std::size_t memoryRoom = 0;
  std::string memoryLimitedBy = "no limit found";
};

// The bounds for at most threads saving threads, where the process may still
// take memoryRoom bytes (set by what memoryLimitedBy names); with "no limit
// found", kBytesWhereUnknown.
SaveBounds saveBounds(int threads, std::size_t memoryRoom, const std::string& memoryLimitedBy);

// The memory this process may still take: the least of the machine's
// available memory (/proc/meminfo MemAvailable), what its cgroup's limit
// leaves (memory.max less memory.current; memory.limit_in_bytes less
// memory.usage_in_bytes on version 1), and what RLIMIT_AS leaves of its
// address space (less VmSize of /proc/self/status). *limitedBy names which;
// 0 and "no limit found" where none can be read.
std::size_t memoryRoom(std::string* limitedBy);

// The readers behind memoryRoom(), on the files' text; false where the text
// gives no such value.
// MemAvailable of /proc/meminfo, or VmSize of /proc/self/status ("Key: N kB").
bool kilobyteField(const std::string& text, const char* key, std::size_t* bytes);
// A cgroup's limit and use (memory.max and memory.current, or version 1's
// files): what the limit leaves. False for "max", an unlimited version 1
// value (beyond 2^62), or text that is not a number.
bool cgroupRoom(const std::string& limit, const std::string& current, std::size_t* room);
// The cgroup folder of this process's memory controller under the mount
// root, from /proc/self/cgroup: version 2's "0::PATH", or version 1's
// "N:...memory...:PATH" (then *version1 is true); false when neither is there.
bool memoryCgroupPath(const std::string& procSelfCgroup, std::string* path, bool* version1);

}  // namespace balmot_programs

#endif
