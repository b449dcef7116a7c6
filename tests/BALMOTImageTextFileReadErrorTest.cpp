// The image text readers when the file's read fails part-way, as a disk
// error does. fread and its fortified form stand in this program: from the
// chosen call on, the stream is first pointed at a descriptor of a folder, so
// that the C library's own read fails (EISDIR) and sets the stream's error
// flag, as an I/O error would.

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelIntImage.h"
#include "support/TestFiles.h"

namespace {

int failFromCall = 0;  // 0: never
int calls = 0;

void breakTheStreamWhenDue(std::FILE* stream) {
  ++calls;
  if (failFromCall == 0 || calls < failFromCall) return;
  const int folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)dup2(folder, fileno(stream));
    (void)close(folder);
  }
}

}  // namespace

extern "C" std::size_t __real_fread(void* out, std::size_t size, std::size_t count,
                                    std::FILE* stream);
extern "C" std::size_t __wrap_fread(void* out, std::size_t size, std::size_t count,
                                    std::FILE* stream) {
  breakTheStreamWhenDue(stream);
  return __real_fread(out, size, count, stream);
}
extern "C" std::size_t __real___fread_chk(void* out, std::size_t room, std::size_t size,
                                          std::size_t count, std::FILE* stream);
extern "C" std::size_t __wrap___fread_chk(void* out, std::size_t room, std::size_t size,
                                          std::size_t count, std::FILE* stream) {
  breakTheStreamWhenDue(stream);
  return __real___fread_chk(out, room, size, count, stream);
}

namespace {

// The readers take the file 64 KiB at a time. Every element is 1 but one,
// 123456, whose first three digits end the first 64 KiB: a read that fails
// there leaves "123" to be taken for it.
constexpr std::size_t kFirstRead = 1 << 16;
std::string fileCuttingAnElement(bool cutIsTheLast, int* count) {
  const std::string header = "00000 1 1\n";  // the width, written once the count is known
  std::string text = header;
  while (text.size() + 2 <= kFirstRead - 3) text += "1\n";
  text.resize(kFirstRead - 3, '\n');
  text += "123456\n";
  *count = 0;
  for (std::size_t i = header.size(); i < text.size(); ++i) {
    if (text[i] != '\n' && text[i - 1] == '\n') ++*count;
  }
  if (!cutIsTheLast) {
    for (int i = 0; i < 10; ++i) text += "1\n";
    *count += 10;
  }
  const std::string width = std::to_string(*count);  // at most 5 digits
  text.replace(5 - width.size(), width.size(), width);
  return text;
}

struct Case {
  const char* what;
  bool cutIsTheLast;
  bool integers;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

// What readImage made of the file in a fresh record of either kind: its
// code, the element fromTheEnd-th from the end (when read) and the buffer
// the record held afterwards.
struct ReadBack {
  BALMOTResultCode code = BALMOT_ERR_ARGUMENT;
  double cutValue = 0;
  const void* buffer = nullptr;
};
template <class Image>
ReadBack readBack(const std::string& path, void (*init)(Image*),
                  BALMOTResultCode (*destroy)(Image*), std::size_t fromTheEnd) {
  Image img;
  init(&img);
  ReadBack back;
  back.code = readImage(&img, path.c_str());
  back.buffer = img.m_Img;
  if (back.code == BALMOT_OK) back.cutValue = img.m_Img[img.m_ImgSize - fromTheEnd];
  (void)destroy(&img);
  return back;
}

class ImageTextReadError : public ::testing::TestWithParam<Case> {};

// A read that fails is a failed read, even where what came before it could
// pass for the whole file (the last element cut short), and the record stays
// as it was.
TEST_P(ImageTextReadError, IsAFailedReadAndLeavesTheRecord) {
  const Case& c = GetParam();
  balmot_test::TempDir dir;
  int count = 0;
  balmot_test::writeTextFile(dir.file("image.txt"), fileCuttingAnElement(c.cutIsTheLast, &count));
  const std::string path = dir.file("image.txt");
  for (const int failFrom : {0, 2}) {
    failFromCall = failFrom;
    calls = 0;
    const std::size_t fromTheEnd = c.cutIsTheLast ? 1 : 11;
    const ReadBack back =
        c.integers
            ? readBack(path, initMultiChannelIntImage, destroyMultiChannelIntImage, fromTheEnd)
            : readBack(path, initMultiChannelFloatImage, destroyMultiChannelFloatImage, fromTheEnd);
    failFromCall = 0;
    if (failFrom == 0) {  // the file itself reads whole
      ASSERT_EQ(back.code, BALMOT_OK) << c.what;
      EXPECT_EQ(back.cutValue, 123456) << c.what;
      continue;
    }
    EXPECT_GE(calls, 2) << c.what << ": the reader never came to its second read";
    EXPECT_EQ(back.code, BALMOT_ERR_FILE)
        << c.what << " (the cut element read as " << back.cutValue << ")";
    EXPECT_EQ(back.buffer, nullptr) << c.what;
  }
}

// The header's last field cut by a failed read ("12" read as "1"): a failed
// read, not a header of another size, and the allocated record keeps its
// elements.
TEST(ImageTextReadErrorInTheHeader, IsAFailedReadNotAnotherSize) {
  balmot_test::TempDir dir;
  std::string text(kFirstRead - 5, ' ');  // white space before the header
  text += "1 1 12\n";
  for (int i = 0; i < 12; ++i) text += "7\n";
  balmot_test::writeTextFile(dir.file("image.txt"), text);
  for (const int failFrom : {0, 2}) {
    BALMOTMultiChannelFloatImage img;
    initMultiChannelFloatImage(&img);
    ASSERT_EQ(allocateMultiChannelFloatImage(&img, 1, 1, 12), BALMOT_OK);
    for (int i = 0; i < 12; ++i) img.m_Img[i] = 0.5f;
    failFromCall = failFrom;
    calls = 0;
    const BALMOTResultCode code = readImage(&img, dir.file("image.txt").c_str());
    failFromCall = 0;
    if (failFrom == 0) {
      EXPECT_EQ(code, BALMOT_OK);
      EXPECT_EQ(img.m_Img[11], 7.0f);
    } else {
      EXPECT_GE(calls, 2) << "the reader never came to its second read";
      EXPECT_EQ(code, BALMOT_ERR_FILE);
      EXPECT_EQ(img.m_Img[11], 0.5f);
    }
    destroyMultiChannelFloatImage(&img);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ImageTextReadError,
    ::testing::Values(Case{"floats, the last element cut", true, false},
                      Case{"floats, an element in the middle cut", false, false},
                      Case{"integers, the last element cut", true, true},
                      Case{"integers, an element in the middle cut", false, true}),
    [](const ::testing::TestParamInfo<Case>& param) {
      return std::string(param.param.integers ? "Integers" : "Floats") +
             (param.param.cutIsTheLast ? "_LastElementCut" : "_MiddleElementCut");
    });

}  // namespace
