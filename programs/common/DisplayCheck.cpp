#include "DisplayCheck.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/prctl.h>
#include <poll.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/highgui/highgui_c.h>
#include <signal.h>
#include <sys/types.h>

#include "ConsoleMessage.h"
#include "XAuthorityFile.h"
#include "XServerConnection.h"

namespace balmot_programs {

namespace {

// The child's reports, one byte each, in this order.
constexpr char kStarted = 'S';
constexpr char kConnected = 'C';
constexpr char kWindowMade = 'W';

const char* environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The child's exit status for a connection to the X server that failed:
// this plus the XServerAnswer.
constexpr int kXServerStatus = 10;

void report(int pipe, char step) {
  if (write(pipe, &step, 1) != 1) _exit(3);
}

// The platform Qt will start, as far as the check tells them apart.
enum class Platform : std::uint8_t {
  kX11,        // Qt's xcb platform, and no other first
  kOffscreen,  // windows nobody sees: nothing to connect to
  kOther       // any other, or a list Qt tries in turn
};

Platform platformQtStarts() {
  const char* platform = environmentValue("QT_QPA_PLATFORM");
  if (platform != nullptr) {
    if (strcasecmp(platform, "xcb") == 0) return Platform::kX11;
    if (strcasecmp(platform, "offscreen") == 0) return Platform::kOffscreen;
    return Platform::kOther;
  }
  // In a Wayland session Qt tries its Wayland platform before xcb.
  const char* session = environmentValue("XDG_SESSION_TYPE");
  return session != nullptr && strcasecmp(session, "wayland") == 0 ? Platform::kOther
                                                                   : Platform::kX11;
}

// The child: find out, saying how far it got, whether the program's first
// window can be made; a failure ends it with a status that is not 0. Its end
// lets go of its connection to the window system.
//
// On X11 the connection decides, and Qt makes it with libxcb's
// xcb_connect: the child makes the same connection, with libxcb alone, in
// under a millisecond on a local server, where starting Qt takes a hundred
// and more. Without libxcb, and on every other platform but offscreen
// (which has no child), it starts Qt's platform as the program will and
// makes a window, since a framebuffer or a compositor can still fail then.
[[noreturn]] void checkWindowSystem(pid_t parent, int errorPipe, int reportPipe,
                                    Platform platform) {
  // Dies with the program, also one killed before this line ran.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(4);
  (void)alarm(kDisplayCheckMostSeconds);
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) (void)dup2(devNull, STDOUT_FILENO);
  (void)dup2(errorPipe, STDERR_FILENO);
  report(reportPipe, kStarted);
  if (platform == Platform::kX11) {
    const XServerAnswer answer = connectToXServer();
    if (answer == XServerAnswer::kUsable) {
      report(reportPipe, kConnected);
      report(reportPipe, kWindowMade);
      _exit(0);
    }
    if (answer != XServerAnswer::kNoLibrary) _exit(kXServerStatus + static_cast<int>(answer));
  }
  try {
    (void)cvInitSystem(0, nullptr);  // Qt's application: plugin and connection
    report(reportPipe, kConnected);
    cvNamedWindow("display check", CV_WINDOW_AUTOSIZE);
    cvDestroyWindow("display check");
    (void)cvWaitKey(1);  // the window goes before the program's own come
  } catch (...) {
    _exit(2);
  }
  report(reportPipe, kWindowMade);
  _exit(0);
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The last line of the child's output that says something (Qt's notes about
// XDG_RUNTIME_DIR do not), shortened for a message.
std::string lastMeaningfulLine(const std::string& output) {
  std::string last;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (!line.empty() && line.rfind("QStandardPaths", 0) != 0) last = line;
    start = end + 1;
  }
  if (last.size() > 120) last.replace(117, std::string::npos, "...");
  return last;
}

// "DISPLAY=" and its value, for a message.
std::string displaySetting() {
  const char* display = environmentValue("DISPLAY");
  return std::string("DISPLAY=") + (display != nullptr ? display : "");
}

// Whether the X server's refusal, as libxcb wrote it, is of this program's
// authorisation.
bool refusedAuthorisation(const std::string& output) {
  return contains(output, "Invalid MIT-MAGIC-COOKIE") ||
         contains(output, "Authorization required") || contains(output, "No protocol specified");
}

// The refusal, and the cookie file's fault where it gave no cookie.
std::string refusedAuthorisationReason() {
  const std::string refused =
      "the X server at " + displaySetting() + " refused this program's authorisation";
  std::string fault;
  if (lookAtXAuthorityFile(&fault) == XAuthorityFile::kGivesNoCookie) return refused + ": " + fault;
  return refused + " (see XAUTHORITY)";
}

// No connection to the display DISPLAY names.
std::string noConnectionReason() {
  if (environmentValue("DISPLAY") == nullptr) return "DISPLAY is not set";
  return "no X server answers at " + displaySetting() + ", or it has no such screen";
}

// Why the connection to the X server failed, in the message's words, from
// what it gave and what libxcb wrote.
std::string reasonFromXServer(XServerAnswer answer, const std::string& output) {
  switch (answer) {
    case XServerAnswer::kRefused: {
      if (refusedAuthorisation(output)) return refusedAuthorisationReason();
      const std::string said = lastMeaningfulLine(output);
      if (said.empty()) return noConnectionReason();
      return "the X server at " + displaySetting() + " refused the connection: " + said;
    }
    case XServerAnswer::kClosed:
      return "the X server at " + displaySetting() + " closed the connection before it answered";
    case XServerAnswer::kBadName:
    case XServerAnswer::kNoScreen:
      return noConnectionReason();
    default:
      return "the connection to the X server at " + displaySetting() + " failed";
  }
}

// What the child's output says went wrong, in the message's words.
std::string reasonFromOutput(const std::string& output) {
  const char* platform = environmentValue("QT_QPA_PLATFORM");
  if (refusedAuthorisation(output)) return refusedAuthorisationReason();
  if (contains(output, "could not connect to display")) return noConnectionReason();
  const std::string plugin = platform != nullptr ? platform : "xcb";
  if (contains(output, "Could not find the Qt platform plugin")) {
    return "QT_QPA_PLATFORM names the Qt platform plugin \"" + plugin + "\", which is not there";
  }
  const std::string said = lastMeaningfulLine(output);
  return "the Qt platform plugin \"" + plugin + "\" cannot start" +
         (said.empty() ? std::string() : ": " + said);
}

// The reason for a child that did not get past a step in time.
std::string reasonForSilence(char lastStep) {
  const char* platform = environmentValue("QT_QPA_PLATFORM");
  const bool x11 = platform == nullptr || strcasecmp(platform, "xcb") == 0;
  const std::string from = x11 ? "the display at " + displaySetting()
                               : std::string("the Qt platform plugin \"") + platform + "\"";
  if (lastStep == kConnected) {
    return "no window within " + std::to_string(kDisplayCheckMostSeconds) + " s from " + from;
  }
  return "no answer within " + std::to_string(kDisplayCheckSeconds) + " s from " + from;
}

// How long the child may take to report the step after lastStep (0: none yet).
std::chrono::seconds limitAfter(char lastStep) {
  return std::chrono::seconds(lastStep == kStarted ? kDisplayCheckSeconds
                                                   : kDisplayCheckMostSeconds);
}

// Reads the child's reports and output until it has made its window, has
// ended, or missed a step's time limit. The last step reported.
char watchChild(int errorPipe, int reportPipe, std::string* output) {
  char lastStep = 0;
  auto deadline = std::chrono::steady_clock::now() + limitAfter(lastStep);
  bool reportsOpen = true;
  while (reportsOpen && lastStep != kWindowMade) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waits[2] = {{reportPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
    if (poll(waits, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    char buffer[4096];
    if (waits[0].revents != 0) {
      char step = 0;
      const ssize_t got = read(reportPipe, &step, 1);
      if (got == 1) {
        lastStep = step;
        deadline = std::chrono::steady_clock::now() + limitAfter(lastStep);
      } else if (got == 0 || errno != EINTR) {
        reportsOpen = false;  // the child has ended
      }
    }
    if (waits[1].revents != 0) {
      const ssize_t got = read(errorPipe, buffer, sizeof buffer);
      if (got > 0 && output->size() < 65536) output->append(buffer, static_cast<std::size_t>(got));
    }
  }
  // What the child said before it ended.
  for (;;) {
    pollfd rest{errorPipe, POLLIN, 0};
    char buffer[4096];
    if (poll(&rest, 1, reportsOpen ? 0 : 1000) <= 0) break;
    const ssize_t got = read(errorPipe, buffer, sizeof buffer);
    if (got <= 0) break;
    if (output->size() < 65536) output->append(buffer, static_cast<std::size_t>(got));
  }
  return lastStep;
}

}  // namespace

bool displayUsable(std::string* why) {
  int errorPipe[2] = {-1, -1}, reportPipe[2] = {-1, -1};
  const auto closeAll = [&] {
    for (const int fd : {errorPipe[0], errorPipe[1], reportPipe[0], reportPipe[1]}) {
      if (fd >= 0) close(fd);
    }
  };
  const Platform platform = platformQtStarts();
  // Offscreen there is no window system to ask, and its plugin ships with
  // Qt's GUI library as the xcb one does: nothing for a child to find out.
  if (platform == Platform::kOffscreen) return true;
  (void)std::fflush(nullptr);  // nothing buffered may be written twice
  if (platform == Platform::kX11) {
    (void)loadLibxcb();  // without it, the child starts Qt
    // A cookie file that is a FIFO or a device would hold the connection,
    // and the message would blame the server.
    std::string fault;
    if (lookAtXAuthorityFile(&fault) == XAuthorityFile::kHoldsTheConnection) {
      *why = fault;
      return false;
    }
  }
  const pid_t parent = getpid();
  const pid_t child = pipe2(errorPipe, O_CLOEXEC) == 0 && pipe2(reportPipe, O_CLOEXEC) == 0
                          ? fork()
                          : static_cast<pid_t>(-1);
  if (child < 0) {
    closeAll();
    *why = "the display check could not start";
    return false;
  }
  if (child == 0) checkWindowSystem(parent, errorPipe[1], reportPipe[1], platform);
  close(errorPipe[1]);
  close(reportPipe[1]);
  errorPipe[1] = reportPipe[1] = -1;
  std::string output;
  const char lastStep = watchChild(errorPipe[0], reportPipe[0], &output);
  closeAll();
  // The child ends on its own once its window was made, letting its
  // connection go before the program makes its own; otherwise it is ended.
  if (lastStep != kWindowMade) (void)kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (lastStep == kWindowMade && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  // Ended for its time (by this process, or by its own alarm).
  const bool silent =
      WIFSIGNALED(status) && (WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGALRM);
  if (silent) {
    *why = reasonForSilence(lastStep);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) > kXServerStatus &&
             WEXITSTATUS(status) <=
                 kXServerStatus + static_cast<int>(XServerAnswer::kOtherFailure)) {
    *why =
        reasonFromXServer(static_cast<XServerAnswer>(WEXITSTATUS(status) - kXServerStatus), output);
  } else {
    *why = reasonFromOutput(output);
  }
  return false;
}

void reportNoDisplay(const char* program, const char* whatNeedsWindows, const std::string& why,
                     const char* wayOut) {
  tell("%s %s, and no display can be used (%s). Run it on a desktop, or %s", program,
       whatNeedsWindows, why.c_str(), wayOut);
}

}  // namespace balmot_programs
