// Both programs find out before any work whether a window can be made, the
// way their first window will be made, and say why not: whatever
// QT_QPA_PLATFORM, DISPLAY and XAUTHORITY say, and within a few seconds
// against a server that never answers. Real servers are the test's own Xvfb.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/ChildProcess.h"
#include "support/FakeXServer.h"
#include "support/TestFiles.h"
#include "support/XvfbDisplay.h"

namespace {

using balmot_test::FakeXServer;
using balmot_test::ProcessResult;
using balmot_test::TempDir;
using balmot_test::XvfbDisplay;

// Every variable that could name a display or a platform, removed.
const std::vector<std::string> kNothing = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                           "XAUTHORITY", "XDG_SESSION_TYPE"};

// A preload module for the programs' environment.
void addPreload(std::vector<std::string>* env, const char* module) {
  env->push_back(std::string("LD_PRELOAD=") + module);
  // Sanitizer builds: the preload comes before the sanitizer's runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env->push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                 "verify_asan_link_order=0");
}

// A folder with one frame and inkflip's parameter file for it.
void writeOneFrameRun(const TempDir& dir) {
  ASSERT_TRUE(cv::imwrite(dir.file("f1.png"), cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3))));
  balmot_test::writeTextFile(dir.file("params.txt"),
                             "T\nimagePath = ./\nimageBaseName = f\nimageFormat = png\n"
                             "firstFrame = 1\nlastFrame = 1\nzeroPadding = 0\n"
                             "maxZeroPaddedIndex = 1\nnotes = none\n");
}

struct DisplayCase {
  const char* name;
  // The environment beyond kNothing; "@" stands for the test server's display,
  // "@good", "@bad" and "@other" for cookie files (see SetUp), "@home" and
  // "@emptyhome" for home folders with and without the good one, "@fifo",
  // "@folder" and "@unreadable" for what a cookie file should not be.
  std::vector<std::string> env;
  const char* reason;  // what the message must say; nullptr: the run works
  // Qt starts its xcb platform and nothing before it: the check connects to
  // the X server itself, with libxcb.
  bool onX11;
};

void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

const DisplayCase kCases[] = {
    {"NoDisplaySet", {}, "(DISPLAY is not set)", true},
    {"NoServerThere", {"DISPLAY=:7391"}, "no X server answers at DISPLAY=:7391", true},
    {"UnparsableDisplay", {"DISPLAY=garbage"}, "no X server answers at DISPLAY=garbage", true},
    {"NoSuchScreen", {"DISPLAY=@.5", "XAUTHORITY=@good"}, "or it has no such screen", true},
    {"WrongCookie", {"DISPLAY=@", "XAUTHORITY=@bad"}, "refused this program's authorisation", true},
    {"NoCookie",
     {"DISPLAY=@", "XAUTHORITY=/nonexistent"},
     "refused this program's authorisation",
     true},
    {"CookieForAnotherDisplay",
     {"DISPLAY=@", "XAUTHORITY=@other"},
     "refused this program's authorisation",
     true},
    // Without XAUTHORITY, the cookie file in the home folder.
    {"NoCookieAtHome",
     {"DISPLAY=@", "HOME=@emptyhome"},
     "refused this program's authorisation",
     true},
    {"CookieAtHome", {"DISPLAY=@", "HOME=@home"}, nullptr, true},
    // A cookie file that is none is named as the cause, not the server: one
    // that would hold the connection (a FIFO waits for a writer, /dev/zero
    // never ends) at once, one that gives no cookie when the server refuses.
    {"CookieFileIsAFifo",
     {"DISPLAY=@", "XAUTHORITY=@fifo"},
     "fifo is a FIFO, not a file of X cookies (a connection could wait on it for ever): point "
     "XAUTHORITY at",
     true},
    {"CookieFileIsDevZero",
     {"DISPLAY=@", "XAUTHORITY=/dev/zero"},
     "(XAUTHORITY=/dev/zero is a character device, not a file of X cookies",
     true},
    {"CookieFileIsAFolder",
     {"DISPLAY=@", "XAUTHORITY=@folder"},
     "folder is a folder, not a file of X cookies: point XAUTHORITY at a cookie file this user",
     true},
    {"CookieFileFailsToRead",
     {"DISPLAY=@", "XAUTHORITY=/proc/self/mem"},
     "refused this program's authorisation: XAUTHORITY=/proc/self/mem cannot be read "
     "(Input/output error): point XAUTHORITY at a cookie file this user can read",
     true},
    {"CookieFileWithoutReadRight",
     {"DISPLAY=@", "XAUTHORITY=@unreadable"},
     "unreadable cannot be read by this user (Permission denied)",
     true},
    {"CookieFileAtHomeIsAFifo",
     {"DISPLAY=@", "HOME=@fifohome"},
     "fifohome/.Xauthority (XAUTHORITY is not set) is a FIFO",
     true},
    {"UnknownPlatform", {"QT_QPA_PLATFORM=garbage"}, "\"garbage\", which is not there", false},
    {"PlatformWithASpace",
     {"QT_QPA_PLATFORM= xcb", "DISPLAY=@", "XAUTHORITY=@good"},
     "no display can be used",
     false},
    {"WaylandWithoutCompositor", {"QT_QPA_PLATFORM=wayland"}, "no display can be used", false},
    {"EglfsWithoutDrm", {"QT_QPA_PLATFORM=eglfs"}, "\"eglfs\" cannot start", false},
    {"LinuxfbWithoutFramebuffer", {"QT_QPA_PLATFORM=linuxfb"}, "\"linuxfb\" cannot start", false},
    // Qt takes the platform's name in any case: so does the check.
    {"PlatformInCapitals", {"QT_QPA_PLATFORM=XCB", "DISPLAY=@", "XAUTHORITY=@good"}, nullptr, true},
    {"EmptyPlatformIsNone", {"QT_QPA_PLATFORM=", "DISPLAY=@", "XAUTHORITY=@good"}, nullptr, true},
    // Qt tries the platforms of a list in turn, and in a Wayland session
    // Wayland's first; without a compositor (or its plugin) it comes to xcb.
    {"PlatformListEndingInXcb",
     {"QT_QPA_PLATFORM=wayland;xcb", "DISPLAY=@", "XAUTHORITY=@good"},
     nullptr,
     false},
    {"WaylandSessionOnAnXServer",
     {"XDG_SESSION_TYPE=wayland", "DISPLAY=@", "XAUTHORITY=@good"},
     nullptr,
     false},
    {"WaylandSessionWithoutDisplay", {"XDG_SESSION_TYPE=wayland"}, "no display can be used", false},
    {"RightCookie", {"DISPLAY=@", "XAUTHORITY=@good"}, nullptr, true},
    {"ScreenZero", {"DISPLAY=@.0", "XAUTHORITY=@good"}, nullptr, true},
    {"Offscreen", {"QT_QPA_PLATFORM=offscreen"}, nullptr, false},
    {"OffscreenInCapitals", {"QT_QPA_PLATFORM=OFFSCREEN"}, nullptr, false},
};

class ProgramsDisplayCheck : public ::testing::TestWithParam<DisplayCase> {
 protected:
  void SetUp() override {
    // A server that admits only the cookie in "good". The entries name no
    // host and no display number (family "ffff", both lengths 0), so they can
    // be written before the server has picked its number.
    // "other" holds a cookie for display 65000 alone (its display field
    // "65000").
    good_ = dir_.file("good");
    bad_ = dir_.file("bad");
    other_ = dir_.file("other");
    for (const std::string& file : {good_, bad_, other_}) {
      const ProcessResult cookie = balmot_test::runProcess({"mcookie"}, "");
      ASSERT_EQ(cookie.exitStatus, 0);
      const std::string display = file == other_ ? "0005 3635303030" : "0000 ";
      const std::string entry = "ffff 0000  " + display +
                                " 0012 4d49542d4d414749432d434f4f4b49452d31 0010 " +
                                cookie.out.substr(0, cookie.out.find('\n')) + "\n";
      const ProcessResult merged =
          balmot_test::runProcess({"xauth", "-f", file, "nmerge", "-"}, "", entry);
      ASSERT_EQ(merged.exitStatus, 0) << merged.err;
    }
    ASSERT_EQ(mkdir(dir_.file("home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir_.file("emptyhome").c_str(), 0755), 0);
    ASSERT_EQ(balmot_test::runProcess({"cp", good_, dir_.file("home/.Xauthority")}, "").exitStatus,
              0);
    ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir_.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir_.file("fifohome").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir_.file("fifohome/.Xauthority").c_str(), 0600), 0);
    ASSERT_EQ(balmot_test::runProcess({"cp", good_, dir_.file("unreadable")}, "").exitStatus, 0);
    ASSERT_EQ(chmod(dir_.file("unreadable").c_str(), 0), 0);
    server_ = std::make_unique<XvfbDisplay>(good_);
    ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
    // Frames for inkflip, a stand-in camera for snapreel.
    ASSERT_EQ(mkdir(dir_.file("stand-in-camera-0").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir_.file("captures").c_str(), 0755), 0);
    for (int k = 0; k < 3; ++k) {
      const cv::Mat frame(12, 16, CV_8UC3, cv::Scalar(k, 40, 80));
      ASSERT_TRUE(cv::imwrite(dir_.file("f" + std::to_string(k + 1) + ".png"), frame));
      ASSERT_TRUE(
          cv::imwrite(dir_.file("stand-in-camera-0/000" + std::to_string(k) + ".png"), frame));
    }
    balmot_test::writeTextFile(dir_.file("params.txt"),
                               "T\nimagePath = ./\nimageBaseName = f\nimageFormat = png\n"
                               "firstFrame = 1\nlastFrame = 2\nzeroPadding = 0\n"
                               "maxZeroPaddedIndex = 1\nnotes = none\n");
    balmot_test::writeTextFile(dir_.file("Settings_Snapreel.txt"),
                               "C\ncameraIndex = 0\nframeWidth = 16\nframeHeight = 12\n"
                               "warmUpFrames = 0\nR\ndisplay = 1\nwaitMs = 1\nsave = 1\n"
                               "imagePath = captures/\nimageBaseName = frame\nimageFormat = png\n"
                               "firstFrame = 1\nlastFrame = 2\nzeroPadding = 0\n"
                               "maxZeroPaddedIndex = 1\n");
  }

  std::vector<std::string> environment(const DisplayCase& c) const {
    std::vector<std::string> env = kNothing;
    for (std::string entry : c.env) {
      const std::size_t at = entry.find('@');
      if (at != std::string::npos) {
        const std::string rest = entry.substr(at + 1);
        const bool file = rest == "home" || rest == "emptyhome" || rest == "fifo" ||
                          rest == "folder" || rest == "unreadable" || rest == "fifohome";
        entry = entry.substr(0, at) + (rest == "good"    ? good_
                                       : rest == "bad"   ? bad_
                                       : rest == "other" ? other_
                                       : file            ? dir_.file(rest)
                                                         : server_->name() + rest);
      }
      env.push_back(entry);
    }
    return env;
  }

  // Both programs run with env: each works, or says why no window can be
  // made, as case c says, and does no work.
  void expectTheCaseAnswer(const DisplayCase& c, const std::vector<std::string>& env,
                           const std::string& mark = "") {
    const struct {
      std::vector<std::string> argv;
      const char* wayOut;
      const char* firstSaved;
    } programs[] = {
        {{INKFLIP_PATH, "params.txt"}, "QT_QPA_PLATFORM=offscreen inkflip params.txt", nullptr},
        {{SNAPREEL_STANDIN_PATH},
         "set display = 0 in Settings_Snapreel.txt",
         "captures/frame1.png"},
    };
    for (const auto& program : programs) {
      if (!mark.empty()) (void)unlink(mark.c_str());
      const ProcessResult r = balmot_test::runProcess(program.argv, dir_.path(), "", env, 60);
      if (!mark.empty()) {
        EXPECT_EQ(balmot_test::fileExists(mark), c.onX11)
            << program.argv[0]
            << (c.onX11 ? ": the check did not ask for libxcb"
                        : ": the check asked for libxcb, not Qt");
      }
      if (c.reason == nullptr) {
        EXPECT_EQ(r.exitStatus, 0) << program.argv[0] << r.err;
        continue;
      }
      EXPECT_EQ(r.exitStatus, 1) << program.argv[0] << " signal " << r.signal << r.err;
      EXPECT_EQ(r.out, "") << program.argv[0];
      EXPECT_EQ(r.err.rfind("\n\n ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find("no display can be used"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << program.argv[0] << ": " << r.err;
      EXPECT_NE(r.err.find(program.wayOut), std::string::npos) << r.err;
      if (program.firstSaved != nullptr) {
        EXPECT_FALSE(balmot_test::fileExists(dir_.file(program.firstSaved))) << "work was done";
      }
    }
  }

  TempDir dir_;
  std::string good_, bad_, other_;
  std::unique_ptr<XvfbDisplay> server_;
};

// Root reads a file whatever its mode.
bool skipsForRoot(const DisplayCase& c) {
  return std::string(c.name) == "CookieFileWithoutReadRight" && geteuid() == 0;
}

// The way on without a display runs the same program on the same file: the
// one the user named, quoted for a shell where it must be; snapreel's
// default file is not named.
TEST(ProgramsNoDisplayHint, RunsTheProgramAgainOnTheFileTheUserGave) {
  TempDir dir;
  writeOneFrameRun(dir);
  ASSERT_EQ(mkdir(dir.file("captures").c_str(), 0755), 0);
  const std::string settings =
      "C\ncameraIndex = 0\nframeWidth = 16\nframeHeight = 12\nwarmUpFrames = 0\nR\n"
      "display = 1\nwaitMs = 1\nsave = 1\nimagePath = captures/\nimageBaseName = frame\n"
      "imageFormat = png\nfirstFrame = 1\nlastFrame = 2\nzeroPadding = 0\n"
      "maxZeroPaddedIndex = 1\n";
  for (const char* name :
       {"Settings_Snapreel.txt", "MySettings.txt", "my settings.txt", "it's.txt"}) {
    balmot_test::writeTextFile(dir.file(name), settings);
  }
  ASSERT_EQ(rename(dir.file("params.txt").c_str(), dir.file("my params.txt").c_str()), 0);
  const struct {
    std::vector<std::string> argv;
    const char* wayOut;
  } cases[] = {
      {{SNAPREEL_STANDIN_PATH, "MySettings.txt"},
       "QT_QPA_PLATFORM=offscreen snapreel MySettings.txt \n"},
      {{SNAPREEL_STANDIN_PATH, "my settings.txt"},
       "QT_QPA_PLATFORM=offscreen snapreel 'my settings.txt' \n"},
      {{SNAPREEL_STANDIN_PATH, "it's.txt"}, "QT_QPA_PLATFORM=offscreen snapreel 'it'\\''s.txt' \n"},
      {{SNAPREEL_STANDIN_PATH}, "QT_QPA_PLATFORM=offscreen snapreel \n"},
      {{SNAPREEL_STANDIN_PATH, "--source", "f%d.png", "MySettings.txt"},
       "QT_QPA_PLATFORM=offscreen snapreel --source f%d.png MySettings.txt \n"},
      {{SNAPREEL_STANDIN_PATH, "--source", "rtsp://cam/a b"},
       "QT_QPA_PLATFORM=offscreen snapreel --source 'rtsp://cam/a b' \n"},
      {{INKFLIP_PATH, "my params.txt"}, "QT_QPA_PLATFORM=offscreen inkflip 'my params.txt' \n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = balmot_test::runProcess(c.argv, dir.path(), "", kNothing, 60);
    EXPECT_EQ(r.exitStatus, 1) << c.argv.back() << r.err;
    EXPECT_NE(r.err.find("no display can be used"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.wayOut), std::string::npos) << c.wayOut << " in " << r.err;
  }
}

TEST_P(ProgramsDisplayCheck, SayWhyNoWindowCanBeMadeBeforeAnyWork) {
  const DisplayCase& c = GetParam();
  if (skipsForRoot(c)) GTEST_SKIP() << "root may read any file; the case runs as another user";
  expectTheCaseAnswer(c, environment(c));
}

// Where libxcb cannot be loaded, the check starts Qt's platform in its child
// instead, as on other platforms: the same answers.
TEST_P(ProgramsDisplayCheck, GiveTheSameAnswersWithoutLibxcb) {
  const DisplayCase& c = GetParam();
  if (skipsForRoot(c)) GTEST_SKIP() << "root may read any file; the case runs as another user";
  std::vector<std::string> env = environment(c);
  const std::string mark = dir_.file("libxcb-asked-for");
  addPreload(&env, NO_XCB_LIBRARY_PATH);
  env.push_back("NO_XCB_LIBRARY_MARK=" + mark);
  expectTheCaseAnswer(c, env, mark);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramsDisplayCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DisplayCase>& param) {
                           return std::string(param.param.name);
                         });

// inkflip's run of one frame, its display on a server that never answers.
class ProgramsDisplayCheckSilentServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << "no free port for the silent listener";
    writeOneFrameRun(dir);
    env.push_back("DISPLAY=" + server.display());
  }
  const FakeXServer server{FakeXServer::Behaviour::kNeverAnswers};
  TempDir dir;
  std::vector<std::string> env = kNothing;
};

// A listener that takes the connection and never answers: the check gives up
// after its few seconds, where Qt would wait for ever.
TEST_F(ProgramsDisplayCheckSilentServer, GivesUpWithinSecondsAndSaysSo) {
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r =
      balmot_test::runProcess({INKFLIP_PATH, "params.txt"}, dir.path(), "", env, 60);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("no answer within 5 s from the display at DISPLAY=" + server.display()),
            std::string::npos)
      << r.err;
  EXPECT_LT(seconds, 20);
}

struct FakeServerCase {
  const char* name;
  FakeXServer::Behaviour behaviour;
  const char* reason;  // what the message must say, after "DISPLAY=127.0.0.1:N"
};

void PrintTo(const FakeServerCase& c, std::ostream* out) { *out << c.name; }

// A listener that answers as no usable X server does: inkflip says so, in
// the check's few seconds.
class ProgramsDisplayCheckFakeServer : public ::testing::TestWithParam<FakeServerCase> {};

TEST_P(ProgramsDisplayCheckFakeServer, SaysWhyNoWindowCanBeMade) {
  const FakeServerCase& c = GetParam();
  const FakeXServer server(c.behaviour);
  ASSERT_TRUE(server.ok()) << "no free port for the listener";
  TempDir dir;
  writeOneFrameRun(dir);
  std::vector<std::string> env = kNothing;
  env.push_back("DISPLAY=" + server.display());
  const ProcessResult r =
      balmot_test::runProcess({INKFLIP_PATH, "params.txt"}, dir.path(), "", env, 60);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_EQ(r.err.rfind("\n\n ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("no display can be used"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("DISPLAY=" + server.display()), std::string::npos) << r.err;
}

const FakeServerCase kFakeServers[] = {
    {"ClosesAtOnce", FakeXServer::Behaviour::kClosesAtOnce, "no X server answers at"},
    {"RefusesWithAReason", FakeXServer::Behaviour::kRefuses,
     "refused the connection: No connection for this test"},
    {"AcceptsThenCloses", FakeXServer::Behaviour::kSetUpThenCloses,
     "closed the connection before it answered"},
    // Qt's start would wait for ever on the first reply.
    {"AcceptsThenNeverAnswers", FakeXServer::Behaviour::kSetUpThenNothing,
     "no answer within 5 s from the display at"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramsDisplayCheckFakeServer, ::testing::ValuesIn(kFakeServers),
                         [](const ::testing::TestParamInfo<FakeServerCase>& param) {
                           return std::string(param.param.name);
                         });

// The children of a process, from /proc: those whose parent it is.
std::vector<pid_t> childrenOf(pid_t parent) {
  const ProcessResult ps =
      balmot_test::runProcess({"ps", "-o", "pid=", "--ppid", std::to_string(parent)}, "");
  std::vector<pid_t> children;
  std::size_t at = 0;
  while (at < ps.out.size()) {
    const std::size_t end = ps.out.find('\n', at);
    const std::string line = ps.out.substr(at, end == std::string::npos ? end : end - at);
    if (line.find_first_not_of(' ') != std::string::npos) children.push_back(std::stoi(line));
    at = end == std::string::npos ? ps.out.size() : end + 1;
  }
  return children;
}

// The check's child dies with the program: inkflip ended while its check
// waits on a server that never answers leaves nothing running.
TEST_F(ProgramsDisplayCheckSilentServer, TheChildDiesWithTheProgram) {
  balmot_test::ChildProcess inkflip({INKFLIP_PATH, "params.txt"}, dir.path(), env);
  std::vector<pid_t> children;
  for (int i = 0; i < 100 && children.empty(); ++i) {
    usleep(20000);
    children = childrenOf(inkflip.pid());
  }
  ASSERT_EQ(children.size(), 1u) << "no display check child";
  usleep(300000);  // it waits for the server's answer now
  ASSERT_EQ(kill(inkflip.pid(), SIGTERM), 0);
  const ProcessResult r = inkflip.finish(10);
  EXPECT_EQ(r.signal, SIGTERM);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !balmot_test::processRunning(children[0]);
    if (!gone) usleep(20000);
  }
  EXPECT_TRUE(gone) << "the check's child " << children[0] << " outlived inkflip";
  if (!gone) (void)kill(children[0], SIGKILL);
}

// A raw X client: the connection set-up without authorisation, kept open.
// -1 when the server refused it (no client slot left).
int connectRawClient(const std::string& displayName) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + displayName.substr(1);
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  // Little-endian, protocol 11.0, no authorisation.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  unsigned char answer = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      write(fd, setup, sizeof setup) != static_cast<ssize_t>(sizeof setup) ||
      read(fd, &answer, 1) != 1 || answer != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

// With one client slot left, where a plain OpenCV program runs, both programs
// run: the check's connection is gone before theirs is made.
TEST(ProgramsDisplayCheckSlots, OneFreeClientSlotIsEnough) {
  XvfbDisplay server("", {"-maxclients", "64"});
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  std::vector<int> clients;
  for (int fd = connectRawClient(server.name()); fd >= 0 && clients.size() < 300;
       fd = connectRawClient(server.name())) {
    clients.push_back(fd);
  }
  ASSERT_GT(clients.size(), 10u) << "the server took too few clients";
  close(clients.back());  // one slot left
  clients.pop_back();
  usleep(200000);
  TempDir dir;
  writeOneFrameRun(dir);
  ASSERT_EQ(mkdir(dir.file("stand-in-camera-0").c_str(), 0755), 0);
  // A few grabs: from a sequence of one file, OpenCV 4.10's image-sequence
  // capture delivers no frame.
  for (const char* grab : {"0000.png", "0001.png", "0002.png"}) {
    ASSERT_TRUE(cv::imwrite(dir.file(std::string("stand-in-camera-0/") + grab),
                            cv::Mat(12, 16, CV_8UC3, cv::Scalar(1, 2, 3))));
  }
  balmot_test::writeTextFile(dir.file("Settings_Snapreel.txt"),
                             "C\ncameraIndex = 0\nframeWidth = 16\nframeHeight = 12\n"
                             "warmUpFrames = 0\nR\ndisplay = 1\nwaitMs = 1\nsave = 0\n"
                             "imagePath = ./\nimageBaseName = frame\nimageFormat = png\n"
                             "firstFrame = 1\nlastFrame = 1\nzeroPadding = 0\n"
                             "maxZeroPaddedIndex = 1\n");
  std::vector<std::string> env = kNothing;
  env.push_back(server.displayEnv());
  for (const std::vector<std::string>& argv : {std::vector<std::string>{INKFLIP_PATH, "params.txt"},
                                               std::vector<std::string>{SNAPREEL_STANDIN_PATH}}) {
    const ProcessResult r = balmot_test::runProcess(argv, dir.path(), "", env, 60);
    EXPECT_EQ(r.signal, 0) << argv[0] << r.err;
    EXPECT_EQ(r.exitStatus, 0) << argv[0] << r.err;
  }
  // And no slot at all: the check says so, where Qt would abort.
  const int last = connectRawClient(server.name());
  if (last >= 0) clients.push_back(last);
  const ProcessResult full =
      balmot_test::runProcess({INKFLIP_PATH, "params.txt"}, dir.path(), "", env, 60);
  EXPECT_EQ(full.signal, 0) << full.err;
  EXPECT_EQ(full.exitStatus, 1) << full.err;
  EXPECT_NE(full.err.find("no display can be used"), std::string::npos) << full.err;
  for (const int fd : clients) close(fd);
}

// A child that is slow because the machine is busy, not because it waits,
// is waited for: the run goes on, though the check took longer than the
// few seconds a silent child is given. On Qt's minimal platform, which needs
// no display, the child makes a window as it does wherever one can fail.
TEST(ProgramsDisplayCheckBusyMachine, AChildThatKeepsWorkingIsWaitedFor) {
  TempDir dir;
  writeOneFrameRun(dir);
  std::vector<std::string> env = kNothing;
  env.push_back("QT_QPA_PLATFORM=minimal");
  addPreload(&env, SLOW_DISPLAY_CHECK_PATH);
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r =
      balmot_test::runProcess({INKFLIP_PATH, "params.txt"}, dir.path(), "", env, 60);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err.find("no display can be used"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Processing Frame 1 "), std::string::npos) << r.out;
  EXPECT_GT(seconds, 6) << "the preload did not slow the check down";
}

}  // namespace

// The check's child lets go of its connection before the program makes its
// own: both programs, watched by a preload.
class ProgramsDisplayCheckRelease : public ProgramsDisplayCheck {};

TEST_F(ProgramsDisplayCheckRelease, TheChildHasLetGoOfItsConnectionAtTheFirstWindow) {
  const DisplayCase onTheServer{"RightCookie", {"DISPLAY=@", "XAUTHORITY=@good"}, nullptr, true};
  std::vector<std::string> env = environment(onTheServer);
  addPreload(&env, WATCH_DISPLAY_CHECK_PATH);
  for (const std::vector<std::string>& argv : {std::vector<std::string>{INKFLIP_PATH, "params.txt"},
                                               std::vector<std::string>{SNAPREEL_STANDIN_PATH}}) {
    const ProcessResult r = balmot_test::runProcess(argv, dir_.path(), "", env, 60);
    EXPECT_EQ(r.exitStatus, 0) << argv[0] << r.err;
    EXPECT_NE(r.err.find("display check child at the first window: gone"), std::string::npos)
        << argv[0] << ": " << r.err;
  }
}
