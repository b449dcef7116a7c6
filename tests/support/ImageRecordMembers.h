#ifndef BALMOT_TEST_IMAGE_RECORD_MEMBERS_H
#define BALMOT_TEST_IMAGE_RECORD_MEMBERS_H

// The byte, integer and float image records' operations under one name each,
// for tests that run on all three: the three behave alike.

#include <cstdint>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelByteImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelIntImage.h"

namespace balmot_test {

template <class Image>
struct Member;

// One specialisation per record; its operations carry the record's name
// (initMultiChannelFloatImage, allocateMultiChannelFloatImage, ...).
#define BALMOT_TEST_MEMBER(Kind, ElementType)                                                 \
  template <>                                                                                 \
  struct Member<BALMOTMultiChannel##Kind##Image> {                                            \
    using Image = BALMOTMultiChannel##Kind##Image;                                            \
    using Element = ElementType;                                                              \
    static void init(Image* i) { initMultiChannel##Kind##Image(i); }                          \
    static BALMOTResultCode allocate(Image* i, int x, int y, int c) {                         \
      return allocateMultiChannel##Kind##Image(i, x, y, c);                                   \
    }                                                                                         \
    static BALMOTResultCode copy(const Image* s, Image* d, bool a) {                          \
      return copyMultiChannel##Kind##Image(s, d, a);                                          \
    }                                                                                         \
    static BALMOTResultCode destroy(Image* i) { return destroyMultiChannel##Kind##Image(i); } \
  };

BALMOT_TEST_MEMBER(Float, float)
BALMOT_TEST_MEMBER(Int, std::int32_t)
BALMOT_TEST_MEMBER(Byte, std::uint8_t)
#undef BALMOT_TEST_MEMBER

}  // namespace balmot_test

#endif
