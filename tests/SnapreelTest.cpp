#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/ChildProcess.h"
#include "support/ColourSaveFormats.h"
#include "support/PacedCamera.h"
#include "support/SnapreelSettings.h"
#include "support/TestFiles.h"
#include "support/XvfbDisplay.h"

namespace {

using balmot_test::fileExists;
using balmot_test::occurrences;
using balmot_test::ProcessResult;
using balmot_test::runProcess;
using balmot_test::TempDir;
using balmot_test::writeTextFile;

const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM=offscreen"};

// Grab number k of the stand-in camera: a frame whose every pixel carries k.
cv::Mat standInFrame(int k) {
  cv::Mat frame(12, 16, CV_8UC3, cv::Scalar(k, 255 - k, 7));
  frame.at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 2, 3);  // not a flat image
  return frame;
}

using Settings = balmot_test::SnapreelSettings;

class Snapreel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir.file("captures").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("stand-in-camera-0").c_str(), 0755), 0);
    for (int k = 0; k < 12; ++k) putGrab(k, standInFrame(k));
  }
  // Grab k of the stand-in camera becomes frame (PNG, at this compression).
  void putGrab(int k, const cv::Mat& frame, int compression = 3) {
    char name[40];  // room for any int
    std::snprintf(name, sizeof name, "stand-in-camera-0/%04d.png", k);
    ASSERT_TRUE(cv::imwrite(dir.file(name), frame, {cv::IMWRITE_PNG_COMPRESSION, compression}));
  }
  // Settings for frames of width x height, display on or off, indices 1 to last.
  void writeSettings(const std::string& width, const std::string& height, bool display,
                     const std::string& last) {
    Settings s;
    s.width = width;
    s.height = height;
    s.display = display ? "1" : "0";
    s.last = last;
    writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
  }
  ProcessResult run(const Settings& s, const char* binary = SNAPREEL_STANDIN_PATH) {
    writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
    return runProcess({binary}, dir.path(), "", kOffscreen);
  }
  // Which grab was saved under this file name; -1 when there is no such file,
  // -2 when its pixels are not exactly those of any grab.
  int grabSavedAs(const std::string& name) {
    const cv::Mat saved = cv::imread(dir.file(name), cv::IMREAD_COLOR);
    if (saved.empty()) return -1;
    const int k = saved.at<cv::Vec3b>(5, 5)[0];
    return cv::norm(saved, standInFrame(k), cv::NORM_INF) == 0 ? k : -2;
  }
  TempDir dir;
};

// Standard output stays empty; standard error has the one line of a good run.
TEST_F(Snapreel, SavesEveryIndexedFrameExactlyAndPrintsNothing) {
  const ProcessResult r = run(Settings{});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\n\n Done: 3 frames saved, captures/frame1.png to captures/frame3.png \n\n");
  EXPECT_EQ(grabSavedAs("captures/frame1.png"), 0);
  EXPECT_EQ(grabSavedAs("captures/frame2.png"), 1);
  EXPECT_EQ(grabSavedAs("captures/frame3.png"), 2);
  EXPECT_FALSE(fileExists(dir.file("captures/frame4.png")));
}

// The Done line counts in words that agree with the count: no frame, one
// frame, two frames, saved or grabbed.
TEST_F(Snapreel, TheDoneLineCountsOneFrameAndSeveral) {
  struct Case {
    const char *first, *last, *save, *done;
  };
  const Case cases[] = {
      {"1", "1", "1", "Done: 1 frame saved, captures/frame1.png"},
      {"1", "2", "1", "Done: 2 frames saved, captures/frame1.png to captures/frame2.png"},
      {"5", "4", "0", "Done: 0 frames grabbed; saving is off"},
      {"1", "1", "0", "Done: 1 frame grabbed; saving is off"},
      {"1", "2", "0", "Done: 2 frames grabbed; saving is off"},
  };
  for (const Case& c : cases) {
    (void)balmot_test::runProcess({"sh", "-c", "rm -f captures/*"}, dir.path());
    Settings s;
    s.first = c.first;
    s.last = c.last;
    s.save = c.save;
    const ProcessResult r = run(s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, std::string("\n\n ") + c.done + " \n\n");
  }
}

// Integer values as "%d" reads them: a sign, leading zeros.
TEST_F(Snapreel, IntegerValuesTakeASignAndLeadingZeros) {
  Settings s;
  s.first = "+2";
  s.last = "0003";
  s.warmUp = "-0";
  const ProcessResult r = run(s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(balmot_test::folderEntries(dir.file("captures")),
            (std::set<std::string>{"frame2.png:f", "frame3.png:f"}));
  EXPECT_EQ(grabSavedAs("captures/frame2.png"), 0);
}

TEST_F(Snapreel, WarmUpFramesAreGrabbedAndDiscarded) {
  const struct {
    const char* warmUp;
    int firstSavedGrab;
  } cases[] = {{"3", 3}, {"0", 0}, {"-2", 0}};
  for (const auto& c : cases) {
    Settings s;
    s.warmUp = c.warmUp;
    s.base = std::string("w") + c.warmUp + "_";
    const ProcessResult r = run(s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(grabSavedAs("captures/" + s.base + "1.png"), c.firstSavedGrab) << c.warmUp;
    EXPECT_EQ(grabSavedAs("captures/" + s.base + "3.png"), c.firstSavedGrab + 2) << c.warmUp;
  }
}

TEST_F(Snapreel, FirstIndexEqualToOrAboveTheLast) {
  Settings one;
  one.first = one.last = "5";
  EXPECT_EQ(run(one).exitStatus, 0);
  EXPECT_EQ(grabSavedAs("captures/frame5.png"), 0);
  EXPECT_FALSE(fileExists(dir.file("captures/frame6.png")));

  Settings none;
  none.base = "none";
  none.first = "6";
  none.last = "5";
  none.display = "1";  // the window is created and destroyed again
  const ProcessResult r = run(none);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_FALSE(fileExists(dir.file("captures/none6.png")));
  EXPECT_FALSE(fileExists(dir.file("captures/none5.png")));
}

TEST_F(Snapreel, FirstIndexAboveTheLastNeedsNoFrameName) {
  // Naming values that compose no name save nothing here: nothing to refuse.
  Settings s;
  s.first = "-3";
  s.last = "-4";
  s.maxPad = "0";
  const ProcessResult r = run(s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err,
            "\n\n Done: no frame saved, the first frame index (-3) being above the last (-4) \n\n");
}

TEST_F(Snapreel, WithoutADisplayOnlyTheDisplaySwitchNeedsOne) {
  const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  Settings s;
  s.display = "1";
  writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
  const ProcessResult shown = runProcess({SNAPREEL_STANDIN_PATH}, dir.path(), "", noDisplay);
  EXPECT_EQ(shown.exitStatus, 1);
  EXPECT_NE(shown.err.find("no display can be used (DISPLAY is not set)"), std::string::npos)
      << shown.err;
  EXPECT_NE(shown.err.find("set display = 0 in Settings_Snapreel.txt"), std::string::npos);
  EXPECT_FALSE(fileExists(dir.file("captures/frame1.png")));

  s.display = "0";
  writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
  const ProcessResult saved = runProcess({SNAPREEL_STANDIN_PATH}, dir.path(), "", noDisplay);
  EXPECT_EQ(saved.exitStatus, 0) << saved.err;
  EXPECT_EQ(grabSavedAs("captures/frame3.png"), 2);
}

TEST_F(Snapreel, SwitchValuesOtherThanZeroCountAsOn) {
  for (const char* on : {"2", "-1"}) {
    Settings s;
    s.save = on;
    s.display = on;
    s.base = std::string("on") + on + "_";
    s.last = "2";
    const ProcessResult r = run(s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(grabSavedAs("captures/" + s.base + "2.png"), 1) << on;
  }
}

TEST_F(Snapreel, DisplayOnAndSaveOffWritesNoFile) {
  Settings s;
  s.display = "1";
  s.save = "0";
  // With saving off the naming records play no part, even invalid ones.
  s.pad = "-4";
  s.maxPad = "0";
  const ProcessResult r = run(s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Qt's notes about the window may come first.
  const std::string done = "\n\n Done: 3 frames grabbed; saving is off \n\n";
  EXPECT_EQ(r.err.rfind(done), r.err.size() - done.size()) << r.err;
  EXPECT_EQ(grabSavedAs("captures/frame1.png"), -1);
}

TEST_F(Snapreel, ZeroPaddingUpToTheLargestPaddedIndex) {
  Settings s;
  s.format = "jpg";
  s.pad = "2";
  s.maxPad = "99";
  s.first = "7";
  s.last = "7";
  ASSERT_EQ(run(s).exitStatus, 0);
  s.first = "99";
  s.last = "100";
  ASSERT_EQ(run(s).exitStatus, 0);
  EXPECT_TRUE(fileExists(dir.file("captures/frame07.jpg")));
  EXPECT_TRUE(fileExists(dir.file("captures/frame99.jpg")));
  EXPECT_TRUE(fileExists(dir.file("captures/frame100.jpg")));
  EXPECT_FALSE(fileExists(dir.file("captures/frame7.jpg")));
}

TEST_F(Snapreel, RecordsAfterTheFourteenthAreNotRead) {
  Settings s;
  s.extra = "more = 1\nstill = more\n" + std::string(3000, 'x');
  const ProcessResult r = run(s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(grabSavedAs("captures/frame3.png"), 2);
}

TEST_F(Snapreel, FramesThatCannotBeSavedAreReportedAndTheRunGoesOn) {
  // Folders where frames 1 and 3 would go: those two saves fail.
  for (const char* taken : {"captures/frame1.png", "captures/frame3.png"}) {
    ASSERT_EQ(mkdir(dir.file(taken).c_str(), 0755), 0);
  }
  const ProcessResult r = run(Settings{});
  EXPECT_EQ(r.exitStatus, 1);
  for (int i = 1; i <= 3; ++i) {
    const bool lost = i != 2;
    EXPECT_EQ(r.err.find("frame number " + std::to_string(i) + " to captures/frame" +
                         std::to_string(i) + ".png") != std::string::npos,
              lost)
        << r.err;
  }
  EXPECT_EQ(grabSavedAs("captures/frame2.png"), 1);
}

// What the saves will need is checked before the camera is opened: the folder
// and the format. One message says what is wrong and how to mend it.
TEST_F(Snapreel, AFolderOrFormatThatCannotTakeTheFramesIsNamedBeforeTheCamera) {
  writeTextFile(dir.file("a-file"), "x");
  ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0555), 0);
  struct Case {
    std::string path, format, message;
    int user;
  };
  std::vector<Case> cases = {
      {"nodir/", "png",
       "The folder nodir for the frames (imagePath = nodir/, record 8, the image folder, of", -1},
      {"nodir/", "png", "does not exist: create it", -1},
      {"a-file/", "png", "a-file for the frames (imagePath = a-file/, record 8", -1},
      {"captures/", "xyz",
       "record 10, the image format, is \"xyz\", not one snapreel can save its colour frames in",
       -1},
      {"captures/", "ras", "the format is the file name's extension and chooses the encoder", -1},
  };
  if (balmot_test::canRunAsAnotherUser()) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    cases.push_back({"locked/", "png",
                     "locked for the frames (imagePath = locked/, record 8, the image folder, "
                     "of the settings file Settings_Snapreel.txt) cannot be written",
                     balmot_test::kNobody});
  }
  for (const Case& c : cases) {
    Settings s;
    s.path = c.path;
    s.format = c.format;
    s.camera = "9";  // no such camera: the check must come first
    writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
    const ProcessResult r = runProcess({SNAPREEL_PATH}, dir.path(), "", kOffscreen, 60, 0, c.user);
    EXPECT_EQ(r.exitStatus, 1) << c.path << c.format;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("camera"), std::string::npos) << "the camera was opened: " << r.err;
  }
}

// The stand-in camera delivers 16 x 12: a size asked for that differs in
// either dimension, or both, is said once.
TEST_F(Snapreel, AFrameSizeOtherThanTheOneAskedForIsSaidOnce) {
  const struct {
    const char* width;
    const char* height;
  } asked[] = {{"640", "480"}, {"16", "480"}, {"640", "12"}, {"16", "12"}};
  for (const auto& a : asked) {
    Settings s;
    s.width = a.width;
    s.height = a.height;
    s.warmUp = "2";
    const ProcessResult r = run(s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string warning = std::string("Camera 0 delivers frames of 16 x 12, not the ") +
                                a.width + " x " + a.height +
                                " asked for (records 2 and 3, the frame width and height)";
    const bool same = std::string(a.width) == "16" && std::string(a.height) == "12";
    EXPECT_EQ(r.err.find(warning) == std::string::npos, same) << r.err;
    EXPECT_EQ(r.err.find("delivers"), r.err.rfind("delivers")) << "said more than once";
    EXPECT_EQ(grabSavedAs("captures/frame1.png"), 2);
  }
}

// The formats snapreel offers for its colour frames, as its message lists
// them: "bmp, dib, ...".
std::string colourFrameFormats() {
  std::string list;
  for (const std::string& format : balmot_test::colourSaveFormats()) {
    list += (list.empty() ? "" : ", ") + format;
  }
  return list;
}

// PGM and PBM are formats snapreel can write, but not of colour frames: refused
// before the camera, with the formats that can hold them.
TEST_F(Snapreel, AFormatThatCannotHoldColourFramesIsRefusedBeforeTheCamera) {
  for (const char* format : {"pgm", "pbm", "PGM"}) {
    Settings s;
    s.format = format;
    s.camera = "9";  // no such camera: the check must come first
    const ProcessResult r = run(s, SNAPREEL_PATH);
    EXPECT_EQ(r.exitStatus, 1) << format;
    const std::string refusal = std::string("record 10, the image format, is \"") + format +
                                "\", not one snapreel can save its colour frames in";
    EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
    const std::size_t list = r.err.find("; use ");
    ASSERT_NE(list, std::string::npos) << r.err;
    const std::string formats = r.err.substr(list);
    EXPECT_EQ(formats, "; use " + colourFrameFormats() + " \n\n");
    EXPECT_EQ(formats.find("pgm"), std::string::npos) << formats;
    EXPECT_EQ(formats.find("pbm"), std::string::npos) << formats;
    for (const char* good : {"png", "jpg", "ppm", "bmp"}) {
      EXPECT_NE(formats.find(good), std::string::npos) << formats;
    }
    EXPECT_EQ(r.err.find("camera"), std::string::npos) << "the camera was opened: " << r.err;
  }
  // The colour formats of the list save colour frames.
  Settings ppm;
  ppm.format = "ppm";
  ppm.last = "1";
  EXPECT_EQ(run(ppm).exitStatus, 0);
  EXPECT_EQ(grabSavedAs("captures/frame1.ppm"), 0);
}

TEST_F(Snapreel, FullDiskLosesOnlyTheFramesThatDoNotFitAndSaysWhich) {
  // Grabs 0 to 3 become 64 x 48 frames; the odd ones are noise, whose PNG
  // cannot fit in the 4 KiB that the run may write per file.
  std::vector<cv::Mat> grabs;
  cv::RNG rng(5);
  for (int k = 0; k < 4; ++k) {
    cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(k, 40, 80));
    if (k % 2 == 1) rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    putGrab(k, frame);
    grabs.push_back(frame);
  }
  writeSettings("64", "48", false, "4");
  const ProcessResult r = runProcess({SNAPREEL_STANDIN_PATH}, dir.path(), "", kOffscreen, 60, 4096);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  for (int i = 1; i <= 4; ++i) {
    const std::string file = "captures/frame" + std::to_string(i) + ".png";
    const std::string warning = "Can not save frame number " + std::to_string(i) + " to " + file;
    const bool lost = i % 2 == 0;  // index i holds grab i - 1
    EXPECT_EQ(r.err.find(warning) != std::string::npos, lost) << r.err;
    if (lost) {
      EXPECT_EQ(r.err.find(warning), r.err.rfind(warning)) << "one warning per lost frame";
      EXPECT_FALSE(fileExists(dir.file(file)));
    } else {
      const cv::Mat saved = cv::imread(dir.file(file), cv::IMREAD_COLOR);
      ASSERT_FALSE(saved.empty()) << file;
      EXPECT_EQ(cv::norm(saved, grabs[i - 1], cv::NORM_INF), 0) << file;
    }
  }
}

// A file-size limit met by the process itself (SIGXFSZ not ignored by the
// caller): each save fails and is reported like one on a full disk, nothing
// is left in the folder, and the run ends with status 1, not by the signal.
TEST_F(Snapreel, FileSizeLimitIsAFailedSaveNotTheEnd) {
  Settings s;
  s.format = "bmp";  // 16 x 12 frames: 630 bytes each, above the limit
  writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
  const ProcessResult r =
      runProcess({"prlimit", "--fsize=600", SNAPREEL_STANDIN_PATH}, dir.path(), "", kOffscreen);
  EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NE(r.err.find("Can not save frame number " + std::to_string(i) + " to captures/frame" +
                         std::to_string(i) + ".bmp"),
              std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(balmot_test::folderEntries(dir.file("captures")).empty());
}

// Ctrl-C or SIGTERM during a run: the frame in hand is finished, the camera
// and the window released, the frames saved are named, and the exit status
// says which signal it was.
TEST_F(Snapreel, SignalStopsAfterTheFrameInHandAndNamesTheFramesSaved) {
  for (const int signal : {SIGINT, SIGTERM}) {
    (void)balmot_test::runProcess({"sh", "-c", "rm -f captures/*"}, dir.path());
    Settings s;
    s.display = "1";
    s.wait = "250";  // a slow run, so that the signal comes in the middle
    s.last = "12";
    writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
    balmot_test::ChildProcess child({SNAPREEL_STANDIN_PATH}, dir.path(), kOffscreen);
    // Up to 30 s: starting up takes seconds where the program runs emulated.
    for (int i = 0; i < 1500 && !fileExists(dir.file("captures/frame2.png")); ++i) {
      usleep(20000);
    }
    if (!fileExists(dir.file("captures/frame2.png"))) {
      const ProcessResult r = child.finish(5);
      FAIL() << "frame 2 was never saved: " << r.out << r.err;
    }
    ASSERT_EQ(kill(child.pid(), signal), 0);
    const ProcessResult r = child.finish(30);
    EXPECT_EQ(r.exitStatus, 128 + signal) << r.err;
    int saved = 0;
    while (saved < 12 &&
           fileExists(dir.file("captures/frame" + std::to_string(saved + 1) + ".png"))) {
      EXPECT_EQ(grabSavedAs("captures/frame" + std::to_string(saved + 1) + ".png"), saved);
      ++saved;
    }
    EXPECT_LT(saved, 12) << "the run was not stopped";
    const std::string expected =
        std::string("Stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
        " after frame number " + std::to_string(saved) + ": " + std::to_string(saved) +
        " frames saved, captures/frame1.png to captures/frame" + std::to_string(saved) + ".png";
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    // Nothing but the frames named: no scratch file, no frame past the last.
    EXPECT_EQ(balmot_test::folderEntries(dir.file("captures")).size(),
              static_cast<std::size_t>(saved));
  }
}

// A frame name that is a FIFO nobody reads holds the save of that frame for
// ever: the first signal cannot end the run after the frame in hand, a second
// one ends it at once, naming the frames saved and those not saved.
TEST_F(Snapreel, ASecondSignalEndsARunWhoseSaveIsStuck) {
  for (const int second : {SIGINT, SIGTERM}) {
    (void)balmot_test::runProcess({"sh", "-c", "rm -f captures/*"}, dir.path());
    ASSERT_EQ(mkfifo(dir.file("captures/frame3.png").c_str(), 0600), 0);
    Settings s;
    s.last = "12";
    writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
    balmot_test::ChildProcess child({SNAPREEL_STANDIN_PATH}, dir.path(), kOffscreen);
    for (int i = 0; i < 1500 && !fileExists(dir.file("captures/frame2.png")); ++i) usleep(20000);
    ASSERT_TRUE(fileExists(dir.file("captures/frame2.png")));
    usleep(200000);  // the loop reaches the full queue
    ASSERT_EQ(kill(child.pid(), SIGINT), 0);
    usleep(300000);
    ASSERT_EQ(kill(child.pid(), second), 0);
    const ProcessResult r = child.finish(20);
    EXPECT_FALSE(r.timedOut) << "the second signal did not end the run";
    EXPECT_EQ(r.exitStatus, 128 + second) << r.err;
    // Frames 1 and 2 are written; they count as saved only where their
    // folder's flush came before frame 3's write, which waits for ever, held
    // the writer (a slow run puts the three in one batch; frame 1 alone is
    // flushed first where the loop had handed every frame over before frame
    // 2 was encoded).
    const std::string gaveUp =
        std::string(", then ") + (second == SIGINT ? "SIGINT" : "SIGTERM") + " gave up the saves: ";
    const bool flushedFirst =
        r.err.find(gaveUp +
                   "2 frames saved, captures/frame1.png to captures/frame2.png; "
                   "not saved: frames 3-") != std::string::npos;
    const bool firstFlushedAlone =
        r.err.find(gaveUp + "1 frame saved, captures/frame1.png; not saved: frames 2-") !=
        std::string::npos;
    const bool heldInOneBatch =
        r.err.find(gaveUp + "no frame saved; not saved: frames 1-") != std::string::npos;
    EXPECT_TRUE(flushedFirst || firstFlushedAlone || heldInOneBatch) << r.err;
    EXPECT_NE(r.err.find("Can not save frame number 3 to captures/frame3.png"), std::string::npos);
    EXPECT_EQ(grabSavedAs("captures/frame2.png"), 1);
  }
}

// A folder flush that fails (snapreel's test build with failing folder
// flushes): the frames of its batch are not saved, though their files are
// whole, and the run ends with status 1 naming each, in frame order.
TEST_F(Snapreel, AFolderFlushThatFailsMeansItsFramesAreNotSaved) {
  writeTextFile(dir.file("failing-folder-flush.txt"), "0\n");
  const ProcessResult r = run(Settings{}, SNAPREEL_FAILING_FOLDER_FLUSH_PATH);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  std::size_t before = 0;
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "captures/frame" + std::to_string(i) + ".png";
    const std::size_t at =
        r.err.find("Can not save frame number " + std::to_string(i) + " to " + name);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_GE(at, before) << r.err;
    before = at;
    EXPECT_EQ(grabSavedAs(name), i - 1);  // written, but not known to be on the disk
  }
}

// A folder flush that blocks for 3 s and then fails, and two signals 0.3 s
// apart while it blocks: the second ends the run within a second, and no
// frame written before the flush is called saved.
TEST_F(Snapreel, ASecondSignalDuringABlockedFolderFlushSavesNoFrameOfItsBatch) {
  for (const int second : {SIGINT, SIGTERM}) {
    (void)runProcess({"sh", "-c", "rm -f captures/* failing-folder-flush.started"}, dir.path());
    writeTextFile(dir.file("failing-folder-flush.txt"), "3000\n");
    Settings s;
    s.last = "12";
    writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
    balmot_test::ChildProcess child({SNAPREEL_FAILING_FOLDER_FLUSH_PATH}, dir.path(), kOffscreen);
    const std::string started = dir.file("failing-folder-flush.started");
    for (int i = 0; i < 1500 && !fileExists(started); ++i) usleep(20000);
    ASSERT_TRUE(fileExists(started)) << "no folder flush began";
    ASSERT_EQ(kill(child.pid(), SIGINT), 0);
    usleep(300000);
    ASSERT_EQ(kill(child.pid(), second), 0);
    const auto sent = std::chrono::steady_clock::now();
    const ProcessResult r = child.finish(20);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_FALSE(r.timedOut) << "the second signal did not end the run";
    EXPECT_LT(seconds, 1.0) << r.err;
    EXPECT_EQ(r.exitStatus, 128 + second) << r.err;
    EXPECT_NE(r.err.find(std::string(", then ") + (second == SIGINT ? "SIGINT" : "SIGTERM") +
                         " gave up the saves: no frame saved; not saved: frames 1-"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Can not save frame number 1 to captures/frame1.png"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("frames saved"), std::string::npos) << r.err;
  }
}

// The display dies in the middle of a run (the test's own X server is ended):
// Qt ends the process, and the saves are finished first. Never a signal,
// status 1, every file left decodes whole as the grab it holds, and standard
// error names the frames saved and the one not saved. Ten runs, the server
// ended after a different number of frames each time.
TEST_F(Snapreel, ADisplayThatDiesMidRunLeavesWholeFramesAndNamesThem) {
  cv::RNG rng(11);
  std::vector<cv::Mat> grabs;
  for (int k = 0; k < 40; ++k) {
    cv::Mat frame(720, 1280, CV_8UC3);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);  // noise: slow to encode
    frame.at<cv::Vec3b>(0, 0) = cv::Vec3b(k, k, k);
    putGrab(k, frame, 1);
    grabs.push_back(frame);
  }
  writeSettings("1280", "720", true, "40");
  for (int run = 1; run <= 10; ++run) {
    (void)runProcess({"sh", "-c", "rm -f captures/*"}, dir.path());
    auto display = std::make_unique<balmot_test::XvfbDisplay>();
    ASSERT_TRUE(display->ok()) << "Xvfb could not be started";
    balmot_test::ChildProcess child({SNAPREEL_STANDIN_PATH}, dir.path(), {display->displayEnv()});
    const std::string after = dir.file("captures/frame" + std::to_string(run) + ".png");
    for (int i = 0; i < 3000 && !fileExists(after); ++i) usleep(10000);
    usleep(static_cast<useconds_t>(run * 7000));
    display.reset();  // the server ends
    const ProcessResult r = child.finish(60);
    EXPECT_EQ(r.signal, 0) << "run " << run << ": ended by signal " << r.signal << r.err;
    EXPECT_EQ(r.exitStatus, 1) << "run " << run << r.err;
    int saved = 0;
    for (int i = 1; i <= 40; ++i) {
      const std::string name = "captures/frame" + std::to_string(i) + ".png";
      if (!fileExists(dir.file(name))) continue;
      const cv::Mat frame = cv::imread(dir.file(name), cv::IMREAD_COLOR);
      ASSERT_FALSE(frame.empty()) << "run " << run << ": " << name << " does not decode";
      EXPECT_EQ(cv::norm(frame, grabs[i - 1], cv::NORM_INF), 0) << "run " << run << ": " << name;
      EXPECT_EQ(saved + 1, i) << "run " << run << ": frames saved out of order";
      ++saved;
    }
    EXPECT_GE(saved, run) << "run " << run;
    if (saved < 40) {
      const std::string said =
          (saved == 1
               ? std::string("1 frame saved, captures/frame1.png")
               : std::to_string(saved) + " frames saved, captures/frame1.png to captures/frame" +
                     std::to_string(saved) + ".png") +
          "; not saved: frame " + std::to_string(saved + 1) + " \n\n";
      EXPECT_NE(r.err.find("The run ended early (its window system ended the process): " + said),
                std::string::npos)
          << "run " << run << ": " << r.err;
    }
  }
}

// The same with saving off: the frame in the window when the display dies was
// never to be saved, so the run names none as not saved.
TEST_F(Snapreel, ADisplayThatDiesMidRunWithSavingOffNamesNoFrameNotSaved) {
  Settings s;
  s.display = "1";
  s.save = "0";
  s.wait = "250";  // a slow run, so that the display dies in the middle
  s.last = "12";
  writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
  auto display = std::make_unique<balmot_test::XvfbDisplay>();
  ASSERT_TRUE(display->ok()) << "Xvfb could not be started";
  balmot_test::ChildProcess child({SNAPREEL_STANDIN_PATH}, dir.path(), {display->displayEnv()});
  const bool shown = !display->findWindow("frameData", 30).empty();
  usleep(600000);   // a frame or two on
  display.reset();  // the server ends
  const ProcessResult r = child.finish(60);
  ASSERT_TRUE(shown) << "the window never appeared: " << r.err;
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("The run ended early (its window system ended the process): no frame "
                       "saved \n\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(balmot_test::folderEntries(dir.file("captures")).empty());
}

// The last indices up to the largest there is: each frame is saved as the grab
// it was, and the run ends after the last, with nothing saved past it.
TEST_F(Snapreel, ALastIndexOfIntMaxEndsTheRunAfterItsFrame) {
  Settings s;
  s.first = "2147483645";
  s.last = "2147483647";
  const ProcessResult r = run(s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err,
            "\n\n Done: 3 frames saved, captures/frame2147483645.png to "
            "captures/frame2147483647.png \n\n");
  EXPECT_EQ(balmot_test::folderEntries(dir.file("captures")),
            (std::set<std::string>{"frame2147483645.png:f", "frame2147483646.png:f",
                                   "frame2147483647.png:f"}));
  EXPECT_EQ(grabSavedAs("captures/frame2147483645.png"), 0);
  EXPECT_EQ(grabSavedAs("captures/frame2147483646.png"), 1);
  EXPECT_EQ(grabSavedAs("captures/frame2147483647.png"), 2);
}

// Saving off, no name is composed, so a first index of INT_MIN is taken: the
// run grabs its frames and ends well, with no index computed below INT_MIN
// (UBSan, in the sanitizer build, ends the run on an overflow).
TEST_F(Snapreel, AFirstIndexOfIntMinWithSavingOffRunsWithoutAnOverflow) {
  Settings s;
  s.save = "0";
  s.first = "-2147483648";
  s.last = "-2147483646";
  const ProcessResult r = run(s);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "\n\n Done: 3 frames grabbed; saving is off \n\n");
  EXPECT_EQ(balmot_test::folderEntries(dir.file("captures")), std::set<std::string>{});
}

// Showing 640 x 480 frames under a limit on the address space: every frame is
// shown and saved, where OpenCV's worker threads could not even be started.
TEST_F(Snapreel, UnderAMemoryLimitTheRunSavesItsFramesWithoutAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
#endif
#if defined(BALMOT_TESTS_UNDER_EMULATOR)
  GTEST_SKIP() << "under qemu-user the limit counts the emulator's own address space";
#endif
  for (int k = 0; k < 4; ++k) putGrab(k, cv::Mat(480, 640, CV_8UC3, cv::Scalar(k, 9, 9)));
  writeSettings("640", "480", true, "4");
  for (const char* limit : {"500000000", "600000000"}) {
    (void)runProcess({"sh", "-c", "rm -f captures/*"}, dir.path());
    const ProcessResult r =
        runProcess({"prlimit", std::string("--as=") + limit, SNAPREEL_STANDIN_PATH}, dir.path(), "",
                   kOffscreen);
    EXPECT_EQ(r.signal, 0) << limit << ": ended by signal " << r.signal << r.err;
    EXPECT_EQ(r.exitStatus, 0) << limit << r.err;
    for (int i = 1; i <= 4; ++i) {
      EXPECT_TRUE(fileExists(dir.file("captures/frame" + std::to_string(i) + ".png"))) << limit;
    }
  }
}

// Camera 1 of the stand-in build is a paced camera (there is no image
// sequence for it): camera-like frames of the size asked for, each carrying
// its number, at fps frames a second into 4 buffers, dropped when they are
// full.
Settings pacedSettings(const TempDir& dir, const std::string& fps, const std::string& format,
                       const std::string& width, const std::string& height,
                       const std::string& last) {
  writeTextFile(dir.file("paced-camera-1.txt"), fps + "\n");
  Settings s;
  s.camera = "1";
  s.width = width;
  s.height = height;
  s.format = format;
  s.last = last;
  s.pad = "4";
  s.maxPad = "9999";
  return s;
}

// The frames saved under indices 1 to last: each whole, of the size asked
// for, each a later grab than the one before; the indices without a file.
std::vector<int> checkPacedFrames(const TempDir& dir, const Settings& s, int last) {
  std::vector<int> missing;
  int before = -1;
  for (int i = 1; i <= last; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "captures/frame%04d.%s", i, s.format.c_str());
    const cv::Mat saved = cv::imread(dir.file(name), cv::IMREAD_COLOR);
    if (saved.empty()) {
      missing.push_back(i);
      continue;
    }
    EXPECT_EQ(saved.cols, std::stoi(s.width)) << name;
    EXPECT_EQ(saved.rows, std::stoi(s.height)) << name;
    const int grab = balmot_test::stampedFrameNumber(saved);
    EXPECT_GT(grab, before) << name << ": saved out of order";
    before = grab;
  }
  return missing;
}

// A 1920 x 1080 camera at 30 frames/s saved as PNG: the saves need several
// threads, and the frames they save are whole and in order whatever the
// machine keeps (no count of dropped frames is asserted here).
TEST_F(Snapreel, PacedCameraFramesSavedOnSeveralThreadsAreWholeAndInOrder) {
  const Settings s = pacedSettings(dir, "30", "png", "1920", "1080", "30");
  const ProcessResult r = run(s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(checkPacedFrames(dir, s, 30).empty());
  EXPECT_EQ(r.err.find("Can not save"), std::string::npos) << r.err;
}

// A camera slow enough for any machine: every frame is saved whole in its
// order, frames that cannot be saved are said in their order, and nothing
// says that frames are dropped.
TEST_F(Snapreel, PacedCameraFramesAreSavedWholeAndInOrder) {
  ASSERT_EQ(mkdir(dir.file("captures/frame0005.png").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("captures/frame0012.png").c_str(), 0755), 0);
  for (const char* format : {"jpg", "png"}) {
    const Settings s = pacedSettings(dir, "10", format, "640", "480", "20");
    const ProcessResult r = run(s);
    const bool png = std::string(format) == "png";
    EXPECT_EQ(r.exitStatus, png ? 1 : 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::vector<int> notSaved = png ? std::vector<int>{5, 12} : std::vector<int>();
    EXPECT_EQ(checkPacedFrames(dir, s, 20), notSaved) << format;
    EXPECT_EQ(r.err.find("dropped"), std::string::npos) << r.err;
    if (png) {
      const std::size_t fifth = r.err.find("Can not save frame number 5 to captures/frame0005.png");
      const std::size_t twelfth =
          r.err.find("Can not save frame number 12 to captures/frame0012.png");
      ASSERT_NE(fifth, std::string::npos) << r.err;
      ASSERT_NE(twelfth, std::string::npos) << r.err;
      EXPECT_LT(fifth, twelfth) << r.err;
    } else {
      EXPECT_EQ(r.err,
                "\n\n Done: 20 frames saved, captures/frame0001.jpg to captures/frame0020.jpg "
                "\n\n");
    }
  }
}

// One core for a 60 frames/s camera of 1920 x 1080 saved as PNG: no machine
// encodes that fast. The camera drops frames, snapreel says so once, with
// the rate and why, and the frames it saves are whole and in order.
TEST_F(Snapreel, WhenTheCoresCannotKeepUpTheDroppedFramesAreSaidOnce) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &mask)) ++cpu;
  const Settings s = pacedSettings(dir, "60", "png", "1920", "1080", "40");
  writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
  const ProcessResult r = runProcess({"taskset", "-c", std::to_string(cpu), SNAPREEL_STANDIN_PATH},
                                     dir.path(), "", kOffscreen, 240);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(occurrences(r.err, "Frames are being dropped"), 1) << r.err;
  EXPECT_NE(r.err.find("a second of the camera's 60: snapreel keeps up with"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Encoding a 1920 x 1080 frame as png takes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("this run may use 1 core;"), std::string::npos) << r.err;
  EXPECT_TRUE(checkPacedFrames(dir, s, 40).empty());
}

TEST_F(Snapreel, StandInRunningOutOfFramesStopsTheRun) {
  Settings s;
  s.last = "20";  // the stand-in has 12 frames
  const ProcessResult r = run(s);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("no frame for frame number 13"), std::string::npos) << r.err;
  EXPECT_EQ(grabSavedAs("captures/frame12.png"), 11);  // frames already saved stay
  EXPECT_FALSE(fileExists(dir.file("captures/frame13.png")));
}

TEST_F(Snapreel, ShippedBinaryWithoutACameraReportsAndExitsOne) {
  Settings s;
  s.camera = "9";
  const ProcessResult r = run(s, SNAPREEL_PATH);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  // One message, saying what to check and what else there is.
  EXPECT_EQ(r.err.rfind("\n\n Can not open camera 9: check that /dev/video9 exists", 0), 0u)
      << r.err;
  EXPECT_EQ(occurrences(r.err, "\n\n"), 2) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 3), " \n\n") << r.err;
  for (const char* check : {"may read and write it (ls -l /dev/video9", "group is usually video",
                            "snapreel --source SOURCE takes its frames from elsewhere"}) {
    EXPECT_NE(r.err.find(check), std::string::npos) << check << ": " << r.err;
  }
  EXPECT_FALSE(fileExists(dir.file("captures/frame1.png")));
}

TEST_F(Snapreel, FramesSavedAreShownByInkflip) {
  Settings s;
  s.pad = "4";
  s.maxPad = "9999";
  s.last = "4";
  ASSERT_EQ(run(s).exitStatus, 0);
  writeTextFile(dir.file("Replay_Inkflip.txt"),
                "Replay\nimagePath = captures/\nimageBaseName = frame\nimageFormat = png\n"
                "firstFrame = 1\nlastFrame = 4\nzeroPadding = 4\nmaxZeroPadded = 9999\nn = x\n");
  const ProcessResult r =
      runProcess({INKFLIP_PATH, "Replay_Inkflip.txt"}, dir.path(), "", kOffscreen);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("Processing Frame 4"), std::string::npos);
  EXPECT_EQ(r.out.find("Can not read"), std::string::npos) << r.out;
}

struct BadSettings {
  const char* what;
  std::string text;
  const char* messagePart;
};
void PrintTo(const BadSettings& b, std::ostream* os) { *os << b.what; }

Settings with(void (*change)(Settings&)) {
  Settings s;
  change(s);
  return s;
}

class SnapreelBadSettings : public ::testing::TestWithParam<BadSettings> {};

// Each is refused before any camera is opened, by the shipped binary (which
// has none) and by the stand-in build alike.
TEST_P(SnapreelBadSettings, ReportTheFaultAndExitWithStatusOne) {
  const BadSettings& b = GetParam();
  for (const char* binary : {SNAPREEL_PATH, SNAPREEL_STANDIN_PATH}) {
    TempDir dir;
    writeTextFile(dir.file("Settings_Snapreel.txt"), b.text);
    const ProcessResult r = runProcess({binary}, dir.path(), "", kOffscreen);
    EXPECT_EQ(r.exitStatus, 1) << b.what;
    EXPECT_NE(r.err.find(b.messagePart), std::string::npos) << b.what << ": " << r.err;
    // The shipped binary opening its camera would say "Can not open camera".
    EXPECT_EQ(r.err.find("open camera"), std::string::npos) << b.what << ": " << r.err;
  }
}

std::string caseName(const ::testing::TestParamInfo<BadSettings>& info) {
  std::string name;
  for (const char* c = info.param.what; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapreelBadSettings,
    ::testing::Values(
        BadSettings{"fewer than fourteen records",
                    "T\na = 0\nb = 640\nc = 480\nd = 10\nT2\ne = 1\n", "record 6"},
        BadSettings{"integer that does not parse",
                    with([](Settings& s) { s.width = "wide"; }).text(), "record 2"},
        BadSettings{"over-long base name",
                    with([](Settings& s) { s.base = std::string(97, 'b'); }).text(),
                    "longer than 96"},
        BadSettings{"over-long key", "T\n" + std::string(89, 'k') + " = 0\n",
                    "the key of record 1, the camera number, is longer than 88 characters"},
        BadSettings{"integer named by its meaning",
                    with([](Settings& s) { s.width = "wide"; }).text(),
                    "the value of record 2, the frame width, is \"wide\", not a signed 32-bit "
                    "integer"},
        BadSettings{"title missing",
                    [] {
                      std::string text = Settings{}.text();
                      return text.erase(0, text.find('\n') + 1);
                    }(),
                    "the value of record 1, the camera number, is \"frameWidth\", not a signed "
                    "32-bit integer (a word where a number belongs: is a title missing above "
                    "this record?"},
        BadSettings{"negative first index", with([](Settings& s) { s.first = "-1"; }).text(),
                    "the frame index -1 is below 0"},
        BadSettings{"negative padding", with([](Settings& s) { s.pad = "-1"; }).text(),
                    "record 13, the zero padding size, is -1, below 0"},
        BadSettings{"second title missing",
                    [] {
                      std::string text = Settings{}.text();
                      return text.erase(text.find("RunSettings\n"), 12);
                    }(),
                    "the value of record 5, the display switch, is \"waitMs\", not a signed "
                    "32-bit integer (a word where a number belongs: is a title missing above "
                    "this record?"},
        BadSettings{"largest padded index below one",
                    with([](Settings& s) { s.maxPad = "0"; }).text(), "no frame file name"},
        BadSettings{"name longer than its buffer", with([](Settings& s) {
                                                     s.path = std::string(96, 'p');
                                                     s.base = std::string(96, 'b');
                                                     s.pad = "301";
                                                     s.maxPad = "99";
                                                   }).text(),
                    "no frame file name"}),
    caseName);

TEST(SnapreelFiles, MissingSettingsFileIsNamed) {
  TempDir dir;
  const ProcessResult r = runProcess({SNAPREEL_PATH}, dir.path(), "", kOffscreen);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("Settings_Snapreel.txt"), std::string::npos) << r.err;
}

}  // namespace
