/*
 * Works out how many frames and how many bytes the waiting saves may hold. memoryRoom() asks up to
 * three sources (the machine, the cgroup, the address-space limit) and keeps the smallest answer
 * with a label naming its source; saveBounds() takes such a pair, with a thread count, and turns
 * it into the two bounds. A source that cannot be read or sets no limit is skipped, so the label,
 * not a room of 0, tells whether anything was measured. The parsers take text and leave the
 * reading of files to the helpers above them.
 */
#include "SaveBounds.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <sys/resource.h>

namespace balmot_programs {

namespace {

// Version 1 reports "no limit" as the largest page-aligned signed value.
constexpr std::uint64_t kUnlimitedBeyond = std::uint64_t{1} << 62;

bool readFile(const std::string& path, std::string* text) {
  const std::ifstream file(path);
  if (!file) return false;
  std::ostringstream all;
  // Copied until the stream ends, not by size: files under /proc report a size of 0.
  all << file.rdbuf();
  *text = all.str();
  return static_cast<bool>(file) || file.eof();
}

// A number at the start of text, after blanks; false where there is none.
bool leadingNumber(const std::string& text, std::uint64_t* value) {
  const std::size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return false;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data() + from, end, *value);
  // The number must end at a blank, a line end or the end of the text, so "12x" is refused, as are
  // "max" and a value too large for 64 bits.
  return error == std::errc() && (at == end || *at == '\n' || *at == ' ' || *at == '\t');
}

// What a limit of cap bytes leaves when used are taken, at most SIZE_MAX.
std::size_t roomLeft(std::uint64_t cap, std::uint64_t used) {
  // Use can stand above a limit, and the unsigned subtraction below would then wrap to a huge
  // room.
  if (used >= cap) return 0;
  const std::uint64_t left = cap - used;
  return left > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(left);
}

// What the cgroup's limit leaves, trying its folder, then the mount's root
// (a container that sees its own cgroup as the root).
bool cgroupMemoryRoom(std::size_t* room) {
  std::string self;
  std::string path;
  bool version1 = false;
  if (!readFile("/proc/self/cgroup", &self) || !memoryCgroupPath(self, &path, &version1)) {
    return false;
  }
  const std::string mount = version1 ? "/sys/fs/cgroup/memory" : "/sys/fs/cgroup";
  const char* limitFile = version1 ? "/memory.limit_in_bytes" : "/memory.max";
  const char* currentFile = version1 ? "/memory.usage_in_bytes" : "/memory.current";
  // Limit and use are taken from the same folder; the first folder where both can be read decides.
  for (const std::string& folder : {mount + path, mount}) {
    std::string limit;
    std::string current;
    if (readFile(folder + limitFile, &limit) && readFile(folder + currentFile, &current)) {
      return cgroupRoom(limit, current, room);
    }
  }
  return false;
}

bool addressSpaceRoom(std::size_t* room) {
  rlimit limit = {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  std::string status;
  std::size_t used = 0;
  // Without a readable VmSize nothing is taken off, and the whole soft limit counts as room.
  if (!readFile("/proc/self/status", &status) || !kilobyteField(status, "VmSize", &used)) {
    used = 0;
  }
  const std::uint64_t cap = limit.rlim_cur;
  *room = roomLeft(cap, used);
  return true;
}

}  // namespace

SaveBounds saveBounds(int threads, std::size_t memoryRoom, const std::string& memoryLimitedBy) {
  SaveBounds bounds;
  // A count below 1 is raised first, as a negative one would become huge in the cast. 4 threads
  // give 12 frames, lifted to 16 below; 8 give 24.
  const std::size_t perThread =
      SaveBounds::kFramesPerThread * static_cast<std::size_t>(std::max(threads, 1));
  bounds.frames = std::max(SaveBounds::kLeastFrames, perThread);
  bounds.memoryRoom = memoryRoom;
  bounds.memoryLimitedBy = memoryLimitedBy;
  // Decided by the label, so a measured room of 0 gives 0 bytes and not the default.
  if (memoryLimitedBy != SaveBounds().memoryLimitedBy) {
    bounds.bytes = memoryRoom / SaveBounds::kMemoryShare;
  }
  return bounds;
}

bool kilobyteField(const std::string& text, const char* key, std::size_t* bytes) {
  const std::string wanted = std::string(key) + ":";
  std::size_t at = 0;
  while (at < text.size()) {
    // A last line without a newline ends at the text's end, and the step past it then ends the
    // loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, wanted.size(), wanted) == 0) {
      const std::string rest = text.substr(at + wanted.size(), end - at - wanted.size());
      std::uint64_t kilobytes = 0;
      const std::size_t unit = rest.find(" kB");
      // The bound on kilobytes keeps the multiplication by 1024 from overflowing. "VmSize:   16384
      // kB" gives 16777216.
      if (unit == std::string::npos || !leadingNumber(rest.substr(0, unit), &kilobytes) ||
          kilobytes > SIZE_MAX / 1024) {
        return false;
      }
      *bytes = static_cast<std::size_t>(kilobytes * 1024);
      return true;
    }
    at = end + 1;
  }
  return false;
}

bool cgroupRoom(const std::string& limit, const std::string& current, std::size_t* room) {
  std::uint64_t cap = 0;
  std::uint64_t used = 0;
  if (!leadingNumber(limit, &cap) || cap >= kUnlimitedBeyond || !leadingNumber(current, &used)) {
    return false;
  }
  *room = roomLeft(cap, used);
  return true;
}

bool memoryCgroupPath(const std::string& procSelfCgroup, std::string* path, bool* version1) {
  std::istringstream lines(procSelfCgroup);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find(':');
    // Only the first two colons separate fields: "5:cpu,memory:/a:b" gives the path "/a:b".
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::istringstream names(controllers);
    std::string name;
    bool memory = false;
    while (std::getline(names, name, ',')) memory = memory || name == "memory";
    if (memory) {  // version 1's own controller comes first
      *path = line.substr(second + 1);
      *version1 = true;
      return true;
    }
    // Remembered while the scan goes on, since a later line naming the memory controller must
    // still win.
    if (controllers.empty() && line.compare(0, first, "0") == 0) {
      *path = line.substr(second + 1);
      *version1 = false;
      found = true;
    }
  }
  return found;
}

std::size_t memoryRoom(std::string* limitedBy) {
  std::size_t room = 0;
  *limitedBy = SaveBounds().memoryLimitedBy;
  // The first source is taken whatever its size, because room starts at 0 and nothing is below
  // that; later ones must be strictly smaller. Rooms of 8, 2 and 4 GB end as 2 GB, labelled with
  // the cgroup.
  const auto consider = [&room, limitedBy](std::size_t bytes, const char* what) {
    if (*limitedBy == SaveBounds().memoryLimitedBy || bytes < room) {
      room = bytes;
      *limitedBy = what;
    }
  };
  std::string meminfo;
  std::size_t available = 0;
  if (readFile("/proc/meminfo", &meminfo) && kilobyteField(meminfo, "MemAvailable", &available)) {
    consider(available, "/proc/meminfo's MemAvailable");
  }
  std::size_t cgroup = 0;
  if (cgroupMemoryRoom(&cgroup)) consider(cgroup, "its cgroup's memory limit");
  std::size_t addressSpace = 0;
  if (addressSpaceRoom(&addressSpace))
    consider(addressSpace, "its address-space limit (RLIMIT_AS)");
  return room;
}

}  // namespace balmot_programs
