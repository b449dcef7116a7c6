#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "support/ChildProcess.h"
#include "support/TestFiles.h"
#include "support/XvfbDisplay.h"

namespace {

using balmot_test::ChildProcess;
using balmot_test::TempDir;
using balmot_test::XvfbDisplay;

// How many pixels of a screenshot have exactly this colour. The window's
// toolbar makes it wider than the picture, so the picture is found by colour.
int pixelsOfColour(const cv::Mat& shot, const cv::Vec3b& bgr) {
  int count = 0;
  for (int y = 0; y < shot.rows; ++y) {
    for (int x = 0; x < shot.cols; ++x) count += shot.at<cv::Vec3b>(y, x) == bgr ? 1 : 0;
  }
  return count;
}

// What a program that should have shown a window printed instead.
std::string saidBy(ChildProcess& program) {
  const balmot_test::ProcessResult r = program.finish(5);
  return r.out + r.err + (r.timedOut ? " (still running)" : "");
}

// frames copies of one frame of 64 x 48, and inkflip's parameter file for them.
void makeOneFrameSequence(const TempDir& dir, int frames) {
  ASSERT_TRUE(cv::imwrite(dir.file("f1.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar(1, 90, 200))));
  for (int i = 2; i <= frames; ++i) {
    ASSERT_EQ(symlink("f1.png", dir.file("f" + std::to_string(i) + ".png").c_str()), 0);
  }
  balmot_test::writeTextFile(dir.file("params.txt"),
                             "P\npath = ./\nbase = f\nformat = png\nfirst = 1\nlast = " +
                                 std::to_string(frames) + "\npad = 0\nmaxPad = 1\nnotes = none\n");
}

// While inkflip waits for its character after a frame of another size, the
// windows show the first frames and their negative.
TEST(InkflipWindows, ShowFrameAndNegativeWhileWaitingAfterASizeError) {
  XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb could not be started";

  TempDir dir;
  const cv::Scalar colour(30, 90, 200);  // B, G, R
  for (int i = 1; i <= 40; ++i) {
    ASSERT_TRUE(cv::imwrite(dir.file("f" + std::to_string(i) + ".png"),
                            cv::Mat(160, 200, CV_8UC3, colour)));
  }
  ASSERT_TRUE(cv::imwrite(dir.file("f41.png"), cv::Mat(50, 50, CV_8UC3, cv::Scalar(0, 0, 0))));
  balmot_test::writeTextFile(dir.file("params.txt"),
                             "P\npath = ./\nbase = f\nformat = png\nfirst = 1\nlast = 41\n"
                             "pad = 0\nmaxPad = 1\nnotes = none\n");

  ChildProcess inkflip({INKFLIP_PATH, "params.txt"}, dir.path(), {display.displayEnv()});
  // Both windows open at one place; move the negative aside while the first
  // frames are still being shown, so that each window gets repainted uncovered.
  const std::string negWindow = display.findWindow("negImg", 20);
  if (negWindow.empty()) FAIL() << "no negImg window; inkflip said: " << saidBy(inkflip);
  ASSERT_TRUE(display.moveWindow(negWindow, 0, 400));

  ASSERT_TRUE(inkflip.waitForOutput("\n\n Error Code = 5 \n\n", 60));
  const std::string frameWindow = display.findWindow("frameData", 5);
  ASSERT_FALSE(frameWindow.empty());

  const cv::Mat frameShot = display.capture(frameWindow, dir.path());
  const cv::Mat negShot = display.capture(negWindow, dir.path());
  ASSERT_FALSE(frameShot.empty());
  ASSERT_FALSE(negShot.empty());
  // The whole 200 x 160 frame, and its whole negative, are on show.
  EXPECT_EQ(pixelsOfColour(frameShot, cv::Vec3b(30, 90, 200)), 200 * 160);
  EXPECT_EQ(pixelsOfColour(negShot, cv::Vec3b(225, 165, 55)), 200 * 160);
  EXPECT_EQ(pixelsOfColour(negShot, cv::Vec3b(30, 90, 200)), 0);

  inkflip.writeInput("\n");
  const balmot_test::ProcessResult r = inkflip.finish(30);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

// Escape or q in either window ends the run at once: the windows go, the
// console says so in the programs' style (on standard error: standard output
// stays the run's own), and the exit status is 0.
TEST(InkflipWindows, EscapeOrQInEitherWindowEndsTheRun) {
  XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb could not be started";
  TempDir dir;
  // 400 frames, some 10 s of showing them: the key must end the run first.
  makeOneFrameSequence(dir, 400);
  const struct {
    const char* window;
    const char* key;
    const char* said;
  } cases[] = {{"frameData", "q", "q was pressed"}, {"negImg", "Escape", "Escape was pressed"}};
  for (const auto& c : cases) {
    ChildProcess inkflip({INKFLIP_PATH, "params.txt"}, dir.path(), {display.displayEnv()});
    const std::string window = display.findWindow(c.window, 20);
    if (window.empty()) FAIL() << "no " << c.window << " window; inkflip said: " << saidBy(inkflip);
    ASSERT_TRUE(inkflip.waitForOutput("Processing Frame 3 ", 30));
    const balmot_test::ProcessResult key = balmot_test::runProcess(
        {"xdotool", "windowfocus", window, "key", c.key}, "", "", {display.displayEnv()});
    ASSERT_EQ(key.exitStatus, 0) << key.err;
    const balmot_test::ProcessResult r = inkflip.finish(30);
    EXPECT_FALSE(r.timedOut) << c.key << " did not end the run";
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("\n\n Stopped at frame number "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Processing Frame 400 "), std::string::npos);
  }
}

// Other keys do not end the run, also those whose code's low byte is that of
// q or Escape (Left is 0xff51, XF86Search 0x1008ff1b).
TEST(InkflipWindows, OtherKeysLeaveTheRunGoingToItsEnd) {
  XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb could not be started";
  TempDir dir;
  makeOneFrameSequence(dir, 150);
  ChildProcess inkflip({INKFLIP_PATH, "params.txt"}, dir.path(), {display.displayEnv()});
  const std::string window = display.findWindow("frameData", 20);
  if (window.empty()) FAIL() << "no frameData window; inkflip said: " << saidBy(inkflip);
  ASSERT_TRUE(inkflip.waitForOutput("Processing Frame 3 ", 30));
  const balmot_test::ProcessResult keys =
      balmot_test::runProcess({"xdotool", "windowfocus", window, "key", "--delay", "40", "Left",
                               "Right", "Up", "Down", "Home", "XF86Search", "shift+Left"},
                              "", "", {display.displayEnv()});
  ASSERT_EQ(keys.exitStatus, 0) << keys.err;
  ASSERT_FALSE(inkflip.output().find("Processing Frame 150 ") != std::string::npos)
      << "the run ended before the keys came";
  const balmot_test::ProcessResult r = inkflip.finish(60);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err.find("Stopped at"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Processing Frame 150 "), std::string::npos);
}

}  // namespace
