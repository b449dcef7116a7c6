#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Files read whole before decoding: at most this many bytes (a frame's file is
// a few MB; a larger one is decoded by cv::imread as it is read).
constexpr off_t kWholeFileBytes = off_t{256} << 20;

// The bytes of a regular file of at most kWholeFileBytes; false for anything
// else (missing, a FIFO or device, larger, or a read that fails or ends early).
bool readWholeFile(const char* fileName, std::vector<uchar>* bytes) {
  const int fd = open(fileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
               info.st_size <= kWholeFileBytes;
  if (whole) {
    bytes->resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    whole = got == bytes->size();
  }
  close(fd);
  return whole;
}

// Whether bytes begin as a file of a format whose OpenCV decoder reads from
// memory: JPEG, PNG, BMP, the PxM family and PAM, WebP, TIFF. For the others
// (JPEG 2000, OpenEXR, Radiance HDR, Sun raster, ...) cv::imdecode writes the
// bytes to a scratch file of OpenCV's own, unchecked; cv::imread reads them.
bool decodesFromMemory(const std::vector<uchar>& bytes) {
  const auto begins = [&bytes](const char* signature, std::size_t length, std::size_t at = 0) {
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, signature, length) == 0;
  };
  return begins("\xFF\xD8\xFF", 3) || begins("\x89PNG\r\n\x1A\n", 8) || begins("BM", 2) ||
         (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') ||
         (begins("RIFF", 4) && begins("WEBP", 4, 8)) ||
         // TIFF: "II*" and a zero byte, or "MM", a zero byte and "*".
         (begins("II*", 3) && bytes.size() >= 4 && bytes[3] == 0) ||
         (begins("MM", 2) && bytes.size() >= 4 && bytes[2] == 0 && bytes[3] == '*');
}

// Pixels allocated as cvCreateData allocates an image's (cv::fastMalloc, which
// cvReleaseImage's cvFree frees), whose ownership an image can take: a buffer
// marked USER_ALLOCATED is then left alone when the Mat lets it go.
class ImagePixelsAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                         cv::AccessFlag /*flags*/, cv::UMatUsageFlags /*usage*/) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step != nullptr) {
        if (data != nullptr && step[i] != CV_AUTOSTEP) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= static_cast<size_t>(sizes[i]);
    }
    auto* pixels = static_cast<uchar*>(data != nullptr ? data : cv::fastMalloc(total));
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = pixels;
    u->size = total;
    if (data != nullptr) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }
  bool allocate(cv::UMatData* u, cv::AccessFlag /*flags*/,
                cv::UMatUsageFlags /*usage*/) const override {
    return u != nullptr;
  }
  void deallocate(cv::UMatData* u) const override {
    if (u == nullptr) return;
    if ((u->flags & cv::UMatData::USER_ALLOCATED) == 0) cv::fastFree(u->origdata);
    delete u;
  }
};
cv::MatAllocator* imagePixels() {
  static ImagePixelsAllocator allocator;
  return &allocator;
}

// Gives image (a header of decoded's size and type) decoded's pixels, when
// they are this allocator's, held by decoded alone and laid out as the
// image's rows are (4-byte aligned: a row of 640 or 1920 colour pixels is).
bool takePixels(cv::Mat* decoded, IplImage* image) {
  cv::UMatData* u = decoded->u;
  if (u == nullptr || u->currAllocator != imagePixels() || u->refcount != 1 ||
      (u->flags & cv::UMatData::USER_ALLOCATED) != 0 || decoded->data != u->origdata ||
      !decoded->isContinuous() || decoded->step[0] != static_cast<size_t>(image->widthStep) ||
      u->size != static_cast<size_t>(image->imageSize)) {
    return false;
  }
  u->flags |= cv::UMatData::USER_ALLOCATED;  // the image owns them now
  image->imageData = image->imageDataOrigin = reinterpret_cast<char*>(u->origdata);
  return true;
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
    // A file read whole is decoded into pixels cvReleaseImage can free, which
    // become the image's own where its rows are laid out alike: one buffer
    // per load, not a decoded one and a copy (the two, freed together, gave
    // the heap back to the system on every load, and each load took fresh
    // pages). Other files, and formats OpenCV decodes only from a file, go
    // through cv::imread, which reads as it decodes.
    cv::Mat decoded;
    std::vector<uchar> bytes;
    if (readWholeFile(fileName, &bytes) && decodesFromMemory(bytes)) {
      decoded.allocator = imagePixels();
      (void)cv::imdecode(bytes, flags, &decoded);
      std::vector<uchar>().swap(bytes);
    } else {
      decoded = cv::imread(fileName, flags);
    }
    if (decoded.empty()) return nullptr;

    // cvCreateImage in its two steps: when the pixel data cannot be had,
    // OpenCV throws and the header made before it is released below.
    image = cvCreateImageHeader(cvSize(decoded.cols, decoded.rows), cvIplDepth(decoded.type()),
                                decoded.channels());
    if (takePixels(&decoded, image)) return image;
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
