// A file system that lacks a step of replacing (a FUSE server without chmod,
// chown, extended attributes or inode flags, without O_TMPFILE or exchanges)
// still gets the image, written in place as a direct write puts it, and
// nothing is left beside it. Each case makes one call fail with each error
// such a file system gives (save_image_unsupported_main) in a setting where
// the save meets that call; one that ignores chmod (it says it worked and
// changes nothing) is such a file system too. FUSE file systems without
// chmod, where Debian's fusefat is installed and this process may mount, are
// tried end to end.

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/FileSystemFolder.h"
#include "support/SaveCases.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::kEarlier;
using balmot_test::kNobody;
using balmot_test::lstatOf;
using balmot_test::pngBytes;
using balmot_test::TempDir;

// What the folder holds before the save, so that the failing call is met.
enum class Setting {
  kOwnFile,           // this user's file, 0640
  kNewFile,           // nothing under the name
  kNobodysFile,       // saved by root: the scratch file needs a new owner
  kUserAttribute,     // the file has user.origin
  kFolderDefaultAcl,  // the scratch file gets an ACL the file has not
  kNoDumpFlag,        // the file has chattr +d, the scratch file not
};

struct MissingStep {
  const char* call;
  Setting setting;
};

const MissingStep kSteps[] = {
    {"fchmod", Setting::kOwnFile},
    {"fchmod", Setting::kNewFile},
    {"fchown", Setting::kNobodysFile},
    {"flistxattr", Setting::kOwnFile},
    {"fgetxattr", Setting::kUserAttribute},
    {"fsetxattr", Setting::kUserAttribute},
    {"fremovexattr", Setting::kFolderDefaultAcl},
    {"getflags", Setting::kOwnFile},
    {"setflags", Setting::kNoDumpFlag},
    {"tmpfile", Setting::kOwnFile},
    {"tmpfile", Setting::kNewFile},
    {"linkat", Setting::kOwnFile},
    {"renameat2", Setting::kOwnFile},
    {"renameat2", Setting::kNewFile},
};

const char* settingName(Setting setting) {
  switch (setting) {
    case Setting::kOwnFile:
      return "OwnFile";
    case Setting::kNewFile:
      return "NewFile";
    case Setting::kNobodysFile:
      return "NobodysFile";
    case Setting::kUserAttribute:
      return "UserAttribute";
    case Setting::kFolderDefaultAcl:
      return "FolderDefaultAcl";
    case Setting::kNoDumpFlag:
      return "NoDumpFlag";
  }
  return "";
}

void PrintTo(const MissingStep& step, std::ostream* out) {
  *out << step.call << " in " << settingName(step.setting);
}

bool ran(const std::vector<std::string>& argv) {
  return balmot_test::runProcess(argv, "").exitStatus == 0;
}

class CvLegacySaveWhereAStepIsMissing
    : public ::testing::TestWithParam<std::tuple<MissingStep, int>> {};

TEST_P(CvLegacySaveWhereAStepIsMissing, WritesInPlaceAndLeavesNothingElse) {
  const MissingStep& step = std::get<0>(GetParam());
  const int error = std::get<1>(GetParam());
  TempDir dir;
  const std::string path = dir.file("f.png");
  uid_t owner = geteuid();
  gid_t group = getegid();
  ino_t inode = 0;
  if (step.setting != Setting::kNewFile) {
    balmot_test::writeTextFile(path, kEarlier);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    inode = lstatOf(path).st_ino;
  }
  switch (step.setting) {
    case Setting::kOwnFile:
    case Setting::kNewFile:
      break;
    case Setting::kNobodysFile:
      if (geteuid() != 0) GTEST_SKIP() << "giving a file to nobody needs root";
      owner = group = kNobody;
      ASSERT_EQ(chown(path.c_str(), owner, group), 0);
      break;
    case Setting::kUserAttribute:
      if (setxattr(path.c_str(), "user.origin", "camera7", 7, 0) != 0) {
        GTEST_SKIP() << "the temporary folder takes no user attributes: " << std::strerror(errno);
      }
      break;
    case Setting::kFolderDefaultAcl:
      if (!ran({"setfacl", "-d", "-m", "u:" + std::to_string(kNobody) + ":r--", dir.path()})) {
        GTEST_SKIP() << "the temporary folder takes no ACLs (or setfacl is missing)";
      }
      break;
    case Setting::kNoDumpFlag:
      if (!balmot_test::addInodeFlags(path, FS_NODUMP_FL)) {
        GTEST_SKIP() << "the temporary folder takes no inode flags: " << std::strerror(errno);
      }
      break;
  }
  const balmot_test::ProcessResult result =
      balmot_test::runProcess({SAVE_IMAGE_UNSUPPORTED_MAIN_PATH, path, "32", "24", "2"}, "", "",
                              {std::string("BALMOT_TEST_UNSUPPORTED_CALL=") + step.call,
                               "BALMOT_TEST_UNSUPPORTED_ERRNO=" + std::to_string(error)});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find(std::string(step.call) + (error == 0 ? " ignored" : " failed")),
            std::string::npos)
      << "the save never met the failing call: " << result.err;
  EXPECT_EQ(balmot_test::readTextFile(path), pngBytes(2));
  EXPECT_EQ(balmot_test::folderEntries(dir.path()), std::set<std::string>{"f.png:f"});
  const struct stat info = lstatOf(path);
  if (step.setting != Setting::kNewFile) {
    // Where chmod or chown is ignored no scratch file can take the mode or
    // the owner: the file itself takes the bytes. (Where a step is missing only because there is
    // nothing to copy, the file may still be replaced.)
    if (error == 0) {
      EXPECT_EQ(info.st_ino, inode) << "replaced, not written in place";
    }
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << std::oct << (info.st_mode & 07777);
  } else {
    // As the open made it (the child has this process's umask).
    const mode_t mask = umask(0);
    (void)umask(mask);
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << std::oct << (info.st_mode & 07777);
  }
}

std::string stepCaseName(const ::testing::TestParamInfo<std::tuple<MissingStep, int>>& param) {
  const int error = std::get<1>(param.param);
  return std::string(std::get<0>(param.param).call) + "_" +
         settingName(std::get<0>(param.param).setting) + "_" +
         (error == 0 ? "Ignored" : strerrorname_np(error));
}

// A file system that cannot exchange two names says EINVAL.
const MissingStep kExchanges[] = {{"renameat2", Setting::kOwnFile},
                                  {"renameat2", Setting::kNewFile}};
INSTANTIATE_TEST_SUITE_P(Exchanges, CvLegacySaveWhereAStepIsMissing,
                         ::testing::Combine(::testing::ValuesIn(kExchanges),
                                            ::testing::Values(EINVAL)),
                         stepCaseName);

// A file system that ignores chmod (vfat mounted with quiet, bindfs
// --chmod-ignore) says it worked: a scratch file of the wrong mode must not
// take the name. (bindfs cannot exchange names, so a save there goes in
// place whatever the mode: only a stand-in fchmod meets this on a file
// system that can.)
// The same for chown (a file system that keeps one owner for every file):
// root saving nobody's file must leave it nobody's.
const MissingStep kIgnoredChmods[] = {{"fchmod", Setting::kOwnFile},
                                      {"fchmod", Setting::kNewFile},
                                      {"fchown", Setting::kNobodysFile}};
INSTANTIATE_TEST_SUITE_P(Ignored, CvLegacySaveWhereAStepIsMissing,
                         ::testing::Combine(::testing::ValuesIn(kIgnoredChmods),
                                            ::testing::Values(0)),
                         stepCaseName);

INSTANTIATE_TEST_SUITE_P(Steps, CvLegacySaveWhereAStepIsMissing,
                         ::testing::Combine(::testing::ValuesIn(kSteps),
                                            ::testing::Values(ENOSYS, EOPNOTSUPP, ENOTTY)),
                         stepCaseName);

// A FUSE file system mounted by a tool from Debian, with its output out of
// the way (the tools go on in the background holding it). An ordinary user
// mounts and unmounts through fusermount, as such users do.
class FuseMount {
 public:
  FuseMount(const std::string& script, const std::vector<std::string>& arguments,
            const std::string& point)
      : point_(point) {
    std::vector<std::string> argv{"/bin/sh", "-c", script + " >/dev/null 2>&1", "sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    mounted_ = balmot_test::runProcess(argv, "").exitStatus == 0;
  }
  ~FuseMount() {
    if (!mounted_) return;
    if (geteuid() != 0) {
      (void)balmot_test::runProcess({"fusermount", "-u", "-z", point_}, "");
    } else if (umount(point_.c_str()) != 0) {
      (void)umount2(point_.c_str(), MNT_DETACH);
    }
  }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string point_;
  bool mounted_ = false;
};

// Why this process cannot mount FUSE file systems here; empty where it can.
std::string whyNoFuse() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse here";
  if (geteuid() != 0 && balmot_test::systemTool("fusermount").empty()) {
    return "an ordinary user mounts FUSE file systems with fusermount, not installed";
  }
  return "";
}

struct FuseCase {
  const char* name;
  std::vector<std::string> tools;
  // Mounts $2 from $1 (an image or a folder the test made).
  const char* script;
  bool image;       // $1 a FAT image, otherwise a folder
  bool keepsModes;  // the files keep the modes the source folder gives them
};

// fusefat has no chmod (ENOSYS), no O_TMPFILE, no exchange and refuses to
// cut a file to the length it has; bindfs here refuses chmod (EPERM) and has
// no extended attributes, or takes chmod and does nothing (its files keep
// the modes they have in the source folder).
const FuseCase kFuseCases[] = {
    {"FuseFatWithoutChmod", {"fusefat", "mkfs.fat"}, "fusefat -o rw+ \"$1\" \"$2\"", true, false},
    {"BindfsWithoutChmodOrAttributes",
     {"bindfs"},
     "bindfs --no-allow-other --chmod-deny --xattr-none \"$1\" \"$2\"",
     false,
     false},
    {"BindfsIgnoringChmod",
     {"bindfs"},
     "bindfs --no-allow-other --chmod-ignore --xattr-none \"$1\" \"$2\"",
     false,
     true},
};

void PrintTo(const FuseCase& c, std::ostream* out) { *out << c.name; }

class CvLegacySaveOnFuse : public ::testing::TestWithParam<FuseCase> {};

TEST_P(CvLegacySaveOnFuse, SavesNewAndExistingFilesAndLeavesNothingElse) {
  const FuseCase& c = GetParam();
  const std::string noFuse = whyNoFuse();
  if (!noFuse.empty()) GTEST_SKIP() << noFuse;
  for (const std::string& tool : c.tools) {
    if (balmot_test::systemTool(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  const std::string source = dir.file(c.image ? "fat.img" : "source");
  const std::string point = dir.file("mounted");
  ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
  if (c.image) {
    balmot_test::writeTextFile(source, "");
    ASSERT_EQ(truncate(source.c_str(), off_t{16} * 1024 * 1024), 0);
    // By its full path: an ordinary user's PATH may leave out /usr/sbin.
    ASSERT_TRUE(ran({balmot_test::systemTool("mkfs.fat"), source}));
  } else {
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
  }
  const FuseMount fuse(c.script, {source, point}, point);
  if (!fuse.mounted()) GTEST_SKIP() << c.name << ": the FUSE file system would not mount here";
  const std::string existing = point + "/earlier.png";
  balmot_test::writeTextFile(existing, std::string(5000, 'x'));  // longer than the image
  if (c.keepsModes) {
    ASSERT_EQ(chmod((source + "/earlier.png").c_str(), 0640), 0);
  }
  for (const std::string& path : {existing, point + "/new.png"}) {
    const balmot_test::ProcessResult result = balmot_test::saveAs(balmot_test::kSelf, path, false);
    EXPECT_EQ(result.exitStatus, 0) << path << ": " << result.err;
    EXPECT_EQ(balmot_test::readTextFile(path), pngBytes(2)) << path;
  }
  std::set<std::string> entries{"earlier.png:f", "new.png:f"};
  if (c.keepsModes) {
    // As a direct write leaves them: the earlier file's mode, and a new
    // file's as the same open makes one.
    const int direct = open((point + "/direct.png").c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(direct, 0);
    close(direct);
    entries.insert("direct.png:f");
    EXPECT_EQ(balmot_test::lstatOf(existing).st_mode & 07777, 0640u);
    EXPECT_EQ(balmot_test::lstatOf(point + "/new.png").st_mode & 07777,
              balmot_test::lstatOf(point + "/direct.png").st_mode & 07777);
  }
  EXPECT_EQ(balmot_test::folderEntries(point), entries);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CvLegacySaveOnFuse, ::testing::ValuesIn(kFuseCases),
                         [](const ::testing::TestParamInfo<FuseCase>& param) {
                           return std::string(param.param.name);
                         });

// A FUSE file system may show its files as another user's to whoever mounts
// it (bindfs --force-user), though that user made them and may remove them:
// there a scratch file a killed save left is another user's, and the first
// save into the folder leaves it, where shown as the saver's own it goes.
// So an ordinary user sees the sweep tell owners apart.
class CvLegacyAbandonedScratchOnFuse : public ::testing::TestWithParam<bool> {};

TEST_P(CvLegacyAbandonedScratchOnFuse, GoesOnlyWhereShownAsTheSaversOwn) {
  const bool anotherOwner = GetParam();
  const std::string noFuse = whyNoFuse();
  if (!noFuse.empty()) GTEST_SKIP() << noFuse;
  if (balmot_test::systemTool("bindfs").empty()) GTEST_SKIP() << "bindfs is not installed";
  TempDir dir;
  const std::string source = dir.file("source");
  const std::string point = dir.file("mounted");
  ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
  // Shown as another user's, the folder and the file must let anyone write
  // for their real owner to save through the mount (no one else can reach
  // them: the test's folder is its own).
  ASSERT_EQ(chmod(source.c_str(), 0777), 0);
  const std::string leftover = ".cvlegacy-0123456789abcdef.tmp";
  balmot_test::writeTextFile(source + "/f.png", kEarlier);
  ASSERT_EQ(chmod((source + "/f.png").c_str(), 0666), 0);
  balmot_test::writeTextFile(source + "/" + leftover, kEarlier);
  balmot_test::ageBy(source + "/" + leftover, 120);
  const uid_t shown = geteuid() == kNobody ? balmot_test::kDaemon : kNobody;
  const std::string options =
      anotherOwner ? " --force-user=" + std::to_string(shown) : std::string();
  const FuseMount fuse("bindfs --no-allow-other --xattr-none" + options + " \"$1\" \"$2\"",
                       {source, point}, point);
  if (!fuse.mounted()) GTEST_SKIP() << "bindfs would not mount here";
  ASSERT_EQ(lstatOf(point + "/" + leftover).st_uid, anotherOwner ? shown : geteuid());
  const balmot_test::ProcessResult result =
      balmot_test::saveAs(balmot_test::kSelf, point + "/f.png", false);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(balmot_test::readTextFile(point + "/f.png"), pngBytes(2));
  std::set<std::string> entries{"f.png:f"};
  if (anotherOwner) entries.insert(leftover + ":f");
  EXPECT_EQ(balmot_test::folderEntries(point), entries);
}

INSTANTIATE_TEST_SUITE_P(Owners, CvLegacyAbandonedScratchOnFuse, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "AnotherUsers" : "TheSaversOwn");
                         });

}  // namespace
