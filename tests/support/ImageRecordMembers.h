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

template <>
struct Member<BALMOTMultiChannelFloatImage> {
  using Element = float;
  static void init(BALMOTMultiChannelFloatImage* i) { initMultiChannelFloatImage(i); }
  static BALMOTResultCode allocate(BALMOTMultiChannelFloatImage* i, int x, int y, int c) {
    return allocateMultiChannelFloatImage(i, x, y, c);
  }
  static BALMOTResultCode copy(const BALMOTMultiChannelFloatImage* s,
                               BALMOTMultiChannelFloatImage* d, bool a) {
    return copyMultiChannelFloatImage(s, d, a);
  }
  static BALMOTResultCode destroy(BALMOTMultiChannelFloatImage* i) {
    return destroyMultiChannelFloatImage(i);
  }
};
template <>
struct Member<BALMOTMultiChannelIntImage> {
  using Element = std::int32_t;
  static void init(BALMOTMultiChannelIntImage* i) { initMultiChannelIntImage(i); }
  static BALMOTResultCode allocate(BALMOTMultiChannelIntImage* i, int x, int y, int c) {
    return allocateMultiChannelIntImage(i, x, y, c);
  }
  static BALMOTResultCode copy(const BALMOTMultiChannelIntImage* s, BALMOTMultiChannelIntImage* d,
                               bool a) {
    return copyMultiChannelIntImage(s, d, a);
  }
  static BALMOTResultCode destroy(BALMOTMultiChannelIntImage* i) {
    return destroyMultiChannelIntImage(i);
  }
};
template <>
struct Member<BALMOTMultiChannelByteImage> {
  using Element = std::uint8_t;
  static void init(BALMOTMultiChannelByteImage* i) { initMultiChannelByteImage(i); }
  static BALMOTResultCode allocate(BALMOTMultiChannelByteImage* i, int x, int y, int c) {
    return allocateMultiChannelByteImage(i, x, y, c);
  }
  static BALMOTResultCode copy(const BALMOTMultiChannelByteImage* s, BALMOTMultiChannelByteImage* d,
                               bool a) {
    return copyMultiChannelByteImage(s, d, a);
  }
  static BALMOTResultCode destroy(BALMOTMultiChannelByteImage* i) {
    return destroyMultiChannelByteImage(i);
  }
};

}  // namespace balmot_test

#endif
