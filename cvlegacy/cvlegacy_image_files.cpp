#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "../BALMOT/detail/BALMOTCreateImage.h"
#include "cvlegacy.h"
#include "cvlegacy_quiet_log.h"
#include "cvlegacy_save_steps.h"
#include "durable_write.h"

namespace cvlegacy {
namespace {

// The extensions whose OpenCV encoder writes into memory: the formats a save
// takes, listed once here for the library, the programs, the docs and the
// tests (saveImageFormats). The others (.jp2, .exr, .hdr, .pic, .pfm, .sr,
// .ras) make cv::imencode go through a scratch file of OpenCV's own in the
// temporary folder, whose writes it does not check, which it leaves behind
// when it fails, and whose failure can end the process.
const char* const kInMemory[] = {".bmp", ".dib", ".jpeg", ".jpg",  ".jpe", ".png",  ".pbm", ".pgm",
                                 ".ppm", ".pnm", ".pam",  ".tiff", ".tif", ".webp", nullptr};

bool encodesInMemory(std::string extension) {
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* const* known = kInMemory; *known != nullptr; ++known) {
    if (extension == *known) return true;
  }
  return false;
}

// ".png" of "frames/a.png"; "" where the last name has no dot.
std::string extensionOf(const char* fileName) {
  const std::string name = fileName;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
  return name.substr(dot);
}

// Gives image (a header of decoded's size and type) decoded's pixels, when
// OpenCV's standard allocator made them (cv::fastMalloc, which cvCreateData
// also uses and cvReleaseImage's cvFree frees), decoded alone holds them, and
// they are laid out as the image's 4-byte aligned rows are (a row of 640 or
// 1920 colour pixels is). Marked USER_ALLOCATED, the buffer is left alone
// when decoded lets it go.
bool takePixels(const cv::Mat& decoded, IplImage* image) {
  cv::UMatData* u = decoded.u;
  if (u == nullptr || u->currAllocator != cv::Mat::getStdAllocator() || u->refcount != 1 ||
      (u->flags & cv::UMatData::USER_ALLOCATED) != 0 || decoded.data != u->origdata ||
      !decoded.isContinuous() || decoded.step[0] != static_cast<size_t>(image->widthStep) ||
      u->size != static_cast<size_t>(image->imageSize)) {
    return false;
  }
  u->flags |= cv::UMatData::USER_ALLOCATED;  // the image owns them now
  image->imageData = image->imageDataOrigin = reinterpret_cast<char*>(u->origdata);
  return true;
}

// Sets errno to error and gives false: a failed step's reason for the caller.
bool failWith(int error) {
  errno = error;
  return false;
}

}  // namespace

const char* const* saveImageFormats() { return kInMemory; }

int savesImageFormat(const char* fileName) {
  if (fileName == nullptr) return 0;
  try {
    return encodesInMemory(extensionOf(fileName)) ? 1 : 0;
  } catch (...) {
    return 0;  // no memory for the name's copy
  }
}

IplImage* loadImage(const char* fileName, int isColor) {
  if (fileName == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  IplImage* image = nullptr;
  const QuietOpenCvLog quiet;
  // A decoder that runs out of memory inside OpenCV's cv::imread is caught
  // there and gives an empty image: errno, set by the allocation that failed,
  // still tells.
  errno = 0;
  try {
    const int flags = isColor > 0    ? cv::IMREAD_COLOR
                      : isColor == 0 ? cv::IMREAD_GRAYSCALE
                                     : cv::IMREAD_UNCHANGED;
    const cv::Mat decoded = cv::imread(fileName, flags);
    if (decoded.empty()) {
      if (errno == 0) errno = EINVAL;
      return nullptr;
    }

    image = balmot_detail::createImageHeader(cvSize(decoded.cols, decoded.rows),
                                             cvIplDepth(decoded.type()), decoded.channels());
    if (image == nullptr) {
      errno = EOVERFLOW;  // more bytes than an IplImage counts
      return nullptr;
    }
    // The image takes the decoded pixels where it can: one buffer per load,
    // not a decoded one and a copy (the two, freed together, gave the heap
    // back to the system on every load, and each load took fresh pages).
    if (takePixels(decoded, image)) return image;
    if (!balmot_detail::createImageData(&image)) {
      errno = ENOMEM;
      return nullptr;
    }
    // The decoded rows are packed, the image's rows are 4-byte aligned: copy
    // row by row.
    const std::size_t rowBytes = static_cast<std::size_t>(decoded.cols) * decoded.elemSize();
    for (int y = 0; y < decoded.rows; ++y) {
      std::memcpy(image->imageData + static_cast<std::size_t>(y) * image->widthStep, decoded.ptr(y),
                  rowBytes);
    }
    return image;
  } catch (const cv::Exception& e) {
    if (image != nullptr) cvReleaseImage(&image);
    errno = e.code == cv::Error::StsNoMem ? ENOMEM : EINVAL;
  } catch (const std::bad_alloc&) {
    if (image != nullptr) cvReleaseImage(&image);
    errno = ENOMEM;
  } catch (...) {
    if (image != nullptr) cvReleaseImage(&image);
    errno = EINVAL;
  }
  return nullptr;
}

bool encodeImageFile(const char* fileName, const CvArr* image, const int* params,
                     std::vector<unsigned char>* bytes) {
  if (fileName == nullptr || image == nullptr || bytes == nullptr) return failWith(EINVAL);
  const QuietOpenCvLog quiet;
  try {
    std::vector<int> encoderParams;
    for (const int* p = params; p != nullptr && p[0] != 0; p += 2) {
      encoderParams.push_back(p[0]);
      encoderParams.push_back(p[1]);
    }
    // The encoder is chosen by the extension, as cv::imwrite chooses it.
    const std::string extension = extensionOf(fileName);
    if (!encodesInMemory(extension)) return failWith(ENOTSUP);
    // cv::imwrite does not check every write of every encoder (on a full disk
    // it reports success for a cut-short BMP, PPM or WebP), so the image is
    // encoded in memory and written only once all of it is there.
    return cv::imencode(extension, cv::cvarrToMat(image), *bytes, encoderParams) ||
           failWith(EINVAL);
  } catch (const std::bad_alloc&) {
    return failWith(ENOMEM);
  } catch (...) {
    // OpenCV throws for what it cannot encode (and for what is not an image).
    return failWith(EINVAL);
  }
}

int saveImage(const char* fileName, const CvArr* image, const int* params) {
  std::vector<uchar> encoded;
  if (!encodeImageFile(fileName, image, params, &encoded)) return 0;
  return durable_write::writeFileContents(fileName, encoded.data(), encoded.size()) ? 1 : 0;
}

}  // namespace cvlegacy
