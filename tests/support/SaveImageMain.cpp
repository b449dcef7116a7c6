// Saves the test frame of the given size and seed with cvSaveImage, so that a
// test can run the save in a process of its own (under a file-size limit, as
// another user, or to kill it half-way). REPEATS saves it that many times.
// --named-scratch: scratch files get names, as where O_TMPFILE is missing.
// Exit status 0 when every cvSaveImage reported success, 3 when one did not.
// --direct-open PATH only opens PATH as a direct write of it would
// (O_WRONLY | O_CREAT), for a test to compare a save with: 0 when the kernel
// allows it, 3 when not.
// Usage: save_image_main [--named-scratch] PATH WIDTH HEIGHT SEED [REPEATS]
//        save_image_main --direct-open PATH

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include "cvlegacy.h"
#include "cvlegacy_write_file.h"
#include "support/TestFrames.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--direct-open") == 0) {
    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      std::fprintf(stderr, "open: %s\n", std::strerror(errno));
      return 3;
    }
    return close(fd) == 0 ? 0 : 3;
  }
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--named-scratch") == 0) {
    cvlegacy::allowUnnamedScratchFiles(false);
    first = 2;
  }
  if (argc - first != 4 && argc - first != 5) return 2;
  const cv::Mat frame = balmot_test::texturedFrame(
      std::atoi(argv[first + 1]), std::atoi(argv[first + 2]), std::atoi(argv[first + 3]));
  const int repeats = argc - first == 5 ? std::atoi(argv[first + 4]) : 1;
  IplImage header = cvIplImage(frame);
  for (int i = 0; i < repeats; ++i) {
    if (cvSaveImage(argv[first], &header, nullptr) == 0) {
      std::fprintf(stderr, "cvSaveImage: %s\n", std::strerror(errno));
      return 3;
    }
  }
  return 0;
}
