#ifndef BALMOT_TEST_SAVE_CASES_H
#define BALMOT_TEST_SAVE_CASES_H

// What the save tests share: the image save_image_main writes, running it as
// a user, and the files the cases are made of.

#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/ChildProcess.h"
#include "support/TestFiles.h"
#include "support/TestFrames.h"

namespace balmot_test {

constexpr int kSelf = -1;
constexpr uid_t kRoot = 0;
constexpr int kDaemon = 1;
inline const std::string kEarlier = "the earlier contents of the file";

// The bytes save_image_main writes for the 32 x 24 frame of a seed as PNG.
inline std::string pngBytes(int seed) {
  std::vector<uchar> encoded;
  EXPECT_TRUE(cv::imencode(".png", texturedFrame(32, 24, seed), encoded));
  return {encoded.begin(), encoded.end()};
}

// Runs save_image_main as user (kSelf: this process's); exit status 0 saved, 3 refused.
inline ProcessResult saveAs(int user, const std::string& path, bool namedScratch, int seed = 2,
                            long long fileSizeLimit = 0) {
  std::vector<std::string> argv{SAVE_IMAGE_MAIN_PATH};
  if (namedScratch) argv.emplace_back("--named-scratch");
  argv.insert(argv.end(), {path, "32", "24", std::to_string(seed)});
  return runProcess(argv, "", "", {}, 60, fileSizeLimit, user);
}

// Opens path as a direct write by user would (O_WRONLY | O_CREAT, nothing
// written): exit status 0 when the kernel allows it.
inline ProcessResult directOpenAs(int user, const std::string& path) {
  return runProcess({SAVE_IMAGE_MAIN_PATH, "--direct-open", path}, "", "", {}, 60, 0, user);
}

// Who saves in the cases that any user can run: nobody when the suite runs
// as root (so that they run as an ordinary user there too), this process's
// user otherwise.
inline int ordinarySaver() { return canRunAsAnotherUser() ? kNobody : kSelf; }

// Makes path (a link itself, not what it names) the ordinary saver's, with
// that user's group; nothing to do where the saver is this process's user.
inline void giveToOrdinarySaver(const std::string& path) {
  if (ordinarySaver() != kNobody) return;
  const passwd* nobody = getpwuid(kNobody);
  const gid_t group = nobody != nullptr ? nobody->pw_gid : static_cast<gid_t>(kNobody);
  ASSERT_EQ(lchown(path.c_str(), kNobody, group), 0) << path;
}

// Dates path (a link itself, not what it names) seconds back: written and
// read then, as a file left by a save killed that long ago.
inline void ageBy(const std::string& path, int seconds) {
  timespec times[2];
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &times[0]), 0);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The name of a case whose parameter says whether scratch files are named.
inline std::string scratchKindName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "NamedScratch" : "UnnamedScratch";
}

inline struct stat lstatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// A file of owner's, in owner's group (primaryGroupOf): another user's needs root.
inline void makeFile(const std::string& path, uid_t owner, mode_t mode,
                     const std::string& contents = kEarlier) {
  writeTextFile(path, contents);
  ASSERT_EQ(chown(path.c_str(), owner, primaryGroupOf(owner)), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

inline void expectFile(const std::string& path, const std::string& contents, uid_t owner,
                       mode_t mode) {
  const struct stat info = lstatOf(path);
  EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
  EXPECT_EQ(readTextFile(path), contents) << path;
  EXPECT_EQ(info.st_uid, owner) << path;
  EXPECT_EQ(info.st_gid, primaryGroupOf(owner)) << path;
  EXPECT_EQ(info.st_mode & 07777, mode) << path << std::oct << " mode " << (info.st_mode & 07777);
}

}  // namespace balmot_test

#endif
