#include "XvfbDisplay.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <signal.h>
#include <unistd.h>
#include <opencv2/imgcodecs.hpp>

#include "TestFiles.h"

namespace balmot_test {

XvfbDisplay::XvfbDisplay(const std::string& authFile,
                         const std::vector<std::string>& moreArguments) {
  // Xvfb picks a free display number itself and writes it to standard output
  // once it accepts clients: no scan for a free number that could race.
  // -noreset: by default the server resets when its last client leaves, and a
  // client that connects during the reset (the next program a test starts,
  // on a busy machine) is refused.
  std::vector<std::string> argv{"Xvfb",        "-displayfd", "1",   "-screen", "0",
                                "1024x768x24", "-nolisten",  "tcp", "-noreset"};
  if (!authFile.empty()) argv.insert(argv.end(), {"-auth", authFile});
  argv.insert(argv.end(), moreArguments.begin(), moreArguments.end());
  server_ = std::make_unique<ChildProcess>(argv, "");
  if (!server_->waitForOutput("\n", 20)) {
    server_.reset();
    return;
  }
  name_ = ":" + server_->output().substr(0, server_->output().find('\n'));
}

XvfbDisplay::~XvfbDisplay() {
  if (server_ != nullptr) {
    (void)continueServer();  // a stopped server would hold the SIGTERM
    kill(server_->pid(), SIGTERM);
    server_->finish(10);
  }
}

bool XvfbDisplay::stopServer() const {
  return server_ != nullptr && kill(server_->pid(), SIGSTOP) == 0;
}

bool XvfbDisplay::continueServer() const {
  return server_ != nullptr && kill(server_->pid(), SIGCONT) == 0;
}

ProcessResult XvfbDisplay::tool(const std::vector<std::string>& argv, double timeoutSeconds) const {
  return runProcess(argv, "", "", {displayEnv()}, timeoutSeconds);
}

std::string XvfbDisplay::findWindow(const std::string& title, double timeoutSeconds) const {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
         timeoutSeconds) {
    const ProcessResult r =
        tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    if (r.exitStatus == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

bool XvfbDisplay::moveWindow(const std::string& windowId, int x, int y) const {
  return tool({"xdotool", "windowmove", windowId, std::to_string(x), std::to_string(y)})
             .exitStatus == 0;
}

cv::Mat XvfbDisplay::capture(const std::string& windowId, const std::string& scratchDir) const {
  const std::string xwd = scratchDir + "/window-" + windowId + ".xwd";
  const std::string png = scratchDir + "/window-" + windowId + ".png";
  if (tool({"xwd", "-silent", "-id", windowId, "-out", xwd}).exitStatus != 0) return {};
  if (tool({"convert", "xwd:" + xwd, png}).exitStatus != 0) return {};
  return cv::imread(png, cv::IMREAD_COLOR);
}

}  // namespace balmot_test
