#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "cvlegacy.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::TempDir;

TEST(CvLegacyLoadImage, GivesAnAlignedBgrImageThatOpenCvReleases) {
  TempDir dir;
  cv::Mat bgr(3, 5, CV_8UC3);
  for (int i = 0; i < 45; ++i) bgr.data[i] = static_cast<std::uint8_t>(i * 5);
  ASSERT_TRUE(cv::imwrite(dir.file("a.png"), bgr));

  IplImage* img = cvLoadImage(dir.file("a.png").c_str(), 1);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 5);
  EXPECT_EQ(img->height, 3);
  EXPECT_EQ(img->nChannels, 3);
  EXPECT_EQ(img->depth, IPL_DEPTH_8U);
  EXPECT_EQ(img->widthStep, 16);  // 15 bytes of pixels, rows 4-byte aligned
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(0, std::memcmp(img->imageData + y * img->widthStep, bgr.ptr(y), 15)) << y;
  }
  cvReleaseImage(&img);
  EXPECT_EQ(img, nullptr);
}

TEST(CvLegacyLoadImage, GreyFileLoadsAsThreeChannels) {
  TempDir dir;
  ASSERT_TRUE(cv::imwrite(dir.file("g.png"), cv::Mat(2, 2, CV_8UC1, cv::Scalar(77))));
  IplImage* img = cvLoadImage(dir.file("g.png").c_str(), 1);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->nChannels, 3);
  EXPECT_EQ(static_cast<std::uint8_t>(img->imageData[2]), 77);
  cvReleaseImage(&img);
}

TEST(CvLegacyLoadImage, MissingOrUndecodableFileGivesNull) {
  TempDir dir;
  balmot_test::writeTextFile(dir.file("text.png"), "not an image");
  EXPECT_EQ(cvLoadImage(dir.file("none.png").c_str(), 1), nullptr);
  EXPECT_EQ(cvLoadImage(dir.file("text.png").c_str(), 1), nullptr);
  EXPECT_EQ(cvLoadImage(nullptr, 1), nullptr);
}

TEST(CvLegacySaveImage, WritesWhatLoadsBackAndReportsFailures) {
  TempDir dir;
  IplImage* img = cvCreateImage(cvSize(5, 2), IPL_DEPTH_8U, 3);
  for (int i = 0; i < img->imageSize; ++i) img->imageData[i] = static_cast<char>(i);
  EXPECT_NE(cvSaveImage(dir.file("s.png").c_str(), img, nullptr), 0);
  IplImage* back = cvLoadImage(dir.file("s.png").c_str(), 1);
  ASSERT_NE(back, nullptr);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(0, std::memcmp(back->imageData + y * 16, img->imageData + y * 16, 15));
  }
  // Unknown extension (OpenCV throws inside) and a folder that does not exist.
  EXPECT_EQ(cvSaveImage(dir.file("s.unknownformat").c_str(), img, nullptr), 0);
  EXPECT_EQ(cvSaveImage(dir.file("no/such/dir/s.png").c_str(), img, nullptr), 0);
  EXPECT_FALSE(balmot_test::fileExists(dir.file("no/such/dir/s.png")));
  cvReleaseImage(&back);
  cvReleaseImage(&img);
}

}  // namespace
