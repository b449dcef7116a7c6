/*
 * Builds the explanatory half of the messages for a camera or source that would not open. The
 * camera text is fixed advice around a device path; the source text joins what stat says about the
 * name to the backends OpenCV lists at run time. Nothing here opens the source again.
 */
#include "CaptureProblem.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include <sys/stat.h>

#include "common/ConsoleMessage.h"

namespace balmot_programs {

std::string whatToCheckForCamera(int index) {
  const std::string device = "/dev/video" + std::to_string(index);
  return "check that " + device + " exists (ls /dev/video*) and that this user may read and " +
         "write it (ls -l " + device +
         "; a camera's group is usually video: usermod -aG video USER, then log in again). "
         "snapreel --source SOURCE takes its frames from elsewhere: a device path "
         "(/dev/video2), a video file, an image sequence (frames/img%03d.png), an http:// or "
         "rtsp:// stream";
}

namespace {

// What the name is, where that says why no backend took it; "" for a name
// that is no file (a stream, a sequence pattern) or a file of no special kind.
std::string whatTheNameIs(const char* source) {
  // Stream addresses and sequence patterns must skip stat: frames/img%03d.png is no file's literal
  // name, so stat would usually call a good sequence missing.
  if (std::strstr(source, "://") != nullptr || std::strchr(source, '%') != nullptr) return "";
  struct stat info = {};
  // Each sentence returned from here on ends in a full stop and a space, because whyNoSource puts
  // its own text straight after it.
  if (stat(source, &info) != 0) {
    return errno == ENOENT ? "there is no such file" + workingFolderNote(source) + ". "
                           : std::string("it cannot be reached: ") + std::strerror(errno) + ". ";
  }
  if (S_ISDIR(info.st_mode)) {
    return std::string("it is a folder: name the image sequence in it (") + source +
           "/img%03d.png, say). ";
  }
  if (S_ISCHR(info.st_mode)) return "it is a device that gives no frames. ";
  return "";
}

}  // namespace

std::string whyNoSource(const char* source) {
  std::string backends;
  try {
    for (const cv::VideoCaptureAPIs backend : cv::videoio_registry::getStreamBackends()) {
      if (!backends.empty()) backends += ", ";
      backends += cv::videoio_registry::getBackendName(backend);
    }
  } catch (...) {
    // An exception part way through may leave half a list; clearing it makes the message say "none
    // found", as for an empty registry.
    backends.clear();  // the message goes out without their names
  }
  if (backends.empty()) backends = "none found";
  return whatTheNameIs(source) + "OpenCV's backends for files and streams here (" + backends +
         ") could not open it; between them they open video files, image sequences "
         "(frames/img%03d.png), devices (/dev/video2) and http:// or rtsp:// streams, "
         "as their builds allow";
}

}  // namespace balmot_programs
