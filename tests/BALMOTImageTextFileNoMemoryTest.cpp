// The text writers when their block buffer cannot be had. This program
// replaces the non-throwing operator new (the library's only way to ask for
// that buffer) with one that refuses large blocks on request, so that the
// failure comes exactly there and nowhere else.

#include <atomic>
#include <cstddef>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelIntImage.h"
#include "BALMOT/BALMOTResultCodes.h"
#include "support/ImageRecordMembers.h"
#include "support/TestFiles.h"

namespace {
std::atomic<bool> refuseLargeBlocks{false};
std::atomic<int> refused{0};
}  // namespace

// Otherwise what the standard's own does: the throwing form, its failure
// as a null pointer, so that the plain delete gives the block back.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  if (size >= 4096 && refuseLargeBlocks.load()) {
    ++refused;
    return nullptr;
  }
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept {
  ::operator delete(block);
}

namespace {

// The writer is handed to a test as a call of one record type.
struct WriterCase {
  const char* record;
  BALMOTResultCode (*write)(const char* path);
};

// writeImage of a small record of the given kind, large blocks refused.
template <class Image>
BALMOTResultCode writeRefused(const char* path) {
  using M = balmot_test::Member<Image>;
  Image img{};
  M::init(&img);
  if (M::allocate(&img, 2, 2, 1) != BALMOT_OK) return BALMOT_ERR_NO_MEMORY;
  refuseLargeBlocks = true;
  const BALMOTResultCode code = writeImage(&img, path);
  refuseLargeBlocks = false;
  (void)M::destroy(&img);
  return code;
}

class TextWriterWithoutMemory : public testing::TestWithParam<WriterCase> {};

TEST_P(TextWriterWithoutMemory, GivesNoMemoryAndLeavesTheFileAsItWas) {
  balmot_test::TempDir dir;
  const std::string kept = dir.file("kept.txt");
  const std::string absent = dir.file("absent.txt");
  balmot_test::writeTextFile(kept, "2\n2\n1\n1\n2\n3\n4\n");
  const int before = refused.load();

  EXPECT_EQ(GetParam().write(kept.c_str()), BALMOT_ERR_NO_MEMORY);
  EXPECT_EQ(balmot_test::readTextFile(kept), "2\n2\n1\n1\n2\n3\n4\n");
  EXPECT_EQ(GetParam().write(absent.c_str()), BALMOT_ERR_NO_MEMORY);
  EXPECT_FALSE(balmot_test::fileExists(absent));
  // The refusal is what made the difference: both writes asked.
  EXPECT_EQ(refused.load() - before, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Records, TextWriterWithoutMemory,
    testing::Values(WriterCase{"float", writeRefused<BALMOTMultiChannelFloatImage>},
                    WriterCase{"int", writeRefused<BALMOTMultiChannelIntImage>}),
    [](const testing::TestParamInfo<WriterCase>& param) {
      return std::string(param.param.record);
    });

}  // namespace
