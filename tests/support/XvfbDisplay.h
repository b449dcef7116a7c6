#ifndef BALMOT_TEST_XVFB_DISPLAY_H
#define BALMOT_TEST_XVFB_DISPLAY_H

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ChildProcess.h"

namespace balmot_test {

// A virtual X display of its own (Xvfb), for tests that look at real windows.
class XvfbDisplay {
 public:
  // Starts Xvfb on a display number it picks itself (-displayfd); check ok().
  // authFile: the server admits only clients with a cookie from that file.
  // moreArguments go to Xvfb as they are ("-maxclients", "64").
  explicit XvfbDisplay(const std::string& authFile = "",
                       const std::vector<std::string>& moreArguments = {});
  ~XvfbDisplay();
  bool ok() const { return server_ != nullptr; }
  // "DISPLAY=:N", for a child's environment.
  std::string displayEnv() const { return "DISPLAY=" + name_; }
  const std::string& name() const { return name_; }
  // The server stops (SIGSTOP) and continues (SIGCONT), as one that hangs:
  // its clients' connections stay open and hear nothing meanwhile.
  bool stopServer() const;
  bool continueServer() const;

  // The id of the window titled exactly title, waiting up to timeoutSeconds
  // for it to appear; empty when it does not.
  std::string findWindow(const std::string& title, double timeoutSeconds) const;
  bool moveWindow(const std::string& windowId, int x, int y) const;
  // The window's own contents as a BGR image (empty on failure).
  cv::Mat capture(const std::string& windowId, const std::string& scratchDir) const;

 private:
  ProcessResult tool(const std::vector<std::string>& argv, double timeoutSeconds = 20) const;
  std::string name_;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace balmot_test

#endif
