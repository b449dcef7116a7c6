// A write's NamingTurn: opened() once the open has made (or found) the file
// under its name, mayTakeTheName() once the bytes are ready and flushed aside
// and before any of them comes under the name, whichever way they go (an
// exchange, in place, into a FIFO); a refusal there fails the write with
// ECANCELED and leaves the name as any failure does. Seen through the
// process's own fsync and renameat2 (support/RecordedFileCalls.cpp).

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "durable_write.h"
#include "support/RecordedFileCalls.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::FileCall;
using balmot_test::RecordedFileCalls;
using balmot_test::TempDir;

const std::string kEarlier = "the earlier contents of the file";
const std::string kNew = "the new contents, written by one save";

enum class Target { kNewFile, kEarlierFile, kSecondLink, kFifo };

struct TurnCase {
  const char* name;
  Target target;
  bool named;  // named scratch files, as where O_TMPFILE is missing
};

const TurnCase kCases[] = {
    {"NewFileUnnamedScratch", Target::kNewFile, false},
    {"NewFileNamedScratch", Target::kNewFile, true},
    {"EarlierFileUnnamedScratch", Target::kEarlierFile, false},
    {"EarlierFileNamedScratch", Target::kEarlierFile, true},
    {"FileWithASecondNameInPlace", Target::kSecondLink, false},
    {"Fifo", Target::kFifo, false},
};

void PrintTo(const TurnCase& c, std::ostream* out) { *out << c.name; }

// What the name holds now: the file's bytes, "missing", or for a FIFO what
// can be read from it at once.
std::string heldBy(const std::string& path, int fifoReader) {
  if (fifoReader >= 0) {
    char buffer[256];
    const ssize_t got = read(fifoReader, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }
  struct stat info = {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  return balmot_test::readTextFile(path);
}

// Records each point as it comes, with what the name held then, and whether
// a file had been flushed and the name exchanged by then.
class RecordingTurn final : public durable_write::NamingTurn {
 public:
  RecordingTurn(const std::string& path, int fifoReader, const RecordedFileCalls& calls,
                bool answer)
      : path_(path), fifoReader_(fifoReader), calls_(calls), answer_(answer) {}

  void opened() noexcept override { points.push_back("opened: " + heldBy(path_, fifoReader_)); }
  bool mayTakeTheName() noexcept override {
    points.push_back("turn: " + heldBy(path_, fifoReader_));
    const std::vector<FileCall> calls = calls_.calls();
    for (const FileCall& call : calls) {
      flushedBeforeTurn = flushedBeforeTurn || call.kind == FileCall::Kind::kFileFlush;
    }
    namedBeforeTurn = balmot_test::firstRenameOf(calls, "f.png") >= 0;
    return answer_;
  }

  std::vector<std::string> points;
  bool flushedBeforeTurn = false;
  bool namedBeforeTurn = false;

 private:
  std::string path_;
  int fifoReader_;
  const RecordedFileCalls& calls_;
  bool answer_;
};

class DurableWriteNamingTurn : public ::testing::TestWithParam<TurnCase> {
 protected:
  void SetUp() override {
    durable_write::allowUnnamedScratchFiles(!GetParam().named);
    switch (GetParam().target) {
      case Target::kNewFile:
        before_ = "";  // what the open makes
        break;
      case Target::kEarlierFile:
        balmot_test::writeTextFile(path_, kEarlier);
        before_ = kEarlier;
        break;
      case Target::kSecondLink:
        balmot_test::writeTextFile(path_, kEarlier);
        ASSERT_EQ(link(path_.c_str(), dir_.file("second.png").c_str()), 0);
        before_ = kEarlier;
        break;
      case Target::kFifo:
        ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
        reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader_, 0);
        before_ = "";
        break;
    }
    entriesBefore_ = balmot_test::folderEntries(dir_.path());
  }
  void TearDown() override {
    durable_write::allowUnnamedScratchFiles(true);
    if (reader_ >= 0) (void)close(reader_);
  }
  bool replaced() const {
    return GetParam().target == Target::kNewFile || GetParam().target == Target::kEarlierFile;
  }
  // The write, its hook answering answer: its result and errno.
  bool write(RecordingTurn* turn, int* error) {
    errno = 0;
    const bool written = durable_write::writeFileContents(
        path_.c_str(), reinterpret_cast<const unsigned char*>(kNew.data()), kNew.size(), nullptr,
        turn);
    *error = errno;
    return written;
  }

  TempDir dir_;
  const std::string path_ = dir_.file("f.png");
  int reader_ = -1;
  std::string before_;
  std::set<std::string> entriesBefore_;
};

TEST_P(DurableWriteNamingTurn, TheTurnComesAfterTheOpenAndTheFlushAndBeforeTheName) {
  const RecordedFileCalls calls;
  RecordingTurn turn(path_, reader_, calls, true);
  int error = 0;
  ASSERT_TRUE(write(&turn, &error)) << "errno " << error;
  EXPECT_EQ(turn.points, (std::vector<std::string>{"opened: " + before_, "turn: " + before_}));
  EXPECT_EQ(heldBy(path_, reader_), kNew);
  if (replaced()) {
    EXPECT_TRUE(turn.flushedBeforeTurn) << "the new file was not flushed before the turn";
    EXPECT_FALSE(turn.namedBeforeTurn) << "the name was exchanged before the turn";
    EXPECT_GE(balmot_test::firstRenameOf(calls.calls(), "f.png"), 0);
  }
}

TEST_P(DurableWriteNamingTurn, AWriteGivenUpAtItsTurnLeavesTheNameAsAFailureDoes) {
  struct stat earlier = {};
  ASSERT_EQ(lstat(path_.c_str(), &earlier), GetParam().target == Target::kNewFile ? -1 : 0);
  const RecordedFileCalls calls;
  RecordingTurn turn(path_, reader_, calls, false);
  int error = 0;
  EXPECT_FALSE(write(&turn, &error));
  EXPECT_EQ(error, ECANCELED);
  EXPECT_EQ(turn.points.size(), 2U);
  EXPECT_EQ(balmot_test::firstRenameOf(calls.calls(), "f.png"), -1);
  // No scratch file, and a file the open made is gone.
  EXPECT_EQ(balmot_test::folderEntries(dir_.path()), entriesBefore_);
  if (GetParam().target != Target::kNewFile) {
    struct stat now = {};
    ASSERT_EQ(lstat(path_.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, earlier.st_ino);
    EXPECT_EQ(heldBy(path_, reader_), before_);
  }
}

// A scratch file whose flush fails never asks for the turn: the write fails
// with the flush's error, and the earlier file stays.
TEST(DurableWriteNamingTurnAfterAFailure, AFailedFlushAsksForNoTurn) {
  for (const bool named : {false, true}) {
    TempDir dir;
    const std::string path = dir.file("f.png");
    balmot_test::writeTextFile(path, kEarlier);
    durable_write::allowUnnamedScratchFiles(!named);
    RecordedFileCalls calls;
    calls.failFlushes([](const FileCall& call) { return call.kind == FileCall::Kind::kFileFlush; },
                      EIO);
    RecordingTurn turn(path, -1, calls, true);
    errno = 0;
    EXPECT_FALSE(durable_write::writeFileContents(
        path.c_str(), reinterpret_cast<const unsigned char*>(kNew.data()), kNew.size(), nullptr,
        &turn));
    const int error = errno;
    durable_write::allowUnnamedScratchFiles(true);
    EXPECT_EQ(error, EIO) << "named " << named;
    EXPECT_EQ(turn.points, std::vector<std::string>{"opened: " + kEarlier}) << "named " << named;
    EXPECT_EQ(balmot_test::readTextFile(path), kEarlier) << "named " << named;
  }
}

// A turn that moves the file to another name before it lets the bytes come:
// the name no longer holds the opened file, so they go into it in place, and
// the turn, asked once already, is not asked again.
class MovingTurn final : public durable_write::NamingTurn {
 public:
  MovingTurn(const std::string& from, const std::string& to) : from_(from), to_(to) {}
  void opened() noexcept override {}
  bool mayTakeTheName() noexcept override {
    ++asked;
    moved = rename(from_.c_str(), to_.c_str()) == 0;
    return true;
  }

  int asked = 0;
  bool moved = false;

 private:
  std::string from_;
  std::string to_;
};

TEST(DurableWriteNamingTurnAfterAMove, AFileMovedAtItsTurnTakesTheBytesInPlaceAskedOnce) {
  for (const bool named : {false, true}) {
    TempDir dir;
    const std::string path = dir.file("f.png");
    const std::string moved = dir.file("moved.png");
    balmot_test::writeTextFile(path, kEarlier);
    durable_write::allowUnnamedScratchFiles(!named);
    MovingTurn turn(path, moved);
    errno = 0;
    const bool written = durable_write::writeFileContents(
        path.c_str(), reinterpret_cast<const unsigned char*>(kNew.data()), kNew.size(), nullptr,
        &turn);
    const int error = errno;
    durable_write::allowUnnamedScratchFiles(true);
    ASSERT_TRUE(turn.moved) << "named " << named;
    EXPECT_TRUE(written) << "named " << named << ", errno " << error;
    EXPECT_EQ(turn.asked, 1) << "named " << named;
    EXPECT_EQ(balmot_test::readTextFile(moved), kNew) << "named " << named;
    EXPECT_EQ(balmot_test::folderEntries(dir.path()), std::set<std::string>{"moved.png:f"})
        << "named " << named;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DurableWriteNamingTurn, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TurnCase>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace
