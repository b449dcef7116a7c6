#include "DisplayCheck.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/highgui/highgui_c.h>

namespace balmot_programs {

namespace {

const char* environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The child: make a window as the programs do, report through the exit status.
[[noreturn]] void makeWindowAndExit(int errorPipe) {
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) (void)dup2(devNull, STDOUT_FILENO);
  (void)dup2(errorPipe, STDERR_FILENO);
  try {
    cvNamedWindow("display check", CV_WINDOW_AUTOSIZE);
  } catch (...) {
    _exit(2);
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

// What the child's output says went wrong, in the message's words.
std::string reasonFromOutput(const std::string& output) {
  const char* display = environmentValue("DISPLAY");
  const char* platform = environmentValue("QT_QPA_PLATFORM");
  const std::string displayText = std::string("DISPLAY=") + (display != nullptr ? display : "");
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

}  // namespace

bool displayUsable(std::string* why) {
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    *why = "the display check could not start";
    return false;
  }
  (void)std::fflush(nullptr);  // nothing buffered may be written twice
  const pid_t child = fork();
  if (child < 0) {
    close(errorPipe[0]);
    close(errorPipe[1]);
    *why = "the display check could not start";
    return false;
  }
  if (child == 0) {
    close(errorPipe[0]);
    makeWindowAndExit(errorPipe[1]);
  }
  close(errorPipe[1]);

  // Collect what the child says until it ends or its time is up.
  std::string output;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kDisplayCheckSeconds);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd wait{errorPipe[0], POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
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
  if (timedOut) (void)kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    const char* display = environmentValue("DISPLAY");
    *why = std::string("no answer within ") + std::to_string(kDisplayCheckSeconds) +
           " s from the display at DISPLAY=" + (display != nullptr ? display : "");
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *why = reasonFromOutput(output);
  return false;
}

void reportNoDisplay(const char* program, const char* whatNeedsWindows, const std::string& why,
                     const char* wayOut) {
  (void)std::fprintf(stderr,
                     "\n\n %s %s, and no display can be used (%s). Run it on a desktop, or %s \n\n",
                     program, whatNeedsWindows, why.c_str(), wayOut);
}

}  // namespace balmot_programs
