/*
 * Runs one set of tests over the float, int and byte image records, reaching their separately
 * named functions through Member, so that the same expectations hold for all three. A record goes
 * through init, then allocate, then pixel access or copy, then destroy, and the tests check both
 * this path and the codes returned when a step is out of order. An unallocated record is
 * recognised by a size of -1 and a null buffer. The isInside tests read dimensions alone, so their
 * records never get a buffer. Two plain tests at the end cover a repeated allocation and null
 * pointers.
 */
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelByteImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelIntImage.h"
#include "support/ImageRecordMembers.h"

namespace {

using balmot_test::Member;

// Supplies records to the typed tests. It has no teardown, so a test that takes a record from make
// must destroy it itself; those from ofDimensions own no buffer and need no release.
template <class Image>
class ImageRecord : public ::testing::Test {
 protected:
  Image make(int x, int y, int c) {
    using M = Member<Image>;
    using E = typename M::Element;
    Image img;
    std::memset(&img, 0x5A, sizeof img);  // init must not rely on zeroed memory
    M::init(&img);
    // An ASSERT cannot be used in a function that returns a value. If the allocation is refused
    // and the size stays -1, the loop below simply does not run.
    EXPECT_EQ(M::allocate(&img, x, y, c), BALMOT_OK);
    // The remainder keeps values within 0 to 99, which a byte holds as well as a float does. In
    // images of up to 100 elements each value is distinct, so a misplaced element shows.
    for (int i = 0; i < img.m_ImgSize; ++i) img.m_Img[i] = static_cast<E>(i % 100);
    return img;
  }
  // A record not allocated, of x columns and y rows: all isInside reads.
  Image ofDimensions(int x, int y) {
    Image img;
    Member<Image>::init(&img);
    img.m_XMax = x;
    img.m_YMax = y;
    return img;
  }
};

// A rectangle and the expected answer. The far corner is x + width, y + height and counts as part
// of the rectangle, so in a 10 x 10 image a width of 9 from column 0 fits and a width of 10 does
// not.
struct RectCase {
  CvRect rect;
  bool inside;
  const char* what = "";
};

using Members = ::testing::Types<BALMOTMultiChannelFloatImage, BALMOTMultiChannelIntImage,
                                 BALMOTMultiChannelByteImage>;
TYPED_TEST_SUITE(ImageRecord, Members);

TYPED_TEST(ImageRecord, InitAllocateLayoutAndDestroy) {
  using M = Member<TypeParam>;
  TypeParam img;
  M::init(&img);
  EXPECT_EQ(img.m_ImgSize, -1);
  EXPECT_EQ(img.m_Img, nullptr);
  EXPECT_EQ(M::destroy(&img), BALMOT_ERR_RECORD_STATE);

  ASSERT_EQ(M::allocate(&img, 4, 3, 3), BALMOT_OK);
  // The step counts elements, not bytes, so it is the same for every element type: 4 columns of 3
  // channels make 12, and 3 such rows make 36.
  EXPECT_EQ(img.m_WidthStep, 12);
  EXPECT_EQ(img.m_ImgSize, 36);
  ASSERT_NE(img.m_Img, nullptr);

  // Channel 2 of pixel (1, 2) is element 29.
  typename M::Element pixel[3] = {7, 8, 9};
  ASSERT_EQ(setPixel(&img, 1, 2, pixel, 3), BALMOT_OK);
  // Two rows of 12, one pixel of 3, then channel 2: 24 + 3 + 2 = 29.
  EXPECT_EQ(img.m_Img[29], 9);
  typename M::Element back[3] = {};
  ASSERT_EQ(getPixel(&img, 1, 2, back, 3), BALMOT_OK);
  EXPECT_EQ(back[0], 7);
  EXPECT_EQ(back[2], 9);

  EXPECT_EQ(M::destroy(&img), BALMOT_OK);
  // The first destroy reset the size and the pointer, so a second one is refused instead of
  // freeing the buffer twice.
  EXPECT_EQ(M::destroy(&img), BALMOT_ERR_RECORD_STATE);
  EXPECT_EQ(img.m_ImgSize, -1);
  EXPECT_EQ(img.m_Img, nullptr);
  EXPECT_EQ(img.m_XMax, 4);  // dimensions kept, and isInside still answers by them
  EXPECT_EQ(img.m_YMax, 3);
  EXPECT_TRUE(isInside(&img, 3, 2));
  EXPECT_FALSE(isInside(&img, 4, 0));
}

TYPED_TEST(ImageRecord, AllocateRefusesBadDimensionsAndLeavesTheRecord) {
  using M = Member<TypeParam>;
  const int kBig = std::numeric_limits<int>::max();
  // The products matter as much as the signs. -4 x -3 x 3 gives a positive 36, so testing only the
  // product's sign would let it pass. 65536 x 32768 is 2^31, one more than an int holds. 65536536
  // x 111111111 x 65536 is about 4.8e20, too large even for 64 bits, so multiplying all three
  // before comparing would not do.
  const int cases[][3] = {{0, 3, 3},
                          {4, 0, 3},
                          {4, 3, 0},
                          {-1, 3, 3},
                          {4, -3, 3},
                          {-4, -3, 3},
                          {65536, 32768, 1},
                          {kBig, 2, 1},
                          {46341, 46341, 1},
                          {65536536, 111111111, 65536},
                          {kBig, kBig, kBig},
                          // The pixels fit 32 bits, their elements do not.
                          {32768, 32768, 2},
                          {46341, 46340, 3}};
  for (const auto& c : cases) {
    TypeParam img;
    M::init(&img);
    EXPECT_EQ(M::allocate(&img, c[0], c[1], c[2]), BALMOT_ERR_ARGUMENT)
        << c[0] << " x " << c[1] << " x " << c[2];
    EXPECT_EQ(img.m_ImgSize, -1);
    EXPECT_EQ(img.m_Img, nullptr);
  }
}

TYPED_TEST(ImageRecord, PixelAccessTestsStateThenChannelsThenCoordinates) {
  using M = Member<TypeParam>;
  typename M::Element pixel[4] = {1, 2, 3, 4};
  TypeParam fresh;
  M::init(&fresh);
  // Gives the unallocated record plausible dimensions, so that the pixel and channel count are
  // valid and only the missing buffer can cause the refusal.
  fresh.m_XMax = fresh.m_YMax = fresh.m_ChannelNum = 3;
  EXPECT_EQ(getPixel(&fresh, 0, 0, pixel, 3), BALMOT_ERR_RECORD_STATE);
  EXPECT_EQ(setPixel(&fresh, 0, 0, pixel, 3), BALMOT_ERR_RECORD_STATE);

  TypeParam img = this->make(4, 3, 3);
  const std::vector<typename M::Element> before(img.m_Img, img.m_Img + img.m_ImgSize);
  EXPECT_EQ(getPixel(&img, 9, 9, pixel, 4), BALMOT_ERR_SIZE_MISMATCH);  // 5 before 6
  // Column 4 of row 0 would be element 12, which is the first element of row 1. Without a test of
  // the column itself, a write there would stay inside the buffer and change another pixel.
  for (const auto& xy : {std::pair{4, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
    EXPECT_EQ(setPixel(&img, xy.first, xy.second, pixel, 3), BALMOT_ERR_OUT_OF_RANGE);
    EXPECT_EQ(getPixel(&img, xy.first, xy.second, pixel, 3), BALMOT_ERR_OUT_OF_RANGE);
  }
  EXPECT_EQ(std::vector<typename M::Element>(img.m_Img, img.m_Img + img.m_ImgSize), before);
  EXPECT_EQ(pixel[0], 1);  // refused reads wrote nothing
  M::destroy(&img);
}

TYPED_TEST(ImageRecord, CopyIntoANewImageIsIndependent) {
  using M = Member<TypeParam>;
  TypeParam src = this->make(4, 3, 2);
  TypeParam dst;
  M::init(&dst);
  // With false, copy allocates the destination itself, so the record must be initialised but not
  // yet allocated.
  ASSERT_EQ(M::copy(&src, &dst, false), BALMOT_OK);
  EXPECT_EQ(dst.m_XMax, 4);
  EXPECT_EQ(dst.m_YMax, 3);
  EXPECT_EQ(dst.m_ChannelNum, 2);
  EXPECT_EQ(dst.m_WidthStep, 8);
  EXPECT_EQ(dst.m_ImgSize, 24);
  EXPECT_NE(dst.m_Img, src.m_Img);
  EXPECT_EQ(0, std::memcmp(dst.m_Img, src.m_Img, 24 * sizeof *src.m_Img));
  // The source holds 5 at this index, so finding 77 there would mean that both records share a
  // buffer.
  dst.m_Img[5] = 77;
  EXPECT_NE(src.m_Img[5], 77);
  // The destination is now allocated: a second copy into "a new image" is refused.
  EXPECT_EQ(M::copy(&src, &dst, false), BALMOT_ERR_ARGUMENT);
  M::destroy(&src);
  M::destroy(&dst);
}

TYPED_TEST(ImageRecord, CopyIntoAnExistingImage) {
  using M = Member<TypeParam>;
  using E = typename M::Element;
  TypeParam src = this->make(4, 3, 3);
  TypeParam same = this->make(4, 3, 3);
  // make gives every record the same rising values, so without this fill the comparison would
  // succeed even if copy did nothing.
  for (int i = 0; i < same.m_ImgSize; ++i) same.m_Img[i] = 1;
  ASSERT_EQ(M::copy(&src, &same, true), BALMOT_OK);
  EXPECT_EQ(0, std::memcmp(same.m_Img, src.m_Img, 36 * sizeof(E)));

  // Taller destination: source elements at its start, later rows as they were.
  TypeParam taller = this->make(4, 5, 3);
  for (int i = 0; i < taller.m_ImgSize; ++i) taller.m_Img[i] = 1;
  // Width and channel count must match, but the destination may have more rows. The source fills
  // elements 0 to 35 of 60, and the last two rows stay at 1.
  ASSERT_EQ(M::copy(&src, &taller, true), BALMOT_OK);
  EXPECT_EQ(0, std::memcmp(taller.m_Img, src.m_Img, 36 * sizeof(E)));
  for (int i = 36; i < taller.m_ImgSize; ++i) EXPECT_EQ(taller.m_Img[i], 1);
  EXPECT_EQ(taller.m_YMax, 5);

  // Refusals leave the destination's elements as they were.
  TypeParam shorter = this->make(4, 2, 3);
  TypeParam otherChannels = this->make(4, 3, 1);
  TypeParam otherWidth = this->make(5, 3, 3);
  TypeParam fresh;
  M::init(&fresh);
  for (TypeParam* dst : {&shorter, &otherChannels, &otherWidth}) {
    // Overwrites the values shared with the source, so that even a partial copy before the refusal
    // would be seen.
    for (int i = 0; i < dst->m_ImgSize; ++i) dst->m_Img[i] = 2;
    EXPECT_EQ(M::copy(&src, dst, true), BALMOT_ERR_SIZE_MISMATCH);
    for (int i = 0; i < dst->m_ImgSize; ++i) ASSERT_EQ(dst->m_Img[i], 2);
  }
  EXPECT_EQ(M::copy(&src, &fresh, true), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(M::copy(&fresh, &same, true), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(M::copy(&fresh, &fresh, false), BALMOT_ERR_ARGUMENT);
  // The record named fresh is left out because it was never allocated, and destroy would refuse
  // it.
  for (TypeParam* img : {&src, &same, &taller, &shorter, &otherChannels, &otherWidth}) {
    EXPECT_EQ(M::destroy(img), BALMOT_OK);
  }
}

TYPED_TEST(ImageRecord, IsInsideByCornerRule) {
  const TypeParam img = this->ofDimensions(10, 10);
  const RectCase cases[] = {
      {{0, 0, 10, 5}, false},
      {{0, 0, 9, 9}, true},
      {{3, 3, 0, 0}, true},
      {{5, 0, -2, 0}, true},
      {{5, 0, -6, 0}, false},
      {{-1, 0, 3, 3}, false},
      {{0, 10, 0, 0}, false},
      {{9, 9, 0, 0}, true},
      // Far corners whose 32-bit sums would wrap around into the image.
      {{5, 5, std::numeric_limits<int>::max(), 0}, false},
      {{5, 5, 0, std::numeric_limits<int>::max()}, false},
      {{5, 5, std::numeric_limits<int>::min(), 0}, false},
  };
  for (const RectCase& c : cases) {
    EXPECT_EQ(isInside(&img, &c.rect), c.inside)
        << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height;
  }
  EXPECT_TRUE(isInside(&img, 9, 9));
  EXPECT_FALSE(isInside(&img, 10, 0));
  EXPECT_FALSE(isInside(&img, 0, 10));
  EXPECT_FALSE(isInside(&img, -1, 0));
  EXPECT_FALSE(isInside(&img, 0, -1));
}

// A 7 x 4 image: its last column is 6 and its last row 3. Each case holds as
// well transposed, on the 4 x 7 image, so a test that took a row for a column
// would fail one of the two.
TYPED_TEST(ImageRecord, IsInsideOfAWideImageAndOfItsTransposeByCornerRule) {
  const TypeParam wide = this->ofDimensions(7, 4);
  const TypeParam tall = this->ofDimensions(4, 7);
  const RectCase rects[] = {
      {{0, 0, 6, 3}, true, "far corner on the last column and the last row"},
      {{0, 0, 6, 4}, false, "far row one past the last"},
      {{0, 0, 7, 3}, false, "far column one past the last"},
      {{0, 3, 0, 1}, false, "from the last row one row down"},
      {{6, 0, 1, 0}, false, "from the last column one column right"},
      {{0, 0, 5, 0}, true, "far column beyond the row count"},
      {{0, 0, 0, 5}, false, "far row beyond the row count, not the column count"},
      {{5, 0, 0, 0}, true, "a column beyond the row count"},
      {{0, 5, 0, 0}, false, "a row beyond the row count, not the column count"},
      {{6, 3, -6, -3}, true, "far corner above and left of the first"},
      {{7, 0, -1, 0}, false, "first corner one past the last column, far corner inside"},
      {{0, 4, 0, -1}, false, "first corner one past the last row, far corner inside"},
      {{6, 3, -7, 0}, false, "far column -1"},
      {{6, 3, 0, -4}, false, "far row -1"},
  };
  for (const RectCase& c : rects) {
    // Swaps x with y and width with height. For example {0, 0, 6, 3} becomes {0, 0, 3, 6}, which
    // ends on the last column and last row of the 4 x 7 image.
    const CvRect transposed = {c.rect.y, c.rect.x, c.rect.height, c.rect.width};
    EXPECT_EQ(isInside(&wide, &c.rect), c.inside) << c.what;
    EXPECT_EQ(isInside(&tall, &transposed), c.inside) << "transposed: " << c.what;
  }
  const struct {
    int x, y;
    bool inside;
  } points[] = {{6, 3, true},  {7, 3, false},  {6, 4, false}, {5, 0, true},
                {0, 5, false}, {-1, 0, false}, {0, -1, false}};
  for (const auto& p : points) {
    EXPECT_EQ(isInside(&wide, p.x, p.y), p.inside) << p.x << "," << p.y;
    EXPECT_EQ(isInside(&tall, p.y, p.x), p.inside) << "transposed " << p.x << "," << p.y;
  }
}

// Allocating over a live record would lose the only pointer to its buffer. The refusal must
// therefore come before any field changes, which the saved address, the dimensions and the marked
// last element confirm.
TEST(IntImageAllocate, RefusesAnAllocatedRecordAndKeepsIt) {
  BALMOTMultiChannelIntImage img;
  initMultiChannelIntImage(&img);
  ASSERT_EQ(allocateMultiChannelIntImage(&img, 2, 2, 1), BALMOT_OK);
  std::int32_t* const buffer = img.m_Img;
  img.m_Img[3] = 42;
  EXPECT_EQ(allocateMultiChannelIntImage(&img, 5, 5, 5), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(img.m_Img, buffer);
  EXPECT_EQ(img.m_XMax, 2);
  EXPECT_EQ(img.m_ImgSize, 4);
  EXPECT_EQ(img.m_Img[3], 42);
  destroyMultiChannelIntImage(&img);
}

TEST(ImageRecordNullPointers, AreRefused) {
  EXPECT_EQ(allocateMultiChannelFloatImage(nullptr, 1, 1, 1), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(destroyMultiChannelByteImage(nullptr), BALMOT_ERR_ARGUMENT);
  EXPECT_EQ(copyMultiChannelIntImage(nullptr, nullptr, true), BALMOT_ERR_ARGUMENT);
  // The cast selects the float record's overload; a bare nullptr would fit several overloads
  // equally well and not compile.
  EXPECT_FALSE(isInside(static_cast<const BALMOTMultiChannelFloatImage*>(nullptr), 0, 0));
}

}  // namespace
