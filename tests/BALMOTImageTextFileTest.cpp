#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelIntImage.h"
#include "BALMOT/detail/BALMOTImageTextFile.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::readTextFile;
using balmot_test::TempDir;
using balmot_test::writeTextFile;

std::string fixture(const std::string& name) {
  return std::string(BALMOT_FIXTURE_DIR) + "/imagetext/" + name;
}

BALMOTMultiChannelFloatImage floatImage(int x, int y, int c, const std::vector<float>& values) {
  BALMOTMultiChannelFloatImage img;
  initMultiChannelFloatImage(&img);
  EXPECT_EQ(allocateMultiChannelFloatImage(&img, x, y, c), BALMOT_OK);
  for (int i = 0; i < img.m_ImgSize; ++i) img.m_Img[i] = values[static_cast<std::size_t>(i)];
  return img;
}

std::vector<float> elements(const BALMOTMultiChannelFloatImage& img) {
  return {img.m_Img, img.m_Img + img.m_ImgSize};
}

TEST(FloatImageWrite, WritesHeaderThenElementsWithSixDecimals) {
  TempDir dir;
  BALMOTMultiChannelFloatImage img = floatImage(2, 1, 3, {12.5f, -1.0f, 0.0000001f, 0, 255, 1e10f});
  ASSERT_EQ(writeImage(&img, dir.file("f.txt").c_str()), BALMOT_OK);
  EXPECT_EQ(readTextFile(dir.file("f.txt")),
            "2\n1\n3\n12.500000\n-1.000000\n0.000000\n0.000000\n255.000000\n10000000000.000000\n");
  destroyMultiChannelFloatImage(&img);
}

// Every element is written exactly as printf("%f\n") writes it, over values of
// every magnitude, signed zeros, infinities and NaNs.
TEST(FloatImageWrite, MatchesPrintfForAnyFloat) {
  std::mt19937 random(12345);
  std::vector<float> values = {0.0f,
                               -0.0f,
                               0.5f,
                               2.5f,
                               0.0000005f,
                               -0.0000005f,
                               1.0e-7f,
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN()};
  while (values.size() < 20000) {
    const std::uint32_t bits = static_cast<std::uint32_t>(random());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    values.push_back(f);
    values.push_back(static_cast<float>(random() % 2000000) / 1000.0f - 1000.0f);
  }
  TempDir dir;
  BALMOTMultiChannelFloatImage img = floatImage(static_cast<int>(values.size()), 1, 1, values);
  ASSERT_EQ(writeImage(&img, dir.file("f.txt").c_str()), BALMOT_OK);
  std::string expected = std::to_string(values.size()) + "\n1\n1\n";
  char line[128];
  for (const float v : values) {
    std::snprintf(line, sizeof line, "%f\n", static_cast<double>(v));
    expected += line;
  }
  EXPECT_TRUE(readTextFile(dir.file("f.txt")) == expected);
  destroyMultiChannelFloatImage(&img);
}

TEST(IntImageTextFile, RoundTripsExactlyIncludingExtremes) {
  TempDir dir;
  BALMOTMultiChannelIntImage img;
  initMultiChannelIntImage(&img);
  ASSERT_EQ(allocateMultiChannelIntImage(&img, 3, 2, 1), BALMOT_OK);
  const std::int32_t values[6] = {
      0, -1, 42, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
      7};
  std::memcpy(img.m_Img, values, sizeof values);
  ASSERT_EQ(writeImage(&img, dir.file("i.txt").c_str()), BALMOT_OK);
  EXPECT_EQ(readTextFile(dir.file("i.txt")), "3\n2\n1\n0\n-1\n42\n-2147483648\n2147483647\n7\n");

  BALMOTMultiChannelIntImage back;
  initMultiChannelIntImage(&back);
  ASSERT_EQ(readImage(&back, dir.file("i.txt").c_str()), BALMOT_OK);
  EXPECT_EQ(back.m_XMax, 3);
  EXPECT_EQ(back.m_YMax, 2);
  EXPECT_EQ(back.m_ChannelNum, 1);
  EXPECT_EQ(back.m_WidthStep, 3);
  EXPECT_EQ(back.m_ImgSize, 6);
  EXPECT_EQ(0, std::memcmp(back.m_Img, values, sizeof values));

  // The integer reader refuses an allocated record, even for a missing file.
  EXPECT_EQ(readImage(&back, dir.file("none.txt").c_str()), BALMOT_ERR_RECORD_STATE);
  destroyMultiChannelIntImage(&img);
  destroyMultiChannelIntImage(&back);
}

// Many integers of every length, so that numbers lie across the reader's
// buffer boundaries: each is read back as written.
TEST(IntImageTextFile, RoundTripsAFileLongerThanTheReadersBuffer) {
  constexpr int kCount = 200003;
  BALMOTMultiChannelIntImage img;
  initMultiChannelIntImage(&img);
  ASSERT_EQ(allocateMultiChannelIntImage(&img, kCount, 1, 1), BALMOT_OK);
  std::uint32_t state = 12345;
  for (int i = 0; i < kCount; ++i) {
    state = state * 1664525u + 1013904223u;
    const int digits = static_cast<int>(state >> 28) % 10;  // 0 to 9 digits kept
    std::int64_t v = static_cast<std::int32_t>(state);
    for (int d = digits; d < 9; ++d) v /= 10;
    img.m_Img[i] = static_cast<std::int32_t>(v);
  }
  img.m_Img[70000] = std::numeric_limits<std::int32_t>::min();
  img.m_Img[130001] = std::numeric_limits<std::int32_t>::max();
  TempDir dir;
  const std::string path = dir.file("long.txt");
  ASSERT_EQ(writeImage(&img, path.c_str()), BALMOT_OK);
  BALMOTMultiChannelIntImage back;
  initMultiChannelIntImage(&back);
  ASSERT_EQ(readImage(&back, path.c_str()), BALMOT_OK);
  ASSERT_EQ(back.m_ImgSize, kCount);
  EXPECT_EQ(0, std::memcmp(back.m_Img, img.m_Img, sizeof(std::int32_t) * kCount));
  destroyMultiChannelIntImage(&img);
  destroyMultiChannelIntImage(&back);
}

TEST(FloatImageTextFile, RoundTripsToSixDecimals) {
  TempDir dir;
  std::vector<float> values;
  for (int i = 0; i < 4 * 3 * 3; ++i) values.push_back(static_cast<float>(i) * 0.37f - 5.0f);
  values[0] = 0.1234567f;
  BALMOTMultiChannelFloatImage img = floatImage(4, 3, 3, values);
  ASSERT_EQ(writeImage(&img, dir.file("f.txt").c_str()), BALMOT_OK);

  BALMOTMultiChannelFloatImage back;
  initMultiChannelFloatImage(&back);
  ASSERT_EQ(readImage(&back, dir.file("f.txt").c_str()), BALMOT_OK);
  EXPECT_EQ(back.m_WidthStep, 12);
  EXPECT_EQ(back.m_ImgSize, 36);
  EXPECT_EQ(back.m_Img[0], 0.123457f);
  for (int i = 0; i < 36; ++i)
    EXPECT_NEAR(back.m_Img[i], values[static_cast<std::size_t>(i)], 5e-7);
  destroyMultiChannelFloatImage(&img);
  destroyMultiChannelFloatImage(&back);
}

// Input takes what "%d" and "%f" take: any white space, signs, exponents,
// hexadecimal, inf and nan; numbers after the announced count are ignored.
TEST(FloatImageRead, AcceptsEveryFormScanfAccepts) {
  TempDir dir;
  writeTextFile(dir.file("a.txt"),
                " \t+3\r\n1 \v 3\f 1.5 -2 +.25 1e3 -1.5E-2 0x1.8p1 inf -INFINITY nan 7 8 9");
  BALMOTMultiChannelFloatImage img;
  initMultiChannelFloatImage(&img);
  ASSERT_EQ(readImage(&img, dir.file("a.txt").c_str()), BALMOT_OK);
  ASSERT_EQ(img.m_ImgSize, 9);
  EXPECT_EQ(img.m_Img[0], 1.5f);
  EXPECT_EQ(img.m_Img[1], -2.0f);
  EXPECT_EQ(img.m_Img[2], 0.25f);
  EXPECT_EQ(img.m_Img[3], 1000.0f);
  EXPECT_EQ(img.m_Img[4], -0.015f);
  EXPECT_EQ(img.m_Img[5], 3.0f);
  EXPECT_EQ(img.m_Img[6], std::numeric_limits<float>::infinity());
  EXPECT_EQ(img.m_Img[7], -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(img.m_Img[8]));
  destroyMultiChannelFloatImage(&img);

  // Out of float's range, as strtof: infinity, and zero for what underflows.
  writeTextFile(dir.file("b.txt"), "2 1 1 1e50 1e-60");
  initMultiChannelFloatImage(&img);
  ASSERT_EQ(readImage(&img, dir.file("b.txt").c_str()), BALMOT_OK);
  EXPECT_EQ(img.m_Img[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(img.m_Img[1], 0.0f);
  destroyMultiChannelFloatImage(&img);
}

TEST(FloatImageRead, OneLineAndIntegerFilesLoadTheSameImage) {
  TempDir dir;
  writeTextFile(dir.file("lines.txt"), "2\n1\n2\n1.000000\n2.000000\n3.000000\n4.000000\n");
  writeTextFile(dir.file("one.txt"), "2 1 2 1 2 3 4 5 6");
  BALMOTMultiChannelFloatImage a, b;
  initMultiChannelFloatImage(&a);
  initMultiChannelFloatImage(&b);
  ASSERT_EQ(readImage(&a, dir.file("lines.txt").c_str()), BALMOT_OK);
  ASSERT_EQ(readImage(&b, dir.file("one.txt").c_str()), BALMOT_OK);
  EXPECT_EQ(elements(a), elements(b));
  EXPECT_EQ(elements(a), (std::vector<float>{1, 2, 3, 4}));
  destroyMultiChannelFloatImage(&a);
  destroyMultiChannelFloatImage(&b);
}

TEST(FloatImageRead, IntoAnAllocatedRecordComparesTheHeader) {
  TempDir dir;
  std::vector<float> values(36, 9.0f);
  BALMOTMultiChannelFloatImage img = floatImage(4, 3, 3, values);
  float* const buffer = img.m_Img;

  writeTextFile(dir.file("one_channel.txt"), "4 3 1 " + std::string(12 * 2, ' '));
  EXPECT_EQ(readImage(&img, dir.file("one_channel.txt").c_str()), BALMOT_ERR_SIZE_MISMATCH);
  EXPECT_EQ(elements(img), values);

  std::string file = "4\n3\n3\n";
  for (int i = 0; i < 36; ++i) file += std::to_string(i) + "\n";
  writeTextFile(dir.file("match.txt"), file);
  ASSERT_EQ(readImage(&img, dir.file("match.txt").c_str()), BALMOT_OK);
  EXPECT_EQ(img.m_Img, buffer);
  EXPECT_EQ(img.m_XMax, 4);
  EXPECT_EQ(img.m_ImgSize, 36);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(img.m_Img[i], static_cast<float>(i));

  // A short file with the right header leaves every element as it was.
  writeTextFile(dir.file("short.txt"), "4 3 3 1 2 3");
  EXPECT_EQ(readImage(&img, dir.file("short.txt").c_str()), BALMOT_ERR_FILE);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(img.m_Img[i], static_cast<float>(i));
  destroyMultiChannelFloatImage(&img);
}

// On an allocated record: 5 for any three integers that are not its size, 4
// only when the header does not read as three integers.
TEST(FloatImageRead, IntoAnAllocatedRecordAnyOtherSizeIsAMismatch) {
  const struct {
    const char* header;
    BALMOTResultCode code;
  } cases[] = {
      {"0 3 3", BALMOT_ERR_SIZE_MISMATCH},
      {"-4 3 3", BALMOT_ERR_SIZE_MISMATCH},
      {"99999 99999 9", BALMOT_ERR_SIZE_MISMATCH},
      {"4 3 0", BALMOT_ERR_SIZE_MISMATCH},
      {"4 x 3", BALMOT_ERR_FILE},
      {"4 3 x", BALMOT_ERR_FILE},
      {"4 3 99999999999", BALMOT_ERR_FILE},
      {"4 3 --3", BALMOT_ERR_FILE},
  };
  TempDir dir;
  const std::vector<float> values(36, 9.0f);
  BALMOTMultiChannelFloatImage img = floatImage(4, 3, 3, values);
  std::string elementLines;
  for (int i = 0; i < 36; ++i) elementLines += " 1";
  for (const auto& c : cases) {
    writeTextFile(dir.file("h.txt"), c.header + elementLines);
    EXPECT_EQ(readImage(&img, dir.file("h.txt").c_str()), c.code) << c.header;
    EXPECT_EQ(elements(img), values) << c.header;
    EXPECT_EQ(img.m_XMax, 4);
    EXPECT_EQ(img.m_ImgSize, 36);
  }
  destroyMultiChannelFloatImage(&img);
}

// "%f" and "%d" take one sign at most; a second one is not a number. Each
// file reads with the doubled sign made single, so only the sign is at fault.
TEST(ImageTextFileRead, RefusesADoubledSign) {
  const struct {
    const char* doubled;
    const char* single;
  } cases[] = {
      {"1 1 1 --1", "1 1 1 -1"},       {"1 1 1 +-2", "1 1 1 -2"},
      {"1 1 1 -+2", "1 1 1 +2"},       {"1 1 1 ++2", "1 1 1 +2"},
      {"2 1 1 2+-8", "2 1 1 2 -8"},    {"--1 1 1 5", "-1 1 1 5"},
      {"1 1 +-1 5", "1 1 +1 5"},       {"1 1 1 --inf", "1 1 1 -inf"},
      {"1 1 1 +-nan", "1 1 1 -nan"},   {"1 1 1 -+0x1p3", "1 1 1 +0x1p3"},
      {"1 1 1 --1e60", "1 1 1 -1e60"},
  };
  TempDir dir;
  const std::string path = dir.file("s.txt");
  for (const auto& c : cases) {
    BALMOTMultiChannelFloatImage f;
    initMultiChannelFloatImage(&f);
    writeTextFile(path, c.doubled);
    EXPECT_EQ(readImage(&f, path.c_str()), BALMOT_ERR_FILE) << c.doubled;
    EXPECT_EQ(f.m_ImgSize, -1) << c.doubled;
    EXPECT_EQ(f.m_Img, nullptr);
    writeTextFile(path, c.single);
    const BALMOTResultCode single = readImage(&f, path.c_str());
    // "-1 1 1" is no size; every other single-sign file reads.
    if (std::string(c.single).rfind("-1 ", 0) != 0) {
      EXPECT_EQ(single, BALMOT_OK) << c.single;
    }
    if (f.m_ImgSize > 0) destroyMultiChannelFloatImage(&f);

    const bool intFile = std::strpbrk(c.single, "einx.") == nullptr;
    if (intFile) {
      BALMOTMultiChannelIntImage i;
      initMultiChannelIntImage(&i);
      writeTextFile(path, c.doubled);
      EXPECT_EQ(readImage(&i, path.c_str()), BALMOT_ERR_FILE) << c.doubled;
      EXPECT_EQ(i.m_Img, nullptr);
    }
  }
}

// Items that are no number, and numbers, of every form "%f" takes.
const char* const kRefusedFloatItems[] = {
    "0x",  "-0x",  "infinit", "infin", "infi", "in", "nan(", "nan(12", "1e",  "1e+", "1.5e",
    "0x.", "0x1p", "0x1p+",   ".",     "-",    "+",  "-.",   "0x.p1",  "-in", "na"};
const char* const kAcceptedFloatItems[] = {
    "0x1p+3", "nan(12)", "infinity",   "-INF",      "1e+5",   "1.",
    ".5",     "0x.8p1",  "0X1P-1",     "0x1.8p1",   "3.5e39", "1.5e-50",
    "-0",     "+.25",    "-1.5E-2",    "1e-45",     "1e-46",  "1e50",
    "-nan",   "+inf",    "255.000000", "-0.000001", "1e-38",  "1.17549e-38"};

// The C standard's rule for "%f": the input item is the longest run that is,
// or begins, a number, and an item that is not a number itself is refused.
// The same holds for the last element, where nothing follows the item: "0x"
// there is refused as it is in the middle, while what follows a complete item
// ("12abc") is never read. Accepted items are checked against strtof in the C
// locale.
TEST(FloatImageRead, TakesTheSameItemLastAsAnywhereElse) {
  const auto& refused = kRefusedFloatItems;
  const auto& accepted = kAcceptedFloatItems;
  TempDir dir;
  const std::string path = dir.file("f.txt");
  auto read = [&path](const std::string& text, float* last) {
    BALMOTMultiChannelFloatImage img;
    initMultiChannelFloatImage(&img);
    writeTextFile(path, text);
    const BALMOTResultCode code = readImage(&img, path.c_str());
    if (code == BALMOT_OK) {
      *last = img.m_Img[img.m_ImgSize - 1];
      destroyMultiChannelFloatImage(&img);
    } else {
      EXPECT_EQ(img.m_Img, nullptr);
    }
    return code;
  };
  float value = 0;
  for (const char* item : refused) {
    EXPECT_EQ(read(std::string("2 1 1 ") + item + " 5", &value), BALMOT_ERR_FILE) << item;
    EXPECT_EQ(read(std::string("2 1 1 5 ") + item, &value), BALMOT_ERR_FILE) << "last: " << item;
    EXPECT_EQ(read(std::string("2 1 1 5 ") + item + "\n", &value), BALMOT_ERR_FILE) << item;
  }
  for (const char* item : accepted) {
    const float expected = std::strtof(item, nullptr);  // this test runs in the C locale
    for (const std::string& text :
         {std::string("2 1 1 5 ") + item, std::string("2 1 1 5 ") + item + "\n"}) {
      ASSERT_EQ(read(text, &value), BALMOT_OK) << text;
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(value)) << item;
      } else {
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << item << " read as " << value;
      }
    }
  }
  // After a complete last item nothing is read: "12abc" and "1e5x" give 12 and 1e5.
  ASSERT_EQ(read("2 1 1 5 12abc", &value), BALMOT_OK);
  EXPECT_EQ(value, 12.0f);
  ASSERT_EQ(read("2 1 1 5 1e5x", &value), BALMOT_OK);
  EXPECT_EQ(value, 1e5f);
  // In the middle the rest of such a token is the next item, which is no number.
  EXPECT_EQ(read("2 1 1 12abc 5", &value), BALMOT_ERR_FILE);
}

// A host program that sets a comma-decimal locale reads the same numbers: the
// files are written with '.', and hexadecimal and out-of-range values too are
// read as in the C locale.
TEST(FloatImageRead, ReadsTheSameNumbersUnderACommaDecimalLocale) {
  TempDir locales;
  const std::string make =
      "localedef -i de_DE -f UTF-8 '" + locales.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 here";
  ASSERT_EQ(setenv("LOCPATH", locales.path().c_str(), 1), 0);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");

  TempDir dir;
  writeTextFile(dir.file("f.txt"), "6 1 1 0x1.8p1 2 2.5 3.5e39 1.5e-50 1,5");
  BALMOTMultiChannelFloatImage img;
  initMultiChannelFloatImage(&img);
  const BALMOTResultCode code = readImage(&img, dir.file("f.txt").c_str());
  writeTextFile(dir.file("g.txt"), "5 1 1 0x1.8p1 2 2.5 3.5e39 1.5e-50");
  BALMOTMultiChannelFloatImage five;
  initMultiChannelFloatImage(&five);
  const BALMOTResultCode fiveCode = readImage(&five, dir.file("g.txt").c_str());
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(unsetenv("LOCPATH"), 0);

  // "1,5" as the last element is 1 followed by ",5", which is never read.
  ASSERT_EQ(code, BALMOT_OK);
  const std::vector<float> expected = {3.0f, 2.0f, 2.5f, std::numeric_limits<float>::infinity(),
                                       0.0f, 1.0f};
  EXPECT_EQ(elements(img), expected);
  destroyMultiChannelFloatImage(&img);
  ASSERT_EQ(fiveCode, BALMOT_OK);
  EXPECT_EQ(elements(five), std::vector<float>(expected.begin(), expected.end() - 1));
  destroyMultiChannelFloatImage(&five);
}

// Integers at the limits, with leading zeros, signs, and past the limits.
struct ShortIntCase {
  const char* token;
  bool accepted;
};
const ShortIntCase kShortIntCases[] = {{"2147483647", true},
                                       {"-2147483648", true},
                                       {"+2147483647", true},
                                       {"00000000042", true},
                                       {"-000000000007", true},
                                       {"0000000002147483647", true},
                                       {"2147483648", false},
                                       {"-2147483649", false},
                                       {"99999999999", false},
                                       {"-0", true},
                                       {"+0", true},
                                       {"4294967296", false},
                                       {"-", false},
                                       {"--1", false},
                                       {"+-7", false},
                                       {"21474836470", false},
                                       {"-10000000000", false}};

// Integers at the edges of the digit-by-digit reading: ten digits, more with
// leading zeros, the limits and one past them, in the middle, last, and in the
// middle of a file long enough for the run of numbers read one after the
// other; the values accepted are strtol's.
TEST(IntImageRead, ReadsLongDigitRunsAndTheLimitsAsStrtolDoes) {
  TempDir dir;
  const std::string path = dir.file("i.txt");
  for (const auto& c : kShortIntCases) {
    for (const std::string& text :
         {std::string("2 1 1 ") + c.token + " 5", std::string("2 1 1 5 ") + c.token,
          std::string("2 1 1 ") + c.token + " 5" + std::string(24, '\n')}) {
      BALMOTMultiChannelIntImage img;
      initMultiChannelIntImage(&img);
      writeTextFile(path, text);
      const BALMOTResultCode code = readImage(&img, path.c_str());
      EXPECT_EQ(code == BALMOT_OK, c.accepted) << text;
      if (code == BALMOT_OK) {
        const long expected = std::strtol(c.token, nullptr, 10);
        const int at = text.rfind(c.token) == text.size() - std::strlen(c.token) ? 1 : 0;
        EXPECT_EQ(img.m_Img[at], expected) << text;
        destroyMultiChannelIntImage(&img);
      }
    }
  }
}

TEST(ImageTextFileWrite, RefusesRecordsNotAllocatedAndCreatesNoFile) {
  TempDir dir;
  BALMOTMultiChannelFloatImage f;
  BALMOTMultiChannelIntImage i;
  initMultiChannelFloatImage(&f);
  initMultiChannelIntImage(&i);
  EXPECT_EQ(writeImage(&f, dir.file("f.txt").c_str()), BALMOT_ERR_RECORD_STATE);
  EXPECT_EQ(writeImage(&i, dir.file("i.txt").c_str()), BALMOT_ERR_RECORD_STATE);
  EXPECT_FALSE(balmot_test::fileExists(dir.file("f.txt")));
  EXPECT_FALSE(balmot_test::fileExists(dir.file("i.txt")));
}

TEST(ImageTextFileWrite, ReportsAFileThatCannotBeWritten) {
  TempDir dir;
  BALMOTMultiChannelFloatImage img = floatImage(1, 1, 1, {1.0f});
  EXPECT_EQ(writeImage(&img, dir.file("no/such/folder/f.txt").c_str()), BALMOT_ERR_FILE);
  // A full device: the data cannot all be written, and that is reported.
  if (balmot_test::fileExists("/dev/full")) {
    BALMOTMultiChannelFloatImage big = floatImage(100000, 1, 1, std::vector<float>(100000, 1.0f));
    EXPECT_EQ(writeImage(&big, "/dev/full"), BALMOT_ERR_FILE);
    destroyMultiChannelFloatImage(&big);
    // A 1 x 1 image stays in the stream's buffer until the close: only the
    // close can fail, and that is reported too.
    EXPECT_EQ(writeImage(&img, "/dev/full"), BALMOT_ERR_FILE);
    BALMOTMultiChannelIntImage small;
    initMultiChannelIntImage(&small);
    ASSERT_EQ(allocateMultiChannelIntImage(&small, 1, 1, 1), BALMOT_OK);
    EXPECT_EQ(writeImage(&small, "/dev/full"), BALMOT_ERR_FILE);
    destroyMultiChannelIntImage(&small);
  }
  destroyMultiChannelFloatImage(&img);
}

// Damaged files kept as fixtures: each is refused, and both kinds of record
// are left exactly as they were.
class DamagedImageTextFile : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedImageTextFile, IsRefusedWithTheRecordUnchanged) {
  const std::string path = fixture(GetParam());
  ASSERT_TRUE(balmot_test::fileExists(path)) << path;

  BALMOTMultiChannelFloatImage f;
  initMultiChannelFloatImage(&f);
  f.m_XMax = 11;
  EXPECT_EQ(readImage(&f, path.c_str()), BALMOT_ERR_FILE);
  EXPECT_EQ(f.m_ImgSize, -1);
  EXPECT_EQ(f.m_Img, nullptr);
  EXPECT_EQ(f.m_XMax, 11);

  BALMOTMultiChannelIntImage i;
  initMultiChannelIntImage(&i);
  EXPECT_EQ(readImage(&i, path.c_str()), BALMOT_ERR_FILE);
  EXPECT_EQ(i.m_ImgSize, -1);
  EXPECT_EQ(i.m_Img, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedImageTextFile,
                         ::testing::Values("short.txt", "not_a_number.txt", "zero_width.txt",
                                           "negative_height.txt", "overflowing_header.txt",
                                           "billion_elements.txt", "header_not_a_number.txt",
                                           "product_beyond_64_bits.txt"));

TEST(IntImageRead, RefusesAnElementOutOfRangeThatTheFloatReaderTakes) {
  const std::string path = fixture("int_out_of_range.txt");
  BALMOTMultiChannelIntImage i;
  initMultiChannelIntImage(&i);
  EXPECT_EQ(readImage(&i, path.c_str()), BALMOT_ERR_FILE);
  EXPECT_EQ(i.m_Img, nullptr);
  BALMOTMultiChannelFloatImage f;
  initMultiChannelFloatImage(&f);
  ASSERT_EQ(readImage(&f, path.c_str()), BALMOT_OK);
  EXPECT_EQ(f.m_Img[1], 99999999999.0f);
  destroyMultiChannelFloatImage(&f);
}

TEST(ImageTextFileRead, MissingFileIsRefused) {
  BALMOTMultiChannelFloatImage f;
  initMultiChannelFloatImage(&f);
  EXPECT_EQ(readImage(&f, "/nonexistent/image.txt"), BALMOT_ERR_FILE);
  EXPECT_EQ(f.m_ImgSize, -1);
}

// From a pipe the size is not known up front; the reader still reads a whole
// image, and refuses a short one.
TEST(ImageTextFileRead, ReadsFromAPipe) {
  TempDir dir;
  std::string file = "300 300 1";
  for (int i = 0; i < 90000; ++i) file += " " + std::to_string(i % 1000);
  writeTextFile(dir.file("big.txt"), file);
  const std::string pipe = dir.file("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::FILE* writer = popen(("cat " + dir.file("big.txt") + " > " + pipe).c_str(), "r");
  ASSERT_NE(writer, nullptr);
  BALMOTMultiChannelIntImage img;
  initMultiChannelIntImage(&img);
  ASSERT_EQ(readImage(&img, pipe.c_str()), BALMOT_OK);
  pclose(writer);
  ASSERT_EQ(img.m_ImgSize, 90000);
  EXPECT_EQ(img.m_Img[89999], 999);

  writeTextFile(dir.file("short.txt"), "1000 1000 1000 1 2 3");
  writer = popen(("cat " + dir.file("short.txt") + " > " + pipe).c_str(), "r");
  BALMOTMultiChannelIntImage shortImg;
  initMultiChannelIntImage(&shortImg);
  EXPECT_EQ(readImage(&shortImg, pipe.c_str()), BALMOT_ERR_FILE);
  pclose(writer);
  EXPECT_EQ(shortImg.m_Img, nullptr);
  destroyMultiChannelIntImage(&img);
}

// ---------------------------------------------------------------------------
// Numbers of any length: each is read as the C library reads the same text
// (strtof_l and strtol in the C locale), whatever its length, wherever it
// lies in the file and wherever the reader's 64 KiB buffer ends inside it.
// ---------------------------------------------------------------------------

locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

std::string run(std::size_t n, char c) { return std::string(n, c); }
constexpr std::size_t kLong = 70000;  // longer than the reader's buffer

// The C library's "%f" of a whole token: false when it does not take all of
// it (or the token is empty).
bool cFloat(const std::string& token, float* value) {
  char* end = nullptr;
  *value = strtof_l(token.c_str(), &end, cLocale());
  return !token.empty() && end == token.c_str() + token.size();
}

// The C library's "%d" of a whole token, the project's way: a value beyond
// int32 is no value.
bool cInt(const std::string& token, std::int32_t* value) {
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(token.c_str(), &end, 10);
  if (token.empty() || end != token.c_str() + token.size() || errno != 0 ||
      parsed < std::numeric_limits<std::int32_t>::min() ||
      parsed > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  *value = static_cast<std::int32_t>(parsed);
  return true;
}

bool sameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// readImage of text into a new record: the code, and the elements on success.
template <class Image>
BALMOTResultCode readText(const std::string& path, const std::string& text,
                          std::vector<decltype(+*Image{}.m_Img)>* out) {
  writeTextFile(path, text);
  Image img{};
  if constexpr (std::is_same_v<Image, BALMOTMultiChannelFloatImage>) {
    initMultiChannelFloatImage(&img);
  } else {
    initMultiChannelIntImage(&img);
  }
  const BALMOTResultCode code = readImage(&img, path.c_str());
  out->clear();
  if (code == BALMOT_OK) {
    out->assign(img.m_Img, img.m_Img + img.m_ImgSize);
    if constexpr (std::is_same_v<Image, BALMOTMultiChannelFloatImage>) {
      destroyMultiChannelFloatImage(&img);
    } else {
      destroyMultiChannelIntImage(&img);
    }
  } else {
    EXPECT_EQ(img.m_Img, nullptr);
  }
  return code;
}

// Long float tokens at the points where the last digit, far along, decides:
// halfway between two floats (ties to even, then one past), the smallest
// denormal and zero, FLT_MAX and infinity, leading zeros on either side of
// the point, exponents of 70,000 digits, hexadecimal and NaN.
std::vector<std::string> longFloatTokens() {
  const std::string halfAboveOne = "1.000000059604644775390625";  // 1 + 2^-24
  const std::string halfAbove3 = "3.00000011920928955078125";     // 3 + 2^-22, 3 is even
  // 2^-150, halfway between zero and the smallest denormal.
  const std::string halfDenormal =
      "0.000000000000000000000000000000000000000000000700649232162408535461864791644958065640130"
      "970938257885878534141944895541342930300743319094181060791015625";
  // 16777213 * 2^-150, a halfway point of 113 significant digits, the most
  // any has; ties to even go down here.
  const std::string halfDenormalLongest =
      "0.0000000000000000000000000000000000000117549414062751785924617589866280818433124586473279"
      "62400313859427181746759860647699724722770042717456817626953125";
  // 2^128 - 2^103, halfway between FLT_MAX and the first value that overflows.
  const std::string halfMax = "340282356779733661637539395458142568448";
  const std::string justBelowHalfMax = "340282356779733661637539395458142568447";
  const std::string zeros = run(kLong, '0');
  return {
      "0" + zeros + "5",
      "-" + zeros + "5.5",
      "+" + zeros + "." + zeros + "125e3",
      "1." + zeros,
      "1." + run(kLong, '7'),
      "-" + zeros + "0",
      "0." + zeros + "e99999",
      halfAboveOne + zeros,
      halfAboveOne + zeros + "1",
      "1.000000059604644775390624" + run(kLong, '9'),
      halfAbove3 + zeros,
      halfAbove3 + zeros + "1",
      "-" + halfAbove3 + zeros + "1e0",
      halfDenormal + zeros,
      halfDenormal + zeros + "1",
      halfDenormalLongest + zeros,
      halfDenormalLongest + zeros + "1",
      "0.0000000000000000000000000000000000000000000007006492321624085354618647916449580656401309" +
          run(kLong, '9'),
      "0." + zeros + "1401298464324817070923729583289916131280e-" + std::to_string(kLong - 45 + 1),
      halfMax + zeros + "e-" + std::to_string(kLong),
      halfMax + ".0" + zeros,
      justBelowHalfMax + "." + run(kLong, '9'),
      justBelowHalfMax + run(kLong, '9') + "e-" + std::to_string(kLong),
      "-" + halfMax + zeros,
      "1" + zeros + "e-" + std::to_string(kLong),
      "1" + zeros + "e-" + std::to_string(kLong + 40),
      "1" + zeros + "e-" + std::to_string(kLong + 50),
      "1" + zeros,
      "1e" + zeros + "38",
      "1e" + run(kLong, '9'),
      "-1e+" + run(kLong, '9'),
      "1e-" + run(kLong, '9'),
      "0e" + run(kLong, '9'),
      "0." + zeros + "1e" + std::to_string(kLong),
      "0x" + zeros + "1.8p1",
      "0x1." + zeros + "1p0",
      "0x1.000001" + zeros,
      "0x1.000001" + zeros + "1",
      "0x" + run(kLong, 'f') + "p-" + std::to_string(4 * kLong - 100),
      "0x1p" + run(kLong, '9'),
      "-0x" + zeros + "p1",
      "nan(" + run(kLong, 'a') + ")",
      "-nan(" + zeros + "1)",
  };
}

TEST(FloatImageRead, ReadsFloatsOfAnyLengthAsStrtofDoes) {
  TempDir dir;
  const std::string path = dir.file("f.txt");
  std::vector<float> read;
  for (const std::string& token : longFloatTokens()) {
    const std::string shown = token.substr(0, 60) + "... (" + std::to_string(token.size()) + ")";
    float expected = 0;
    ASSERT_TRUE(cFloat(token, &expected)) << shown;
    for (const std::string& text : {"3 1 1 " + token + " 7 8", "3 1 1 7 " + token + " 8",
                                    "3 1 1 7 8 " + token, "3 1 1 7 8 " + token + "\n"}) {
      ASSERT_EQ(readText<BALMOTMultiChannelFloatImage>(path, text, &read), BALMOT_OK) << shown;
      const std::size_t at = text.find(token) == 6 ? 0 : text.find(token) == 8 ? 1 : 2;
      EXPECT_TRUE(sameFloat(read[at], expected))
          << shown << " at " << at << ": " << read[at] << " for " << expected;
    }
  }
}

// What is no number stays refused however long: an exponent begun and not
// given, "nan(" not closed; and in the middle the rest of a
// long token after a complete item is the next item, which is no number.
std::vector<std::string> longRefusedFloatTokens() {
  const std::string zeros = run(kLong, '0');
  return {"1" + zeros + "e",     "1" + zeros + "e+", "0x" + zeros + "p",  "nan(" + run(kLong, 'b'),
          "-" + zeros + "5.5.e", "1" + zeros + "x",  "." + zeros + "e-1e"};
}

TEST(FloatImageRead, RefusesLongItemsThatAreNoNumber) {
  const std::string zeros = run(kLong, '0');
  const std::vector<std::string> refused = longRefusedFloatTokens();
  TempDir dir;
  const std::string path = dir.file("f.txt");
  std::vector<float> read;
  for (const std::string& token : refused) {
    const std::string shown = token.substr(0, 20) + "..." + token.substr(token.size() - 5);
    EXPECT_EQ(readText<BALMOTMultiChannelFloatImage>(path, "2 1 1 " + token + " 5", &read),
              BALMOT_ERR_FILE)
        << shown;
  }
  // Last, what follows a complete item is never read.
  ASSERT_EQ(readText<BALMOTMultiChannelFloatImage>(path, "2 1 1 5 -" + zeros + "5.5.5", &read),
            BALMOT_OK);
  EXPECT_EQ(read[1], -5.5f);
  EXPECT_EQ(readText<BALMOTMultiChannelFloatImage>(path, "2 1 1 5 1" + zeros + "e", &read),
            BALMOT_ERR_FILE);
}

// nan(chars) keeps the C library's payload while the characters are few (64
// at most); a longer sequence still reads as a NaN.
std::vector<std::string> nanPayloadTokens() {
  return {"nan(12)", "-nan(0x7f)", "nan(0" + run(61, '0') + "17)"};
}

TEST(FloatImageRead, KeepsTheCLibrarysNanPayloadForShortSequences) {
  const std::vector<std::string> withPayload = nanPayloadTokens();
  TempDir dir;
  const std::string path = dir.file("n.txt");
  std::vector<float> read;
  for (const std::string& token : withPayload) {
    float expected = 0;
    ASSERT_TRUE(cFloat(token, &expected)) << token;
    ASSERT_EQ(readText<BALMOTMultiChannelFloatImage>(path, "1 1 1 " + token, &read), BALMOT_OK);
    EXPECT_EQ(std::memcmp(&read[0], &expected, sizeof expected), 0) << token;
  }
  ASSERT_EQ(readText<BALMOTMultiChannelFloatImage>(path, "1 1 1 nan(" + run(65, '7') + ")", &read),
            BALMOT_OK);
  EXPECT_TRUE(std::isnan(read[0]));
}

// Integers with leading zeros however many, as header fields and elements;
// a value beyond int32 is refused however it is written.
struct LongIntCase {
  std::string token;
  bool accepted;
};
std::vector<LongIntCase> longIntCases() {
  const std::string zeros = run(kLong, '0');
  return {
      {"0" + zeros + "5", true},
      {zeros, true},
      {"-" + zeros, true},
      {"+" + zeros + "2147483647", true},
      {"-" + zeros + "2147483648", true},
      {zeros + "2147483648", false},
      {"-" + zeros + "2147483649", false},
      {"1" + zeros, false},
      {zeros + "99999999999", false},
  };
}

TEST(IntImageRead, ReadsIntegersOfAnyLengthAsStrtolDoes) {
  TempDir dir;
  const std::string path = dir.file("i.txt");
  std::vector<std::int32_t> read;
  for (const auto& c : longIntCases()) {
    const std::string shown = c.token.substr(0, 20) + "..." + c.token.substr(c.token.size() - 12);
    std::int32_t expected = 0;
    ASSERT_EQ(cInt(c.token, &expected), c.accepted) << shown;
    for (const std::string& text :
         {"2 1 1 " + c.token + " 8", "2 1 1 7 " + c.token, "2 1 1 7 " + c.token + "\n"}) {
      const BALMOTResultCode code = readText<BALMOTMultiChannelIntImage>(path, text, &read);
      ASSERT_EQ(code, c.accepted ? BALMOT_OK : BALMOT_ERR_FILE) << shown;
      if (code == BALMOT_OK) {
        EXPECT_EQ(read[text.find(c.token) == 6 ? 0 : 1], expected) << shown;
      }
    }
  }
}

// The header fields of either reader, written with 70,000 leading zeros.
TEST(ImageTextFileRead, ReadsHeaderFieldsOfAnyLength) {
  const std::string zeros = run(kLong, '0');
  const std::string text = zeros + "2 +" + zeros + "1\n" + zeros + "1 1.5 " + zeros + "7";
  TempDir dir;
  const std::string path = dir.file("h.txt");
  std::vector<float> floats;
  ASSERT_EQ(readText<BALMOTMultiChannelFloatImage>(path, text, &floats), BALMOT_OK);
  EXPECT_EQ(floats, (std::vector<float>{1.5f, 7.0f}));
  std::vector<std::int32_t> ints;
  ASSERT_EQ(readText<BALMOTMultiChannelIntImage>(path, zeros + "2 1 " + zeros + "1 -3 4", &ints),
            BALMOT_OK);
  EXPECT_EQ(ints, (std::vector<std::int32_t>{-3, 4}));
  // A header field beyond int32 stays refused, the allocated float record
  // unchanged.
  BALMOTMultiChannelFloatImage img = floatImage(2, 1, 1, {9.0f, 9.0f});
  writeTextFile(path, "2 1 " + zeros + "4294967297 1 2");
  EXPECT_EQ(readImage(&img, path.c_str()), BALMOT_ERR_FILE);
  EXPECT_EQ(elements(img), (std::vector<float>{9.0f, 9.0f}));
  destroyMultiChannelFloatImage(&img);
}

// One long token placed so that the reader's 64 KiB buffer ends at each of
// its characters that change the parse (the sign, the first digit, the
// point, the exponent's letter, sign and digits, the last character) and
// around them: the value is the same wherever the buffer ends.
TEST(ImageTextFileRead, ReadsALongTokenWhereverTheBufferEnds) {
  constexpr std::size_t kBuffer = 1 << 16;
  const std::string floatToken = "-" + run(kLong, '0') + "3.000000119209289550781250" +
                                 run(kLong, '0') + "1e-0" + run(1000, '0') + "1";
  const std::string intToken = "-" + run(kLong, '0') + "2147483648";
  float expectedFloat = 0;
  std::int32_t expectedInt = 0;
  ASSERT_TRUE(cFloat(floatToken, &expectedFloat));
  ASSERT_TRUE(cInt(intToken, &expectedInt));
  TempDir dir;
  const std::string path = dir.file("b.txt");
  const std::string header = "2 1 1 ";
  // The file offset of token[index] made a multiple of the buffer's size.
  auto placed = [&](const std::string& token, std::size_t index) {
    const std::size_t at = header.size() + index;
    const std::size_t pad = (kBuffer - at % kBuffer) % kBuffer;
    return header + std::string(pad, ' ') + token + " 5";
  };
  std::vector<std::size_t> floatPoints;
  for (const std::size_t mark :
       {std::size_t{0}, std::size_t{1}, floatToken.find('3'), floatToken.find('.'),
        floatToken.find('e'), floatToken.size() - 1}) {
    for (std::size_t i = mark > 2 ? mark - 2 : 0; i <= mark + 2 && i < floatToken.size(); ++i) {
      floatPoints.push_back(i);
    }
  }
  std::vector<float> floats;
  for (const std::size_t i : floatPoints) {
    ASSERT_EQ(readText<BALMOTMultiChannelFloatImage>(path, placed(floatToken, i), &floats),
              BALMOT_OK)
        << "buffer ends before character " << i;
    EXPECT_TRUE(sameFloat(floats[0], expectedFloat)) << "buffer ends before character " << i;
    EXPECT_EQ(floats[1], 5.0f);
  }
  std::vector<std::int32_t> ints;
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, kLong, kLong + 1,
                              kLong + 5, intToken.size() - 1}) {
    ASSERT_EQ(readText<BALMOTMultiChannelIntImage>(path, placed(intToken, i), &ints), BALMOT_OK)
        << "buffer ends before character " << i;
    EXPECT_EQ(ints[0], expectedInt);
    EXPECT_EQ(ints[1], 5);
  }
}

// A token of 48 MiB is read in the reader's fixed memory: the reading
// process grows by far less than the token (a buffer that grew with it would
// add 48 MiB). Measured in a child, whose peak size is its own.
TEST(ImageTextFileRead, ReadsAHugeTokenInBoundedMemory) {
  constexpr std::size_t kHuge = std::size_t{48} << 20;
  TempDir dir;
  const std::string path = dir.file("huge.txt");
  writeTextFile(path, "1 1 1 " + run(kHuge, '0') + "2.5");
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    BALMOTMultiChannelFloatImage img;
    initMultiChannelFloatImage(&img);
    const bool read = readImage(&img, path.c_str()) == BALMOT_OK && img.m_Img[0] == 2.5f;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long grownKiB = after.ru_maxrss - before.ru_maxrss;
    _exit(!read ? 2 : grownKiB > 8 * 1024 ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the token was not read as 2.5";
  EXPECT_NE(WEXITSTATUS(status), 3) << "the reader grew by more than 8 MiB";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The float reader's elements read one way alone: the code, and the
// elements on success.
BALMOTResultCode readFloatsBy(balmot_detail::FloatReading reading, const std::string& path,
                              std::vector<float>* out) {
  balmot_detail::ImageTextHeader header{};
  float* elements = nullptr;
  const BALMOTResultCode code =
      balmot_detail::readImageTextFile(path.c_str(), reading, &header, &elements);
  out->clear();
  if (code == BALMOT_OK) {
    out->assign(elements, elements + header.count);
    std::free(elements);
  }
  return code;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// What the plain way must take itself: a decimal item of ordinary length
// (one sign, then a digit or a point) that the C library reads whole and
// within float's range.
bool plainDecimal(const std::string& token) {
  const std::size_t first = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
  if (token.size() > 60 || first == token.size()) return false;
  if (!(std::isdigit(static_cast<unsigned char>(token[first])) || token[first] == '.')) {
    return false;
  }
  if (token.find_first_of("xX") != std::string::npos) return false;
  float ignored = 0;
  errno = 0;
  return cFloat(token, &ignored) && errno == 0;
}

// Every number of the tables above, each in the middle of a file, last, last
// before a line end, and across the end of the reader's first 64 KiB, read
// each of the float reader's two ways alone and the library's way. Item by
// item reads every item as the C library does (strtof_l in the C locale, bit
// for bit, the payload of a short NaN included) and refuses in the middle
// what is no number; the plain way takes every plain decimal item, as the C
// library reads it, and whatever else it takes it reads as item by item
// does; the library reads as item by item does.
TEST(FloatImageRead, BothWaysReadEveryCaseAsTheCLibraryDoes) {
  using balmot_detail::FloatReading;
  std::vector<std::string> tokens(std::begin(kAcceptedFloatItems), std::end(kAcceptedFloatItems));
  tokens.insert(tokens.end(), std::begin(kRefusedFloatItems), std::end(kRefusedFloatItems));
  for (const ShortIntCase& c : kShortIntCases) tokens.emplace_back(c.token);
  for (const LongIntCase& c : longIntCases()) tokens.push_back(c.token);
  for (const std::vector<std::string>& more :
       {longFloatTokens(), longRefusedFloatTokens(), nanPayloadTokens()}) {
    tokens.insert(tokens.end(), more.begin(), more.end());
  }
  for (const char* doubled : {"--1", "+-2", "-+2", "++2", "--inf", "+-nan", "-+0x1p3", "--1e60"}) {
    tokens.emplace_back(doubled);
  }
  TempDir dir;
  const std::string path = dir.file("w.txt");
  constexpr std::size_t kBuffer = 1 << 16;
  const std::string header = "2 1 1 ";
  const std::string straddling = header + std::string(kBuffer - header.size() - 3, ' ');
  std::vector<float> item, plain, library;
  for (const std::string& token : tokens) {
    const std::string shown = token.substr(0, 40) + " (" + std::to_string(token.size()) + ")";
    float expected = 0;
    const bool whole = cFloat(token, &expected);
    const bool mustBePlain = plainDecimal(token);
    const struct {
      std::string text;
      std::size_t at;  // the token's element
      bool last;
    } placements[] = {{header + token + " 5", 0, false},
                      {header + "5 " + token, 1, true},
                      {header + "5 " + token + "\n", 1, true},
                      {straddling + token + " 5", 0, false}};
    for (const auto& place : placements) {
      const std::string where = shown + (place.last ? " last" : " first") +
                                (place.text.size() > kBuffer ? " across the buffer's end" : "");
      writeTextFile(path, place.text);
      const BALMOTResultCode itemCode = readFloatsBy(FloatReading::ItemByItemOnly, path, &item);
      const BALMOTResultCode plainCode = readFloatsBy(FloatReading::PlainOnly, path, &plain);
      const BALMOTResultCode libraryCode =
          readText<BALMOTMultiChannelFloatImage>(path, place.text, &library);
      if (whole) {
        ASSERT_EQ(itemCode, BALMOT_OK) << where;
        // A NaN's payload is kept for a sequence of at most 64 characters.
        const std::size_t paren = token.find('(');
        const bool payloadKept =
            !std::isnan(expected) || paren == std::string::npos || token.size() - paren - 2 <= 64;
        EXPECT_TRUE(payloadKept ? std::memcmp(&item[place.at], &expected, sizeof expected) == 0
                                : std::isnan(item[place.at]))
            << where << ": " << item[place.at] << " for " << expected;
      } else if (!place.last) {
        EXPECT_EQ(itemCode, BALMOT_ERR_FILE) << where;
      }
      if (mustBePlain) {
        ASSERT_EQ(plainCode, BALMOT_OK) << where << ": the plain way did not take it";
        EXPECT_EQ(std::memcmp(&plain[place.at], &expected, sizeof expected), 0) << where;
      }
      if (plainCode == BALMOT_OK) {
        EXPECT_EQ(itemCode, BALMOT_OK) << where;
        EXPECT_TRUE(sameBits(plain, item)) << where << ": the two ways differ";
      }
      EXPECT_EQ(libraryCode, itemCode) << where;
      EXPECT_TRUE(sameBits(library, item)) << where;
    }
  }
}

}  // namespace
