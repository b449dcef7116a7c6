// snapreel --source: frames from a clip, an image sequence and an HTTP MJPEG
// stream the test makes, each saved frame compared with the frame OpenCV
// decodes from the same source; sources that cannot be opened or end early.
// The shipped binary throughout: a named source is never the stand-in camera.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include "support/ChildProcess.h"
#include "support/SnapreelSettings.h"
#include "support/TestFiles.h"
#include "support/TestFrames.h"

namespace {

using balmot_test::ProcessResult;
using balmot_test::runProcess;
using balmot_test::SnapreelSettings;
using balmot_test::TempDir;

const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM=offscreen"};
constexpr int kWidth = 64, kHeight = 48;

// Frame k of every source the tests make: gradients under noise, so that
// a frame saved under the wrong index, or a damaged one, differs.
cv::Mat sourceFrame(int k) { return balmot_test::texturedFrame(kWidth, kHeight, k); }

// A clip of frames 0 to count - 1 in the codec fourcc names, at fps.
void makeClip(const std::string& path, const char* fourcc, int count, double fps = 10) {
  cv::VideoWriter writer;
  ASSERT_TRUE(writer.open(path, cv::CAP_FFMPEG,
                          cv::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]), fps,
                          cv::Size(kWidth, kHeight)))
      << fourcc;
  for (int k = 0; k < count; ++k) writer.write(sourceFrame(k));
  writer.release();
}

// Whether a program's standard error ends with the message (in the console
// style, "\n\n TEXT \n\n"), said once. What comes before it is not the
// program's own: Qt's notes with a window, a backend's log line.
bool endsWithMessageOnce(const std::string& err, const std::string& text) {
  const std::string message = "\n\n " + text + " \n\n";
  return err.size() >= message.size() &&
         err.compare(err.size() - message.size(), message.size(), message) == 0 &&
         balmot_test::occurrences(err, message) == 1;
}

// Every frame OpenCV decodes from a source, in order.
std::vector<cv::Mat> decodedFrames(const std::string& source) {
  std::vector<cv::Mat> frames;
  cv::VideoCapture capture(source);
  cv::Mat frame;
  while (capture.read(frame)) frames.push_back(frame.clone());
  return frames;
}

class SnapreelSource : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(dir.file("captures").c_str(), 0755), 0); }
  ProcessResult run(const SnapreelSettings& s, const std::string& source,
                    const std::vector<std::string>& env = kOffscreen) {
    writeSettings(s);
    return runProcess({SNAPREEL_PATH, "--source", source}, dir.path(), "", env);
  }
  void writeSettings(const SnapreelSettings& s) {
    balmot_test::writeTextFile(dir.file("Settings_Snapreel.txt"), s.text());
  }
  // Frames 1 to last of captures/ are frames from + 0 ... of expected, each
  // pixel for pixel, and there is no other file.
  void expectSaved(const std::vector<cv::Mat>& expected, int from, int last,
                   const std::string& what) {
    std::set<std::string> names;
    for (int i = 1; i <= last; ++i) {
      const std::string name = "frame" + std::to_string(i) + ".png";
      names.insert(name + ":f");
      const cv::Mat saved = cv::imread(dir.file("captures/" + name), cv::IMREAD_COLOR);
      ASSERT_FALSE(saved.empty()) << what << ": " << name;
      ASSERT_LT(static_cast<std::size_t>(from + i - 1), expected.size()) << what;
      EXPECT_EQ(cv::norm(saved, expected[from + i - 1], cv::NORM_INF), 0) << what << ": " << name;
    }
    EXPECT_EQ(balmot_test::folderEntries(dir.file("captures")), names) << what;
  }
  TempDir dir;
};

SnapreelSettings sourceSettings(const std::string& warmUp, const std::string& last) {
  SnapreelSettings s;
  s.camera = "7";  // not used with --source
  s.width = std::to_string(kWidth);
  s.height = std::to_string(kHeight);
  s.warmUp = warmUp;
  s.last = last;
  return s;
}

// A clip and an image sequence, display off and on: after two warm-up frames
// each indexed frame is the next one OpenCV decodes from the source; the
// lossless ones are also the very frames written. The run says it is done,
// in one message, and prints nothing on standard output.
TEST_F(SnapreelSource, SavesEachFrameOfAClipOrSequenceAsOpenCvDecodesIt) {
  const struct {
    const char* source;
    const char* fourcc;  // null: a sequence of PNG files
    bool lossless;
    const char* display;
  } cases[] = {{"clip-ffv1.avi", "FFV1", true, "0"},
               {"clip-mjpg.avi", "MJPG", false, "0"},
               {"clip-mjpg.avi", "MJPG", false, "1"},
               {"seq/img%03d.png", nullptr, true, "0"},
               {"seq/img%03d.png", nullptr, true, "1"}};
  ASSERT_EQ(mkdir(dir.file("seq").c_str(), 0755), 0);
  std::vector<cv::Mat> written;
  for (int k = 0; k < 8; ++k) {
    written.push_back(sourceFrame(k));
    char name[32];
    std::snprintf(name, sizeof name, "seq/img%03d.png", k);
    ASSERT_TRUE(cv::imwrite(dir.file(name), written.back()));
  }
  makeClip(dir.file("clip-ffv1.avi"), "FFV1", 8);
  makeClip(dir.file("clip-mjpg.avi"), "MJPG", 8);
  for (const auto& c : cases) {
    const std::string what = std::string(c.source) + " display " + c.display;
    (void)runProcess({"sh", "-c", "rm -f captures/*"}, dir.path());
    SnapreelSettings s = sourceSettings("2", "5");
    s.display = c.display;
    const ProcessResult r = run(s, c.source);
    EXPECT_EQ(r.exitStatus, 0) << what << r.err;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_TRUE(endsWithMessageOnce(
        r.err, "Done: 5 frames saved, captures/frame1.png to captures/frame5.png"))
        << what << ": " << r.err;
    if (std::string(c.display) == "0") {
      EXPECT_EQ(r.err.find("\n\n"), r.err.find("\n\n Done")) << what << ": " << r.err;
    }
    const std::vector<cv::Mat> decoded = decodedFrames(dir.file(c.source));
    ASSERT_EQ(decoded.size(), 8u) << what;
    expectSaved(decoded, 2, 5, what);
    if (c.lossless) expectSaved(written, 2, 5, what + " (as written)");
  }
}

// A source that ends before the last frame: the frames saved are named, and
// how many the source gave, warm-up included; status 1.
TEST_F(SnapreelSource, AShortClipEndsTheRunNamingTheFramesSaved) {
  makeClip(dir.file("short.avi"), "FFV1", 5);
  const struct {
    const char* warmUp;
    int saved;
    const char* said;
  } cases[] = {
      {"1", 4,
       "\n\n The source short.avi ended after 5 frames (1 warm-up), with no frame for frame "
       "number 5: 4 frames saved, captures/frame1.png to captures/frame4.png \n\n"},
      {"0", 5,
       "\n\n The source short.avi ended after 5 frames (0 warm-up), with no frame for frame "
       "number 6: 5 frames saved, captures/frame1.png to captures/frame5.png \n\n"},
      {"7", 0,
       "\n\n The source short.avi ended after 5 frames, during the 7 warm-up frames "
       "(warmUpFrames, record 4): no frame saved \n\n"}};
  const std::vector<cv::Mat> decoded = decodedFrames(dir.file("short.avi"));
  ASSERT_EQ(decoded.size(), 5u);
  for (const auto& c : cases) {
    (void)runProcess({"sh", "-c", "rm -f captures/*"}, dir.path());
    const ProcessResult r = run(sourceSettings(c.warmUp, "10"), "short.avi");
    EXPECT_EQ(r.exitStatus, 1) << c.warmUp << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.said) << c.warmUp;
    expectSaved(decoded, std::stoi(c.warmUp), c.saved, std::string("warm-up ") + c.warmUp);
  }
  // With saving off the end is said all the same; so is a size other than
  // the one asked for, as a camera's is.
  SnapreelSettings off = sourceSettings("0", "10");
  off.save = "0";
  off.width = "640";
  const ProcessResult r = run(off, "short.avi");
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_EQ(r.err,
            "\n\n The source short.avi delivers frames of 64 x 48, not the 640 x 48 asked for "
            "(records 2 and 3, the frame width and height); they are shown and saved as delivered "
            "\n\n"
            "\n\n The source short.avi ended after 5 frames (0 warm-up), with no frame for frame "
            "number 6; saving is off \n\n");
}

// The environment for a name that no backend opens: it reaches OpenCV's
// gphoto2 backend, whose library leaks (see tests/lsan.supp); LeakSanitizer
// sees that library in the leak's stack only when it unwinds the slow way.
std::vector<std::string> unopenableSourceEnvironment() {
  std::vector<std::string> env = kOffscreen;
#if defined(__SANITIZE_ADDRESS__)
  const char* options = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") +
                (options != nullptr ? std::string(options) + ":" : std::string()) +
                "fast_unwind_on_malloc=0");
#endif
  return env;
}

// A source that cannot be opened is named with what the name is and the
// backends OpenCV has for files and streams; status 1, nothing saved, no
// window made.
TEST_F(SnapreelSource, ASourceThatCannotBeOpenedIsNamedWithTheBackends) {
  balmot_test::writeTextFile(dir.file("notes.avi"), "not a video, only words\n");
  ASSERT_EQ(mkdir(dir.file("frames").c_str(), 0755), 0);
  const struct {
    const char* source;
    std::string said;
  } cases[] = {
      {"missing.avi",
       "Can not open the source missing.avi: there is no such file (taken from the working "
       "folder " +
           dir.path() + "). "},
      {"/dev/null", "Can not open the source /dev/null: it is a device that gives no frames. "},
      {"notes.avi", "Can not open the source notes.avi: OpenCV's backends"},
      {"frames",
       "Can not open the source frames: it is a folder: name the image sequence in it "
       "(frames/img%03d.png, say). "},
      {"frames/img%03d.png", "Can not open the source frames/img%03d.png: OpenCV's backends"}};
  for (const auto& c : cases) {
    SnapreelSettings s = sourceSettings("0", "3");
    s.display = "1";
    const ProcessResult r = run(s, c.source, unopenableSourceEnvironment());
    EXPECT_EQ(r.exitStatus, 1) << c.source;
    EXPECT_EQ(r.out, "") << c.source;
    // One message of snapreel's, the last; a backend may have logged why before it.
    const std::size_t message = r.err.rfind("\n\n Can not open the source ");
    ASSERT_NE(message, std::string::npos) << r.err;
    EXPECT_EQ(balmot_test::occurrences(r.err, "\n\n "), 1) << r.err;
    EXPECT_EQ(r.err.find("\n\n " + c.said), message) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 3), " \n\n") << r.err;
    // Nothing of OpenCV's own log, whose backends each say why they refused.
    EXPECT_EQ(r.err.find("[ WARN"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[ERROR"), std::string::npos) << r.err;
    for (const cv::VideoCaptureAPIs backend : cv::videoio_registry::getStreamBackends()) {
      const std::string name = cv::videoio_registry::getBackendName(backend);
      EXPECT_NE(r.err.find(name), std::string::npos) << name << ": " << r.err;
    }
    EXPECT_NE(r.err.find("video files, image sequences (frames/img%03d.png), devices "
                         "(/dev/video2) and http:// or rtsp:// streams"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(balmot_test::folderEntries(dir.file("captures")).empty()) << c.source;
  }
}

const char* const kNoFfmpeg =
    "ffmpeg (Debian's package ffmpeg, which scripts/install-deps.sh installs) is not on PATH: "
    "nothing here serves an HTTP MJPEG stream";

// Where a program is on PATH; empty when it is not.
std::string onPath(const std::string& program) {
  const ProcessResult r = runProcess({"sh", "-c", "command -v " + program}, "");
  return r.exitStatus == 0 ? r.out.substr(0, r.out.find('\n')) : std::string();
}

// A TCP port on 127.0.0.1 that was free a moment ago; 0 when none was had.
int freeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

// Whether something listens on 127.0.0.1:port, seen in the kernel's table
// of sockets, so that looking does not take the server's one connection.
bool listeningOn(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    if (address == local && state == "0A") return true;
  }
  return false;
}

// ffmpeg serving a clip as an HTTP MJPEG stream (its JPEG frames copied as
// they are) to one client on 127.0.0.1; realTime: at the clip's pace, as a
// camera would, else as fast as the client reads.
class MjpegServer {
 public:
  MjpegServer(const std::string& ffmpeg, const std::string& clip, bool realTime)
      : port_(freeLoopbackPort()), server_(arguments(ffmpeg, clip, realTime, port_), "") {
    for (int i = 0; i < 1500 && !listeningOn(port_); ++i) usleep(20000);
  }
  ~MjpegServer() { (void)server_.finish(10); }
  MjpegServer(const MjpegServer&) = delete;
  MjpegServer& operator=(const MjpegServer&) = delete;
  bool listening() const { return port_ != 0 && listeningOn(port_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  static std::vector<std::string> arguments(const std::string& ffmpeg, const std::string& clip,
                                            bool realTime, int port) {
    std::vector<std::string> argv = {ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin"};
    if (realTime) argv.emplace_back("-re");
    for (const char* a : {"-i", clip.c_str(), "-c:v", "copy", "-f", "mpjpeg", "-listen", "1"}) {
      argv.emplace_back(a);
    }
    argv.push_back("http://127.0.0.1:" + std::to_string(port));
    return argv;
  }
  int port_;
  balmot_test::ChildProcess server_;
};

// An IP camera's stream: every frame arrives (TCP loses none), each saved as
// OpenCV decodes the clip's JPEG frames that the stream carries.
TEST_F(SnapreelSource, AnHttpMjpegStreamIsSavedFrameForFrame) {
  const std::string ffmpeg = onPath("ffmpeg");
  if (ffmpeg.empty()) {
    GTEST_SKIP() << kNoFfmpeg;
  }
  makeClip(dir.file("clip.avi"), "MJPG", 8);
  const MjpegServer server(ffmpeg, dir.file("clip.avi"), true);
  ASSERT_TRUE(server.listening()) << "ffmpeg did not listen on " << server.url();
  const ProcessResult r = run(sourceSettings("1", "6"), server.url());
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(endsWithMessageOnce(
      r.err, "Done: 6 frames saved, captures/frame1.png to captures/frame6.png"))
      << r.err;
  const std::vector<cv::Mat> decoded = decodedFrames(dir.file("clip.avi"));
  ASSERT_EQ(decoded.size(), 8u);
  expectSaved(decoded, 1, 6, server.url());
}

// A live stream keeps its own pace, as a camera does: a loop slower than the
// pace the stream reports is told that frames are dropped, once, and why.
// The same clip read from its file waits for the loop: nothing is said, and
// every frame is saved.
TEST_F(SnapreelSource, ALiveStreamIsPacedLikeACameraAndAFileWaitsForItsReader) {
  const std::string ffmpeg = onPath("ffmpeg");
  if (ffmpeg.empty()) {
    GTEST_SKIP() << kNoFfmpeg;
  }
  makeClip(dir.file("clip.avi"), "MJPG", 24);
  // A wait of many of the stream's periods (FFmpeg reports 25 frames a
  // second for an MJPEG stream): two grabs in a row that find their frame
  // ready are enough to tell.
  SnapreelSettings s = sourceSettings("0", "10");
  s.display = "1";
  s.wait = "300";
  {
    // The whole stream is in the socket's buffers at once: no grab waits.
    const MjpegServer server(ffmpeg, dir.file("clip.avi"), false);
    ASSERT_TRUE(server.listening()) << "ffmpeg did not listen on " << server.url();
    const ProcessResult r = run(s, server.url());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(balmot_test::occurrences(r.err, "Frames are being dropped"), 1) << r.err;
    EXPECT_NE(r.err.find("Showing a frame and waiting 300 ms (waitMs, record 6, the wait "
                         "after each frame, of Settings_Snapreel.txt)"),
              std::string::npos)
        << r.err;
  }
  (void)runProcess({"sh", "-c", "rm -f captures/*"}, dir.path());
  const ProcessResult r = run(s, "clip.avi");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(endsWithMessageOnce(
      r.err, "Done: 10 frames saved, captures/frame1.png to captures/frame10.png"))
      << r.err;
  EXPECT_EQ(r.err.find("dropped"), std::string::npos) << r.err;
  expectSaved(decodedFrames(dir.file("clip.avi")), 0, 10, "clip.avi");
}

}  // namespace
