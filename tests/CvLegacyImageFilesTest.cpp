#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "cvlegacy.h"
#include "support/ChildProcess.h"
#include "support/ColourSaveFormats.h"
#include "support/TestFiles.h"
#include "support/TestFrames.h"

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

// Each thread keeps its decoding buffers for the next load: a file that cannot
// be read or decoded after one that could must still give NULL, never the
// earlier pixels, and sizes may change from load to load.
TEST(CvLegacyLoadImage, ReusedBuffersNeverGiveAnEarlierImage) {
  TempDir dir;
  const cv::Mat big = balmot_test::texturedFrame(64, 48, 1);
  const cv::Mat small = balmot_test::texturedFrame(16, 12, 2);
  ASSERT_TRUE(cv::imwrite(dir.file("big.png"), big));
  ASSERT_TRUE(cv::imwrite(dir.file("small.png"), small));
  ASSERT_TRUE(cv::imwrite(dir.file("big.jpg"), big));
  const std::string jpeg = balmot_test::readTextFile(dir.file("big.jpg"));
  balmot_test::writeTextFile(dir.file("cut.jpg"), jpeg.substr(0, 20));  // a JPEG cut short
  balmot_test::writeTextFile(dir.file("text.png"), "not an image");
  balmot_test::writeTextFile(dir.file("empty.png"), "");

  const struct {
    const char* file;
    const cv::Mat* expected;  // nullptr: NULL expected
  } loads[] = {{"big.png", &big},     {"cut.jpg", nullptr},  {"big.png", &big},
               {"text.png", nullptr}, {"small.png", &small}, {"empty.png", nullptr},
               {"big.png", &big},     {"none.png", nullptr}, {"small.png", &small}};
  for (const auto& load : loads) {
    IplImage* img = cvLoadImage(dir.file(load.file).c_str(), 1);
    if (load.expected == nullptr) {
      EXPECT_EQ(img, nullptr) << load.file;
    } else {
      ASSERT_NE(img, nullptr) << load.file;
      EXPECT_EQ(cv::norm(cv::cvarrToMat(img), *load.expected, cv::NORM_INF), 0) << load.file;
    }
    if (img != nullptr) cvReleaseImage(&img);
  }
}

// Where an image's 4-byte aligned rows are laid out as the decoded ones, the
// image takes the decoded pixels; elsewhere they are copied. Either way the
// image holds what cv::imread gives, and cvReleaseImage frees it (the
// sanitizer build checks the freeing).
TEST(CvLegacyLoadImage, GivesImreadsPixelsWhetherRowsAreTakenOrCopied) {
  TempDir dir;
  const struct {
    int isColor;
    int imreadFlags;
    int type;
  } kinds[] = {{1, cv::IMREAD_COLOR, CV_8UC3},      {1, cv::IMREAD_COLOR, CV_8UC1},
               {0, cv::IMREAD_GRAYSCALE, CV_8UC1},  {0, cv::IMREAD_GRAYSCALE, CV_8UC3},
               {-1, cv::IMREAD_UNCHANGED, CV_8UC1}, {-1, cv::IMREAD_UNCHANGED, CV_16UC1},
               {-1, cv::IMREAD_UNCHANGED, CV_8UC4}};
  for (const auto& kind : kinds) {
    for (const int width : {4, 5, 6, 7, 640}) {
      cv::Mat frame(9, width, kind.type);
      cv::randu(frame, 0, kind.type == CV_16UC1 ? 65535 : 255);
      const std::string path = dir.file("w" + std::to_string(width) + ".png");
      ASSERT_TRUE(cv::imwrite(path, frame));
      const cv::Mat expected = cv::imread(path, kind.imreadFlags);
      IplImage* img = cvLoadImage(path.c_str(), kind.isColor);
      ASSERT_NE(img, nullptr) << path;
      EXPECT_EQ(img->widthStep % 4, 0);
      ASSERT_EQ(img->nChannels, expected.channels()) << path << " as " << kind.isColor;
      ASSERT_EQ(img->depth, cvIplDepth(expected.type())) << path << " as " << kind.isColor;
      EXPECT_EQ(cv::norm(cv::cvarrToMat(img), expected, cv::NORM_INF), 0)
          << path << " as " << kind.isColor;
      cvReleaseImage(&img);
    }
  }
}

// No format goes through a scratch file of OpenCV's (cv::imdecode would write
// one for those it decodes only from a file, Radiance HDR here): with its
// temporary folder unwritable every one still loads, with cv::imread's pixels.
TEST(CvLegacyLoadImage, NoFormatNeedsAScratchFile) {
  TempDir dir;
  const cv::Mat frame = balmot_test::texturedFrame(20, 14, 3);
  cv::Mat radiance;
  frame.convertTo(radiance, CV_32FC3, 1.0 / 64);
  std::vector<std::string> files;
  for (const char* extension : {"png", "jpg", "bmp", "ppm", "webp", "tiff", "hdr"}) {
    const std::string path = dir.file(std::string("f.") + extension);
    ASSERT_TRUE(cv::imwrite(path, std::string(extension) == "hdr" ? radiance : frame)) << path;
    files.push_back(path);
  }
  std::vector<cv::Mat> expected;
  for (const std::string& path : files) expected.push_back(cv::imread(path, cv::IMREAD_COLOR));
  const char* before = std::getenv("OPENCV_TEMP_PATH");
  const std::string saved = before != nullptr ? before : "";
  ASSERT_EQ(setenv("OPENCV_TEMP_PATH", dir.file("no/such/folder").c_str(), 1), 0);
  std::vector<IplImage*> loaded;
  for (const std::string& path : files) loaded.push_back(cvLoadImage(path.c_str(), 1));
  if (before != nullptr) {
    (void)setenv("OPENCV_TEMP_PATH", saved.c_str(), 1);
  } else {
    (void)unsetenv("OPENCV_TEMP_PATH");
  }
  for (std::size_t k = 0; k < files.size(); ++k) {
    ASSERT_FALSE(expected[k].empty()) << files[k];
    ASSERT_NE(loaded[k], nullptr) << files[k];
    EXPECT_EQ(cv::norm(cv::cvarrToMat(loaded[k]), expected[k], cv::NORM_INF), 0) << files[k];
    cvReleaseImage(&loaded[k]);
  }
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

struct FailedSaveCase {
  const char* what;
  const char* name;  // under the test's folder; nullptr: a null name
  bool nullImage;
  int error;  // the errno the failed save leaves
};

void PrintTo(const FailedSaveCase& c, std::ostream* os) { *os << c.what; }

class CvLegacyFailedSave : public ::testing::TestWithParam<FailedSaveCase> {};

// Every failed save says why in errno: the refused format or image, or the
// failing call's own reason. Nothing is left behind.
TEST_P(CvLegacyFailedSave, SetsErrnoToItsReason) {
  const FailedSaveCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("folder.png").c_str(), 0700), 0);
  const auto before = balmot_test::folderEntries(dir.path());
  const cv::Mat colour = balmot_test::texturedFrame(6, 4, 1);
  IplImage header = cvIplImage(colour);
  const std::string path = c.name != nullptr ? dir.file(c.name) : "";
  errno = 0;
  EXPECT_EQ(cvSaveImage(c.name != nullptr ? path.c_str() : nullptr, c.nullImage ? nullptr : &header,
                        nullptr),
            0);
  EXPECT_EQ(errno, c.error) << std::strerror(errno);
  EXPECT_EQ(balmot_test::folderEntries(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, CvLegacyFailedSave,
    ::testing::Values(FailedSaveCase{"unknown format", "a.unknownformat", false, ENOTSUP},
                      FailedSaveCase{"no extension", "a", false, ENOTSUP},
                      FailedSaveCase{"format encoded through a scratch file", "a.jp2", false,
                                     ENOTSUP},
                      FailedSaveCase{"null image", "a.png", true, EINVAL},
                      FailedSaveCase{"null name", nullptr, false, EINVAL},
                      FailedSaveCase{"grey only format for a colour image", "a.pgm", false, EINVAL},
                      FailedSaveCase{"missing folder", "none/a.png", false, ENOENT},
                      FailedSaveCase{"a folder under the name", "folder.png", false, EISDIR}),
    [](const ::testing::TestParamInfo<FailedSaveCase>& param) {
      std::string name;
      for (const char* c = param.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
      }
      return name;
    });

// A folder this process may not write: the save fails with the errno that a
// direct open of the same path gets, or succeeds where that open may (root).
TEST(CvLegacyFailedSave, UnwritableFolderGivesTheDirectOpensErrno) {
  TempDir dir;
  const std::string folder = dir.file("locked");
  ASSERT_EQ(mkdir(folder.c_str(), 0500), 0);
  const std::string direct = folder + "/direct.png";
  errno = 0;
  const int fd = open(direct.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  const int directError = fd < 0 ? errno : 0;
  if (fd >= 0) {
    EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(unlink(direct.c_str()), 0);
  }
  const cv::Mat frame = balmot_test::texturedFrame(6, 4, 1);
  IplImage header = cvIplImage(frame);
  errno = 0;
  const int saved = cvSaveImage((folder + "/a.png").c_str(), &header, nullptr);
  EXPECT_EQ(saved != 0, fd >= 0);
  if (saved == 0) {
    EXPECT_EQ(errno, directError) << std::strerror(errno);
  }
  (void)chmod(folder.c_str(), 0700);
}

// Under a file-size limit the save fails with EFBIG, and says so.
TEST(CvLegacyFailedSave, FileSizeLimitGivesEfbig) {
  TempDir dir;
  const balmot_test::ProcessResult limited = balmot_test::runProcess(
      {SAVE_IMAGE_MAIN_PATH, dir.file("a.bmp"), "640", "480", "2"}, "", "", {}, 60, 64 * 1024);
  EXPECT_EQ(limited.exitStatus, 3);
  EXPECT_NE(limited.err.find(std::string("cvSaveImage: ") + std::strerror(EFBIG)),
            std::string::npos)
      << limited.err;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool lossless(const std::string& ext) {
  const std::string lower = lowerCase(ext);
  return lower != "jpg" && lower != "jpeg" && lower != "jpe" && lower != "webp";
}

// Decoded file against the frame: exact for lossless formats, close for the others.
void expectDecodesTo(const std::string& path, const cv::Mat& frame, const std::string& ext) {
  const cv::Mat back = cv::imread(path, cv::IMREAD_COLOR);
  ASSERT_FALSE(back.empty()) << path;
  ASSERT_EQ(back.size(), frame.size()) << path;
  if (lossless(ext)) {
    EXPECT_EQ(cv::norm(back, frame, cv::NORM_INF), 0) << path;
  } else {
    EXPECT_GT(cv::PSNR(back, frame), 28) << path;
  }
}

class CvLegacySaveImageFormats : public ::testing::TestWithParam<std::string> {};

// A full disk, made without privileges: the saving process may write no file
// beyond 64 KiB, and every format's encoding of the large frame is bigger.
TEST_P(CvLegacySaveImageFormats, FullDiskFailsAndKeepsTheEarlierFile) {
  const std::string ext = GetParam();
  TempDir dir;
  const std::string path = dir.file("frame." + ext);
  const cv::Mat small = balmot_test::texturedFrame(16, 12, 1);
  IplImage smallHeader = cvIplImage(small);
  ASSERT_NE(cvSaveImage(path.c_str(), &smallHeader, nullptr), 0);
  const std::string earlier = balmot_test::readTextFile(path);

  // OpenCV's scratch folder does not exist: an encoder that went through a
  // scratch file instead of memory would fail here.
  const std::vector<std::string> noScratch{"OPENCV_TEMP_PATH=" + dir.file("none"),
                                           "TMPDIR=" + dir.file("none")};
  const balmot_test::ProcessResult full = balmot_test::runProcess(
      {SAVE_IMAGE_MAIN_PATH, path, "640", "480", "2"}, "", "", noScratch, 60, 64 * 1024);
  EXPECT_EQ(full.exitStatus, 3) << ext << " reported success on a full disk";
  EXPECT_EQ(balmot_test::readTextFile(path), earlier) << ext;
  expectDecodesTo(path, small, ext);
  EXPECT_EQ(balmot_test::folderEntries(dir.path()).size(), 1u) << "a temporary was left behind";

  // With room the same save succeeds and the file holds the whole frame.
  const balmot_test::ProcessResult roomy =
      balmot_test::runProcess({SAVE_IMAGE_MAIN_PATH, path, "640", "480", "2"}, "", "", noScratch);
  EXPECT_EQ(roomy.exitStatus, 0) << ext << roomy.err;
  expectDecodesTo(path, balmot_test::texturedFrame(640, 480, 2), ext);
  EXPECT_EQ(balmot_test::folderEntries(dir.path()).size(), 1u);
}

// The library's formats whose encoder takes the tests' colour frames, and
// one in capitals, since case is ignored.
std::vector<std::string> fullDiskFormats() {
  std::vector<std::string> formats = balmot_test::colourSaveFormats();
  formats.emplace_back("JPEG");
  return formats;
}

INSTANTIATE_TEST_SUITE_P(Formats, CvLegacySaveImageFormats, ::testing::ValuesIn(fullDiskFormats()));

std::vector<std::string> savedFormatList() {
  std::vector<std::string> formats;
  for (const char* const* format = cvlegacy::saveImageFormats(); *format != nullptr; ++format) {
    formats.emplace_back(*format);
  }
  return formats;
}

// Each extension of the table is taken, in any case; nothing else is.
TEST(CvLegacySaveFormats, SavesImageFormatTakesExactlyTheTable) {
  const std::vector<std::string> formats = savedFormatList();
  ASSERT_FALSE(formats.empty());
  for (const std::string& format : formats) {
    EXPECT_EQ(format, lowerCase(format));
    EXPECT_EQ(cvlegacy::savesImageFormat(("a" + format).c_str()), 1) << format;
    std::string upper = format;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(cvlegacy::savesImageFormat(("a" + upper).c_str()), 1) << upper;
    EXPECT_EQ(cvlegacy::savesImageFormat(("a" + format + "x").c_str()), 0) << format;
  }
  for (const char* other : {"a.jp2", "a.exr", "a.hdr", "a.pic", "a.pfm", "a.sr", "a.ras", "a."}) {
    EXPECT_EQ(cvlegacy::savesImageFormat(other), 0) << other;
  }
}

// docs/saving.md lists the formats below its mark "<!-- the save formats -->"
// as one line of extensions; they are the table's, in its order.
TEST(CvLegacySaveFormats, DocsListTheLibrarysTable) {
  const std::string page = balmot_test::readTextFile(BALMOT_SOURCE_DIR "/docs/saving.md");
  const std::string mark = "<!-- the save formats -->\n";
  const std::size_t at = page.find(mark);
  ASSERT_NE(at, std::string::npos) << "docs/saving.md has no mark " << mark;
  const std::size_t start = at + mark.size();
  std::string line = page.substr(start, page.find('\n', start) - start);
  ASSERT_GE(line.size(), 2u);
  ASSERT_EQ(line.front(), '`');
  ASSERT_EQ(line.back(), '`');
  line = line.substr(1, line.size() - 2);
  std::vector<std::string> listed;
  for (std::size_t from = 0; from <= line.size();) {
    const std::size_t space = std::min(line.find(' ', from), line.size());
    listed.push_back(line.substr(from, space - from));
    from = space + 1;
  }
  EXPECT_EQ(listed, savedFormatList());
}

TEST(CvLegacySaveImage, ReplacingKeepsTheEarlierFilesPermissions) {
  TempDir dir;
  const std::string path = dir.file("frame.png");
  const cv::Mat frame = balmot_test::texturedFrame(8, 8, 3);
  IplImage header = cvIplImage(frame);
  ASSERT_NE(cvSaveImage(path.c_str(), &header, nullptr), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_NE(cvSaveImage(path.c_str(), &header, nullptr), 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// The layer mutes OpenCV's warnings while it works; callers in several
// threads at once must still find the caller's own level afterwards.
TEST(CvLegacyLoadImage, ConcurrentCallsRestoreTheCallersLogLevel) {
  using cv::utils::logging::LOG_LEVEL_INFO;
  const auto before = cv::utils::logging::setLogLevel(LOG_LEVEL_INFO);
  TempDir dir;
  const std::string missing = dir.file("missing.png");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&missing] {
      for (int i = 0; i < 300; ++i) EXPECT_EQ(cvLoadImage(missing.c_str(), 1), nullptr);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(cv::utils::logging::getLogLevel(), LOG_LEVEL_INFO);
  (void)cv::utils::logging::setLogLevel(before);
}

}  // namespace
