// Saves the test frame of the given size and seed with cvSaveImage, so that a
// test can run the save in a process of its own (under a file-size limit, as
// another user, or to kill it half-way). REPEATS saves it that many times.
// --named-scratch: scratch files get names, as where O_TMPFILE is missing.
// --new-file-each-time: PATH is removed after each save, so that every save
// makes it anew.
// --slow-file-flush MS: each flush of a regular file waits MS first, as on a
// slow disk.
// --spare-descriptors N: the saves (or the direct open) may open at most N
// descriptors beyond those open at the start (RLIMIT_NOFILE).
// Exit status 0 when every cvSaveImage reported success, 3 when one did not.
// --direct-open PATH only opens PATH as a direct write of it would
// (O_WRONLY | O_CREAT), for a test to compare a save with: 0 when the kernel
// allows it, 3 when not.
// Usage: save_image_main [OPTION...] PATH WIDTH HEIGHT SEED [REPEATS]
//        save_image_main [--spare-descriptors N] --direct-open PATH

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include "cvlegacy.h"
#include "durable_write.h"
#include "support/RecordedFileCalls.h"
#include "support/TestFrames.h"

namespace {

// Lowers RLIMIT_NOFILE so that only spare more descriptors can be opened
// (the lowest free one and the spare - 1 above it), and puts it back.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int spare) {
    if (spare < 0) return;
    const int lowestFree = dup(0);
    if (lowestFree < 0 || close(lowestFree) != 0 || getrlimit(RLIMIT_NOFILE, &before_) != 0) {
      return;
    }
    rlimit lowered = before_;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree + spare);
    set_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() {
    if (set_) (void)setrlimit(RLIMIT_NOFILE, &before_);
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  bool failed(int spare) const { return spare >= 0 && !set_; }

 private:
  rlimit before_{};
  bool set_ = false;
};

int directOpen(const char* path, int spare) {
  int fd = -1;
  {
    const DescriptorLimit limit(spare);
    if (limit.failed(spare)) return 2;
    fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    std::fprintf(stderr, "open: %s\n", std::strerror(errno));
    return 3;
  }
  return close(fd) == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool newFileEachTime = false;
  int spare = -1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    const std::string option = argv[first];
    if (option == "--named-scratch") {
      durable_write::allowUnnamedScratchFiles(false);
    } else if (option == "--new-file-each-time") {
      newFileEachTime = true;
    } else if (option == "--slow-file-flush" && first + 1 < argc) {
      balmot_test::slowFileFlushes(std::atoi(argv[++first]));
    } else if (option == "--spare-descriptors" && first + 1 < argc) {
      spare = std::atoi(argv[++first]);
    } else if (option == "--direct-open" && first + 2 == argc) {
      return directOpen(argv[first + 1], spare);
    } else {
      return 2;
    }
  }
  if (argc - first != 4 && argc - first != 5) return 2;
  const cv::Mat frame = balmot_test::texturedFrame(
      std::atoi(argv[first + 1]), std::atoi(argv[first + 2]), std::atoi(argv[first + 3]));
  const int repeats = argc - first == 5 ? std::atoi(argv[first + 4]) : 1;
  IplImage header = cvIplImage(frame);
  for (int i = 0; i < repeats; ++i) {
    int saved = 0;
    {
      const DescriptorLimit limit(spare);
      if (limit.failed(spare)) return 2;
      saved = cvSaveImage(argv[first], &header, nullptr);
    }
    if (saved == 0) {
      std::fprintf(stderr, "cvSaveImage: %s\n", std::strerror(errno));
      return 3;
    }
    if (newFileEachTime && unlink(argv[first]) != 0) {
      std::perror("unlink");
      return 2;
    }
  }
  return 0;
}
