// The two pyramids when a level after the first cannot be had. This program
// is linked with --wrap in front of the calls the library obtains and gives
// back a level's memory with: malloc and free for a float level's buffer,
// cvCreateData and cvReleaseImage for an OpenCV level. Each hands its call on,
// fails one on request, and keeps a list of what the library obtained and has
// not given back.

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTIplImagePyramid.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImagePyramid.h"

namespace {

// -1: every call goes through; N >= 0: N calls go through, the next one fails,
// and then every call goes through again.
int callsBeforeFailure = -1;
int calls = 0;  // calls made while a failure was asked for

// What the library obtained while a failure was asked for and has not given
// back yet (a float level's buffer, an OpenCV level's header), each address
// kept complemented: a leak sanitizer takes no such value for a reference, so
// it still sees what the library leaks.
constexpr int kHeld = 16;
std::uintptr_t held[kHeld] = {};

std::uintptr_t disguised(const void* block) { return ~reinterpret_cast<std::uintptr_t>(block); }

bool failsNow() {
  if (callsBeforeFailure < 0) return false;
  ++calls;
  return callsBeforeFailure-- == 0;
}

void hold(const void* block) {
  if (callsBeforeFailure < 0) return;  // not asked for a failure: not watched
  for (std::uintptr_t& slot : held) {
    if (slot == 0) {
      slot = disguised(block);
      return;
    }
  }
}

void giveBack(const void* block) {
  for (std::uintptr_t& slot : held) {
    if (slot == disguised(block)) slot = 0;
  }
}

int stillHeld() {
  int count = 0;
  for (const std::uintptr_t slot : held) count += slot != 0 ? 1 : 0;
  return count;
}

}  // namespace

// The names are the linker's: __wrap_X takes the calls of X, __real_X is X.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __real_malloc(std::size_t size);
void __real_free(void* block);
void __real_cvCreateData(CvArr* arr);
void __real_cvReleaseImage(IplImage** image);

void* __wrap_malloc(std::size_t size) {
  if (failsNow()) return nullptr;
  void* block = __real_malloc(size);
  if (block != nullptr) hold(block);
  return block;
}

void __wrap_free(void* block) {
  giveBack(block);
  __real_free(block);
}

// As OpenCV does when it cannot have the pixel data.
void __wrap_cvCreateData(CvArr* arr) {
  if (failsNow()) {
    throw cv::Exception(cv::Error::StsNoMem, "no memory (stand-in)", "cvCreateData", __FILE__,
                        __LINE__);
  }
  __real_cvCreateData(arr);
  hold(arr);
}

void __wrap_cvReleaseImage(IplImage** image) {
  if (image != nullptr) giveBack(*image);
  __real_cvReleaseImage(image);
}
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

// One pyramid's operations and fields under one name each.
struct IplPyramid {
  using Record = BALMOTIplImagePyramid;
  static constexpr BALMOTResultCode kLevelFailure = BALMOT_ERR_OPENCV_CREATE;
  static void init(Record* p) { initIplImagePyramid(p); }
  static BALMOTResultCode allocate(Record* p, int levels) {
    return allocateIplImagePyramid(p, 64, 48, 3, 2, 2, levels);
  }
  static BALMOTResultCode destroy(Record* p) { return destroyIplImagePyramid(p); }
  static bool& allocated(Record* p) { return p->m_IplImagePyramidMemoryAllocated; }
  static IplImage**& levels(Record* p) { return p->m_IplImagePyramid; }
};

struct FloatPyramid {
  using Record = BALMOTMultiChannelFloatImagePyramid;
  static constexpr BALMOTResultCode kLevelFailure = BALMOT_ERR_NO_MEMORY;
  static void init(Record* p) { initMultiChannelFloatImagePyramid(p); }
  static BALMOTResultCode allocate(Record* p, int levels) {
    return allocateMultiChannelFloatImagePyramid(p, 64, 48, 3, 2, 2, levels);
  }
  static BALMOTResultCode destroy(Record* p) { return destroyMultiChannelFloatImagePyramid(p); }
  static bool& allocated(Record* p) { return p->m_MultiChannelFloatImagePyramidMemoryAllocated; }
  static BALMOTMultiChannelFloatImage*& levels(Record* p) {
    return p->m_MultiChannelFloatImagePyramid;
  }
};

template <class Pyramid>
class PyramidLevelFailure : public ::testing::Test {};
using Pyramids = ::testing::Types<IplPyramid, FloatPyramid>;
TYPED_TEST_SUITE(PyramidLevelFailure, Pyramids);

// Level 1 or 2 of four cannot be had: the levels made before it are released
// (this test's list, and LeakSanitizer where it runs, see that they are), the
// record holds the empty values, and it can be allocated afterwards.
TYPED_TEST(PyramidLevelFailure, ReleasesTheLevelsMadeBeforeAndLeavesTheRecordEmpty) {
  using P = TypeParam;
  for (const int failing : {1, 2}) {
    typename P::Record p;
    P::init(&p);
    // Not allocated, and not the empty values either: the refusal writes them.
    p.m_HighestResWidth = 5;
    p.m_HighestResHeight = 6;
    p.m_ChannelNum = 7;
    p.m_PyramidSize = 8;
    p.m_ScaleFactorWidth = 9.0f;
    p.m_ScaleFactorHeight = 10.0f;

    calls = 0;
    callsBeforeFailure = failing;
    const BALMOTResultCode code = P::allocate(&p, 4);
    callsBeforeFailure = -1;
    EXPECT_EQ(code, P::kLevelFailure) << "level " << failing;
    ASSERT_EQ(calls, failing + 1) << "the stand-in is not in use";
    EXPECT_EQ(stillHeld(), 0) << "levels made before level " << failing << " were not released";

    typename P::Record empty;
    P::init(&empty);
    EXPECT_FALSE(P::allocated(&p));
    EXPECT_EQ(P::levels(&p), nullptr);
    EXPECT_EQ(p.m_HighestResWidth, empty.m_HighestResWidth);
    EXPECT_EQ(p.m_HighestResHeight, empty.m_HighestResHeight);
    EXPECT_EQ(p.m_ChannelNum, empty.m_ChannelNum);
    EXPECT_EQ(p.m_PyramidSize, empty.m_PyramidSize);
    EXPECT_EQ(p.m_ScaleFactorWidth, empty.m_ScaleFactorWidth);
    EXPECT_EQ(p.m_ScaleFactorHeight, empty.m_ScaleFactorHeight);
    EXPECT_EQ(P::destroy(&p), BALMOT_ERR_ARGUMENT);

    ASSERT_EQ(P::allocate(&p, 4), BALMOT_OK);
    EXPECT_EQ(p.m_PyramidSize, 4);
    EXPECT_EQ(P::destroy(&p), BALMOT_OK);
  }
}

}  // namespace
