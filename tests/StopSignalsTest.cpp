// Ctrl-C and SIGTERM end both programs whatever their display leaves the
// main thread doing: inkflip at the first signal, snapreel at the second.
// The displays are the test's own: an Xvfb stopped (SIGSTOP) in the middle
// of a run, which leaves the program waiting inside libxcb for a reply, and
// a listener that answers the display check's connection and then nobody,
// which leaves it inside Qt's xcb_connect for the first window.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/ChildProcess.h"
#include "support/FakeXServer.h"
#include "support/TestFiles.h"
#include "support/XvfbDisplay.h"

namespace {

using balmot_test::ChildProcess;
using balmot_test::FakeXServer;
using balmot_test::ProcessResult;
using balmot_test::TempDir;

// More frames than any run here gets through before it is stopped.
constexpr int kFrames = 400;
// How long a program may take to end after the signal that ends it.
constexpr double kEndSeconds = 5;

// Every variable that could choose another display or platform, removed.
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                             "XAUTHORITY", "XDG_SESSION_TYPE"};

const char* signalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

struct Program {
  const char* name;
  std::vector<std::string> argv;
  // The file that tells the run is under way (for snapreel the fifth frame
  // saved), or empty: inkflip's fifth "Processing Frame" line.
  const char* underWay;
  bool endsAtTheFirstSignal;
  // What standard error says after "Stopped by " and the first signal.
  const char* reportAfterSignal;
};

const Program kPrograms[] = {
    {"inkflip", {INKFLIP_PATH, "params.txt"}, "", true, " at frame number "},
    {"snapreel", {SNAPREEL_STANDIN_PATH}, "captures/frame5.png", false, " after frame number "},
};

const int kSignalPairs[][2] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}};

class ProgramsStopSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir.file("stand-in-camera-0").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("captures").c_str(), 0755), 0);
    for (int k = 0; k <= kFrames; ++k) {
      const cv::Mat frame(12, 16, CV_8UC3, cv::Scalar(k % 256, 40, 80));
      char name[48];  // room for any int
      std::snprintf(name, sizeof name, "stand-in-camera-0/%04d.png", k);
      ASSERT_TRUE(cv::imwrite(dir.file(name), frame));
      ASSERT_TRUE(cv::imwrite(dir.file("f" + std::to_string(k) + ".png"), frame));
    }
    const std::string last = std::to_string(kFrames);
    balmot_test::writeTextFile(dir.file("params.txt"),
                               "T\nimagePath = ./\nimageBaseName = f\nimageFormat = png\n"
                               "firstFrame = 1\nlastFrame = " +
                                   last +
                                   "\nzeroPadding = 0\nmaxZeroPaddedIndex = 1\nnotes = none\n");
    balmot_test::writeTextFile(dir.file("Settings_Snapreel.txt"),
                               "C\ncameraIndex = 0\nframeWidth = 16\nframeHeight = 12\n"
                               "warmUpFrames = 0\nR\ndisplay = 1\nwaitMs = 5\nsave = 1\n"
                               "imagePath = captures/\nimageBaseName = frame\nimageFormat = png\n"
                               "firstFrame = 1\nlastFrame = " +
                                   last + "\nzeroPadding = 0\nmaxZeroPaddedIndex = 1\n");
  }

  void clearCaptures() {
    (void)balmot_test::runProcess({"sh", "-c", "rm -f captures/*"}, dir.path());
  }

  // Up to 60 s (an emulated or sanitized run starts slowly) for the run to
  // be under way.
  bool waitUntilUnderWay(const Program& program, ChildProcess* child) {
    if (*program.underWay == '\0') return child->waitForOutput("Processing Frame 5 ", 60);
    for (int i = 0; i < 3000; ++i) {
      if (balmot_test::fileExists(dir.file(program.underWay))) return true;
      usleep(20000);
    }
    return false;
  }

  // Sends first, and half a second later second to a program that does not
  // end at the first; expects it to end within kEndSeconds of the signal that
  // ends it (inkflip: before the half second is out), with its status and
  // report.
  void expectTheSignalsEndIt(const Program& program, ChildProcess* child, const int signals[2],
                             const std::string& context) {
    ASSERT_EQ(kill(child->pid(), signals[0]), 0);
    using Clock = std::chrono::steady_clock;
    Clock::time_point ending = Clock::now();
    usleep(500000);
    if (program.endsAtTheFirstSignal) {
      EXPECT_FALSE(balmot_test::processRunning(child->pid()))
          << context << ": still running half a second after the first signal";
    } else {
      // The first only stops the loop after the frame in hand, which the
      // display holds.
      EXPECT_TRUE(balmot_test::processRunning(child->pid()))
          << context << ": the first signal ended the run";
      ending = Clock::now();
      ASSERT_EQ(kill(child->pid(), signals[1]), 0);
    }
    const ProcessResult r = child->finish(kEndSeconds);
    const double took = std::chrono::duration<double>(Clock::now() - ending).count();
    const int endingSignal = program.endsAtTheFirstSignal ? signals[0] : signals[1];
    EXPECT_FALSE(r.timedOut) << context << ": still running " << kEndSeconds
                             << " s after the signal that should end it" << r.err;
    EXPECT_LT(took, kEndSeconds) << context;
    if (program.endsAtTheFirstSignal) {
      // inkflip ends by the signal itself, as without a handler: a shell
      // that runs it in a loop sees it interrupted.
      EXPECT_EQ(r.signal, endingSignal) << context << ": " << r.err;
    } else {
      EXPECT_EQ(r.signal, 0) << context << ": killed by signal " << r.signal;
      EXPECT_EQ(r.exitStatus, 128 + endingSignal) << context << r.err;
    }
    const std::string report =
        std::string("Stopped by ") + signalName(signals[0]) + program.reportAfterSignal;
    EXPECT_NE(r.err.find(report), std::string::npos) << context << ": " << r.err;
    if (!program.endsAtTheFirstSignal) {
      EXPECT_NE(r.err.find(std::string(", then ") + signalName(signals[1])), std::string::npos)
          << context << ": " << r.err;
    }
    lastError = r.err;
  }

  std::string lastError;  // standard error of the last run

  TempDir dir;
};

TEST_F(ProgramsStopSignals, EndARunWhoseDisplayServerStoppedMidRun) {
  for (const Program& program : kPrograms) {
    for (const auto& signals : kSignalPairs) {
      const std::string context = std::string(program.name) + ", " + signalName(signals[0]) +
                                  " then " + signalName(signals[1]);
      clearCaptures();
      const balmot_test::XvfbDisplay display;
      ASSERT_TRUE(display.ok()) << "Xvfb could not be started";
      std::vector<std::string> env = kNoDisplay;
      env.push_back(display.displayEnv());
      ChildProcess child(program.argv, dir.path(), env);
      ASSERT_TRUE(waitUntilUnderWay(program, &child)) << context << ": the run never got going";
      ASSERT_TRUE(display.stopServer());
      usleep(300000);  // the program comes to wait for the server
      expectTheSignalsEndIt(program, &child, signals, context);
      // snapreel names the frames it saved before the server stopped.
      if (!program.endsAtTheFirstSignal) {
        const bool several =
            lastError.find(" frames saved, captures/frame1.png to captures/frame") !=
            std::string::npos;
        const bool one =
            lastError.find(": 1 frame saved, captures/frame1.png") != std::string::npos;
        EXPECT_TRUE(several || one) << context << ": " << lastError;
      }
      ASSERT_TRUE(display.continueServer());
    }
  }
}

TEST_F(ProgramsStopSignals, EndARunHeldInQtsConnectionToTheDisplay) {
  for (const Program& program : kPrograms) {
    for (const auto& signals : kSignalPairs) {
      const std::string context = std::string(program.name) + ", " + signalName(signals[0]) +
                                  " then " + signalName(signals[1]);
      clearCaptures();
      const FakeXServer server(FakeXServer::Behaviour::kAnswersTheFirstClientOnly);
      ASSERT_TRUE(server.ok()) << "no free port for the listener";
      std::vector<std::string> env = kNoDisplay;
      env.push_back("DISPLAY=" + server.display());
      env.push_back("XAUTHORITY=" + dir.file("no-cookies"));
      ChildProcess child(program.argv, dir.path(), env);
      ASSERT_TRUE(server.clientWaiting(60))
          << context << ": the program never connected after its display check";
      usleep(300000);  // its set-up request sent, it waits for the answer
      expectTheSignalsEndIt(program, &child, signals, context);
      // No window was ever made: no frame shown or saved.
      EXPECT_EQ(lastError.find("frames saved"), std::string::npos) << context << lastError;
      EXPECT_FALSE(balmot_test::fileExists(dir.file("captures/frame1.png"))) << context;
    }
  }
}

}  // namespace
