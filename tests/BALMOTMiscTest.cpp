#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include "BALMOT/BALMOTMisc/BALMOTMisc.h"
#include "support/ChildProcess.h"

namespace {

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

IplImage header(int width, int height, int imageSize) {
  IplImage img{};
  img.width = width;
  img.height = height;
  img.imageSize = imageSize;
  return img;
}

TEST(IsInsideImagePoint, EdgesOfA640By480Image) {
  const IplImage img = header(640, 480, 640 * 480 * 3);
  EXPECT_TRUE(isInside(&img, 0, 0));
  EXPECT_TRUE(isInside(&img, 639, 479));
  EXPECT_FALSE(isInside(&img, 640, 0));
  EXPECT_FALSE(isInside(&img, 0, 480));
  EXPECT_FALSE(isInside(&img, -1, 0));
  EXPECT_FALSE(isInside(&img, 0, -1));
  const IplImage empty = header(640, 480, 0);
  EXPECT_FALSE(isInside(&empty, 0, 0));
  EXPECT_FALSE(isInside(static_cast<const IplImage*>(nullptr), 0, 0));
}

TEST(IsInsideRectPoint, BothBoundsIncludedAndEmptyRectanglesHoldNothing) {
  const CvRect rect = cvRect(10, 20, 5, 5);
  const struct {
    int x, y;
    bool inside;
  } cases[] = {{10, 20, true},  {15, 25, true},  {15, 20, true}, {9, 20, false},
               {16, 20, false}, {10, 26, false}, {10, 19, false}};
  for (const auto& c : cases) EXPECT_EQ(isInside(&rect, c.x, c.y), c.inside) << c.x << "," << c.y;
  const CvRect flat = cvRect(10, 20, 0, 5);
  EXPECT_FALSE(isInside(&flat, 10, 20));
  const CvRect negative = cvRect(-5, -5, 3, 3);  // points may be negative
  EXPECT_TRUE(isInside(&negative, -4, -2));
  // A far corner beyond the int range does not wrap around.
  const CvRect huge = cvRect(kMax - 1, 0, 10, 10);
  EXPECT_TRUE(isInside(&huge, kMax, 5));
  EXPECT_FALSE(isInside(&huge, kMin, 5));
}

TEST(IsInsideImageRect, CornerRule) {
  const IplImage img = header(640, 480, 1);
  const struct {
    CvRect rect;
    bool inside;
  } cases[] = {{{0, 0, 639, 479}, true}, {{0, 0, 640, 480}, false}, {{0, 0, 640, 10}, false},
               {{-1, 0, 10, 10}, false}, {{600, 0, 39, 10}, true},  {{600, 0, 40, 10}, false},
               {{5, 5, 0, 10}, false},   {{5, 5, 10, -1}, false},   {{5, 5, kMax, 1}, false},
               {{5, 5, 1, kMax}, false}, {{639, 479, 0, 1}, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(isInside(&img, &c.rect), c.inside)
        << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height;
  }
  const IplImage empty = header(640, 480, 0);
  const CvRect small = cvRect(1, 1, 2, 2);
  EXPECT_FALSE(isInside(&empty, &small));
}

// The polar method, computed here over the same drand48 sequence.
std::vector<float> referenceGauss(int count) {
  std::vector<float> values;
  const float eps = 1e-6f, one_minus_eps = 1.0f - eps;
  while (static_cast<int>(values.size()) < count) {
    float v1, v2, rsq;
    do {
      v1 = static_cast<float>(2.0 * drand48() - 1.0);
      v2 = static_cast<float>(2.0 * drand48() - 1.0);
      rsq = v1 * v1 + v2 * v2;
    } while (rsq > one_minus_eps || std::fabs(rsq) < eps);
    const float fac =
        static_cast<float>(std::sqrt(-2.0 * std::log(static_cast<double>(rsq)) / rsq));
    values.push_back(v2 * fac);
    values.push_back(v1 * fac);
  }
  return values;
}

TEST(RandGauss, FollowsThePolarMethodInPairsAndIsBounded) {
  // Start on a pair: if a call draws (the uniform sequence moves), it saved a
  // value, which the next call hands out.
  srand48(7);
  const double untouched = drand48();
  srand48(7);
  randGauss();
  if (drand48() != untouched) randGauss();

  srand48(2026);
  const std::vector<float> expected = referenceGauss(20000);
  srand48(2026);
  // Exact agreement over many pairs also shows that the second call of each
  // pair draws no uniform number: one extra draw would shift every later value.
  std::vector<float> got;
  for (int i = 0; i < 20000; ++i) got.push_back(randGauss());
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(got[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]) << i;
    ASSERT_LT(std::fabs(got[static_cast<std::size_t>(i)]), 5.257f);
  }

  // The same seed gives the same sequence again.
  srand48(2026);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(randGauss(), expected[static_cast<std::size_t>(i)]);
}

TEST(CheckPoint, PrintsTheStepAndTakesExactlyOneCharacter) {
  const balmot_test::ProcessResult r = balmot_test::runProcess({CHECKPOINT_MAIN_PATH}, "", "a\nbc");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "\n\n Paused At Step 2.500000 \n\n\n\n Paused At Step 3.000000 \n\n|rest:bc");
}

TEST(CheckPoint, ReturnsAtOnceAtTheEndOfInput) {
  const balmot_test::ProcessResult r =
      balmot_test::runProcess({CHECKPOINT_MAIN_PATH}, "", "", {}, 10);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "\n\n Paused At Step 2.500000 \n\n\n\n Paused At Step 3.000000 \n\n|rest:");
}

}  // namespace

#include <BALMOT/BALMOTVersion.h>

namespace {

// The library's version, the headers' and the project's are one.
TEST(BALMOTVersion, LibraryHeadersAndProjectAgree) {
  EXPECT_STREQ(balmotVersion(), BALMOT_PROJECT_VERSION);
  EXPECT_STREQ(BALMOT_VERSION_STRING, BALMOT_PROJECT_VERSION);
  const std::string composed = std::to_string(BALMOT_VERSION_MAJOR) + "." +
                               std::to_string(BALMOT_VERSION_MINOR) + "." +
                               std::to_string(BALMOT_VERSION_PATCH);
  EXPECT_EQ(composed, BALMOT_PROJECT_VERSION);
}

}  // namespace
