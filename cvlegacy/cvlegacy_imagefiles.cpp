#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "cvlegacy.h"
#include "cvlegacy_quiet_log.h"
#include "cvlegacy_write_file.h"

namespace cvlegacy {
namespace {

// The extensions whose OpenCV encoder writes into memory. The others (.jp2,
// .exr, .hdr, .pic, .pfm, .sr, .ras) make cv::imencode go through a scratch
// file of OpenCV's own in the temporary folder, whose writes it does not check,
// which it leaves behind when it fails, and whose failure can end the process.
bool encodesInMemory(std::string extension) {
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const char* const kInMemory[] = {".bmp", ".dib",  ".jpeg", ".jpg", ".jpe",
                                          ".png", ".pbm",  ".pgm",  ".ppm", ".pnm",
                                          ".pam", ".tiff", ".tif",  ".webp"};
  return std::any_of(std::begin(kInMemory), std::end(kInMemory),
                     [&extension](const char* known) { return extension == known; });
}

// ".png" of "frames/a.png"; "" where the last name has no dot.
std::string extensionOf(const char* fileName) {
  const std::string name = fileName;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
  return name.substr(dot);
}

}  // namespace

int savesImageFormat(const char* fileName) {
  if (fileName == nullptr) return 0;
  try {
    return encodesInMemory(extensionOf(fileName)) ? 1 : 0;
  } catch (...) {
    return 0;  // no memory for the name's copy
  }
}

IplImage* loadImage(const char* fileName, int isColor) {
  if (fileName == nullptr) return nullptr;
  IplImage* image = nullptr;
  const QuietOpenCvLog quiet;
  try {
    const int flags = isColor > 0    ? cv::IMREAD_COLOR
                      : isColor == 0 ? cv::IMREAD_GRAYSCALE
                                     : cv::IMREAD_UNCHANGED;
    const cv::Mat decoded = cv::imread(fileName, flags);
    if (decoded.empty()) return nullptr;

    // cvCreateImage in its two steps: when the pixel data cannot be had,
    // OpenCV throws and the header made before it is released below.
    image = cvCreateImageHeader(cvSize(decoded.cols, decoded.rows), cvIplDepth(decoded.type()),
                                decoded.channels());
    cvCreateData(image);
    // The decoded rows are packed, the image's rows are 4-byte aligned: copy
    // row by row.
    const std::size_t rowBytes = static_cast<std::size_t>(decoded.cols) * decoded.elemSize();
    for (int y = 0; y < decoded.rows; ++y) {
      std::memcpy(image->imageData + static_cast<std::size_t>(y) * image->widthStep, decoded.ptr(y),
                  rowBytes);
    }
    return image;
  } catch (...) {
    if (image != nullptr) cvReleaseImage(&image);
    return nullptr;
  }
}

int saveImage(const char* fileName, const CvArr* image, const int* params) {
  if (fileName == nullptr || image == nullptr) return 0;
  const QuietOpenCvLog quiet;
  try {
    std::vector<int> encoderParams;
    for (const int* p = params; p != nullptr && p[0] != 0; p += 2) {
      encoderParams.push_back(p[0]);
      encoderParams.push_back(p[1]);
    }
    // The encoder is chosen by the extension, as cv::imwrite chooses it.
    const std::string extension = extensionOf(fileName);
    if (!encodesInMemory(extension)) return 0;
    // cv::imwrite does not check every write of every encoder (on a full disk
    // it reports success for a cut-short BMP, PPM or WebP), so the image is
    // encoded in memory and written only once all of it is there.
    std::vector<uchar> encoded;
    if (!cv::imencode(extension, cv::cvarrToMat(image), encoded, encoderParams)) return 0;
    return writeFileContents(fileName, encoded.data(), encoded.size()) ? 1 : 0;
  } catch (...) {
    // OpenCV throws for an unknown extension and for what it cannot encode.
    return 0;
  }
}

}  // namespace cvlegacy
