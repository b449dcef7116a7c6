// Writes a numbered sequence of colour frames of a small street scene, for
// trying the programs: clouds drifting over hills, a car and a van driving
// along a road at different speeds, a ball bouncing across and birds flying.
// Usage: make_sample_sequence FOLDER PREFIX COUNT WIDTH HEIGHT [FORMAT]
// Frame i (from 1) is FOLDER/PREFIX followed by i with four digits, a dot and
// FORMAT (png when not given).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "BALMOT/BALMOTMisc/BALMOTMisc.h"
#include "BALMOT/BALMOTResultCodes.h"
#include "cvlegacy/cvlegacy.h"

namespace {

constexpr double kPi = 3.14159265358979;

// Sky, sun, hills, a field with rows of crops and a road: drawn once.
cv::Mat drawBackground(int width, int height) {
  cv::Mat bg(height, width, CV_8UC3);
  const int horizon = height * 11 / 20;
  for (int y = 0; y < horizon; ++y) {
    const double t = static_cast<double>(y) / horizon;
    bg.row(y).setTo(cv::Scalar(235 - 60 * t, 190 - 40 * t, 120 - 50 * t));  // BGR: blue sky
  }
  cv::circle(bg, cv::Point(width * 4 / 5, height / 7), height / 14, cv::Scalar(90, 220, 255),
             cv::FILLED, cv::LINE_AA);
  std::vector<cv::Point> hills;
  for (int x = 0; x <= width; x += 8) {
    hills.emplace_back(x, horizon - static_cast<int>(height * (0.06 + 0.05 * std::sin(x * 0.013) +
                                                               0.03 * std::sin(x * 0.041 + 1))));
  }
  hills.emplace_back(width, horizon);
  hills.emplace_back(0, horizon);
  cv::fillPoly(bg, std::vector<std::vector<cv::Point>>{hills}, cv::Scalar(70, 130, 80),
               cv::LINE_AA);
  // The field: rows of crops that narrow towards the horizon, with a texture.
  const int roadTop = height * 3 / 4;
  cv::RNG rng(7);
  for (int y = horizon; y < roadTop; ++y) {
    const double depth = static_cast<double>(y - horizon) / (roadTop - horizon);
    for (int x = 0; x < width; ++x) {
      const double row = std::sin((x - width / 2.0) * (0.05 + 0.25 * (1 - depth)) / (0.3 + depth));
      const int shade = static_cast<int>(20 * row) + rng.uniform(-12, 13);
      bg.at<cv::Vec3b>(y, x) =
          cv::Vec3b(cv::saturate_cast<uchar>(40 + shade / 2), cv::saturate_cast<uchar>(150 + shade),
                    cv::saturate_cast<uchar>(90 + shade));
    }
  }
  // The road with a kerb and a dashed centre line.
  cv::rectangle(bg, cv::Point(0, roadTop), cv::Point(width, height), cv::Scalar(75, 75, 80),
                cv::FILLED);
  for (int y = roadTop; y < height; y += 2) {
    for (int x = (y / 2) % 3; x < width; x += 3) {
      bg.at<cv::Vec3b>(y, x) += cv::Vec3b(12, 12, 12);  // asphalt grain
    }
  }
  cv::rectangle(bg, cv::Point(0, roadTop), cv::Point(width, roadTop + height / 80),
                cv::Scalar(200, 200, 200), cv::FILLED);
  const int centre = (roadTop + height) / 2;
  for (int x = 0; x < width; x += width / 10) {
    cv::rectangle(bg, cv::Point(x, centre - 2), cv::Point(x + width / 20, centre + 2),
                  cv::Scalar(240, 240, 240), cv::FILLED);
  }
  return bg;
}

void drawCloud(cv::Mat& frame, cv::Point at, int size) {
  const cv::Scalar white(250, 250, 250);
  cv::ellipse(frame, at, cv::Size(size, size / 2), 0, 0, 360, white, cv::FILLED, cv::LINE_AA);
  cv::circle(frame, at + cv::Point(-size / 2, -size / 6), size / 2, white, cv::FILLED, cv::LINE_AA);
  cv::circle(frame, at + cv::Point(size / 3, -size / 4), size * 2 / 3, white, cv::FILLED,
             cv::LINE_AA);
}

// A vehicle whose wheels turn as it goes: x is its left end, phase the wheels' angle.
void drawVehicle(cv::Mat& frame, int x, int groundY, int length, const cv::Scalar& colour, bool van,
                 double phase) {
  const int h = length / 4;
  cv::rectangle(frame, cv::Point(x, groundY - h - h / 2), cv::Point(x + length, groundY - h / 3),
                colour, cv::FILLED, cv::LINE_AA);
  if (van) {
    cv::rectangle(frame, cv::Point(x, groundY - 2 * h - h / 2),
                  cv::Point(x + length * 2 / 3, groundY - h - h / 2), colour * 0.85, cv::FILLED,
                  cv::LINE_AA);
  } else {
    const std::vector<cv::Point> cabin = {{x + length / 4, groundY - h - h / 2},
                                          {x + length / 3, groundY - 2 * h - h / 4},
                                          {x + length * 2 / 3, groundY - 2 * h - h / 4},
                                          {x + length * 4 / 5, groundY - h - h / 2}};
    cv::fillConvexPoly(frame, cabin, cv::Scalar(230, 210, 160), cv::LINE_AA);
  }
  for (const int wx : {x + length / 5, x + length * 4 / 5}) {
    const cv::Point hub(wx, groundY - h / 3);
    cv::circle(frame, hub, h / 2, cv::Scalar(30, 30, 30), cv::FILLED, cv::LINE_AA);
    for (int k = 0; k < 3; ++k) {
      const double a = phase + k * kPi / 3;
      const cv::Point spoke(static_cast<int>(h / 2.5 * std::cos(a)),
                            static_cast<int>(h / 2.5 * std::sin(a)));
      cv::line(frame, hub - spoke, hub + spoke, cv::Scalar(190, 190, 190), 2, cv::LINE_AA);
    }
  }
}

void drawBird(cv::Mat& frame, cv::Point at, int span, double flap) {
  const int lift = static_cast<int>(span * 0.4 * std::sin(flap));
  const cv::Scalar dark(40, 40, 40);
  cv::line(frame, at, at + cv::Point(-span, -lift), dark, 2, cv::LINE_AA);
  cv::line(frame, at, at + cv::Point(span, -lift), dark, 2, cv::LINE_AA);
}

// Position on a loop of the given period (pixels), so that motion wraps round.
int wrap(double position, int period) {
  const int p = static_cast<int>(std::fmod(position, period));
  return p < 0 ? p + period : p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    (void)std::fprintf(stderr, "usage: %s FOLDER PREFIX COUNT WIDTH HEIGHT [FORMAT]\n", argv[0]);
    return 2;
  }
  const std::string folderPath = std::string(argv[1]) + "/";
  const char* const prefix = argv[2];
  const int count = std::atoi(argv[3]);
  const int width = std::atoi(argv[4]);
  const int height = std::atoi(argv[5]);
  const char* const format = argc == 7 ? argv[6] : "png";
  if (count <= 0 || width < 64 || height < 48) {
    (void)std::fprintf(stderr, "COUNT must be positive, WIDTH at least 64 and HEIGHT 48\n");
    return 2;
  }

  const cv::Mat background = drawBackground(width, height);
  const int roadTop = height * 3 / 4;
  const double scale = width / 640.0;  // speeds are in pixels per frame at 640 wide
  cv::Mat frame;
  for (int i = 1; i <= count; ++i) {
    const double t = i - 1;
    background.copyTo(frame);
    drawCloud(frame, cv::Point(wrap(40 + 0.4 * scale * t, width + 200) - 100, height / 8),
              height / 12);
    drawCloud(frame, cv::Point(wrap(380 * scale + 0.25 * scale * t, width + 200) - 100, height / 5),
              height / 16);
    for (int b = 0; b < 3; ++b) {
      const cv::Point bird(
          wrap(width - 1.8 * scale * t - b * 40 * scale, width + 100),
          height / 4 + b * height / 30 + static_cast<int>(height / 40.0 * std::sin(t * 0.05 + b)));
      drawBird(frame, bird, height / 60 + 3, t * 0.4 + b);
    }
    // A van on the far lane driving left, a car on the near lane driving right.
    const int vanLength = width / 5;
    drawVehicle(frame, wrap(width - 1.5 * scale * t, width + vanLength) - vanLength,
                (roadTop + height) / 2 - height / 40, vanLength, cv::Scalar(60, 90, 200), true,
                -t * 0.12);
    const int carLength = width / 6;
    drawVehicle(frame, wrap(3.2 * scale * t, width + carLength) - carLength, height - height / 30,
                carLength, cv::Scalar(200, 70, 40), false, t * 0.3);
    // A ball bouncing across the field.
    const int bounce = static_cast<int>(std::fabs(std::sin(t * 0.07)) * height / 5);
    cv::circle(
        frame,
        cv::Point(wrap(2.2 * scale * t + width / 3.0, width), roadTop - height / 30 - bounce),
        height / 30, cv::Scalar(30, 200, 250), cv::FILLED, cv::LINE_AA);
    cv::putText(frame, std::to_string(i), cv::Point(8, height - 8), cv::FONT_HERSHEY_SIMPLEX,
                height / 480.0, cv::Scalar(255, 255, 255), 2, cv::LINE_AA);

    // Named as inkflip composes its frames' names, written as it reads them.
    char path[1024];
    IplImage header = cvIplImage(frame);
    if (constructImageName(folderPath.c_str(), prefix, i, format, 4, 9999, path, sizeof path) !=
            BALMOT_OK ||
        cvSaveImage(path, &header, nullptr) == 0) {
      (void)std::fprintf(stderr, "cannot write frame %d to %s\n", i, folderPath.c_str());
      return 1;
    }
  }
  return 0;
}
