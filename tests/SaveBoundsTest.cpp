// snapreel's saves: how many frames and bytes they may hold, read from the
// memory the process may take, and how many saving threads they start.

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "snapreel/SaveBounds.h"
#include "snapreel/SavingThreads.h"

namespace {

using balmot_programs::cgroupRoom;
using balmot_programs::kilobyteField;
using balmot_programs::memoryCgroupPath;
using balmot_programs::memoryRoom;
using balmot_programs::SaveBounds;
using balmot_programs::saveBounds;
using balmot_programs::savingThreadsWanted;
using balmot_programs::ThreadDemand;

// A size_t from the start, so that products such as 21 * 1024 * kMiB, 21 GiB, are not worked out
// in int.
constexpr std::size_t kMiB = std::size_t{1} << 20;

// Three frames a thread, never fewer than 16; half the memory room, or the
// fixed bound where no limit was read.
TEST(SaveBounds, AFewFramesAThreadAndHalfTheMemoryRoom) {
  // Five threads would give 15 frames and are raised to 16; six give 18. Half of 3 bytes rounds
  // down to 1. The last two cases differ only in limitedBy: a room of 0 under a known limit stays
  // 0, while "no limit found" brings in the fixed bound.
  const struct {
    int threads;
    std::size_t room;
    const char* limitedBy;
    std::size_t frames, bytes;
  } cases[] = {
      {1, 1000 * kMiB, "its cgroup's memory limit", 16, 500 * kMiB},
      {5, 1000 * kMiB, "its cgroup's memory limit", 16, 500 * kMiB},
      {6, 1000 * kMiB, "its cgroup's memory limit", 18, 500 * kMiB},
      {15, 21 * 1024 * kMiB, "/proc/meminfo's MemAvailable", 45, 21 * 512 * kMiB},
      {0, 3, "its address-space limit (RLIMIT_AS)", 16, 1},
      {4, 0, "its address-space limit (RLIMIT_AS)", 16, 0},
      {4, 0, "no limit found", 16, SaveBounds::kBytesWhereUnknown},
  };
  for (const auto& c : cases) {
    const SaveBounds bounds = saveBounds(c.threads, c.room, c.limitedBy);
    EXPECT_EQ(bounds.frames, c.frames) << c.threads << " threads";
    EXPECT_EQ(bounds.bytes, c.bytes) << c.room << " bytes, " << c.limitedBy;
    EXPECT_EQ(bounds.memoryLimitedBy, c.limitedBy);
  }
}

TEST(SaveBounds, ReadsKilobyteFieldsOfProcFiles) {
  const std::string meminfo =
      "MemTotal:       24678060 kB\nMemFree:        20488000 kB\n"
      "MemAvailable:   21866544 kB\nBuffers:           1 kB\n";
  std::size_t bytes = 0;
  ASSERT_TRUE(kilobyteField(meminfo, "MemAvailable", &bytes));
  EXPECT_EQ(bytes, std::size_t{21866544} * 1024);
  ASSERT_TRUE(kilobyteField(meminfo, "MemTotal", &bytes));
  EXPECT_EQ(bytes, std::size_t{24678060} * 1024);
  // The field need not be on the first line, and tabs as well as spaces may stand before its
  // number.
  ASSERT_TRUE(kilobyteField("VmPeak:\t  300 kB\nVmSize:\t  200 kB\n", "VmSize", &bytes));
  EXPECT_EQ(bytes, std::size_t{200} * 1024);
  // Each text must be refused rather than read as some number: another field, no digits, a letter
  // before them, no unit, a longer name that ends in the wanted one, nothing at all. The last is
  // 2^54 * 2^10 = 2^64 bytes, one more than a 64-bit size_t holds.
  for (const char* text : {"MemFree: 1 kB\n", "MemAvailable: kB\n", "MemAvailable: x1 kB\n",
                           "MemAvailable: 12\n", "XMemAvailable: 5 kB\n", "",
                           // 2^54 kB: more bytes than a size_t holds
                           "MemAvailable: 18014398509481984 kB\n"}) {
    EXPECT_FALSE(kilobyteField(text, "MemAvailable", &bytes)) << text;
  }
}

TEST(SaveBounds, ReadsWhatACgroupLimitLeaves) {
  // Room is the limit less what is in use: 1073741824 - 73741824 = 1000000000. With 5000 used of
  // 1000, a plain unsigned subtraction would wrap round to a huge room, hence the case that wants
  // 0. A number that can't be read in full, on either side, counts as no limit.
  const struct {
    const char* limit;
    const char* current;
    bool limited;
    std::size_t room;
  } cases[] = {
      {"1073741824\n", "73741824\n", true, 1000000000},
      {"1000\n", "1000\n", true, 0},
      {"1000\n", "5000\n", true, 0},  // over its limit already: no room
      {"max\n", "73741824\n", false, 0},
      {"9223372036854771712\n", "5000\n", false, 0},  // version 1's "no limit"
      {"12ab\n", "1\n", false, 0},
      {"1000\n", "\n", false, 0},
  };
  for (const auto& c : cases) {
    // No case expects 77, so a call that returns true without setting the room is caught.
    std::size_t room = 77;
    EXPECT_EQ(cgroupRoom(c.limit, c.current, &room), c.limited) << c.limit << " " << c.current;
    if (c.limited) {
      EXPECT_EQ(room, c.room) << c.limit << " " << c.current;
    }
  }
}

TEST(SaveBounds, FindsTheMemoryCgroupOfEitherVersion) {
  // A line is ID:CONTROLLERS:PATH, and version 2's has no controllers. The name memory must match
  // a whole entry of the comma-separated list: "cpu,memory" counts and "memory_pressure" does not.
  // Version 1's line wins whether it stands before or after the 0:: line.
  const struct {
    const char* procSelfCgroup;
    bool found;
    const char* path;
    bool version1;
  } cases[] = {
      {"0::/user.slice/session-1.scope\n", true, "/user.slice/session-1.scope", false},
      {"9:name=systemd:/\n4:memory:/process_api/fc8d\n3:cpuset:/\n0::/\n", true,
       "/process_api/fc8d", true},
      {"0::/\n5:cpu,memory:/jobs/7\n", true, "/jobs/7", true},  // version 1's own comes first
      {"4:cpuset:/a\n3:memory_pressure:/b\n", false, "", false},
      {"", false, "", false},
  };
  for (const auto& c : cases) {
    std::string path = "unchanged";
    bool version1 = false;
    EXPECT_EQ(memoryCgroupPath(c.procSelfCgroup, &path, &version1), c.found) << c.procSelfCgroup;
    if (!c.found) continue;
    EXPECT_EQ(path, c.path) << c.procSelfCgroup;
    EXPECT_EQ(version1, c.version1) << c.procSelfCgroup;
  }
}

// An address-space limit of this process 256 MiB above what it has mapped
// leaves it about 256 MiB, less than the machine's memory: that limit is the
// room.
TEST(SaveBounds, TheAddressSpaceLimitCapsTheRoom) {
#ifdef BALMOT_TESTS_UNDER_EMULATOR
  GTEST_SKIP() << "qemu-user keeps RLIMIT_AS to itself: a guest's limit binds nothing";
#endif
  std::ifstream statusFile("/proc/self/status");
  // The extra parentheses round the first iterator keep this from being parsed as the declaration
  // of a function.
  const std::string status((std::istreambuf_iterator<char>(statusFile)),
                           std::istreambuf_iterator<char>());
  std::size_t mapped = 0;
  ASSERT_TRUE(kilobyteField(status, "VmSize", &mapped));
  if (mapped > (std::size_t{1} << 40)) {
    GTEST_SKIP() << "this build maps terabytes (a sanitizer's shadow)";
  }
  const rlim_t limit = mapped + 256 * kMiB;
  std::string freeLimitedBy;
  // Taken before the limit is lowered. Were this room 256 MiB or less already, some other limit
  // could stay the smallest and be the one named below, so that case is skipped.
  const std::size_t freeRoom = memoryRoom(&freeLimitedBy);
  EXPECT_NE(freeLimitedBy, "no limit found");
  rlimit before = {};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  if (freeRoom <= 256 * kMiB || (before.rlim_cur != RLIM_INFINITY && before.rlim_cur <= limit)) {
    GTEST_SKIP() << "less than 256 MiB to spare, or a lower address-space limit already";
  }
  rlimit lowered = before;
  // Only the soft limit goes down. A process without privileges may raise it again up to the hard
  // limit, but could not raise a lowered hard limit.
  lowered.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
  std::string limitedBy;
  // No check stands between this call and the restoring one: a failed ASSERT returns from the test
  // and would leave the later tests under the low limit.
  const std::size_t room = memoryRoom(&limitedBy);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
  EXPECT_EQ(limitedBy, "its address-space limit (RLIMIT_AS)");
  EXPECT_LE(room, 256 * kMiB);
  // A range and not an exact figure, since the process may map more memory after VmSize was read,
  // which comes off the 256 MiB.
  EXPECT_GT(room, 128 * kMiB);
}

TEST(SavingThreads, EnoughForTheWorkAndNeverMoreThanTheLimit) {
  // The demand's values are the threads running, the limit, the work, the gap between frames and
  // whether a frame waits. Work over gap, plus one, is wanted: 0.25 / 0.125 = 2 gives 3, exact in
  // binary, so no rounding adds a thread. 1.0 / 1e-300 is far beyond an int and must be capped
  // before it is converted. Threads already running count for more than the limit: 5 running under
  // a limit of 3 stay 5.
  const struct {
    const char* what;
    ThreadDemand demand;
    int wanted;
  } cases[] = {
      {"the first frame: one thread", {0, 4, 0, 0, false}, 1},
      {"nothing measured and all free: as many as run", {2, 4, 0, 0, false}, 2},
      {"a frame waits, all busy: one more", {2, 4, 0, 0, true}, 3},
      {"a frame waits at the limit: no more", {4, 4, 0, 0, true}, 4},
      {"work of 2 frame gaps: 3 threads", {1, 8, 0.25, 0.125, false}, 3},
      {"work of 4 frame gaps: 5 threads", {1, 8, 0.5, 0.125, false}, 5},
      {"never fewer than run", {6, 8, 0.01, 0.1, false}, 6},
      {"work past the limit: the limit", {0, 4, 1.0, 0.01, false}, 4},
      {"work past the limit, a frame waiting: the limit", {1, 3, 1.0, 0.001, true}, 3},
      {"a gap of next to nothing: the limit", {0, 15, 1.0, 1e-300, false}, 15},
      {"the limit lowered below those running", {5, 3, 1.0, 0.01, true}, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(savingThreadsWanted(c.demand), c.wanted) << c.what;
}

}  // namespace
