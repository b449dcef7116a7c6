#ifndef CVLEGACY_QUIET_LOG_H
#define CVLEGACY_QUIET_LOG_H

namespace cvlegacy {

// Keeps OpenCV's own warnings and errors (a file it cannot open, a capture
// backend that finds nothing or throws) off standard error while it lives:
// the legacy calls report failure through their result and the caller words
// the message.
//
// OpenCV's log level is one setting for the whole process. Guards that live at
// the same time in several threads share one quiet period: the first to start
// lowers the level, the last to end restores the level the first found.
class QuietOpenCvLog {
 public:
  QuietOpenCvLog();
  ~QuietOpenCvLog();
  QuietOpenCvLog(const QuietOpenCvLog&) = delete;
  QuietOpenCvLog& operator=(const QuietOpenCvLog&) = delete;
};

}  // namespace cvlegacy

#endif
