/*
 * Counts live guards under one mutex and changes OpenCV's log level only when that count leaves or
 * returns to zero.
 */
#include "cvlegacy_quiet_log.h"

#include <mutex>

#include <opencv2/core/utils/logger.hpp>

namespace cvlegacy {
namespace {

std::mutex& quietMutex() {
  static std::mutex mutex;
  return mutex;
}
int quietGuards = 0;  // guarded by quietMutex()
cv::utils::logging::LogLevel levelBefore = cv::utils::logging::LOG_LEVEL_WARNING;

}  // namespace

QuietOpenCvLog::QuietOpenCvLog() {
  const std::lock_guard<std::mutex> lock(quietMutex());
  if (quietGuards++ == 0) {
    // setLogLevel returns the level it replaces, kept for the last destructor.
    levelBefore = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  }
}

QuietOpenCvLog::~QuietOpenCvLog() {
  const std::lock_guard<std::mutex> lock(quietMutex());
  // This also overwrites a level other code set meanwhile.
  if (--quietGuards == 0) (void)cv::utils::logging::setLogLevel(levelBefore);
}

}  // namespace cvlegacy
