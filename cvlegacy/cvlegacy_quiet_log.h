#ifndef CVLEGACY_QUIET_LOG_H
#define CVLEGACY_QUIET_LOG_H

#include <opencv2/core/utils/logger.hpp>

namespace cvlegacy {

// Keeps OpenCV's own warnings (a file it cannot open, a camera backend that
// finds nothing) off standard error while it lives: the legacy calls report
// failure through their result and the caller words the message.
class QuietOpenCvLog {
 public:
  QuietOpenCvLog()
      : previous_(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR)) {}
  ~QuietOpenCvLog() { cv::utils::logging::setLogLevel(previous_); }
  QuietOpenCvLog(const QuietOpenCvLog&) = delete;
  QuietOpenCvLog& operator=(const QuietOpenCvLog&) = delete;

 private:
  cv::utils::logging::LogLevel previous_;
};

}  // namespace cvlegacy

#endif
