// The text writers and readers when their block buffer cannot be had. This
// program replaces the non-throwing operator new (the library's only way to
// ask for that buffer) with one that refuses large blocks on request, so that
// the failure comes exactly there and nowhere else; and the throwing one with
// one that counts the blocks asked for.

#include <atomic>
#include <cstddef>
#include <cstdlib>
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
std::atomic<int> blocksAsked{0};
}  // namespace

// Not inlined either, for the same reason as the delete below.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++blocksAsked;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

// Not inlined: GCC would take the free of a block from the operator new above,
// seen together, for a mismatch.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { ::operator delete(block); }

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

// The reader's one block beyond the elements is its scanner: without it, 3
// and the record as it was.
TEST(TextReaderWithoutMemory, GivesNoMemoryAndLeavesTheRecordAsItWas) {
  balmot_test::TempDir dir;
  const std::string path = dir.file("image.txt");
  balmot_test::writeTextFile(path, "2\n1\n1\n1.5\n2.5\n");
  BALMOTMultiChannelFloatImage img;
  initMultiChannelFloatImage(&img);
  const int before = refused.load();
  refuseLargeBlocks = true;
  const BALMOTResultCode code = readImage(&img, path.c_str());
  refuseLargeBlocks = false;
  EXPECT_EQ(code, BALMOT_ERR_NO_MEMORY);
  EXPECT_EQ(refused.load() - before, 1);
  EXPECT_EQ(img.m_Img, nullptr);
  EXPECT_EQ(img.m_ImgSize, -1);
}

// However long a number, the reader asks for no block but its scanner: no
// buffer grows with the token. (The elements come from malloc.)
TEST(TextReaderMemory, AsksForOneBlockWhateverTheNumbersLength) {
  balmot_test::TempDir dir;
  const std::string path = dir.file("long.txt");
  const std::string digits(300000, '0');
  balmot_test::writeTextFile(path, digits + "2 1 1 -" + digits + "1.5" + digits + "e-" + digits +
                                       "0 0x" + digits + "1p" + digits + "1");
  BALMOTMultiChannelFloatImage img;
  initMultiChannelFloatImage(&img);
  const int before = blocksAsked.load();
  const BALMOTResultCode code = readImage(&img, path.c_str());
  const int asked = blocksAsked.load() - before;
  ASSERT_EQ(code, BALMOT_OK);
  EXPECT_EQ(img.m_Img[0], -1.5f);
  EXPECT_EQ(img.m_Img[1], 2.0f);
  EXPECT_EQ(asked, 1);
  destroyMultiChannelFloatImage(&img);

  BALMOTMultiChannelIntImage ints;
  initMultiChannelIntImage(&ints);
  balmot_test::writeTextFile(path, "1 " + digits + "1 1 -" + digits + "7");
  const int intBefore = blocksAsked.load();
  ASSERT_EQ(readImage(&ints, path.c_str()), BALMOT_OK);
  EXPECT_EQ(blocksAsked.load() - intBefore, 1);
  EXPECT_EQ(ints.m_Img[0], -7);
  destroyMultiChannelIntImage(&ints);
}

}  // namespace
