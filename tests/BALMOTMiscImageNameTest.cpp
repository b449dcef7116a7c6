/*
 * Checks how an image file name is composed from a path, a base, an index with optional zero
 * padding and a format. A table runs the same arguments through the unbounded and the bounded form
 * of the call and expects equal results. Buffers are filled with a known character first, so that
 * a refused call can be shown to have left them alone. Separate tests cover empty and null text,
 * the exact capacity and very wide padding.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <ostream>

#include "BALMOT/BALMOTMisc/BALMOTMisc.h"

namespace {

struct ImageNameCase {
  int imgIndx;
  int zeroPaddingFormatSize;
  // The largest index that still gets padding: with 999, index 999 becomes 00999 but 1000 stays
  // 1000. It must be positive even when the padding size is 0.
  int maxZeroPaddingImgIndx;
  BALMOTResultCode code;
  const char* expected;  // nullptr: the buffer is left as it was
};

void PrintTo(const ImageNameCase& c, std::ostream* os) {
  *os << c.imgIndx << "/" << c.zeroPaddingFormatSize << "/" << c.maxZeroPaddingImgIndx;
}

class ConstructImageNameTable : public ::testing::TestWithParam<ImageNameCase> {};

TEST_P(ConstructImageNameTable, ComposesOrRefuses) {
  const ImageNameCase& c = GetParam();
  char name[64];
  std::memset(name, '#', sizeof name);
  // The terminator makes the filler a valid string of 63 characters, so the buffer can be compared
  // as text even after a refusal.
  name[sizeof name - 1] = '\0';
  const std::string before = name;

  EXPECT_EQ(constructImageName("frames/", "img_", c.imgIndx, "jpg", c.zeroPaddingFormatSize,
                               c.maxZeroPaddingImgIndx, name),
            c.code);
  EXPECT_EQ(std::string(name), c.expected != nullptr ? std::string(c.expected) : before);

  // The bounded form gives the same answer when the name fits.
  char bounded[64];
  std::memset(bounded, '#', sizeof bounded);
  bounded[sizeof bounded - 1] = '\0';
  EXPECT_EQ(constructImageName("frames/", "img_", c.imgIndx, "jpg", c.zeroPaddingFormatSize,
                               c.maxZeroPaddingImgIndx, bounded, sizeof bounded),
            c.code);
  // Both buffers began with the same filler, so this holds for refused cases too.
  EXPECT_EQ(std::string(bounded), std::string(name));
}

// Padding never cuts digits: 12345 with size 3 keeps all five. Sizes 0 and 1 both leave 7 as it
// is.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ConstructImageNameTable,
    ::testing::Values(ImageNameCase{7, 5, 999, BALMOT_OK, "frames/img_00007.jpg"},
                      ImageNameCase{999, 5, 999, BALMOT_OK, "frames/img_00999.jpg"},
                      ImageNameCase{1000, 5, 999, BALMOT_OK, "frames/img_1000.jpg"},
                      ImageNameCase{0, 4, 10, BALMOT_OK, "frames/img_0000.jpg"},
                      ImageNameCase{12345, 3, 99999, BALMOT_OK, "frames/img_12345.jpg"},
                      ImageNameCase{7, 0, 1, BALMOT_OK, "frames/img_7.jpg"},
                      ImageNameCase{7, 1, 999, BALMOT_OK, "frames/img_7.jpg"},
                      ImageNameCase{2147483647, 0, 1, BALMOT_OK, "frames/img_2147483647.jpg"},
                      ImageNameCase{-1, 5, 999, BALMOT_ERR_ARGUMENT, nullptr},
                      ImageNameCase{7, -1, 999, BALMOT_ERR_ARGUMENT, nullptr},
                      ImageNameCase{7, 0, 0, BALMOT_ERR_ARGUMENT, nullptr},
                      ImageNameCase{7, 5, 0, BALMOT_ERR_ARGUMENT, nullptr},
                      ImageNameCase{7, 5, -3, BALMOT_ERR_ARGUMENT, nullptr}));

// No separator is put between path, base and index, which is why the other tests pass a path that
// ends in its own slash.
TEST(ConstructImageName, EmptyPathAndBaseGiveIndexDotFormat) {
  char name[32];
  ASSERT_EQ(constructImageName("", "", 42, "png", 0, 1, name), BALMOT_OK);
  EXPECT_STREQ(name, "42.png");
}

TEST(ConstructImageName, BoundedFormRefusesANameThatDoesNotFitAndLeavesTheBuffer) {
  // "frames/img_00007.jpg" is 20 characters and needs 21 with its zero.
  char name[21];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(constructImageName("frames/", "img_", 7, "jpg", 5, 999, name, 20), BALMOT_ERR_ARGUMENT);
  // Compared one character at a time because the buffer holds no terminator here; a partial name
  // or a lone zero byte would show up.
  for (char c : name) EXPECT_EQ(c, 'x');
  EXPECT_EQ(constructImageName("frames/", "img_", 7, "jpg", 5, 999, name, 21), BALMOT_OK);
  EXPECT_STREQ(name, "frames/img_00007.jpg");
}

TEST(ConstructImageName, WidePaddingCountsTowardsTheCapacity) {
  char name[512];
  ASSERT_EQ(constructImageName("p/", "b", 3, "png", 299, 1000, name, sizeof name), BALMOT_OK);
  // Path, base, padded index, dot and format add up to 306 characters, which fit in 512 with the
  // terminator.
  EXPECT_EQ(std::strlen(name), 2 + 1 + 299 + 1 + 3u);
  // The index starts at position 3, after "p/b", and is 298 zeros followed by the digit.
  EXPECT_EQ(std::string(name).substr(3, 299), std::string(298, '0') + "3");
  // A padding size that no buffer (and no snprintf) could hold is refused.
  EXPECT_EQ(constructImageName("p/", "b", 3, "png", 2147483647, 1000, name, sizeof name),
            BALMOT_ERR_ARGUMENT);
  // This form is given no capacity to compare with, so the refusal has to come from the padding
  // size itself.
  EXPECT_EQ(constructImageName("p/", "b", 3, "png", 2147483647, 1000, name), BALMOT_ERR_ARGUMENT);
}

TEST(ConstructImageName, NullTextIsRefused) {
  char name[16] = "keep";
  EXPECT_EQ(constructImageName(nullptr, "b", 1, "png", 0, 1, name), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(constructImageName("p", "b", 1, nullptr, 0, 1, name), BALMOT_ERR_ARGUMENT);
  EXPECT_STREQ(name, "keep");
}

}  // namespace
