// A path's folder and last name, as the save looks the name up in the
// folder (and snapreel checks the folder its frames go to): judged by the
// kernel, which must find the same file through the folder and the name as
// through the whole path.

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "durable_write.h"
#include "support/TestFiles.h"

namespace {

struct SplitCase {
  const char* path;
  const char* folder;
  const char* name;
};

const SplitCase kSplits[] = {
    {"/a/b/c.png", "/a/b", "c.png"},
    {"c.png", ".", "c.png"},
    {"/c.png", "/", "c.png"},  // the root folder, not an empty name
    {"a/c.png", "a", "c.png"},
    {"a//c.png", "a/", "c.png"},
    {"./c.png", ".", "c.png"},
    {"a/", "a", ""},
    {"/", "/", ""},
    {"", ".", ""},
};

TEST(DurableWritePath, SplitsAtTheLastSlash) {
  for (const SplitCase& c : kSplits) {
    const durable_write::PathParts parts = durable_write::splitPath(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
  }
}

// The kernel's own reading of each path, against the folder opened and the
// name looked up in it: one inode, for a file in the root folder too.
TEST(DurableWritePath, FolderAndNameReachWhatThePathReaches) {
  const balmot_test::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  balmot_test::writeTextFile(dir.file("sub/f.txt"), "x");
  const std::string paths[] = {dir.file("sub/f.txt"), dir.file("sub") + "//f.txt",
                               dir.path() + "/./sub/f.txt", "/etc", "/tmp"};
  for (const std::string& path : paths) {
    struct stat whole = {};
    ASSERT_EQ(stat(path.c_str(), &whole), 0) << path;
    const durable_write::PathParts parts = durable_write::splitPath(path);
    const int folder = open(parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0) << path << ": folder \"" << parts.folder << "\"";
    struct stat found = {};
    EXPECT_EQ(fstatat(folder, parts.name.c_str(), &found, 0), 0) << path;
    EXPECT_EQ(found.st_dev, whole.st_dev) << path;
    EXPECT_EQ(found.st_ino, whole.st_ino) << path;
    close(folder);
  }
}

}  // namespace
