// BALMOT beside cv::Mat, both ways, without copying pixels:
// - a cv::Mat handed to BALMOT as an IplImage header (cvIplImage);
// - a cv::Mat header over a BALMOT record's buffer.
// Each result is checked against OpenCV's own routine; exit status 0 when
// they agree.
#include <cstdio>

#include <opencv2/core.hpp>

#include <BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h>
#include <BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h>

int main() {
  // cv::Mat to BALMOT: the negative computed in place through the header.
  cv::Mat frame(48, 64, CV_8UC3);
  cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
  cv::Mat expected;
  cv::bitwise_not(frame, expected);
  IplImage header = cvIplImage(frame);  // no copy: header.imageData is frame.data
  BALMOTResultCode code = computeNegativeImage(&header, &header);
  if (code != BALMOT_OK) {
    std::fprintf(stderr, "negative: code %d\n", code);
    return 1;
  }
  const bool negativeAgrees = cv::norm(frame, expected, cv::NORM_INF) == 0;

  // BALMOT to cv::Mat: the float record converted from the frame, seen as a
  // matrix; OpenCV's own conversion must give the same floats.
  BALMOTMultiChannelFloatImage floats;
  initMultiChannelFloatImage(&floats);
  code = allocateMultiChannelFloatImage(&floats, frame.cols, frame.rows, frame.channels());
  if (code == BALMOT_OK) code = convertIplImageToMultiChannelFloatImage(&header, &floats);
  if (code != BALMOT_OK) {
    std::fprintf(stderr, "float image: code %d\n", code);
    if (floats.m_ImgSize > 0) destroyMultiChannelFloatImage(&floats);
    return 1;
  }
  const cv::Mat view(floats.m_YMax, floats.m_XMax, CV_32FC(floats.m_ChannelNum), floats.m_Img,
                     floats.m_WidthStep * sizeof(float));
  cv::Mat converted;
  frame.convertTo(converted, CV_32F);
  const bool floatsAgree = cv::norm(view, converted, cv::NORM_INF) == 0;
  destroyMultiChannelFloatImage(&floats);  // view must not be used after this

  std::printf("negative %s cv::bitwise_not; float record %s cv::Mat::convertTo\n",
              negativeAgrees ? "equals" : "differs from", floatsAgree ? "equals" : "differs from");
  return negativeAgrees && floatsAgree ? 0 : 1;
}
