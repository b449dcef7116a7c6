// What snapreel is measured against, on the capture benchmark's camera-like
// frames (the tests' CameraScene): a camera that keeps its own pace
// (PacedCamera: fps frames a second into 4 buffers, a frame dropped when all
// are full) or, at fps 0, a source that does not wait (UnpacedCamera: each
// frame made when it is read). scripts/capture-peers.sh runs it.
//
//   balmot_capture_peers plain WIDTH HEIGHT EXTENSION FPS FRAMES FOLDER
//     A plain OpenCV loop: each frame read, then cv::imwrite to
//     FOLDER/frameNNNN.EXTENSION.
//   balmot_capture_peers feed WIDTH HEIGHT FPS FRAMES
//     The frames as raw BGR bytes on standard output, for ffmpeg's
//     "-f rawvideo -pix_fmt bgr24" through a pipe: a write that blocks holds
//     the reads, as a slow consumer does.
//
// Either prints one line on standard error when it ends:
//   taken N dropped N seconds S cpu C
// (frames read, frames the camera dropped before the last read, the wall
// time from the first read to the last save or write, the process's CPU time).

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/PacedCamera.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
  rusage usage = {};
  (void)getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::unique_ptr<cvlegacy::CameraSource> openSource(int width, int height, double fps) {
  if (fps > 0) return std::make_unique<balmot_test::PacedCamera>(fps, width, height);
  return std::make_unique<balmot_test::UnpacedCamera>(width, height);
}

int dropped(cvlegacy::CameraSource* source) {
  auto* paced = dynamic_cast<balmot_test::PacedCamera*>(source);
  return paced == nullptr ? 0 : paced->counts().dropped;
}

bool writeAll(const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(STDOUT_FILENO, bytes, size);
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: balmot_capture_peers plain WIDTH HEIGHT EXTENSION FPS FRAMES FOLDER\n"
               "       balmot_capture_peers feed WIDTH HEIGHT FPS FRAMES\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  const bool plain = mode == "plain" && argc == 8;
  if (!plain && !(mode == "feed" && argc == 6)) return usage();
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const std::string extension = plain ? argv[4] : "";
  const double fps = std::atof(argv[plain ? 5 : 4]);
  const int frames = std::atoi(argv[plain ? 6 : 5]);
  const std::string folder = plain ? argv[7] : "";
  std::unique_ptr<cvlegacy::CameraSource> source = openSource(width, height, fps);
  cv::Mat frame;
  int taken = 0;
  Clock::time_point start;
  bool ok = true;
  for (int index = 1; ok && index <= frames; ++index) {
    if (!source->read(frame)) {
      std::fprintf(stderr, "no frame %d\n", index);
      return 1;
    }
    if (index == 1) start = Clock::now();
    ++taken;
    if (plain) {
      char name[32];
      (void)std::snprintf(name, sizeof name, "/frame%04d.", index);
      ok = cv::imwrite(folder + name + extension, frame);
    } else {
      ok = frame.isContinuous() && writeAll(frame.data, frame.total() * frame.elemSize());
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fprintf(stderr, "taken %d dropped %d seconds %.3f cpu %.3f\n", taken, dropped(source.get()),
               seconds, cpuSeconds());
  return ok ? 0 : 1;
}
