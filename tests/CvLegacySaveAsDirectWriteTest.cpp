// cvSaveImage does only what a direct write of the file by the same process
// could, and keeps what the file carries: modes, ACLs and extended
// attributes, special files and magic links as a plain open() and write()
// would meet them, nobody else reading the image early, nothing left behind.
// Cases that need other users' files run as root and save as nobody. (Which
// paths a save may open at all: CvLegacySaveJudgedByTheKernelTest.)

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "cvlegacy.h"
#include "durable_write.h"
#include "support/ChildProcess.h"
#include "support/SaveCases.h"
#include "support/TestFiles.h"
#include "support/TestFrames.h"

namespace {

using balmot_test::ageBy;
using balmot_test::expectFile;
using balmot_test::kEarlier;
using balmot_test::kNobody;
using balmot_test::kRoot;
using balmot_test::kSelf;
using balmot_test::lstatOf;
using balmot_test::makeFile;
using balmot_test::pngBytes;
using balmot_test::saveAs;
using balmot_test::scratchKindName;
using balmot_test::TempDir;

class CvLegacySaveScratchKinds : public ::testing::TestWithParam<bool> {};
class CvLegacySaveScratchKindsInFolders : public ::testing::TestWithParam<bool> {};

// A new file gets 0666 less the umask, as a file that fopen creates.
TEST_P(CvLegacySaveScratchKinds, NewFileTakesTheUmask) {
  TempDir dir;
  for (const char* mask : {"027", "077", "002"}) {
    const std::string path = dir.file(std::string("new-") + mask + ".png");
    std::vector<std::string> argv{"/bin/sh", "-c", std::string("umask ") + mask + " && exec \"$@\"",
                                  "sh", SAVE_IMAGE_MAIN_PATH};
    if (GetParam()) argv.emplace_back("--named-scratch");
    argv.insert(argv.end(), {path, "32", "24", "2"});
    const balmot_test::ProcessResult result = balmot_test::runProcess(argv, "");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    expectFile(path, pngBytes(2), geteuid(),
               0666 & ~static_cast<mode_t>(std::strtol(mask, nullptr, 8)));
  }
}

// A FIFO under the name is a stream: the reader gets the encoded image and the
// FIFO stays a FIFO.
TEST_P(CvLegacySaveScratchKinds, FifoGetsTheEncodedBytes) {
  TempDir dir;
  const std::string path = dir.file("f.png");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // The reader holds the FIFO open for writing too, so that neither side's
  // open waits, and it stops once the image has come or after 20 s.
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const std::size_t expected = pngBytes(2).size();
  std::string received;
  std::thread reader([fd, expected, &received] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.size() < expected && std::chrono::steady_clock::now() < end) {
      pollfd wait{fd, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
    }
  });
  const balmot_test::ProcessResult result = saveAs(kSelf, path, GetParam());
  reader.join();
  close(fd);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(received, pngBytes(2));
  EXPECT_TRUE(S_ISFIFO(lstatOf(path).st_mode));
  EXPECT_EQ(balmot_test::folderEntries(dir.path()), std::set<std::string>{"f.png:s"});
}

// A handler installed without SA_RESTART interrupts the save's writes into a
// full pipe (EINTR, or a part written): the save goes on where it was, and
// the reader gets every byte.
TEST(CvLegacySaveImage, ASignalThatInterruptsAWriteIntoAPipeCostsNoByte) {
  TempDir dir;
  const std::string path = dir.file("f.bmp");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  struct sigaction handler = {};
  handler.sa_handler = [](int) {};
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = 0;
  struct sigaction before = {};
  ASSERT_EQ(sigaction(SIGUSR1, &handler, &before), 0);
  // As BMP, 230 KB: many times what a pipe holds.
  const cv::Mat frame = balmot_test::texturedFrame(320, 240, 5);
  std::vector<uchar> expected;
  ASSERT_TRUE(cv::imencode(".bmp", frame, expected));
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::string received;
  std::thread reader([fd, &expected, &received] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < end) {
      pollfd wait{fd, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
      usleep(1000);  // slower than the writer: the pipe stays full
    }
  });
  std::atomic<bool> saved{false};
  int status = 0;
  std::thread saver([&path, &frame, &saved, &status] {
    IplImage header = cvIplImage(frame);
    status = cvSaveImage(path.c_str(), &header, nullptr);
    saved = true;
  });
  int signals = 0;
  while (!saved) {
    (void)pthread_kill(saver.native_handle(), SIGUSR1);
    ++signals;
    usleep(500);
  }
  saver.join();
  reader.join();
  close(fd);
  ASSERT_EQ(sigaction(SIGUSR1, &before, nullptr), 0);
  EXPECT_GT(signals, 10);
  EXPECT_NE(status, 0);
  EXPECT_EQ(received, std::string(expected.begin(), expected.end()));
}

// Device nodes of our own: the null device takes the image, the full one
// refuses it, and both stay devices.
TEST_P(CvLegacySaveScratchKinds, DeviceNodeIsWrittenToAndStaysADevice) {
  if (!balmot_test::canRunAsAnotherUser()) GTEST_SKIP() << "making device nodes needs root";
  TempDir dir;
  const struct {
    const char* name;
    unsigned minor;
    int exitStatus;
  } devices[] = {{"null.png", 3, 0}, {"full.png", 7, 3}};
  for (const auto& device : devices) {
    const std::string path = dir.file(device.name);
    if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, device.minor)) != 0 && errno == EPERM) {
      GTEST_SKIP() << "this root may not make device nodes (no CAP_MKNOD)";
    }
    ASSERT_TRUE(S_ISCHR(lstatOf(path).st_mode)) << path;
    const balmot_test::ProcessResult result = saveAs(kSelf, path, GetParam());
    EXPECT_EQ(result.exitStatus, device.exitStatus) << device.name << result.err;
    EXPECT_TRUE(S_ISCHR(lstatOf(path).st_mode)) << device.name;
  }
  EXPECT_EQ(balmot_test::folderEntries(dir.path()),
            (std::set<std::string>{"full.png:s", "null.png:s"}));
}

// A file-size limit (a full disk) met by a save that must write in place is
// found before any byte of the file changes.
TEST_P(CvLegacySaveScratchKinds, FullDiskInPlaceLeavesTheFileAsItWas) {
  if (!balmot_test::canRunAsAnotherUser()) GTEST_SKIP() << "needs another user's file: run as root";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.file("f.png");
  makeFile(path, kRoot, 0666);
  std::vector<std::string> argv{SAVE_IMAGE_MAIN_PATH};
  if (GetParam()) argv.emplace_back("--named-scratch");
  argv.insert(argv.end(), {path, "640", "480", "2"});
  const balmot_test::ProcessResult result =
      balmot_test::runProcess(argv, "", "", {}, 60, 64 * 1024, kNobody);
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  expectFile(path, kEarlier, kRoot, 0666);
}

// The file a save's open made for a new name goes again when the save fails
// (here on a full disk): nothing is left under the name.
TEST_P(CvLegacySaveScratchKinds, NewFileOnAFullDiskLeavesNothing) {
  TempDir dir;
  std::vector<std::string> argv{SAVE_IMAGE_MAIN_PATH};
  if (GetParam()) argv.emplace_back("--named-scratch");
  argv.insert(argv.end(), {dir.file("new.png"), "640", "480", "2"});
  const balmot_test::ProcessResult result =
      balmot_test::runProcess(argv, "", "", {}, 60, 64 * 1024);
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  EXPECT_TRUE(balmot_test::folderEntries(dir.path()).empty());
}

// Another user polling the folder during saves of a 0600 image opens nothing:
// neither the image nor the scratch file it is written to.
TEST_P(CvLegacySaveScratchKinds, NobodyElseReadsTheImageBeforeItIsInPlace) {
  if (!balmot_test::canRunAsAnotherUser()) GTEST_SKIP() << "needs a second user: run as root";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.file("private.bmp");
  const cv::Mat frame = balmot_test::texturedFrame(640, 480, 4);
  IplImage header = cvIplImage(frame);
  ASSERT_NE(cvSaveImage(path.c_str(), &header, nullptr), 0);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);

  durable_write::allowUnnamedScratchFiles(!GetParam());
  balmot_test::ChildProcess poller({POLL_FOLDER_MAIN_PATH, dir.path(), "2"}, "", {}, 0, kNobody);
  int saves = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end || saves < 100) {
    ASSERT_NE(cvSaveImage(path.c_str(), &header, nullptr), 0);
    ++saves;
  }
  durable_write::allowUnnamedScratchFiles(true);
  const balmot_test::ProcessResult watched = poller.finish(30);
  ASSERT_EQ(watched.exitStatus, 0) << watched.err;
  long long seen = -1, opened = -1, bytes = -1;
  ASSERT_EQ(
      std::sscanf(watched.out.c_str(), "seen %lld opened %lld read %lld", &seen, &opened, &bytes),
      3)
      << watched.out;
  EXPECT_GT(seen, 0) << "the poller saw nothing at all";
  EXPECT_EQ(opened, 0) << "another user opened " << opened << " entries during " << saves
                       << " saves and read " << bytes << " bytes";
  EXPECT_EQ(lstatOf(path).st_mode & 07777, 0600u);
}

// What a file carries beyond its bytes, as the acl and attr tools read it:
// mode, owner, ACL and every extended attribute.
std::string carried(const std::string& path) {
  const balmot_test::ProcessResult acl =
      balmot_test::runProcess({"getfacl", "--absolute-names", "-n", path}, "");
  const balmot_test::ProcessResult attributes = balmot_test::runProcess(
      {"getfattr", "--absolute-names", "-d", "-m", "-", "-e", "hex", path}, "");
  EXPECT_EQ(acl.exitStatus, 0) << acl.err;
  EXPECT_EQ(attributes.exitStatus, 0) << attributes.err;
  return acl.out + attributes.out;
}

// A user other than this process's, for the ACL entries.
std::string otherUser() {
  return std::to_string(geteuid() == static_cast<uid_t>(kNobody) ? balmot_test::kDaemon : kNobody);
}

// True when the tool ran and succeeded; the tests skip where the file system
// has no ACLs or user attributes.
bool ran(const std::vector<std::string>& argv) {
  return balmot_test::runProcess(argv, "").exitStatus == 0;
}

// An ACL that gives nobody what the group has not, and a user attribute,
// both come through a replacing save unchanged.
TEST_P(CvLegacySaveScratchKinds, AclAndExtendedAttributesAreKept) {
  TempDir dir;
  const std::string path = dir.file("f.png");
  makeFile(path, geteuid(), 0600);
  if (!ran({"setfacl", "-m", "u:" + otherUser() + ":rw-,g::---,m::rw-", path}) ||
      !ran({"setfattr", "-n", "user.origin", "-v", "camera7", path})) {
    GTEST_SKIP() << "the temporary folder's file system takes no ACLs or user attributes";
  }
  const std::string before = carried(path);
  ASSERT_NE(before.find("user:" + otherUser() + ":rw-"), std::string::npos) << before;
  ASSERT_NE(before.find("user.origin=0x63616d65726137"), std::string::npos) << before;
  const ino_t inode = lstatOf(path).st_ino;
  const balmot_test::ProcessResult result = saveAs(kSelf, path, GetParam());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(carried(path), before);
  EXPECT_EQ(balmot_test::readTextFile(path), pngBytes(2));
  EXPECT_NE(lstatOf(path).st_ino, inode) << "written in place, not replaced whole";
}

// A folder's default ACL is for new files: a file made before it stays
// without an ACL, and a new file gets what a direct write's new file gets.
TEST_P(CvLegacySaveScratchKinds, FolderDefaultAclIsForNewFilesOnly) {
  TempDir dir;
  const std::string earlier = dir.file("earlier.png");
  makeFile(earlier, geteuid(), 0640);
  if (!ran({"setfacl", "-d", "-m", "u:" + otherUser() + ":rw-,o::---", dir.path()})) {
    GTEST_SKIP() << "the temporary folder's file system takes no ACLs";
  }
  const std::string before = carried(earlier);
  ASSERT_EQ(before.find("user:" + otherUser()), std::string::npos) << before;
  const ino_t inode = lstatOf(earlier).st_ino;
  ASSERT_EQ(saveAs(kSelf, earlier, GetParam()).exitStatus, 0);
  EXPECT_EQ(carried(earlier), before);
  EXPECT_NE(lstatOf(earlier).st_ino, inode) << "written in place, not replaced whole";

  const std::string saved = dir.file("saved.png");
  const std::string direct = dir.file("direct.png");
  ASSERT_EQ(saveAs(kSelf, saved, GetParam()).exitStatus, 0);
  ASSERT_EQ(balmot_test::directOpenAs(kSelf, direct).exitStatus, 0);
  std::string savedCarries = carried(saved);
  std::string directCarries = carried(direct);
  // Alike but for the names the tools print.
  for (std::string* text : {&savedCarries, &directCarries}) {
    for (const std::string& name : {saved, direct}) {
      for (std::size_t at; (at = text->find(name)) != std::string::npos;)
        text->erase(at, name.size());
    }
  }
  EXPECT_EQ(savedCarries, directCarries);
  EXPECT_NE(savedCarries.find("user:" + otherUser() + ":rw-"), std::string::npos) << savedCarries;
}

// An attribute the saver may not read (user attributes need read
// permission) cannot be copied: the file is written in place, and keeps it.
TEST_P(CvLegacySaveScratchKinds, AttributeThatCannotBeCopiedMeansWritingInPlace) {
  TempDir dir;
  const bool asNobody = balmot_test::canRunAsAnotherUser();
  const uid_t owner = asNobody ? kNobody : geteuid();
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.file("f.png");
  makeFile(path, owner, 0600);
  if (!ran({"setfattr", "-n", "user.origin", "-v", "camera7", path})) {
    GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
  }
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  const ino_t inode = lstatOf(path).st_ino;
  const balmot_test::ProcessResult result = saveAs(asNobody ? kNobody : kSelf, path, GetParam());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(lstatOf(path).st_ino, inode);
  EXPECT_EQ(balmot_test::readTextFile(path), pngBytes(2));
  EXPECT_NE(carried(path).find("user.origin=0x63616d65726137"), std::string::npos);
  EXPECT_EQ(balmot_test::folderEntries(dir.path()), std::set<std::string>{"f.png:f"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, CvLegacySaveScratchKinds, ::testing::Bool(), scratchKindName);

// A file mounted over another (as single files are mounted into containers)
// cannot be renamed onto: the save writes into the mounted file, as a direct
// write does, and the file underneath stays.
TEST(CvLegacySaveImage, BindMountedFileIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  TempDir dir;
  const std::string source = dir.file("source.png");
  const std::string mounted = dir.file("mounted.png");
  makeFile(source, geteuid(), 0644);
  makeFile(mounted, geteuid(), 0644, "underneath");
  if (mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "this root may not mount: " << std::strerror(errno);
  }
  const balmot_test::ProcessResult result = saveAs(kSelf, mounted, false);
  const std::string seen = balmot_test::readTextFile(mounted);
  ASSERT_EQ(umount(mounted.c_str()), 0);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(seen, pngBytes(2));
  EXPECT_EQ(balmot_test::readTextFile(source), pngBytes(2));
  EXPECT_EQ(balmot_test::readTextFile(mounted), "underneath");
  EXPECT_EQ(balmot_test::folderEntries(dir.path()),
            (std::set<std::string>{"mounted.png:f", "source.png:f"}));
}

// Magic links are the kernel's to follow: a link to /dev/stdout reaches the
// pipe the saver's output goes to.
TEST(CvLegacySaveImage, LinkToStandardOutputSendsTheImageDownThePipe) {
  TempDir dir;
  const std::string path = dir.file("out.png");
  ASSERT_EQ(symlink("/dev/stdout", path.c_str()), 0);
  const balmot_test::ProcessResult result =
      balmot_test::runProcess({SAVE_IMAGE_MAIN_PATH, path, "32", "24", "2"}, "");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(result.out == pngBytes(2)) << result.out.size() << " bytes came down the pipe";
  EXPECT_EQ(balmot_test::folderEntries(dir.path()), std::set<std::string>{"out.png:l"});
}

// A link to /dev/fd/N of a file removed since it was opened reaches that
// file: the image goes into it, and nothing is made under the text the
// kernel shows for it ("gone.bin (deleted)").
TEST(CvLegacySaveImage, LinkToTheDescriptorOfARemovedFileWritesIntoThatFile) {
  TempDir dir;
  const std::string removed = dir.file("gone.bin");
  const int fd = open(removed.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink(removed.c_str()), 0);
  const std::string path = dir.file("f.png");
  ASSERT_EQ(symlink(("/dev/fd/" + std::to_string(fd)).c_str(), path.c_str()), 0);
  const cv::Mat frame = balmot_test::texturedFrame(32, 24, 2);
  IplImage header = cvIplImage(frame);
  EXPECT_NE(cvSaveImage(path.c_str(), &header, nullptr), 0);
  std::string contents(pngBytes(2).size() + 16, '\0');
  const ssize_t got = pread(fd, contents.data(), contents.size(), 0);
  close(fd);
  ASSERT_GE(got, 0);
  contents.resize(static_cast<std::size_t>(got));
  EXPECT_TRUE(contents == pngBytes(2)) << got << " bytes in the removed file";
  EXPECT_EQ(balmot_test::folderEntries(dir.path()), std::set<std::string>{"f.png:l"});
}

// Sets and clears a folder's append-only flag (chattr +a).
class AppendOnlyFolder {
 public:
  explicit AppendOnlyFolder(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int flags = 0;
    if (fd_ < 0 || ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_APPEND_FL;
    set_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    if (!set_) why_ = std::strerror(errno);
  }
  ~AppendOnlyFolder() {
    int flags = 0;
    if (set_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_APPEND_FL;
      (void)ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) close(fd_);
  }
  AppendOnlyFolder(const AppendOnlyFolder&) = delete;
  AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;
  bool set() const { return set_; }
  const std::string& whyNot() const { return why_; }

 private:
  int fd_;
  bool set_ = false;
  std::string why_ = "its file system has no flags";
};

// An append-only folder takes new names but lets none go: the save writes in
// place and makes no scratch file that could never be removed.
TEST_P(CvLegacySaveScratchKindsInFolders, AppendOnlyFolderIsWrittenInPlaceAndLeftClean) {
  TempDir dir;
  const std::string earlier = dir.file("earlier.png");
  makeFile(earlier, geteuid(), 0644);
  const ino_t inode = lstatOf(earlier).st_ino;
  const AppendOnlyFolder appendOnly(dir.path());
  if (!appendOnly.set())
    GTEST_SKIP() << "cannot make the folder append-only: " << appendOnly.whyNot();
  for (int save = 0; save < 3; ++save) {
    EXPECT_EQ(saveAs(kSelf, earlier, GetParam()).exitStatus, 0);
    EXPECT_EQ(saveAs(kSelf, dir.file("new.png"), GetParam()).exitStatus, 0);
  }
  EXPECT_EQ(balmot_test::readTextFile(earlier), pngBytes(2));
  EXPECT_EQ(lstatOf(earlier).st_ino, inode);
  EXPECT_EQ(balmot_test::readTextFile(dir.file("new.png")), pngBytes(2));
  EXPECT_EQ(balmot_test::folderEntries(dir.path()),
            (std::set<std::string>{"earlier.png:f", "new.png:f"}));
}

// A real full disk (a small tmpfs) met by a save that must write in place
// (the file has a second name) is found before any byte of the file changes.
TEST_P(CvLegacySaveScratchKindsInFolders, FullFileSystemInPlaceLeavesTheFileAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  TempDir dir;
  const std::string disk = dir.file("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  if (mount("balmot-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "this root may not mount: " << std::strerror(errno);
  }
  const std::string path = disk + "/f.bmp";
  makeFile(path, geteuid(), 0644);
  ASSERT_EQ(link(path.c_str(), (disk + "/other-name.bmp").c_str()), 0);
  {
    // Fills what room is left.
    const int filler = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
  }
  std::vector<std::string> argv{SAVE_IMAGE_MAIN_PATH};
  if (GetParam()) argv.emplace_back("--named-scratch");
  argv.insert(argv.end(), {path, "64", "48", "2"});
  const balmot_test::ProcessResult result = balmot_test::runProcess(argv, "");
  const std::string after = balmot_test::readTextFile(path);
  const std::set<std::string> entries = balmot_test::folderEntries(disk);
  ASSERT_EQ(umount(disk.c_str()), 0);
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  EXPECT_EQ(after, kEarlier);
  EXPECT_EQ(entries, (std::set<std::string>{"f.bmp:f", "filler:f", "other-name.bmp:f"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CvLegacySaveScratchKindsInFolders, ::testing::Bool(),
                         scratchKindName);

// Saves interrupted at random moments (Ctrl-C, SIGTERM) leave the folder
// holding the image alone, still whole: the scratch file has no name until it
// is complete, and the signal waits while it has one. SIGKILL cannot be made
// to wait: one that lands between naming the scratch file and the rename
// leaves the complete image under the scratch name, never a part of one.
class CvLegacyKilledSave : public ::testing::TestWithParam<int> {};

TEST_P(CvLegacyKilledSave, LeavesNothingButWholeImages) {
  const int signal = GetParam();
  TempDir dir;
  const int unnamed = open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (unnamed < 0) GTEST_SKIP() << "the temporary folder's file system has no O_TMPFILE";
  close(unnamed);
  const std::string path = dir.file("frame.bmp");
  const cv::Mat first = balmot_test::texturedFrame(1280, 720, 1);
  IplImage header = cvIplImage(first);
  ASSERT_NE(cvSaveImage(path.c_str(), &header, nullptr), 0);

  std::mt19937 random(20261224 + signal);
  std::uniform_int_distribution<int> delayMs(2, 120);
  int leftovers = 0;
  for (int kill = 0; kill < 20; ++kill) {
    balmot_test::ChildProcess saver({SAVE_IMAGE_MAIN_PATH, path, "1280", "720", "2", "100000"}, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    ASSERT_EQ(::kill(saver.pid(), signal), 0);
    const balmot_test::ProcessResult result = saver.finish(30);
    EXPECT_EQ(result.signal, signal) << "the save loop did not end by the signal: " << result.err;
    for (const std::string& entry : balmot_test::folderEntries(dir.path())) {
      const std::string name = entry.substr(0, entry.rfind(':'));
      if (name == "frame.bmp") continue;
      ++leftovers;
      EXPECT_EQ(signal, SIGKILL) << "kill " << kill << " left " << entry;
      EXPECT_EQ(cv::imread(dir.file(name)).size(), first.size()) << "a partial image: " << entry;
      ASSERT_EQ(unlink(dir.file(name).c_str()), 0);
    }
    ASSERT_EQ(cv::imread(path).size(), first.size()) << "after kill " << kill;
  }
  std::printf("%d of 20 kills by signal %d left a complete image under a scratch name\n", leftovers,
              signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, CvLegacyKilledSave, ::testing::Values(SIGINT, SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

// Any path that open() takes can be saved: here one of 4095 bytes with a short
// file name, so that a scratch file's path beside it would be longer.
TEST(CvLegacySaveImage, SavesUnderTheLongestPathOpenTakes) {
  TempDir dir;
  const std::string name = "/f.png";
  std::string path = dir.path();
  while (path.size() + name.size() < 4095) {
    std::size_t length = std::min<std::size_t>(200, 4095 - name.size() - path.size() - 1);
    if (4095 - name.size() - path.size() - 1 - length == 1) --length;  // no room for "/" + 1
    path += "/" + std::string(length, 'd');
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path.size();
  }
  path += name;
  ASSERT_EQ(path.size(), 4095u);
  const cv::Mat frame = balmot_test::texturedFrame(32, 24, 2);
  IplImage header = cvIplImage(frame);
  ASSERT_NE(cvSaveImage(path.c_str(), &header, nullptr), 0);
  EXPECT_EQ(balmot_test::readTextFile(path), pngBytes(2));
  // And once more, now replacing the file.
  ASSERT_NE(cvSaveImage(path.c_str(), &header, nullptr), 0);
  EXPECT_EQ(balmot_test::readTextFile(path), pngBytes(2));
}

// Formats whose encoder goes through a scratch file of OpenCV's own are
// refused before anything is encoded: the earlier file stays and OpenCV's
// temporary folder stays empty.
TEST(CvLegacySaveImage, RefusesFormatsThatOpenCvEncodesThroughAScratchFile) {
  TempDir dir;
  TempDir openCvTemp;
  ASSERT_EQ(setenv("OPENCV_TEMP_PATH", openCvTemp.path().c_str(), 1), 0);
  const cv::Mat frame = balmot_test::texturedFrame(32, 24, 2);
  cv::Mat floatFrame;
  frame.convertTo(floatFrame, CV_32F, 1.0 / 255);
  const cv::Mat* const images[] = {&frame, &floatFrame};
  for (const char* extension : {"jp2", "exr", "hdr", "pic", "pfm", "sr", "ras", "RAS"}) {
    const std::string path = dir.file(std::string("f.") + extension);
    balmot_test::writeTextFile(path, kEarlier);
    for (const cv::Mat* image : images) {
      IplImage header = cvIplImage(*image);
      EXPECT_EQ(cvSaveImage(path.c_str(), &header, nullptr), 0) << extension;
    }
    EXPECT_EQ(balmot_test::readTextFile(path), kEarlier) << extension;
  }
  EXPECT_TRUE(balmot_test::folderEntries(openCvTemp.path()).empty());
  ASSERT_EQ(unsetenv("OPENCV_TEMP_PATH"), 0);
}

// Written in place (the file has a second name, or its folder may not be
// written), a file whose earlier contents were longer than the image ends
// where the image ends, keeps its inode, and shows the image under every
// name. Runs as an ordinary user: this process's, or nobody under root.
enum class InPlaceBecause : std::uint8_t { kSecondName, kFolderNotWritable };

void PrintTo(InPlaceBecause because, std::ostream* out) {
  *out << (because == InPlaceBecause::kSecondName ? "a second name" : "a folder it may not write");
}

// A folder "own" in dir, and in it f.png holding contents, both the ordinary
// saver's: the path of f.png.
std::string ordinarySaversFile(const TempDir& dir, const std::string& contents) {
  EXPECT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.file("own");
  EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
  balmot_test::giveToOrdinarySaver(folder);
  const std::string path = folder + "/f.png";
  balmot_test::writeTextFile(path, contents);
  balmot_test::giveToOrdinarySaver(path);
  return path;
}

class CvLegacySaveInPlace : public ::testing::TestWithParam<InPlaceBecause> {};

TEST_P(CvLegacySaveInPlace, LongerFileEndsWithTheImageUnderEveryName) {
  TempDir dir;
  const std::string path = ordinarySaversFile(dir, std::string(100000, 'x'));
  const std::string folder = dir.file("own");
  std::set<std::string> entries{"f.png:f"};
  if (GetParam() == InPlaceBecause::kSecondName) {
    ASSERT_EQ(link(path.c_str(), (folder + "/other-name.png").c_str()), 0);
    entries.insert("other-name.png:f");
  } else {
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  }
  const ino_t inode = lstatOf(path).st_ino;
  const balmot_test::ProcessResult result =
      saveAs(balmot_test::ordinarySaver(), path, /*namedScratch=*/false);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(lstatOf(path).st_ino, inode) << "replaced, not written in place";
  EXPECT_EQ(lstatOf(path).st_size, static_cast<off_t>(pngBytes(2).size()));
  EXPECT_TRUE(balmot_test::readTextFile(path) == pngBytes(2));
  if (GetParam() == InPlaceBecause::kSecondName) {
    EXPECT_TRUE(balmot_test::readTextFile(folder + "/other-name.png") == pngBytes(2));
  }
  EXPECT_EQ(balmot_test::folderEntries(folder), entries);
}

INSTANTIATE_TEST_SUITE_P(Cases, CvLegacySaveInPlace,
                         ::testing::Values(InPlaceBecause::kSecondName,
                                           InPlaceBecause::kFolderNotWritable),
                         [](const ::testing::TestParamInfo<InPlaceBecause>& because) {
                           return std::string(because.param == InPlaceBecause::kSecondName
                                                  ? "SecondName"
                                                  : "FolderNotWritable");
                         });

// Written in place (a second name), under a file-size limit below the image:
// the limit is found before any byte changes, and the save fails with the
// file as it was under both names.
TEST(CvLegacySaveInPlaceUnderALimit, FileSizeLimitBelowTheImageLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = ordinarySaversFile(dir, kEarlier);
  const std::string folder = dir.file("own");
  ASSERT_EQ(link(path.c_str(), (folder + "/other-name.png").c_str()), 0);
  const long long limit = static_cast<long long>(pngBytes(2).size()) / 2;
  ASSERT_GT(limit, static_cast<long long>(kEarlier.size()));
  const balmot_test::ProcessResult result =
      saveAs(balmot_test::ordinarySaver(), path, /*namedScratch=*/false, 2, limit);
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  EXPECT_EQ(balmot_test::readTextFile(path), kEarlier);
  EXPECT_EQ(balmot_test::readTextFile(folder + "/other-name.png"), kEarlier);
  EXPECT_EQ(balmot_test::folderEntries(folder),
            (std::set<std::string>{"f.png:f", "other-name.png:f"}));
}

// A folder its user may write and search but not read can hold no open
// descriptor to flush, yet the file in it is replaced whole (not written in
// place), and nothing else is left there.
TEST(CvLegacySaveIntoAFolderItMayNotRead, TheFileIsReplacedAllTheSame) {
  TempDir dir;
  const std::string path = ordinarySaversFile(dir, kEarlier);
  const std::string folder = dir.file("own");
  ASSERT_EQ(chmod(folder.c_str(), 0300), 0);
  for (const bool namedScratch : {false, true}) {
    // The file replaced is in use until the exchange: its successor cannot
    // have its inode (a later one may).
    const ino_t inode = lstatOf(path).st_ino;
    const balmot_test::ProcessResult result =
        saveAs(balmot_test::ordinarySaver(), path, namedScratch, namedScratch ? 3 : 2);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(lstatOf(path).st_ino, inode) << "written in place, not replaced";
  }
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  EXPECT_TRUE(balmot_test::readTextFile(path) == pngBytes(3));
  EXPECT_EQ(balmot_test::folderEntries(folder), std::set<std::string>{"f.png:f"});
}

// A save interrupted by Ctrl-C or SIGTERM at any moment leaves under the
// name the whole image or nothing, and no scratch file: the signal waits
// while a file the save's open made, or a named scratch file, holds less.
// Each file flush waits 20 ms (a slow disk), so that most signals land while
// a file is being made. New files: each save makes the file anew.
struct InterruptedSave {
  int signal;
  bool newFiles;
  bool named;
};

void PrintTo(const InterruptedSave& c, std::ostream* out) {
  *out << sigabbrev_np(c.signal) << (c.newFiles ? " new files" : " an existing file")
       << (c.named ? ", named scratch" : ", unnamed scratch");
}

class CvLegacyInterruptedSave : public ::testing::TestWithParam<InterruptedSave> {};

TEST_P(CvLegacyInterruptedSave, LeavesTheWholeImageOrNothing) {
  const InterruptedSave& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("frame.bmp");
  std::vector<uchar> encoded;
  ASSERT_TRUE(cv::imencode(".bmp", balmot_test::texturedFrame(320, 240, 2), encoded));
  const std::string image(encoded.begin(), encoded.end());
  std::vector<std::string> argv{SAVE_IMAGE_MAIN_PATH, "--slow-file-flush", "20"};
  if (c.newFiles) argv.emplace_back("--new-file-each-time");
  if (c.named) argv.emplace_back("--named-scratch");
  argv.insert(argv.end(), {path, "320", "240", "2", "100000"});

  std::mt19937 random(20270102 + c.signal);
  std::uniform_int_distribution<int> delayMs(30, 200);
  int whole = 0;
  for (int kill = 0; kill < 25; ++kill) {
    if (!c.newFiles) balmot_test::writeTextFile(path, image);
    balmot_test::ChildProcess saver(argv, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    ASSERT_EQ(::kill(saver.pid(), c.signal), 0);
    const balmot_test::ProcessResult result = saver.finish(30);
    EXPECT_EQ(result.signal, c.signal) << "not ended by the signal: " << result.err;
    bool named = false;
    for (const std::string& entry : balmot_test::folderEntries(dir.path())) {
      const std::string name = entry.substr(0, entry.rfind(':'));
      if (name == "frame.bmp") {
        named = true;
        EXPECT_TRUE(balmot_test::readTextFile(path) == image)
            << "kill " << kill << " left " << balmot_test::readTextFile(path).size() << " bytes of "
            << image.size() << " under the name";
        ++whole;
      } else {
        ADD_FAILURE() << "kill " << kill << " left " << entry;
      }
      ASSERT_EQ(unlink(dir.file(name).c_str()), 0);
    }
    EXPECT_TRUE(named || c.newFiles) << "kill " << kill << " left no file under the name";
  }
  std::printf("%d of 25 signals left the whole image under the name, the others nothing\n", whole);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CvLegacyInterruptedSave,
    ::testing::Values(InterruptedSave{SIGINT, true, false}, InterruptedSave{SIGTERM, true, false},
                      InterruptedSave{SIGINT, true, true}, InterruptedSave{SIGTERM, true, true},
                      InterruptedSave{SIGINT, false, true}, InterruptedSave{SIGTERM, false, true}),
    [](const ::testing::TestParamInfo<InterruptedSave>& param) {
      return std::string(sigabbrev_np(param.param.signal)) +
             (param.param.newFiles ? "_NewFiles" : "_ExistingFile") +
             (param.param.named ? "_NamedScratch" : "_UnnamedScratch");
    });

// With descriptors so few that the folder or the scratch file cannot be
// opened, a save does what a direct write does: it fails only where a direct
// write's open fails, writes in place where it cannot replace, and replaces
// the file once it may hold three (the file, its folder, the scratch file).
struct DescriptorCase {
  const char* name;
  int spare;      // descriptors the saver may open
  bool existing;  // the name holds a file before the save
};

void PrintTo(const DescriptorCase& c, std::ostream* out) { *out << c.name; }

class CvLegacySaveWithFewDescriptors : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(CvLegacySaveWithFewDescriptors, DoesWhatADirectWriteDoes) {
  const DescriptorCase& c = GetParam();
  const std::string spare = std::to_string(c.spare);
  for (const bool named : {false, true}) {
    TempDir dir;
    const std::string path = dir.file("f.png");
    if (c.existing) balmot_test::writeTextFile(path, kEarlier);
    const ino_t inode = c.existing ? lstatOf(path).st_ino : 0;
    const balmot_test::ProcessResult direct = balmot_test::runProcess(
        {SAVE_IMAGE_MAIN_PATH, "--spare-descriptors", spare, "--direct-open", dir.file("g.png")},
        "");
    ASSERT_TRUE(direct.exitStatus == 0 || direct.exitStatus == 3) << direct.err;
    if (direct.exitStatus == 0) {
      ASSERT_EQ(unlink(dir.file("g.png").c_str()), 0);
    }
    std::vector<std::string> argv{SAVE_IMAGE_MAIN_PATH, "--spare-descriptors", spare};
    if (named) argv.emplace_back("--named-scratch");
    argv.insert(argv.end(), {path, "32", "24", "2"});
    const balmot_test::ProcessResult result = balmot_test::runProcess(argv, "");
    EXPECT_EQ(result.exitStatus, direct.exitStatus)
        << "with " << c.spare << " descriptors a direct write "
        << (direct.exitStatus == 0 ? "works" : "fails") << "; the save said " << result.err;
    EXPECT_EQ(direct.exitStatus == 0, c.spare >= 1);
    if (result.exitStatus == 0) {
      EXPECT_TRUE(balmot_test::readTextFile(path) == pngBytes(2));
      if (c.existing) {
        EXPECT_EQ(lstatOf(path).st_ino != inode, c.spare >= 3) << "replaced or written in place";
      }
      EXPECT_EQ(balmot_test::folderEntries(dir.path()), std::set<std::string>{"f.png:f"});
    } else if (c.existing) {
      EXPECT_EQ(balmot_test::readTextFile(path), kEarlier);
    } else {
      EXPECT_TRUE(balmot_test::folderEntries(dir.path()).empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, CvLegacySaveWithFewDescriptors,
                         ::testing::Values(DescriptorCase{"NoneExisting", 0, true},
                                           DescriptorCase{"NoneNew", 0, false},
                                           DescriptorCase{"OnlyTheFileExisting", 1, true},
                                           DescriptorCase{"OnlyTheFileNew", 1, false},
                                           DescriptorCase{"NoScratchFileExisting", 2, true},
                                           DescriptorCase{"NoScratchFileNew", 2, false},
                                           DescriptorCase{"EnoughExisting", 3, true},
                                           DescriptorCase{"EnoughNew", 3, false}),
                         [](const ::testing::TestParamInfo<DescriptorCase>& param) {
                           return std::string(param.param.name);
                         });

// A scratch file a killed save left (".cvlegacy-", 16 hex digits, ".tmp")
// goes with the next replacing save into its folder once it is the saver's
// own regular file and nobody has written to it for a minute; nothing else
// that looks like one goes, and no link is followed. Saved by an ordinary
// user; another user's leftover is planted where the suite runs as root.
class CvLegacyAbandonedScratch : public ::testing::TestWithParam<bool> {};

TEST_P(CvLegacyAbandonedScratch, OnlyTheSaversOwnOldOnesGo) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.file("frames");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  balmot_test::giveToOrdinarySaver(folder);
  const auto in = [&folder](const std::string& name) { return folder + "/" + name; };
  const std::string old = ".cvlegacy-0123456789abcdef.tmp";
  std::set<std::string> kept{"f.png:f"};
  const auto plantFile = [&](const std::string& name, int age) {
    balmot_test::writeTextFile(in(name), kEarlier);
    balmot_test::giveToOrdinarySaver(in(name));
    ageBy(in(name), age);
  };
  plantFile("f.png", 0);
  plantFile(old, 120);
  plantFile(".cvlegacy-00000000000000aa.tmp", 0);    // being written right now
  plantFile(".cvlegacy-123456789abcdef.tmp", 120);   // 15 digits
  plantFile(".cvlegacy-0123456789ABCDEF.tmp", 120);  // not a name a save makes
  plantFile(".cvlegacy-0123456789abcdef.tmp.kept", 120);
  plantFile("x.cvlegacy-0123456789abcdef.tmp", 120);
  plantFile("target", 120);
  for (const char* name :
       {".cvlegacy-00000000000000aa.tmp:f", ".cvlegacy-123456789abcdef.tmp:f",
        ".cvlegacy-0123456789ABCDEF.tmp:f", ".cvlegacy-0123456789abcdef.tmp.kept:f",
        "x.cvlegacy-0123456789abcdef.tmp:f", "target:f"}) {
    kept.insert(name);
  }
  ASSERT_EQ(symlink("target", in(".cvlegacy-1111111111111111.tmp").c_str()), 0);
  balmot_test::giveToOrdinarySaver(in(".cvlegacy-1111111111111111.tmp"));
  ageBy(in(".cvlegacy-1111111111111111.tmp"), 120);
  ASSERT_EQ(mkdir(in(".cvlegacy-2222222222222222.tmp").c_str(), 0700), 0);
  balmot_test::giveToOrdinarySaver(in(".cvlegacy-2222222222222222.tmp"));
  ageBy(in(".cvlegacy-2222222222222222.tmp"), 120);
  ASSERT_EQ(mkfifo(in(".cvlegacy-3333333333333333.tmp").c_str(), 0600), 0);
  balmot_test::giveToOrdinarySaver(in(".cvlegacy-3333333333333333.tmp"));
  ageBy(in(".cvlegacy-3333333333333333.tmp"), 120);
  kept.insert({".cvlegacy-1111111111111111.tmp:l", ".cvlegacy-2222222222222222.tmp:d",
               ".cvlegacy-3333333333333333.tmp:s"});
  if (balmot_test::ordinarySaver() == kNobody) {
    balmot_test::writeTextFile(in(".cvlegacy-4444444444444444.tmp"), kEarlier);  // root's
    ageBy(in(".cvlegacy-4444444444444444.tmp"), 120);
    kept.insert(".cvlegacy-4444444444444444.tmp:f");
  } else {
    std::printf("another user's leftover is not planted: that needs root\n");
  }
  const balmot_test::ProcessResult result =
      saveAs(balmot_test::ordinarySaver(), in("f.png"), GetParam());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(balmot_test::folderEntries(folder), kept);
  EXPECT_EQ(balmot_test::readTextFile(in("target")), kEarlier);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CvLegacyAbandonedScratch, ::testing::Bool(), scratchKindName);

}  // namespace
