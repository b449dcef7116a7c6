#include "DisplayCheck.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <opencv2/highgui/highgui_c.h>
#include <signal.h>
#include <sys/types.h>

namespace balmot_programs {

namespace {

constexpr int kLookEveryMs = 200;  // how often the waiting parent looks at the child

const char* environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The check's child once its window was made: its pid and the pipe end whose
// closing lets it go (see releaseDisplayCheck).
pid_t heldChild = -1;
int holdPipe = -1;

// The child: make a window as the programs do; a failure ends it with a
// status that is not 0. Once the window was made, it is taken down again,
// the child says so on readyPipe and keeps its connection to the window
// system until holdEnd's other end closes: a bare X server resets when its
// last client leaves and refuses whoever connects meanwhile, the program's
// own first window included.
[[noreturn]] void makeWindowAndHold(int errorPipe, int readyPipe, int holdEnd) {
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) (void)dup2(devNull, STDOUT_FILENO);
  (void)dup2(errorPipe, STDERR_FILENO);
  try {
    cvNamedWindow("display check", CV_WINDOW_AUTOSIZE);
    cvDestroyWindow("display check");
    (void)cvWaitKey(1);  // the window goes before the program's own come
  } catch (...) {
    _exit(2);
  }
  // Nobody reads what Qt says from now on.
  if (devNull >= 0) (void)dup2(devNull, STDERR_FILENO);
  const char ready = 'R';
  if (write(readyPipe, &ready, 1) != 1) _exit(3);
  char any = 0;
  while (read(holdEnd, &any, 1) < 0 && errno == EINTR) {
  }
  _exit(0);
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The last line Qt wrote that says something (its notes about XDG_RUNTIME_DIR
// do not), shortened for a message.
std::string lastWord(const std::string& output) {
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

// What the child's output says went wrong, in the message's words.
std::string reasonFromOutput(const std::string& output) {
  const char* display = environmentValue("DISPLAY");
  const char* platform = environmentValue("QT_QPA_PLATFORM");
  const std::string displayText = displaySetting();
  if (contains(output, "Invalid MIT-MAGIC-COOKIE") || contains(output, "Authorization required") ||
      contains(output, "No protocol specified")) {
    return "the X server at " + displayText +
           " refused this program's authorisation (see XAUTHORITY)";
  }
  if (contains(output, "could not connect to display")) {
    if (display == nullptr) return "DISPLAY is not set";
    return "no X server answers at " + displayText + ", or it has no such screen";
  }
  const std::string plugin = platform != nullptr ? platform : "xcb";
  if (contains(output, "Could not find the Qt platform plugin")) {
    return "QT_QPA_PLATFORM names the Qt platform plugin \"" + plugin + "\", which is not there";
  }
  const std::string said = lastWord(output);
  return "the Qt platform plugin \"" + plugin + "\" cannot start" +
         (said.empty() ? std::string() : ": " + said);
}

// Whether the child did anything between two looks: it used processor time,
// or it is running, waiting for a processor or reading from disk. Only a
// child that sits waiting (for a server that never answers, say) is idle; one
// that is merely slow on a busy machine is not.
class ChildActivity {
 public:
  explicit ChildActivity(pid_t child) : child_(child) {
    if (clock_getcpuclockid(child, &clock_) != 0) haveClock_ = false;
  }
  bool busySinceLastLook() {
    bool busy = false;
    timespec used{};
    if (haveClock_ && clock_gettime(clock_, &used) == 0) {
      const long long ns = static_cast<long long>(used.tv_sec) * 1000000000LL + used.tv_nsec;
      busy = ns != lastUsedNs_;
      lastUsedNs_ = ns;
    }
    return busy || runningOrOnDisk();
  }

 private:
  // The state letter in /proc/PID/stat, after the parenthesised command name.
  bool runningOrOnDisk() const {
    char path[64];
    (void)std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(child_));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    const char* nameEnd = std::strrchr(text, ')');
    if (nameEnd == nullptr || nameEnd[1] != ' ') return false;
    return nameEnd[2] == 'R' || nameEnd[2] == 'D';
  }

  pid_t child_;
  clockid_t clock_{};
  bool haveClock_ = true;
  long long lastUsedNs_ = -1;
};

}  // namespace

bool displayUsable(std::string* why) {
  releaseDisplayCheck();
  int errorPipe[2] = {-1, -1}, readyPipe[2] = {-1, -1}, hold[2] = {-1, -1};
  const auto closeAll = [&] {
    for (const int fd :
         {errorPipe[0], errorPipe[1], readyPipe[0], readyPipe[1], hold[0], hold[1]}) {
      if (fd >= 0) close(fd);
    }
  };
  if (pipe2(errorPipe, O_CLOEXEC) != 0 || pipe2(readyPipe, O_CLOEXEC) != 0 ||
      pipe2(hold, O_CLOEXEC) != 0) {
    closeAll();
    *why = "the display check could not start";
    return false;
  }
  (void)std::fflush(nullptr);  // nothing buffered may be written twice
  const pid_t child = fork();
  if (child < 0) {
    closeAll();
    *why = "the display check could not start";
    return false;
  }
  if (child == 0) {
    close(errorPipe[0]);
    close(readyPipe[0]);
    close(hold[1]);
    makeWindowAndHold(errorPipe[1], readyPipe[1], hold[0]);
  }
  close(errorPipe[1]);
  close(readyPipe[1]);
  close(hold[0]);

  // Collect what the child says until it is ready, ends, or has spent
  // kDisplayCheckSeconds waiting without doing anything.
  std::string output;
  const auto started = std::chrono::steady_clock::now();
  ChildActivity activity(child);
  auto lastBusy = started;
  bool timedOut = false;
  bool ready = false;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (activity.busySinceLastLook()) lastBusy = now;
    if (now - lastBusy >= std::chrono::seconds(kDisplayCheckSeconds) ||
        now - started >= std::chrono::seconds(kDisplayCheckMostSeconds)) {
      timedOut = true;
      break;
    }
    pollfd waits[2] = {{errorPipe[0], POLLIN, 0}, {readyPipe[0], POLLIN, 0}};
    const int events = poll(waits, 2, kLookEveryMs);
    if (events < 0 && errno == EINTR) continue;
    if (events <= 0) continue;
    char said = 0;
    if (waits[1].revents != 0 && read(readyPipe[0], &said, 1) == 1) {
      ready = true;
      break;
    }
    if ((waits[0].revents & (POLLIN | POLLHUP)) == 0) continue;
    char buffer[4096];
    const ssize_t got = read(errorPipe[0], buffer, sizeof buffer);
    if (got > 0) {
      if (output.size() < 65536) output.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // the child closed its end: it has ended
  }
  close(errorPipe[0]);
  close(readyPipe[0]);
  if (ready) {
    heldChild = child;
    holdPipe = hold[1];
    return true;
  }
  close(hold[1]);
  if (timedOut) (void)kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    const char* platform = environmentValue("QT_QPA_PLATFORM");
    const bool x11 = platform == nullptr || strcasecmp(platform, "xcb") == 0;
    *why = std::string("no answer within ") + std::to_string(kDisplayCheckSeconds) + " s from " +
           (x11 ? "the display at " + displaySetting()
                : std::string("the Qt platform plugin \"") + platform + "\"");
    return false;
  }
  *why = reasonFromOutput(output);
  return false;
}

void releaseDisplayCheck() {
  if (heldChild < 0) return;
  close(holdPipe);
  while (waitpid(heldChild, nullptr, 0) < 0 && errno == EINTR) {
  }
  heldChild = -1;
  holdPipe = -1;
}

void reportNoDisplay(const char* program, const char* whatNeedsWindows, const std::string& why,
                     const char* wayOut) {
  (void)std::fprintf(stderr,
                     "\n\n %s %s, and no display can be used (%s). Run it on a desktop, or %s \n\n",
                     program, whatNeedsWindows, why.c_str(), wayOut);
}

}  // namespace balmot_programs
