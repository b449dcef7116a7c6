// A replacing save leaves the file what a direct write of it by the same
// user leaves it, no more: each case is saved, and a twin made alike in the
// same folder is written directly (dd, no truncation), and the two must end
// alike. A write takes away set-user-ID and set-group-ID (where the group may
// execute) from a writer without CAP_FSETID, and always the file capability;
// it keeps the inode flags. Cases of other users run as root and save as
// nobody; file-system cases run where the file system can be had here.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/FileSystemFolder.h"
#include "support/SaveCases.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::kNobody;
using balmot_test::kSelf;
using balmot_test::lstatOf;
using balmot_test::pngBytes;

// The users a case runs as: this process's, and nobody where the suite runs
// as root.
std::vector<int> savers() {
  std::vector<int> users{kSelf};
  if (balmot_test::canRunAsAnotherUser()) users.push_back(kNobody);
  return users;
}

uid_t uidOf(int user) { return user == kSelf ? geteuid() : static_cast<uid_t>(user); }
gid_t gidOf(int user) { return user == kSelf ? getegid() : static_cast<gid_t>(user); }

// A folder the user may write, in a folder every user may enter.
std::string folderOf(const std::string& parent, int user) {
  std::string folder = parent + "/u" + std::to_string(uidOf(user));
  EXPECT_EQ(chmod(parent.c_str(), 0755), 0);
  EXPECT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
  EXPECT_EQ(chown(folder.c_str(), uidOf(user), gidOf(user)), 0) << folder;
  return folder;
}

// The user's file of the given mode, holding the earlier contents.
void makeUsersFile(const std::string& path, int user, mode_t mode) {
  balmot_test::writeTextFile(path, balmot_test::kEarlier);
  ASSERT_EQ(chown(path.c_str(), uidOf(user), gidOf(user)), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A direct write of the path by the user: one byte at its start, as
// O_WRONLY without O_TRUNC, the way a save's own open opens it.
void directWriteAs(int user, const std::string& path) {
  const balmot_test::ProcessResult result = balmot_test::runProcess(
      {"/bin/sh", "-c", "printf x | dd of=\"$0\" conv=notrunc status=none", path}, "", "", {}, 60,
      0, user);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
}

void saveAsUser(int user, const std::string& path) {
  const balmot_test::ProcessResult result = balmot_test::saveAs(user, path, false);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(balmot_test::readTextFile(path), pngBytes(2)) << path;
}

std::string userName(int user) { return user == kSelf ? "this process's user" : "nobody"; }

TEST(CvLegacySaveKeepsWhatAWriteKeeps, ModeLosesWhatADirectWriteTakesAway) {
  const balmot_test::TempDir dir;
  for (const int user : savers()) {
    const std::string folder = folderOf(dir.path(), user);
    // 2745: set-group-ID without group execute stays for a writer in the group.
    for (const mode_t mode : {06755, 04755, 02755, 02745, 0755, 0640}) {
      char name[16];
      (void)std::snprintf(name, sizeof name, "%o", static_cast<unsigned>(mode));
      const std::string saved = folder + "/saved-" + name + ".png";
      const std::string twin = folder + "/twin-" + name + ".png";
      makeUsersFile(saved, user, mode);
      makeUsersFile(twin, user, mode);
      const ino_t inode = lstatOf(saved).st_ino;
      saveAsUser(user, saved);
      directWriteAs(user, twin);
      EXPECT_EQ(lstatOf(saved).st_mode & 07777, lstatOf(twin).st_mode & 07777)
          << std::oct << "mode " << mode << " saved by " << userName(user);
      EXPECT_NE(lstatOf(saved).st_ino, inode) << "written in place, not replaced";
    }
  }
}

bool hasCapability(const std::string& path) {
  return getxattr(path.c_str(), "security.capability", nullptr, 0) >= 0;
}

TEST(CvLegacySaveKeepsWhatAWriteKeeps, FileCapabilityIsTakenAwayAsByADirectWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "setting a file capability needs root";
  const balmot_test::TempDir dir;
  for (const int user : savers()) {
    const std::string folder = folderOf(dir.path(), user);
    const std::string saved = folder + "/saved.png";
    const std::string twin = folder + "/twin.png";
    for (const std::string& path : {saved, twin}) {
      makeUsersFile(path, user, 0755);
      const balmot_test::ProcessResult set =
          balmot_test::runProcess({"setcap", "cap_net_raw+ep", path}, "");
      if (set.exitStatus != 0) {
        GTEST_SKIP() << "setcap (libcap2-bin) missing or refused here: " << set.err;
      }
      ASSERT_TRUE(hasCapability(path));
    }
    saveAsUser(user, saved);
    directWriteAs(user, twin);
    EXPECT_EQ(hasCapability(saved), hasCapability(twin)) << "saved by " << userName(user);
  }
}

unsigned flagsOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int flags = 0;
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << path << ": " << std::strerror(errno);
  close(fd);
  return static_cast<unsigned>(flags);
}

struct FlagCase {
  const char* name;
  unsigned fileFlags;    // the file's own
  unsigned folderFlags;  // the folder's, which new files take
  bool byNobody;         // saved by nobody (flags only root may set)
  bool replaced;         // a save can carry them: replaced whole, else in place
};

const FlagCase kFlagCases[] = {
    {"NoDump", FS_NODUMP_FL, 0, false, true},
    {"NoAtime", FS_NOATIME_FL, 0, false, true},
    {"NoDumpAndNoAtime", FS_NODUMP_FL | FS_NOATIME_FL, 0, false, true},
    // New files in the folder get them; the replaced file had none.
    {"FolderFlagsAreNotTaken", 0, FS_NODUMP_FL | FS_NOATIME_FL, false, true},
    // Data journaling: only a process with CAP_SYS_RESOURCE may set it.
    {"JournalDataByAUser", FS_JOURNAL_DATA_FL, 0, true, false},
};

void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

class CvLegacySaveKeepsInodeFlags
    : public ::testing::TestWithParam<std::tuple<std::string, FlagCase>> {};

TEST_P(CvLegacySaveKeepsInodeFlags, AsADirectWrite) {
  const std::string& kind = std::get<0>(GetParam());
  const FlagCase& c = std::get<1>(GetParam());
  if (c.byNobody && !balmot_test::canRunAsAnotherUser()) {
    GTEST_SKIP() << "saves as nobody: runs only when the suite runs as root";
  }
  const balmot_test::FileSystemFolder fs(kind);
  if (!fs.ready()) GTEST_SKIP() << "no " << kind << " folder here: " << fs.whyNot();
  const int user = c.byNobody ? kNobody : kSelf;
  const std::string folder = folderOf(fs.path(), user);
  const std::string saved = folder + "/saved.png";
  const std::string twin = folder + "/twin.png";
  for (const std::string& path : {saved, twin}) {
    makeUsersFile(path, user, 0644);
    if (!balmot_test::addInodeFlags(path, c.fileFlags)) {
      GTEST_SKIP() << "this process cannot set these flags on " << kind
                   << " (j needs CAP_SYS_RESOURCE): " << std::strerror(errno);
    }
  }
  if (!balmot_test::addInodeFlags(folder, c.folderFlags)) {
    GTEST_SKIP() << kind << " takes no such folder flags here: " << std::strerror(errno);
  }
  const ino_t inode = lstatOf(saved).st_ino;
  saveAsUser(user, saved);
  directWriteAs(user, twin);
  EXPECT_EQ(flagsOf(saved), flagsOf(twin))
      << std::hex << "flags " << flagsOf(saved) << " and " << flagsOf(twin);
  EXPECT_EQ(flagsOf(saved) & c.fileFlags, c.fileFlags);
  EXPECT_EQ(lstatOf(saved).st_ino != inode, c.replaced)
      << (c.replaced ? "written in place" : "replaced");
  EXPECT_EQ(balmot_test::folderEntries(folder),
            (std::set<std::string>{"saved.png:f", "twin.png:f"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CvLegacySaveKeepsInodeFlags,
    ::testing::Combine(::testing::Values("tmpfs", "ext4", "btrfs"),
                       ::testing::ValuesIn(kFlagCases)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, FlagCase>>& param) {
      return std::get<0>(param.param) + "_" + std::get<1>(param.param).name;
    });

}  // namespace
