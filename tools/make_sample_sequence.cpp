// Writes a numbered sequence of colour frames with something moving in them,
// for trying the programs: make_sample_sequence FOLDER PREFIX COUNT WIDTH HEIGHT
// Frame i (from 1) is FOLDER/PREFIX followed by i with four digits, ".png".

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

int main(int argc, char** argv) {
  if (argc != 6) {
    (void)std::fprintf(stderr, "usage: %s FOLDER PREFIX COUNT WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string prefix = argv[2];
  const int count = std::atoi(argv[3]);
  const int width = std::atoi(argv[4]);
  const int height = std::atoi(argv[5]);
  if (count <= 0 || width < 16 || height < 16) {
    (void)std::fprintf(stderr, "COUNT must be positive, WIDTH and HEIGHT at least 16\n");
    return 2;
  }

  cv::Mat frame(height, width, CV_8UC3);
  for (int i = 1; i <= count; ++i) {
    const double t = static_cast<double>(i - 1) / count;
    // A slowly shifting vertical gradient as the background.
    for (int y = 0; y < height; ++y) {
      const int shade = 40 + (150 * y) / height;
      frame.row(y).setTo(cv::Scalar(shade, 60 + 100 * t, 200 - shade / 2.0));
    }
    // A ball crossing the frame and a box circling its centre.
    const cv::Point ball(static_cast<int>(width * (0.1 + 0.8 * t)),
                         static_cast<int>(height * (0.5 + 0.3 * std::sin(6.283 * t))));
    cv::circle(frame, ball, height / 8, cv::Scalar(0, 220, 255), cv::FILLED, cv::LINE_AA);
    const cv::Point centre(width / 2 + static_cast<int>(width * 0.25 * std::cos(6.283 * t)),
                           height / 2 + static_cast<int>(height * 0.25 * std::sin(6.283 * t)));
    cv::rectangle(frame, centre - cv::Point(height / 10, height / 10),
                  centre + cv::Point(height / 10, height / 10), cv::Scalar(255, 80, 40),
                  cv::FILLED);
    cv::putText(frame, std::to_string(i), cv::Point(8, height - 8), cv::FONT_HERSHEY_SIMPLEX,
                height / 240.0, cv::Scalar(255, 255, 255), 2);

    char name[32];
    (void)std::snprintf(name, sizeof name, "%04d.png", i);
    std::string path = folder;
    path += "/";
    path += prefix;
    path += name;
    if (!cv::imwrite(path, frame)) {
      (void)std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
