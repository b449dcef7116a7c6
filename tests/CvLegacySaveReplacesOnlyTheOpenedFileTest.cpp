// A replacing save puts its image in place of the very file it opened, or of
// nothing, while another process keeps exchanging the file's name with
// another (as atomic-swap tools do). The other name holds a file with a
// second hard link, which a save that opens it writes in place; a save that
// renamed its image onto whatever the name held at that moment would take one
// of that file's names away. Run on each file system this machine can mount
// here; BALMOT_EXCHANGE_SAVES sets the number of saves on each (default 1500).
// The moment that matters most, a swap just before the save's own exchange,
// is also made to come every time (support/RecordedFileCalls.cpp).

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "durable_write.h"
#include "support/FileSystemFolder.h"
#include "support/RecordedFileCalls.h"
#include "support/SaveCases.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::FileSystemFolder;

int savesPerFileSystem() {
  const char* value = std::getenv("BALMOT_EXCHANGE_SAVES");
  const int saves = value != nullptr ? std::atoi(value) : 0;
  return saves > 0 ? saves : 1500;
}

// A child process exchanging two names in a folder as fast as it can, until
// it is stopped.
class NameSwapper {
 public:
  NameSwapper(int folder, const char* first, const char* second) {
    pid_ = fork();
    if (pid_ == 0) {
      for (;;) (void)renameat2(folder, first, folder, second, RENAME_EXCHANGE);
    }
  }
  ~NameSwapper() { stop(); }
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;
  bool running() const { return pid_ > 0; }
  void stop() {
    if (pid_ <= 0) return;
    (void)kill(pid_, SIGKILL);
    (void)waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

struct stat statOf(int folder, const char* name) {
  struct stat info {};
  EXPECT_EQ(fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW), 0) << name;
  return info;
}

class CvLegacySaveUnderExchangedNames : public ::testing::TestWithParam<std::string> {};

TEST_P(CvLegacySaveUnderExchangedNames, ReplacesOnlyTheFileItOpened) {
  const FileSystemFolder dir(GetParam());
  if (!dir.ready()) GTEST_SKIP() << "no " << GetParam() << " folder here: " << dir.whyNot();
  balmot_test::writeTextFile(dir.file("target.png"), "file A");
  balmot_test::writeTextFile(dir.file("side.png"), "file B");
  ASSERT_EQ(link(dir.file("side.png").c_str(), dir.file("b-link.png").c_str()), 0);
  const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // B stays open: its link count tells at any moment whether it lost a name.
  const int b = open(dir.file("b-link.png").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(b, 0);
  const std::string image = balmot_test::pngBytes(2);
  const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
  const std::string target = dir.file("target.png");

  const int saves = savesPerFileSystem();
  int failed = 0, lost = 0;
  {
    NameSwapper swapper(folder, "target.png", "side.png");
    ASSERT_TRUE(swapper.running());
    for (int save = 0; save < saves && lost == 0; ++save) {
      if (!durable_write::writeFileContents(target.c_str(), bytes, image.size())) {
        ++failed;
        ADD_FAILURE() << "save " << save << " failed: " << std::strerror(errno);
      }
      struct stat info {};
      ASSERT_EQ(fstat(b, &info), 0);
      if (info.st_nlink != 2) ++lost;
    }
  }
  std::printf("%s: %d saves under exchanged names, %d failed, %d foreign files lost\n",
              GetParam().c_str(), saves, failed, lost);
  EXPECT_EQ(lost, 0) << "a save took a name from a file it never opened";

  // Both names are there, one of them B (written in place by the saves that
  // opened it), the other the last replacement (or A, if none replaced it).
  EXPECT_EQ(balmot_test::folderEntries(dir.path()),
            (std::set<std::string>{"b-link.png:f", "side.png:f", "target.png:f"}));
  const struct stat bInfo = statOf(folder, "b-link.png");
  const struct stat first = statOf(folder, "target.png");
  const struct stat second = statOf(folder, "side.png");
  const bool bFirst = first.st_ino == bInfo.st_ino;
  EXPECT_TRUE(bFirst || second.st_ino == bInfo.st_ino) << "B is under neither name";
  const std::string other = dir.file(bFirst ? "side.png" : "target.png");
  const std::string bHolds = balmot_test::readTextFile(dir.file("b-link.png"));
  const std::string otherHolds = balmot_test::readTextFile(other);
  EXPECT_TRUE(bHolds == "file B" || bHolds == image) << bHolds.size() << " bytes in B";
  EXPECT_TRUE(otherHolds == "file A" || otherHolds == image) << otherHolds.size() << " bytes";
  close(b);
  close(folder);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CvLegacySaveUnderExchangedNames,
                         ::testing::Values("tmpfs", "ext4", "btrfs"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           return param.param;
                         });

// Another process swaps target.png with side.png just before the save's
// exchange, so the exchange puts the image under target.png and takes the
// other file (B) out under the scratch name. The save exchanges back, finds
// its own image under the scratch name, and writes the file it opened (A,
// now side.png) in place: B keeps its name, A gets the bytes, no scratch
// file stays.
class CvLegacySaveSwappedBeforeItsExchange : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { durable_write::allowUnnamedScratchFiles(true); }
};

TEST_P(CvLegacySaveSwappedBeforeItsExchange, WritesTheOpenedFileInPlaceAndKeepsTheOther) {
  durable_write::allowUnnamedScratchFiles(!GetParam());
  const balmot_test::TempDir dir;
  balmot_test::writeTextFile(dir.file("target.png"), "file A");
  balmot_test::writeTextFile(dir.file("side.png"), "file B");
  const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const ino_t a = statOf(folder, "target.png").st_ino;
  const ino_t b = statOf(folder, "side.png").st_ino;
  close(folder);
  const std::string image = balmot_test::pngBytes(2);
  balmot_test::swapBeforeNextExchange("target.png", "side.png");
  const bool saved = durable_write::writeFileContents(
      dir.file("target.png").c_str(), reinterpret_cast<const unsigned char*>(image.data()),
      image.size());
  ASSERT_TRUE(balmot_test::swappedBeforeExchange()) << "the save made no exchange onto the name";
  EXPECT_TRUE(saved) << std::strerror(errno);
  EXPECT_EQ(balmot_test::folderEntries(dir.path()),
            (std::set<std::string>{"side.png:f", "target.png:f"}));
  EXPECT_EQ(balmot_test::lstatOf(dir.file("target.png")).st_ino, b);
  EXPECT_EQ(balmot_test::readTextFile(dir.file("target.png")), "file B");
  EXPECT_EQ(balmot_test::lstatOf(dir.file("side.png")).st_ino, a);
  EXPECT_TRUE(balmot_test::readTextFile(dir.file("side.png")) == image) << "not the image";
}

INSTANTIATE_TEST_SUITE_P(Kinds, CvLegacySaveSwappedBeforeItsExchange, ::testing::Bool(),
                         balmot_test::scratchKindName);

}  // namespace
