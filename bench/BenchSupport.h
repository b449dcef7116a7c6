#ifndef BALMOT_BENCH_SUPPORT_H
#define BALMOT_BENCH_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>

namespace balmot_bench {

// A frame-sized 8-bit image made by cvCreateImage, filled with a fixed pattern.
inline IplImage* makeFrame(int width, int height, int channels) {
  IplImage* img = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels);
  for (int i = 0; i < img->imageSize; ++i) img->imageData[i] = static_cast<char>((i * 37) & 0xFF);
  return img;
}

// A cv::Mat over the same bytes (same row stride), for OpenCV's routine.
inline cv::Mat asMat(const IplImage* img) { return cv::cvarrToMat(img); }

// Benchmarks check their result once, outside the timed loop.
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark output check failed: %s\n", what);
    std::abort();
  }
}

// A scratch file that no ending of the benchmark leaves behind, an abort or a
// kill included: made in /tmp and unlinked at once, it is reached by name
// through /proc/self/fd while its descriptor is open, and its blocks go when
// the descriptor closes. Opening path() opens the file afresh, as a named file
// opens (its own offset, "w" truncates it).
class ScratchFile {
 public:
  ScratchFile() {
    char name[] = "/tmp/balmot-bench-XXXXXX";
    fd_ = mkstemp(name);
    require(fd_ >= 0, "make a scratch file in /tmp");
    require(unlink(name) == 0, "unlink the scratch file");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~ScratchFile() { (void)close(fd_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }

  // Replaces the contents with size bytes from data.
  void write(const void* data, std::size_t size) const {
    require(ftruncate(fd_, 0) == 0, "empty the scratch file");
    const char* at = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
      const ssize_t wrote = pwrite(fd_, at + done, size - done, static_cast<off_t>(done));
      require(wrote > 0, "write the scratch file");
      done += static_cast<std::size_t>(wrote);
    }
  }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace balmot_bench

#endif
