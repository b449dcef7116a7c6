// Checks a picture of inkflip's windows against the frame they name:
// check_shown_frames FRAME_FILE SHOWN_FRAME SHOWN_NEGATIVE
// Exit status 0 when the shown frame is the frame file's pixels exactly and
// the shown negative is 255 minus each of them; otherwise 1, saying how far
// off the two are (a picture of another frame is far off).

#include <cstdio>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fprintf(stderr, "usage: %s FRAME_FILE SHOWN_FRAME SHOWN_NEGATIVE\n", argv[0]);
    return 2;
  }
  const cv::Mat frame = cv::imread(argv[1], cv::IMREAD_COLOR);
  const cv::Mat shown = cv::imread(argv[2], cv::IMREAD_COLOR);
  const cv::Mat negative = cv::imread(argv[3], cv::IMREAD_COLOR);
  if (frame.empty() || shown.empty() || negative.empty()) {
    (void)std::fprintf(stderr, "check_shown_frames: a picture cannot be read\n");
    return 1;
  }
  if (shown.size() != frame.size() || negative.size() != frame.size()) {
    (void)std::fprintf(stderr, "check_shown_frames: the pictures are not the frame's size\n");
    return 1;
  }
  cv::Mat expectedNegative;
  cv::bitwise_not(frame, expectedNegative);
  const double frameOff = cv::norm(shown, frame, cv::NORM_INF);
  const double negativeOff = cv::norm(negative, expectedNegative, cv::NORM_INF);
  if (frameOff != 0 || negativeOff != 0) {
    (void)std::fprintf(stderr,
                       "check_shown_frames: the windows do not show %s and its negative (largest "
                       "difference %g in the frame, %g in the negative)\n",
                       argv[1], frameOff, negativeOff);
    return 1;
  }
  return 0;
}
