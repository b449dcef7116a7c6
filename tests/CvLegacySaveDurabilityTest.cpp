// cvSaveImage calls a save done only once the bytes would survive a crash:
// a replacing save flushes the new file before it takes the name and the
// folder after, a save in place flushes the file itself, and a flush that
// fails makes the save fail and, before the name is taken, costs the earlier
// file nothing. Seen through the process's own fsync, fdatasync, renameat,
// renameat2 and unlinkat (support/RecordedFileCalls.cpp), whichever of the
// rename calls puts the file under its name.

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "cvlegacy.h"
#include "durable_write.h"
#include "support/RecordedFileCalls.h"
#include "support/SaveCases.h"
#include "support/TestFiles.h"
#include "support/TestFrames.h"

namespace {

using balmot_test::FileCall;
using balmot_test::kEarlier;
using balmot_test::pngBytes;
using balmot_test::RecordedFileCalls;
using balmot_test::TempDir;

struct SaveKind {
  const char* name;
  bool existing;  // the name holds a file before the save
  bool named;     // named scratch files, as where O_TMPFILE is missing
};

const SaveKind kKinds[] = {{"ExistingFileUnnamedScratch", true, false},
                           {"ExistingFileNamedScratch", true, true},
                           {"NewFileUnnamedScratch", false, false},
                           {"NewFileNamedScratch", false, true}};

void PrintTo(const SaveKind& kind, std::ostream* out) { *out << kind.name; }

ino_t inodeOf(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// Saves the 32 x 24 frame of seed 2 under path: cvSaveImage's result.
int save(const std::string& path) {
  const cv::Mat frame = balmot_test::texturedFrame(32, 24, 2);
  IplImage header = cvIplImage(frame);
  return cvSaveImage(path.c_str(), &header, nullptr);
}

class CvLegacySaveDurability : public ::testing::TestWithParam<SaveKind> {
 protected:
  void SetUp() override {
    durable_write::allowUnnamedScratchFiles(!GetParam().named);
    if (GetParam().existing) {
      balmot_test::writeTextFile(path_, kEarlier);
      earlierInode_ = inodeOf(path_);
    }
  }
  void TearDown() override { durable_write::allowUnnamedScratchFiles(true); }

  TempDir dir_;
  const std::string path_ = dir_.file("f.png");
  ino_t earlierInode_ = 0;
};

TEST_P(CvLegacySaveDurability, NewFileIsFlushedBeforeItTakesTheNameAndTheFolderAfter) {
  std::vector<FileCall> calls;
  {
    const RecordedFileCalls recorded;
    ASSERT_NE(save(path_), 0);
    calls = recorded.calls();
  }
  const ino_t saved = inodeOf(path_);
  ASSERT_EQ(balmot_test::readTextFile(path_), pngBytes(2));
  if (GetParam().existing) {
    ASSERT_NE(saved, earlierInode_) << "written in place, not replaced";
  }
  const int named = balmot_test::firstRenameOf(calls, "f.png");
  ASSERT_GE(named, 0) << "no rename put the file under its name";
  bool flushedBefore = false, folderFlushedAfter = false;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    const FileCall& call = calls[static_cast<std::size_t>(i)];
    if (call.result != 0) continue;
    flushedBefore = flushedBefore ||
                    (i < named && call.kind == FileCall::Kind::kFileFlush && call.inode == saved);
    folderFlushedAfter =
        folderFlushedAfter || (i > named && call.kind == FileCall::Kind::kFolderFlush &&
                               call.inode == inodeOf(dir_.path()));
  }
  EXPECT_TRUE(flushedBefore) << "the new file was not flushed before it took the name";
  EXPECT_TRUE(folderFlushedAfter) << "the folder was not flushed after the rename";
}

// No flush of the new file works: the save fails, the earlier file keeps its
// bytes and inode, and no file is left behind (not the scratch file, nor the
// file a new name's open made).
TEST_P(CvLegacySaveDurability, FailedFlushOfTheNewFileLeavesTheEarlierOne) {
  const ino_t earlier = earlierInode_;
  {
    RecordedFileCalls recorded;
    recorded.failFlushes(
        [earlier](const FileCall& call) {
          return call.kind == FileCall::Kind::kFileFlush && call.inode != earlier;
        },
        EIO);
    EXPECT_EQ(save(path_), 0);
  }
  if (GetParam().existing) {
    EXPECT_EQ(balmot_test::readTextFile(path_), kEarlier);
    EXPECT_EQ(inodeOf(path_), earlierInode_);
    EXPECT_EQ(balmot_test::folderEntries(dir_.path()), std::set<std::string>{"f.png:f"});
  } else {
    EXPECT_TRUE(balmot_test::folderEntries(dir_.path()).empty());
  }
}

TEST_P(CvLegacySaveDurability, FailedFolderFlushFailsTheSave) {
  RecordedFileCalls recorded;
  recorded.failFlushes(
      [](const FileCall& call) { return call.kind == FileCall::Kind::kFolderFlush; }, EIO);
  EXPECT_EQ(save(path_), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CvLegacySaveDurability, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<SaveKind>& kind) {
                           return std::string(kind.param.name);
                         });

// A file with a second name is written in place: it is flushed before the
// save counts as done, and a failed flush fails the save.
TEST(CvLegacySaveDurabilityInPlace, FileIsFlushedBeforeTheSaveSucceeds) {
  TempDir dir;
  const std::string path = dir.file("f.png");
  balmot_test::writeTextFile(path, kEarlier);
  ASSERT_EQ(link(path.c_str(), dir.file("other-name.png").c_str()), 0);
  const ino_t inode = inodeOf(path);
  {
    const RecordedFileCalls recorded;
    ASSERT_NE(save(path), 0);
    bool flushed = false;
    for (const FileCall& call : recorded.calls()) {
      flushed = flushed || (call.kind == FileCall::Kind::kFileFlush && call.inode == inode &&
                            call.result == 0);
    }
    EXPECT_TRUE(flushed) << "the file written in place was not flushed";
  }
  ASSERT_EQ(inodeOf(path), inode);
  EXPECT_EQ(balmot_test::readTextFile(path), pngBytes(2));
  {
    RecordedFileCalls recorded;
    recorded.failFlushes([inode](const FileCall& call) { return call.inode == inode; }, EIO);
    EXPECT_EQ(save(path), 0);
  }
}

}  // namespace
