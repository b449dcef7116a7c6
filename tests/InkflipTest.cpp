#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <opencv2/imgcodecs.hpp>
#include <ostream>

#include "support/ChildProcess.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::ProcessResult;
using balmot_test::runProcess;
using balmot_test::TempDir;
using balmot_test::writeTextFile;

// Environment entry handed to the child so that Qt draws without a display, which lets the tests
// run on a machine that has none.
const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM=offscreen"};

// Compared with the whole of standard output, so each blank and line end in it counts.
const std::string kUsage =
    "\n\n Purpose : Negative Color Image Computation \n\n"
    "\n\n Usage As : inkflip [videoName_InkflipParamFileName] \n\n"
    "\n\n Sample Command Line : ./inkflip PETS2000_Inkflip.txt \n\n";

// The banner printed when a frame's turn comes, before any message about that frame. Expected
// outputs are these banners joined in frame order.
std::string processing(int index) {
  return "\n\n************************************\n\n Processing Frame " + std::to_string(index) +
         " \n\n";
}

// Takes width before height, while cv::Mat wants rows first, hence the swap. The assertion leaves
// only this helper: a failed write marks the test as failed, but the caller goes on.
void writeFrame(const std::string& path, int width, int height, cv::Scalar bgr) {
  ASSERT_TRUE(cv::imwrite(path, cv::Mat(height, width, CV_8UC3, bgr))) << path;
}

// Builds a one-word title and eight "key = value" records. Their order gives the record numbers
// that messages quote: imagePath is record 1, firstFrame 4, lastFrame 5, zeroPadding 6 and
// maxZeroPaddedIndex 7. Numbers are passed as text so that a case can supply one that does not
// parse, such as "one". The extra text lands after the eighth record.
std::string paramFile(const std::string& path, const std::string& base, const std::string& format,
                      const std::string& first, const std::string& last, const std::string& pad,
                      const std::string& maxPadded, const std::string& extra = "") {
  return "InkflipParameters\n"
         "imagePath = " +
         path + "\nimageBaseName = " + base + "\nimageFormat = " + format +
         "\nfirstFrame = " + first + "\nlastFrame = " + last + "\nzeroPadding = " + pad +
         "\nmaxZeroPaddedIndex = " + maxPadded + "\nnotes = none\n" + extra;
}

// GoogleTest makes a new fixture object for each test, so each test starts with a folder of its
// own and no frames left from another.
class Inkflip : public ::testing::Test {
 protected:
  // Overwrites params.txt, so a test can call this several times on the same frames. The child's
  // working folder is the temporary one, which is what makes an imagePath of "./" find them.
  ProcessResult run(const std::string& params, const std::string& input = "") {
    writeTextFile(dir.file("params.txt"), params);
    return runProcess({INKFLIP_PATH, "params.txt"}, dir.path(), input, kOffscreen);
  }
  // Both ends are included, and first above last writes nothing. Names carry the plain index, so
  // prefix "f" and index 3 give f3.png, with a blue value of 30.
  void makeFrames(const std::string& prefix, int first, int last, int width = 32, int height = 24) {
    for (int i = first; i <= last; ++i) {
      writeFrame(dir.file(prefix + std::to_string(i) + ".png"), width, height,
                 cv::Scalar(10 * i, 100, 200));
    }
  }
  TempDir dir;
};

// One argument too few and one too many are both tried. The usage text goes to standard output and
// the status is 0, unlike the status 1 of a refused parameter file.
TEST_F(Inkflip, WrongArgumentCountPrintsUsage) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{INKFLIP_PATH},
        std::vector<std::string>{INKFLIP_PATH, "a.txt", "b.txt"}}) {
    const ProcessResult r = runProcess(argv, dir.path(), "", kOffscreen);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kUsage);
  }
}

// The usage text's sample command line names PETS2000_Inkflip.txt: the file
// in examples/ is a parameter file for the demo's sequence,
// frames/street_0001.jpg to street_0240.jpg.
TEST_F(Inkflip, TheUsageTextsSampleParameterFileRunsTheDemoSequence) {
  ASSERT_NE(kUsage.find("PETS2000_Inkflip.txt"), std::string::npos);
  writeTextFile(dir.file("PETS2000_Inkflip.txt"),
                balmot_test::readTextFile(BALMOT_SOURCE_DIR "/examples/PETS2000_Inkflip.txt"));
  ASSERT_EQ(mkdir(dir.file("frames").c_str(), 0755), 0);
  for (const char* name : {"street_0001.jpg", "street_0002.jpg"}) {
    writeFrame(dir.file(std::string("frames/") + name), 32, 24, cv::Scalar(40, 80, 120));
  }
  const ProcessResult r =
      runProcess({INKFLIP_PATH, "PETS2000_Inkflip.txt"}, dir.path(), "", kOffscreen);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.find(processing(1) + processing(2) + processing(3)), 0u);
  EXPECT_NE(r.out.find(processing(240)), std::string::npos);
  EXPECT_NE(r.err.find("238 frames could not be read: 3-240"), std::string::npos) << r.err;
}

TEST_F(Inkflip, ShowsEveryFrameOfTheRange) {
  makeFrames("f", 1, 3);
  const ProcessResult r = run(paramFile("./", "f", "png", "1", "3", "0", "1"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, processing(1) + processing(2) + processing(3));
}

TEST_F(Inkflip, FirstIndexEqualToLastShowsOneFrame) {
  makeFrames("f", 4, 4);
  const ProcessResult r = run(paramFile("./", "f", "png", "4", "4", "0", "1"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, processing(4));
  EXPECT_EQ(r.err.find("no frame is processed"), std::string::npos) << r.err;
}

// Frame 5 exists, so the empty output comes from the range 5 to 4 and not from a first frame that
// could not be read.
TEST_F(Inkflip, FirstIndexAboveLastProcessesNothing) {
  makeFrames("f", 5, 5);
  const ProcessResult r = run(paramFile("./", "f", "png", "5", "4", "0", "1"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

// The gap is in the middle because a missing first frame ends the run with status 1. The banner of
// frame 2 still appears, ahead of the message.
TEST_F(Inkflip, MissingMiddleFrameIsReportedAndSkipped) {
  makeFrames("f", 1, 3);
  std::remove(dir.file("f2.png").c_str());
  const ProcessResult r = run(paramFile("./", "f", "png", "1", "3", "0", "1"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, processing(1) + processing(2) + "\n\n Can not read frame number 2 \n\n" +
                       processing(3));
}

// With padding 3 and largest padded index 8, frames 7 and 8 are looked up as f007.png and
// f008.png, and frame 9 as f9.png. There is no f009.png, so padding the 9 as well would add a "Can
// not read" message to the output.
TEST_F(Inkflip, IndicesAboveTheLargestPaddedIndexAreWrittenPlain) {
  ASSERT_EQ(mkdir(dir.file("seq").c_str(), 0755), 0);
  writeFrame(dir.file("seq/f007.png"), 8, 8, cv::Scalar(1, 2, 3));
  writeFrame(dir.file("seq/f008.png"), 8, 8, cv::Scalar(1, 2, 3));
  writeFrame(dir.file("seq/f9.png"), 8, 8, cv::Scalar(1, 2, 3));
  const ProcessResult r = run(paramFile("seq/", "f", "png", "7", "9", "3", "8"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, processing(7) + processing(8) + processing(9));
}

// inkflip loads the next frame while it shows this one. A frame whose file
// changes after it was loaded ahead (a sequence still being written, a file
// deleted or replaced) is taken as its file is in its turn, and the console
// says just what it says without loading ahead. Frame 2 is of another size,
// so inkflip waits for a character after frame 3 was loaded ahead; frame 3
// changes during that wait.
template <typename Case>
std::string nameOf(const ::testing::TestParamInfo<Case>& info) {
  // The text becomes part of the test's name, where GoogleTest takes only letters, digits and
  // underscores. Tables that use this function therefore need such a text in what; the one with
  // spaces in its texts uses caseName.
  return info.param.what;
}

// One way of altering f3.png while the program waits at frame 2, with what the program must then
// print.
struct ChangeDuringTheWait {
  const char* what;
  // A plain function pointer, so the lambdas in the table can capture nothing and get the folder
  // as their argument.
  void (*change)(const TempDir& dir);
  std::string expected;  // standard output from frame 3 on
  std::string input;     // one character per wait
};

// GoogleTest finds this by argument type and prints the case's name with it; without it, a failure
// would show the raw bytes of the struct.
void PrintTo(const ChangeDuringTheWait& c, std::ostream* os) { *os << c.what; }

// Has to stand above kChanges, whose strings are built from it at start-up: objects in one source
// file are initialized in the order of their definitions.
const std::string kSizeError = "\n\n Error Code = 5 \n\n";

// Each case needs one character for the wait at frame 2. Where the new frame 3 is 16 x 16 against
// the first frame's 32 x 24, the size error comes again with a second wait, so those cases send
// two.
const ChangeDuringTheWait kChanges[] = {
    {"WrittenAfterTheLoadAhead",
     [](const TempDir& dir) { writeFrame(dir.file("f3.png"), 32, 24, cv::Scalar(3, 2, 1)); },
     processing(3) + processing(4), "\n"},
    {"Deleted", [](const TempDir& dir) { ASSERT_EQ(std::remove(dir.file("f3.png").c_str()), 0); },
     processing(3) + "\n\n Can not read frame number 3 \n\n" + processing(4), "\n"},
    {"ReplacedByOneOfAnotherSize",
     [](const TempDir& dir) {
       // Written under another name and then renamed over f3.png, so the path leads to a different
       // file; the next case keeps the file and changes its content.
       writeFrame(dir.file("new.png"), 16, 16, cv::Scalar(1, 2, 3));
       ASSERT_EQ(std::rename(dir.file("new.png").c_str(), dir.file("f3.png").c_str()), 0);
     },
     processing(3) + kSizeError + processing(4), "\n\n"},
    {"RewrittenInPlaceAtAnotherSize",
     [](const TempDir& dir) { writeFrame(dir.file("f3.png"), 16, 16, cv::Scalar(1, 2, 3)); },
     processing(3) + kSizeError + processing(4), "\n\n"},
};

class InkflipLoadAhead : public ::testing::TestWithParam<ChangeDuringTheWait> {};

// The order is the point of this test: wait until the program stands at frame 2, let it load
// ahead, change frame 3, and only then send input.
TEST_P(InkflipLoadAhead, AFrameChangedAfterItWasLoadedAheadIsTakenAsItIsInItsTurn) {
  const ChangeDuringTheWait& c = GetParam();
  TempDir dir;
  writeFrame(dir.file("f1.png"), 32, 24, cv::Scalar(1, 1, 1));
  writeFrame(dir.file("f2.png"), 16, 16, cv::Scalar(1, 2, 3));
  // In this one case frame 3 does not exist during the load ahead, and the change creates it. The
  // test compares the case's name, so renaming the case in the table means changing it here too.
  if (std::string(c.what) != "WrittenAfterTheLoadAhead") {
    writeFrame(dir.file("f3.png"), 32, 24, cv::Scalar(3, 3, 3));
  }
  writeFrame(dir.file("f4.png"), 32, 24, cv::Scalar(4, 4, 4));
  writeTextFile(dir.file("params.txt"), paramFile("./", "f", "png", "1", "4", "0", "1"));
  balmot_test::ChildProcess child({INKFLIP_PATH, "params.txt"}, dir.path(), kOffscreen);
  // Seeing the size error shows that frame 2 has been handled and the program is at its wait.
  // Changing the file earlier could come before the load ahead.
  ASSERT_TRUE(child.waitForOutput(kSizeError, 30));
  // Frame 3 is loaded ahead at once; the change comes after that load.
  usleep(300000);
  // Assertions inside the change leave only that function, so a failure there is recorded while
  // the test goes on and still ends the child.
  c.change(dir);
  // Until this is sent the program stays at frame 2, so frame 3 cannot have its turn before the
  // change is complete.
  child.writeInput(c.input);
  const ProcessResult r = child.finish(30);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, processing(1) + processing(2) + kSizeError + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, InkflipLoadAhead, ::testing::ValuesIn(kChanges),
                         nameOf<ChangeDuringTheWait>);

// Frame 3 is rewritten in place after it was loaded ahead, so that one fact
// alone tells the new file from the one decoded: the nanoseconds of its
// modification time (within the same second, at the same byte size: a
// 48 x 16 BMP is as long as a 32 x 24 one), or its size (the times set back
// to the very ones decoded). It is taken as it is in its turn, so its size is
// refused.
TEST_F(Inkflip, AFrameRewrittenWithTheSameTimesOrTheSameSizeIsTakenAsItIsNow) {
  constexpr time_t kSecond = 1700000000;
  const struct {
    const char* folder;
    int width, height;  // of the new frame 3
    long nanoseconds;   // of its new modification time
  } cases[] = {{"same-times", 40, 24, 100000000}, {"same-size", 48, 16, 200000000}};
  for (const auto& c : cases) {
    const std::string folder = dir.file(c.folder);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    writeFrame(folder + "/f1.bmp", 32, 24, cv::Scalar(1, 1, 1));
    writeFrame(folder + "/f2.bmp", 16, 16, cv::Scalar(1, 2, 3));
    writeFrame(folder + "/f3.bmp", 32, 24, cv::Scalar(3, 3, 3));
    writeFrame(folder + "/f4.bmp", 32, 24, cv::Scalar(4, 4, 4));
    const std::string third = folder + "/f3.bmp";
    const timespec decodedTimes[2] = {{kSecond, 100000000}, {kSecond, 100000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, third.c_str(), decodedTimes, 0), 0);
    struct stat decoded = {};
    ASSERT_EQ(stat(third.c_str(), &decoded), 0);
    writeTextFile(folder + "/params.txt", paramFile("./", "f", "bmp", "1", "4", "0", "1"));
    balmot_test::ChildProcess child({INKFLIP_PATH, "params.txt"}, folder, kOffscreen);
    ASSERT_TRUE(child.waitForOutput(kSizeError, 30)) << c.folder;
    // Frame 3 is loaded ahead at once; the change comes after that load.
    usleep(300000);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(
        cv::imencode(".bmp", cv::Mat(c.height, c.width, CV_8UC3, cv::Scalar(5, 6, 7)), bytes));
    writeTextFile(third, std::string(bytes.begin(), bytes.end()));  // in place: the same inode
    const timespec newTimes[2] = {{kSecond, c.nanoseconds}, {kSecond, c.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, third.c_str(), newTimes, 0), 0);
    struct stat now = {};
    ASSERT_EQ(stat(third.c_str(), &now), 0);
    ASSERT_EQ(now.st_ino, decoded.st_ino) << c.folder;
    ASSERT_EQ(now.st_mtim.tv_sec, decoded.st_mtim.tv_sec) << c.folder;
    if (now.st_size == decoded.st_size && now.st_mtim.tv_nsec == decoded.st_mtim.tv_nsec) {
      child.writeInput("\n\n");
      (void)child.finish(30);
      GTEST_SKIP() << "this file system keeps no nanoseconds of a modification time";
    }
    // Exactly one of the two differs.
    ASSERT_NE(now.st_size == decoded.st_size, now.st_mtim.tv_nsec == decoded.st_mtim.tv_nsec)
        << c.folder;
    child.writeInput("\n\n");
    const ProcessResult r = child.finish(30);
    EXPECT_EQ(r.exitStatus, 0) << c.folder << r.err;
    EXPECT_EQ(r.out, processing(1) + processing(2) + kSizeError + processing(3) + kSizeError +
                         processing(4))
        << c.folder;
  }
}

// Whether a process opens a FIFO for reading while the watch lives. The watch
// tries, every few milliseconds, to open it for writing without waiting, which
// succeeds only while a reader has it open; that reader then finds it empty
// and goes on.
class FifoReaderWatch {
 public:
  explicit FifoReaderWatch(std::string path) : path_(std::move(path)) {}
  FifoReaderWatch(const FifoReaderWatch&) = delete;
  FifoReaderWatch& operator=(const FifoReaderWatch&) = delete;
  ~FifoReaderWatch() { (void)stop(); }
  // Ends the watch; whether a reader was seen.
  bool stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    return opened_;
  }

 private:
  void watch() {
    while (!stopping_) {
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        opened_ = true;
        (void)close(fd);
      }
      usleep(2000);
    }
  }
  std::string path_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> opened_{false};
  std::thread thread_{[this] { watch(); }};  // last: started when the rest is ready
};

// The last frames of a range, up to the largest index there is: each is shown
// and the run ends after the last, whose successor is neither composed
// (INT_MAX + 1 does not exist) nor loaded ahead. The file named for the index
// after the last is a FIFO that must not be opened.
TEST_F(Inkflip, TheLastFrameEndsTheRunAndNoFrameAfterItIsLoadedAhead) {
  constexpr long long kLargest = std::numeric_limits<int>::max();
  for (const long long last : {3LL, kLargest}) {
    const long long first = last - 2;
    std::string expected;
    for (long long i = first; i <= last; ++i) {
      writeFrame(dir.file("f" + std::to_string(i) + ".png"), 32, 24, cv::Scalar(1, 2, 3));
      expected += processing(static_cast<int>(i));
    }
    const std::string afterLast = dir.file("f" + std::to_string(last + 1) + ".png");
    ASSERT_EQ(mkfifo(afterLast.c_str(), 0600), 0);
    FifoReaderWatch watch(afterLast);
    const ProcessResult r =
        run(paramFile("./", "f", "png", std::to_string(first), std::to_string(last), "0", "1"));
    EXPECT_FALSE(watch.stop()) << "the frame after the last was opened, last " << last;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
}

// Only the width differs, 40 against 32, which shows that one differing side is enough for the
// error.
TEST_F(Inkflip, FrameOfAnotherSizeGivesErrorCodeAndWaitsForACharacter) {
  makeFrames("f", 1, 1);
  writeFrame(dir.file("f2.png"), 40, 24, cv::Scalar(0, 0, 0));
  makeFrames("f", 3, 3);
  // Two characters are fed: the run takes exactly one, and it ends all the same.
  const ProcessResult r = run(paramFile("./", "f", "png", "1", "3", "0", "1"), "xy");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, processing(1) + processing(2) + "\n\n Error Code = 5 \n\n" + processing(3));
}

// Standard output stays as it is; a line on standard error says what to do.
struct Hint {
  const char* what;
  // Frame i is the i-th character: '.' a 32 x 24 frame, 'w' one of 40 x 24,
  // 't' a file of text, '-' none.
  const char* frames;
  // The range is kept as text because paramFile takes its numbers that way.
  const char* first;
  const char* last;
  // Chooses between the test folder's full path and "./". With a full path the message leaves out
  // the note about the working folder.
  bool absolutePath;
  std::string message;  // "@" stands for the test's folder
};

void PrintTo(const Hint& h, std::ostream* os) { *os << h.what; }

const Hint kHints[] = {
    {"MissingFrame", ".-.", "1", "3", false,
     "\n\n Frame number 2: ./f2.png does not exist (taken from the working folder @) \n\n"},
    {"MissingFrameOnAnAbsolutePath", ".-.", "1", "3", true,
     "\n\n Frame number 2: @/f2.png does not exist \n\n"},
    {"UndecodableFrame", ".t.", "1", "3", false,
     "\n\n Frame number 2: ./f2.png can not be decoded as an image (taken from the working "
     "folder @) \n\n"},
    {"FrameOfAnotherSize", ".w.", "1", "3", false,
     "\n\n Frame number 2 is 40 x 24, the first frame 32 x 24: its negative can not be made. The "
     "run waits for a character: press Enter to go on \n\n"},
    {"FirstFrameAboveTheLast", "----.", "5", "4", false,
     "\n\n In the parameter file params.txt, record 4, the first frame, is 5, above record 5, "
     "the last frame, 4: no frame is processed \n\n"},
    {"OneFrameNotRead", ".-.", "1", "3", false, "\n\n 1 frame could not be read: 2 \n\n"},
    {"FramesNotReadAsRanges", ".--.-t.-", "1", "8", false,
     "\n\n 5 frames could not be read: 2-3, 5-6, 8 \n\n"},
};

class InkflipHints : public ::testing::TestWithParam<Hint> {};

TEST_P(InkflipHints, SayWhatToDoOnStandardError) {
  const Hint& h = GetParam();
  TempDir dir;
  // Frame numbers start at 1 and string positions at 0, hence the i - 1. The string's end mark
  // stops the loop, and a '-' writes no file.
  for (int i = 1; h.frames[i - 1] != '\0'; ++i) {
    const std::string file = dir.file("f" + std::to_string(i) + ".png");
    const char kind = h.frames[i - 1];
    if (kind == '.' || kind == 'w')
      writeFrame(file, kind == 'w' ? 40 : 32, 24, cv::Scalar(i, 2, 3));
    // The name still ends in .png, so the file is found and it is the decoding that fails.
    if (kind == 't') writeTextFile(file, "not a picture");
  }
  // The program joins path and base name without adding a slash, so the path has to end in one.
  const std::string path = h.absolutePath ? dir.path() + "/" : "./";
  writeTextFile(dir.file("params.txt"), paramFile(path, "f", "png", h.first, h.last, "0", "1"));
  // The single line end serves the case with a frame of another size, which waits for a character.
  const ProcessResult r = runProcess({INKFLIP_PATH, "params.txt"}, dir.path(), "\n", kOffscreen);
  std::string message = h.message;
  // Replaces the first "@" only, so a message can name the folder once. Messages without one are
  // searched for as they stand.
  const std::size_t at = message.find('@');
  if (at != std::string::npos) message.replace(at, 1, dir.path());
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The closing summary says "could not be read", while the per-frame line on standard output says
  // "Can not read", so these words would appear here only if a summary had gone to the wrong
  // stream.
  EXPECT_EQ(r.out.find("could not"), std::string::npos) << "standard output changed";
  // A search and not an equality, since one run can give several hints: a missing frame brings
  // both its own line and the summary.
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, InkflipHints, ::testing::ValuesIn(kHints), nameOf<Hint>);

// Both runs use the same frames, and the second file has one more record and 5000 further
// characters.
TEST_F(Inkflip, RecordsAfterTheEighthAreNotRead) {
  makeFrames("f", 1, 2);
  const ProcessResult plain = run(paramFile("./", "f", "png", "1", "2", "0", "1"));
  const ProcessResult extra =
      run(paramFile("./", "f", "png", "1", "2", "0", "1", "more = 7\n" + std::string(5000, 'z')));
  EXPECT_EQ(plain.exitStatus, 0);
  EXPECT_EQ(extra.exitStatus, 0);
  EXPECT_EQ(extra.out, plain.out);
  // Pins the text itself, since two equally wrong outputs would pass the comparison above.
  EXPECT_EQ(plain.out, processing(1) + processing(2));
}

struct BadParams {
  const char* what;
  // The full file text and not single values, so that a case can also break the structure, with
  // too few records or a wrong separator.
  std::string params;
  const char* messagePart;  // what standard error must mention
};

void PrintTo(const BadParams& c, std::ostream* os) { *os << c.what; }

class InkflipBadParameters : public ::testing::TestWithParam<BadParams> {};

// Each refusal has to come before the first banner, so standard output stays empty.
TEST_P(InkflipBadParameters, ReportTheFaultAndExitWithStatusOne) {
  const BadParams& b = GetParam();
  TempDir dir;
  // Frames 0 to 2 exist so that a case with bad numbers fails for those numbers and not for want
  // of a picture. The missing-frame case uses the base name g, which has no files.
  for (int i = 0; i <= 2; ++i) {
    writeFrame(dir.file("f" + std::to_string(i) + ".png"), 8, 8, cv::Scalar(9, 9, 9));
  }
  writeTextFile(dir.file("bad1.png"), "not a picture");
  writeTextFile(dir.file("params.txt"), b.params);
  const ProcessResult r = runProcess({INKFLIP_PATH, "params.txt"}, dir.path(), "", kOffscreen);
  EXPECT_EQ(r.exitStatus, 1) << b.what;
  EXPECT_EQ(r.out, "") << b.what;  // nothing was processed
  EXPECT_NE(r.err.find(b.messagePart), std::string::npos) << b.what << ": " << r.err;
  // A search from the end that may start only at position 0 is a test of how the text begins.
  EXPECT_EQ(r.err.rfind("\n\n ", 0), 0u) << b.what << ": console style";
}

// Drops whatever a test name may not hold, so "over-long path" becomes "overlongpath". Two texts
// that differ only in blanks or punctuation would end up with the same name, which GoogleTest
// refuses.
std::string caseName(const ::testing::TestParamInfo<BadParams>& info) {
  std::string name;
  for (const char* c = info.param.what; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InkflipBadParameters,
    ::testing::Values(
        BadParams{"too few records", "Title\nimagePath = x\nimageBaseName = f\n", "record 3"},
        BadParams{"empty file", "", "title"},
        BadParams{"integer that does not parse", paramFile("./", "f", "png", "one", "2", "0", "1"),
                  "record 4"},
        BadParams{"integer out of range", paramFile("./", "f", "png", "1", "99999999999", "0", "1"),
                  "record 5"},
        BadParams{"integer with trailing text", paramFile("./", "f", "png", "1", "2", "0x", "1"),
                  "record 6"},
        BadParams{"over-long path", paramFile(std::string(97, 'p'), "f", "png", "1", "2", "0", "1"),
                  "longer than 96"},
        BadParams{"over-long format", paramFile("./", "f", "tiff5", "1", "2", "0", "1"),
                  "longer than 4"},
        BadParams{"over-long separator", "T\nimagePath == x\n",
                  "the separator of record 1, the image folder, is \"==\", not one character: "
                  "records are written key = value"},
        // A record written without spaces shifts every later token; the message
        // shows what was found where the separator should be, and the rule.
        BadParams{"record without spaces", "T\nimagePath=frames/\nimageBaseName = f\n",
                  "the separator of record 1, the image folder, is \"imageBaseName\", not one "
                  "character"},
        BadParams{"path with a space", paramFile("my frames/", "f", "png", "1", "2", "0", "1"),
                  "the separator of record 2, the base name, is \"imageBaseName\", not one "
                  "character"},
        // Without its title every token moves up one: the first record's key
        // is its separator.
        BadParams{"title missing", paramFile("./", "f", "png", "1", "2", "0", "1").substr(18),
                  "the separator of record 1, the image folder, is \"./\", not one character"},
        BadParams{"title missing asks for it",
                  paramFile("./", "f", "png", "1", "2", "0", "1").substr(18),
                  "Its key is \"=\", a separator where a key belongs: is a title missing above "
                  "this record? A missing title shifts every token after it"},
        BadParams{"every record named by its meaning",
                  paramFile("./", "f", "png", "1", "2", "0", "one"),
                  "the value of record 7, the largest zero-padded index, is \"one\", not a "
                  "signed 32-bit integer (a word where a number belongs: is a title missing"},
        BadParams{"file ends inside a record", "T\nimagePath = x\nimageBaseName =\n",
                  "The parameter file params.txt ends before the value of record 2, the base "
                  "name \n"},
        BadParams{"over-long value named by its meaning",
                  paramFile("./", std::string(97, 'b'), "png", "1", "2", "0", "1"),
                  "In the parameter file params.txt, the value of record 2, the base name, is "
                  "longer than 96 characters"},
        BadParams{"title of two words", "My Title\nimagePath = x\n",
                  "a value with a space in it, or a record written key=value, shifts every "
                  "later token"},
        BadParams{"integer that does not parse shows it",
                  paramFile("./", "f", "png", "1", "two", "0", "1"),
                  "the value of record 5, the last frame, is \"two\", not a signed 32-bit "
                  "integer"},
        BadParams{"over-long title", std::string(97, 't') + "\n", "title"},
        BadParams{"negative first index", paramFile("./", "f", "png", "-1", "2", "0", "1"),
                  "no frame file name for frame number -1: the frame index -1 is below 0"},
        BadParams{"negative padding", paramFile("./", "f", "png", "1", "2", "-1", "1"),
                  "no frame file name for frame number 1: record 6, the zero padding size, is "
                  "-1, below 0"},
        BadParams{"largest padded index below 1", paramFile("./", "f", "png", "1", "2", "0", "0"),
                  "no frame file name for frame number 1: record 7, the largest zero-padded "
                  "index, is 0, below 1"},
        BadParams{
            "name longer than its buffer",
            paramFile(std::string(96, 'p'), std::string(96, 'b'), "png", "1", "2", "301", "999"),
            "no frame file name for frame number 1: the name would be longer than 496 "
            "characters"},
        BadParams{"first frame missing", paramFile("./", "g", "png", "1", "2", "0", "1"),
                  "Can not read the first frame ./g1.png, whose size the negatives take: it does "
                  "not exist (taken from the working folder "},
        BadParams{"first frame not an image", paramFile("./", "bad", "png", "1", "2", "0", "1"),
                  "./bad1.png, whose size the negatives take: it can not be decoded as an image"}),
    caseName);

// Standard error is compared whole, so the refusal has to be its only line.
TEST(InkflipFiles, ADirectoryAsParameterFileIsNamedAsOne) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("params").c_str(), 0755), 0);
  const ProcessResult r = runProcess({INKFLIP_PATH, "params"}, dir.path(), "", kOffscreen);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\n\n The parameter file params is a directory, not a file \n\n");
}

// A parameter file that never ends, or holds a zero byte before a huge run of
// them: the message comes at once, not after the reader has read on.
TEST(InkflipFiles, AFileThatNeverEndsIsRefusedAtOnce) {
  TempDir dir;
  // Reaches the endless device through a link in an ordinary folder, so the name given does not
  // show what lies behind it.
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero-link").c_str()), 0);
  // 1 GB of zero bytes, made as a sparse file.
  {
    // The inner block closes the file before any child opens it. Extending it with ftruncate sets
    // the size to 1,073,741,824 bytes without writing them.
    std::FILE* big = std::fopen(dir.file("zeros.txt").c_str(), "w");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(ftruncate(fileno(big), 1LL << 30), 0);
    ASSERT_EQ(std::fclose(big), 0);
  }
  // About a million characters with no blank or line end, so the title never finishes; the message
  // is due once 96 are exceeded.
  writeTextFile(dir.file("long-title.txt"), std::string(1 << 20, 't'));
  ASSERT_EQ(mkfifo(dir.file("stalled").c_str(), 0600), 0);
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"/dev/zero", "the title holds a zero byte"},
      {"/dev/full", "the title holds a zero byte"},
      {"zero-link", "the title holds a zero byte"},
      {"zeros.txt", "the title holds a zero byte"},
      {"long-title.txt", "the title is longer than 96 characters"},
      {"stalled", "the title holds a zero byte"},
  };
  for (const auto& c : cases) {
    balmot_test::ChildProcess child({INKFLIP_PATH, c.file}, dir.path(), kOffscreen);
    // Stays -1 for the cases that have no pipe, which tells the end of the loop that there is
    // nothing to close.
    int writer = -1;
    if (std::string(c.file) == "stalled") {
      // A writer that sends "Ti", a zero byte, and then nothing, keeping the
      // pipe open.
      writer = open(dir.file("stalled").c_str(), O_WRONLY);
      // Opening a pipe for writing waits until someone opens it for reading, so the child has to
      // be running before this point.
      ASSERT_GE(writer, 0);
      // The length is given outright because the text holds a zero byte, at which a string
      // function would stop after 2 characters.
      ASSERT_EQ(write(writer, "Ti\0tle", 6), 6);
    }
    // The writing end is still open here, so a child that read on would neither get more bytes nor
    // see the end of the file, and would run into the time limit.
    const ProcessResult r = child.finish(10);
    if (writer >= 0) close(writer);
    EXPECT_FALSE(r.timedOut) << c.file << " kept the reader busy";
    EXPECT_EQ(r.exitStatus, 1) << c.file;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
  }
}

// The working folder is named only for a relative name, where it decides which file was meant; a
// full path already says it.
TEST(InkflipFiles, MissingParameterFileIsNamedWithTheFolderItWasLookedUpIn) {
  TempDir dir;
  const struct {
    std::string argument, message;
  } cases[] = {
      {"nowhere.txt",
       "\n\n Can not open the parameter file nowhere.txt: No such file or "
       "directory (taken from the working folder " +
           dir.path() + ") \n\n"},
      {dir.file("nowhere.txt"), "\n\n Can not open the parameter file " + dir.file("nowhere.txt") +
                                    ": No such file or directory \n\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = runProcess({INKFLIP_PATH, c.argument}, dir.path(), "", kOffscreen);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
  }
}

// No variable that could name a display or a platform.
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

TEST_F(Inkflip, WithoutADisplaySaysSoAfterTheFilesAndBeforeAnyWindow) {
  makeFrames("f", 1, 2);
  writeTextFile(dir.file("params.txt"), paramFile("./", "f", "png", "1", "2", "0", "1"));
  // The second environment names a display that does not answer, so a check that only asks whether
  // DISPLAY is set would not pass.
  std::vector<std::string> unreachable = kNoDisplay;
  unreachable.push_back("DISPLAY=:7391");  // no X server answers there
  for (const auto& env : {kNoDisplay, unreachable}) {
    const ProcessResult r = runProcess({INKFLIP_PATH, "params.txt"}, dir.path(), "", env);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    // The frames exist and can be read, yet no banner appears: the display is tested before the
    // first frame is processed.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no display can be used"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("\n\n ", 0), 0u) << r.err;
  }
  // What a user fixes first is said first: the parameter file, the first frame.
  const struct {
    const char* argument;
    const char* message;
  } earlier[] = {{"no-such-file.txt", "Can not open the parameter file no-such-file.txt"},
                 {"no-first-frame.txt", "Can not read the first frame ./g1.png"}};
  writeTextFile(dir.file("no-first-frame.txt"), paramFile("./", "g", "png", "1", "2", "0", "1"));
  for (const auto& e : earlier) {
    const ProcessResult r = runProcess({INKFLIP_PATH, e.argument}, dir.path(), "", kNoDisplay);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find(e.message), std::string::npos) << r.err;
    // With no display either, the earlier fault has to be the only one reported.
    EXPECT_EQ(r.err.find("display"), std::string::npos) << r.err;
  }
  // The usage text needs no display.
  const ProcessResult usage = runProcess({INKFLIP_PATH}, dir.path(), "", kNoDisplay);
  EXPECT_EQ(usage.exitStatus, 0);
  EXPECT_EQ(usage.out, kUsage);
}

// Under a limit on its address space, a frame too large to load or show is
// reported like any other and the run goes on: OpenCV works on the program's
// own thread, where the failure reaches the calls that report it, instead of
// on worker threads whose throw would end the process.
TEST_F(Inkflip, UnderAMemoryLimitAFrameTooLargeIsReportedNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
#endif
  // The small first frame fits under each of the limits, so the trouble starts at frame 2.
  writeFrame(dir.file("f1.png"), 320, 240, cv::Scalar(9, 9, 9));
  // Decoded, this frame takes 12000 x 12000 x 3 = 432,000,000 bytes, before any copy or negative
  // of it is made.
  ASSERT_TRUE(cv::imwrite(dir.file("f2.png"), cv::Mat(12000, 12000, CV_8UC3, cv::Scalar(1, 2, 3)),
                          {cv::IMWRITE_PNG_COMPRESSION, 1}));
  writeTextFile(dir.file("params.txt"), paramFile("./", "f", "png", "1", "2", "0", "1"));
  // Which step runs out of memory depends on the limit and the machine, so several limits are
  // tried and the checks below hold for each outcome.
  for (const char* limit : {"1100000000", "1300000000", "1600000000"}) {
    // prlimit sets the limit on itself and then becomes the program, so the test process keeps its
    // own address space unlimited.
    const ProcessResult r =
        runProcess({"prlimit", std::string("--as=") + limit, INKFLIP_PATH, "params.txt"},
                   dir.path(), "", kOffscreen);
    EXPECT_EQ(r.signal, 0) << limit << ": ended by signal " << r.signal << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << limit << r.err;
    EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 1) << limit << r.err;
    // Shows that the run got as far as the large frame; without this, a program that failed at its
    // start with status 1 would pass.
    EXPECT_NE(r.out.find(processing(2)), std::string::npos) << limit;
  }
}

// A BMP header for a frame of 12000 x 12000 colour pixels, 432 MB decoded,
// with a few bytes of its pixels: a decoder with the memory for it finds the
// file short, one without finds no memory first.
std::string hugeBmpHeader() {
  std::string bmp = "BM";
  const auto add = [&bmp](std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) bmp.push_back(static_cast<char>((value >> (8 * k)) & 0xff));
  };
  const std::uint32_t side = 12000;
  add(54 + side * side * 3, 4);  // the file's size as the header states it
  add(0, 4);                     // reserved
  add(54, 4);                    // where the pixels begin
  add(40, 4);                    // BITMAPINFOHEADER
  add(side, 4);
  add(side, 4);
  add(1, 2);   // one plane
  add(24, 2);  // bits a pixel
  for (int k = 0; k < 6; ++k) add(0, 4);
  return bmp + std::string(64, '\0');
}

// Under a limit on its address space (500 MB: the program's own 250 or so,
// not the frame's 432 more), a frame that cannot be decoded for want of
// memory is said to be that, not an undecodable file; without the limit the
// same file is the short file it is. The first frame and a later one alike.
TEST_F(Inkflip, AFrameRefusedForLackOfMemorySaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(BALMOT_TESTS_UNDER_EMULATOR)
  GTEST_SKIP() << "AddressSanitizer and an emulator reserve more address space than the limit";
#endif
  const struct {
    int hugeFrame;
    bool limited;
    const char* message;
  } cases[] = {
      {2, true, "Frame number 2: ./f2.bmp can not be decoded: memory ran out"},
      {2, false, "Frame number 2: ./f2.bmp can not be decoded as an image"},
      {1, true,
       "Can not read the first frame ./f1.bmp, whose size the negatives take: it can not "
       "be decoded: memory ran out"},
      {1, false,
       "Can not read the first frame ./f1.bmp, whose size the negatives take: it can not "
       "be decoded as an image"},
  };
  for (const auto& c : cases) {
    for (int i = 1; i <= 2; ++i) {
      const std::string file = dir.file("f" + std::to_string(i) + ".bmp");
      if (i == c.hugeFrame) {
        writeTextFile(file, hugeBmpHeader());
      } else {
        writeFrame(file, 32, 24, cv::Scalar(i, 2, 3));
      }
    }
    writeTextFile(dir.file("params.txt"), paramFile("./", "f", "bmp", "1", "2", "0", "1"));
    std::vector<std::string> argv = {INKFLIP_PATH, "params.txt"};
    if (c.limited) argv.insert(argv.begin(), {"prlimit", "--as=500000000"});
    const ProcessResult r = runProcess(argv, dir.path(), "", kOffscreen);
    EXPECT_EQ(r.exitStatus, c.hugeFrame == 1 ? 1 : 0) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " in " << r.err;
  }
}

class InkflipFailingWindows : public Inkflip {
 protected:
  // The mode travels to the child in an environment variable. The tests use "none", "create" and
  // "wait" to choose what fails besides the showing of frame 2.
  ProcessResult runFailing(const std::string& mode) {
    // Frame 2 is one the stand-in windows cannot show.
    makeFrames("f", 1, 3);
    // Replaces the frame just made by makeFrames with one of the same size but another colour, so
    // no size error gets in the way.
    writeFrame(dir.file("f2.png"), 32, 24, cv::Scalar(250, 0, 250));
    writeTextFile(dir.file("params.txt"), paramFile("./", "f", "png", "1", "3", "0", "1"));
    std::vector<std::string> env = kOffscreen;
    env.push_back("STANDIN_WINDOWS_FAIL=" + mode);
    return runProcess({INKFLIP_FAILING_WINDOWS_PATH, "params.txt"}, dir.path(), "", env);
  }
};

// Standard output reads as if frame 2 had been shown, and the status stays 0; only standard error
// tells of the failure.
TEST_F(InkflipFailingWindows, AFrameThatCannotBeShownIsReportedAndTheRunGoesOn) {
  const ProcessResult r = runFailing("none");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, processing(1) + processing(2) + processing(3));
  // Qt writes notes of its own to standard error; ours is said once.
  const std::string report = "\n\n Can not show frame number 2 \n\n";
  EXPECT_NE(r.err.find(report), std::string::npos) << r.err;
  // The first and the last place found are the same only when the words occur once. The check
  // above rules out that both searches found nothing.
  EXPECT_EQ(r.err.find("Can not show"), r.err.rfind("Can not show")) << r.err;
}

TEST_F(InkflipFailingWindows, WindowsThatCannotBeMadeEndTheRunBeforeAnyFrame) {
  const ProcessResult r = runFailing("create");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("\n\n Can not create the windows frameData and negImg \n\n"),
            std::string::npos)
      << r.err;
}

// Unlike a single frame that cannot be shown, this ends the run: there is no banner for frame 3,
// and the status is 1.
TEST_F(InkflipFailingWindows, WindowsThatStopWorkingEndTheRun) {
  const ProcessResult r = runFailing("wait");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, processing(1) + processing(2));
  EXPECT_NE(r.err.find("The windows stopped working at frame number 2"), std::string::npos)
      << r.err;
}

}  // namespace
