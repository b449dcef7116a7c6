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

// The exact values are checked against golden values worked out apart from
// the library, in a fresh process (RandGauss.MatchesTheGoldenValues). Here:
// values come in pairs (the second of a pair draws no uniform number), stay
// within the bound, repeat for the same seed, and have the moments of a
// standard normal distribution.
TEST(RandGauss, ComesInPairsIsBoundedRepeatsAndIsStandardNormal) {
  // A saved value outlives srand48: start each experiment with none saved.
  // If a call draws (the uniform sequence moves), it saved a value, which the
  // next call hands out.
  auto startOnAPair = [](long seed) {
    srand48(seed);
    const double untouched = drand48();
    srand48(seed);
    randGauss();
    if (drand48() != untouched) randGauss();
  };
  // The second call of a pair draws nothing: the uniform sequence after one
  // call and after two is the same; a third call draws anew.
  for (const long seed : {2026L, 17L, 99991L}) {
    startOnAPair(seed);
    srand48(seed);
    randGauss();
    const double afterOne = drand48();
    randGauss();  // the saved second value of the pair
    srand48(seed);
    randGauss();
    randGauss();
    EXPECT_EQ(drand48(), afterOne) << "seed " << seed;
    srand48(seed);
    randGauss();
    randGauss();
    randGauss();
    EXPECT_NE(drand48(), afterOne) << "the third call must draw anew, seed " << seed;
    randGauss();
  }

  constexpr int kCount = 200000;
  startOnAPair(2026);
  srand48(2026);
  std::vector<float> got;
  for (int i = 0; i < kCount; ++i) got.push_back(randGauss());
  double sum = 0, squares = 0;
  for (const float value : got) {
    ASSERT_LT(std::fabs(value), 5.257f);
    sum += value;
    squares += static_cast<double>(value) * value;
  }
  // Mean 0 and variance 1, within some five standard errors.
  EXPECT_NEAR(sum / kCount, 0.0, 5.0 / std::sqrt(kCount));
  EXPECT_NEAR(squares / kCount, 1.0, 5.0 * std::sqrt(2.0 / kCount));

  // The same seed gives the same sequence again.
  startOnAPair(2026);
  srand48(2026);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(randGauss(), got[static_cast<std::size_t>(i)]) << i;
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
