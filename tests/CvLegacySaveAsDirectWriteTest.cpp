// cvSaveImage does only what a direct write of the file by the same process
// could: rights, owners, modes, links and special files as a plain open() and
// write() would meet them, nobody else reading the image early, nothing left
// behind. Cases that need other users' files run as root and save as nobody.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "cvlegacy.h"
#include "cvlegacy_write_file.h"
#include "support/ChildProcess.h"
#include "support/TestFiles.h"
#include "support/TestFrames.h"

namespace {

using balmot_test::kNobody;
using balmot_test::TempDir;

constexpr int kSelf = -1;
const std::string kEarlier = "the earlier contents of the file";

// The bytes save_image_main writes for the 32 x 24 frame of a seed as PNG.
std::string pngBytes(int seed) {
  std::vector<uchar> encoded;
  EXPECT_TRUE(cv::imencode(".png", balmot_test::texturedFrame(32, 24, seed), encoded));
  return {encoded.begin(), encoded.end()};
}

balmot_test::ProcessResult saveAs(int user, const std::string& path, bool namedScratch,
                                  int seed = 2, long long fileSizeLimit = 0) {
  std::vector<std::string> argv{SAVE_IMAGE_MAIN_PATH};
  if (namedScratch) argv.emplace_back("--named-scratch");
  argv.insert(argv.end(), {path, "32", "24", std::to_string(seed)});
  return balmot_test::runProcess(argv, "", "", {}, 60, fileSizeLimit, user);
}

struct stat lstatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

void makeFile(const std::string& path, uid_t owner, mode_t mode) {
  balmot_test::writeTextFile(path, kEarlier);
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void expectFile(const std::string& path, const std::string& contents, uid_t owner, mode_t mode) {
  const struct stat info = lstatOf(path);
  EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
  EXPECT_EQ(balmot_test::readTextFile(path), contents) << path;
  EXPECT_EQ(info.st_uid, owner) << path;
  EXPECT_EQ(info.st_gid, owner) << path;
  EXPECT_EQ(info.st_mode & 07777, mode) << path << std::oct << " mode " << (info.st_mode & 07777);
}

struct CaseState {
  ino_t inode = 0;  // of the file before the save, where the case keeps it
};

struct DirectWriteCase {
  const char* name;
  bool needsRoot;  // makes other users' files
  int saver;       // kSelf or kNobody
  // Prepares the folder and returns the path to save to.
  std::function<std::string(const TempDir&, CaseState*)> prepare;
  bool saved;
  std::string createdEntry;  // an entry the save adds ("name:f"), if any
  std::function<void(const TempDir&, const CaseState&)> check;
};

std::string plainFile(const TempDir& dir, CaseState* state, uid_t owner, mode_t mode,
                      mode_t folderMode) {
  const std::string path = dir.file("f.png");
  makeFile(path, owner, mode);
  EXPECT_EQ(chmod(dir.path().c_str(), folderMode), 0);
  state->inode = lstatOf(path).st_ino;
  return path;
}

const uid_t kRoot = 0;

const DirectWriteCase kCases[] = {
    {"ReadOnlyFileOfItsOwnIsRefused", true, kNobody,
     [](const TempDir& d, CaseState* s) { return plainFile(d, s, kNobody, 0444, 0777); }, false, "",
     [](const TempDir& d, const CaseState&) {
       expectFile(d.file("f.png"), kEarlier, kNobody, 0444);
     }},
    {"AnotherUsersFileInAWritableFolderIsRefused", true, kNobody,
     [](const TempDir& d, CaseState* s) { return plainFile(d, s, kRoot, 0644, 0777); }, false, "",
     [](const TempDir& d, const CaseState&) {
       expectFile(d.file("f.png"), kEarlier, kRoot, 0644);
     }},
    {"AnotherUsersWritableFileIsWrittenInPlace", true, kNobody,
     [](const TempDir& d, CaseState* s) { return plainFile(d, s, kRoot, 0666, 0777); }, true, "",
     [](const TempDir& d, const CaseState& s) {
       expectFile(d.file("f.png"), pngBytes(2), kRoot, 0666);
       EXPECT_EQ(lstatOf(d.file("f.png")).st_ino, s.inode);
     }},
    {"WritableFileInAFolderItMayNotWriteIsWrittenInPlace", true, kNobody,
     [](const TempDir& d, CaseState* s) { return plainFile(d, s, kNobody, 0644, 0755); }, true, "",
     [](const TempDir& d, const CaseState& s) {
       expectFile(d.file("f.png"), pngBytes(2), kNobody, 0644);
       EXPECT_EQ(lstatOf(d.file("f.png")).st_ino, s.inode);
     }},
    // Root may give the new file any owner: the user's file stays the user's,
    // set-user-ID and set-group-ID bits included (a change of owner clears them).
    {"RootKeepsTheOwnerGroupAndModeOfAUsersFile", true, kSelf,
     [](const TempDir& d, CaseState* s) { return plainFile(d, s, kNobody, 06750, 0755); }, true, "",
     [](const TempDir& d, const CaseState&) {
       expectFile(d.file("f.png"), pngBytes(2), kNobody, 06750);
     }},
    {"HardLinkedFileIsWrittenForEveryName", false, kSelf,
     [](const TempDir& d, CaseState* s) {
       const std::string path = plainFile(d, s, geteuid(), 0640, 0700);
       EXPECT_EQ(link(path.c_str(), d.file("other-name.png").c_str()), 0);
       return path;
     },
     true, "",
     [](const TempDir& d, const CaseState& s) {
       expectFile(d.file("f.png"), pngBytes(2), geteuid(), 0640);
       EXPECT_EQ(balmot_test::readTextFile(d.file("other-name.png")), pngBytes(2));
       EXPECT_EQ(lstatOf(d.file("f.png")).st_ino, s.inode);
       EXPECT_EQ(lstatOf(d.file("f.png")).st_nlink, 2u);
     }},
    {"SymbolicLinkIsWrittenThrough", false, kSelf,
     [](const TempDir& d, CaseState*) {
       makeFile(d.file("target.png"), geteuid(), 0640);
       EXPECT_EQ(symlink("target.png", d.file("f.png").c_str()), 0);
       return d.file("f.png");
     },
     true, "",
     [](const TempDir& d, const CaseState&) {
       EXPECT_TRUE(S_ISLNK(lstatOf(d.file("f.png")).st_mode));
       expectFile(d.file("target.png"), pngBytes(2), geteuid(), 0640);
     }},
    // f.png -> a/l1.png -> (absolute) .../b/l2.png -> t.png, each relative
    // link taken from its own folder.
    {"ChainOfLinksAcrossFoldersReachesTheFinalFile", false, kSelf,
     [](const TempDir& d, CaseState*) {
       EXPECT_EQ(mkdir(d.file("a").c_str(), 0700), 0);
       EXPECT_EQ(mkdir(d.file("b").c_str(), 0700), 0);
       makeFile(d.file("b/t.png"), geteuid(), 0600);
       EXPECT_EQ(symlink("t.png", d.file("b/l2.png").c_str()), 0);
       EXPECT_EQ(symlink(d.file("b/l2.png").c_str(), d.file("a/l1.png").c_str()), 0);
       EXPECT_EQ(symlink("a/l1.png", d.file("f.png").c_str()), 0);
       return d.file("f.png");
     },
     true, "",
     [](const TempDir& d, const CaseState&) {
       expectFile(d.file("b/t.png"), pngBytes(2), geteuid(), 0600);
     }},
    {"DanglingLinkCreatesItsTarget", false, kSelf,
     [](const TempDir& d, CaseState*) {
       EXPECT_EQ(symlink("made.png", d.file("f.png").c_str()), 0);
       return d.file("f.png");
     },
     true, "made.png:f",
     [](const TempDir& d, const CaseState&) {
       EXPECT_TRUE(S_ISLNK(lstatOf(d.file("f.png")).st_mode));
       EXPECT_EQ(balmot_test::readTextFile(d.file("made.png")), pngBytes(2));
     }},
    {"LinkLoopIsRefused", false, kSelf,
     [](const TempDir& d, CaseState*) {
       EXPECT_EQ(symlink("g.png", d.file("f.png").c_str()), 0);
       EXPECT_EQ(symlink("f.png", d.file("g.png").c_str()), 0);
       return d.file("f.png");
     },
     false, "", [](const TempDir&, const CaseState&) {}},
    {"FolderIsRefused", false, kSelf,
     [](const TempDir& d, CaseState*) {
       EXPECT_EQ(mkdir(d.file("f.png").c_str(), 0700), 0);
       return d.file("f.png");
     },
     false, "", [](const TempDir&, const CaseState&) {}},
    {"SocketIsRefused", false, kSelf,
     [](const TempDir& d, CaseState*) {
       const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string path = d.file("f.png");
       path.copy(address.sun_path, sizeof address.sun_path - 1);
       EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
       close(fd);
       return path;
     },
     false, "", [](const TempDir&, const CaseState&) {}},
};

void PrintTo(const DirectWriteCase& c, std::ostream* out) { *out << c.name; }

class CvLegacySaveAsDirectWrite
    : public ::testing::TestWithParam<std::tuple<DirectWriteCase, bool>> {};

TEST_P(CvLegacySaveAsDirectWrite, KeepsWhatADirectWriteKeeps) {
  const DirectWriteCase& c = std::get<0>(GetParam());
  const bool named = std::get<1>(GetParam());
  if (c.needsRoot && !balmot_test::canRunAsAnotherUser()) {
    GTEST_SKIP() << "makes files of other users: runs only when the suite runs as root";
  }
  TempDir dir;
  CaseState state;
  const std::string path = c.prepare(dir, &state);
  std::set<std::string> expected = balmot_test::folderEntries(dir.path());
  if (!c.createdEntry.empty()) expected.insert(c.createdEntry);

  const balmot_test::ProcessResult result = saveAs(c.saver, path, named);
  EXPECT_EQ(result.exitStatus, c.saved ? 0 : 3) << result.err;
  EXPECT_EQ(balmot_test::folderEntries(dir.path()), expected)
      << "entries were added, removed or changed in kind";
  c.check(dir, state);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CvLegacySaveAsDirectWrite,
    ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<DirectWriteCase, bool>>& param) {
      return std::string(std::get<0>(param.param).name) +
             (std::get<1>(param.param) ? "_NamedScratch" : "_UnnamedScratch");
    });

class CvLegacySaveScratchKinds : public ::testing::TestWithParam<bool> {};

std::string scratchKindName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "NamedScratch" : "UnnamedScratch";
}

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
  CaseState state;
  const std::string path = plainFile(dir, &state, kRoot, 0666, 0777);
  std::vector<std::string> argv{SAVE_IMAGE_MAIN_PATH};
  if (GetParam()) argv.emplace_back("--named-scratch");
  argv.insert(argv.end(), {path, "640", "480", "2"});
  const balmot_test::ProcessResult result =
      balmot_test::runProcess(argv, "", "", {}, 60, 64 * 1024, kNobody);
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  expectFile(path, kEarlier, kRoot, 0666);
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

  cvlegacy::allowUnnamedScratchFiles(!GetParam());
  balmot_test::ChildProcess poller({POLL_FOLDER_MAIN_PATH, dir.path(), "2"}, "", {}, 0, kNobody);
  int saves = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end || saves < 100) {
    ASSERT_NE(cvSaveImage(path.c_str(), &header, nullptr), 0);
    ++saves;
  }
  cvlegacy::allowUnnamedScratchFiles(true);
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

INSTANTIATE_TEST_SUITE_P(Kinds, CvLegacySaveScratchKinds, ::testing::Bool(), scratchKindName);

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

}  // namespace
