#include "BALMOTIPFeature.h"

#include "../BALMOTResultCodes.h"
#include "../detail/BALMOTIplImageRows.h"
#include "../detail/BALMOTStreamingStores.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// An 8-bit, three-channel header whose rows lie in the pixel data it claims.
bool isUsableColourImage(const IplImage* img) {
  return img != nullptr && img->imageSize > 0 && img->nChannels == 3 &&
         img->depth == IPL_DEPTH_8U && balmot_detail::describesItsRows(img);
}

// dst[i] = ~src[i] for the bytes from i to n, one at a time: the heads and
// tails of the vector loops below.
void complementTail(const std::uint8_t* src, std::uint8_t* dst, std::size_t i, std::size_t n) {
  for (; i < n; ++i) dst[i] = static_cast<std::uint8_t>(255 - src[i]);
}

// dst[i] = ~src[i] for n bytes. src and dst may be the same buffer: each
// block is loaded before the same block is stored.
void complementBytes(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  // Four vectors per step while the data is in the cache, then one.
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(a, ones));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), _mm_xor_si128(b, ones));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 32), _mm_xor_si128(c, ones));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 48), _mm_xor_si128(d, ones));
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(v, ones));
  }
#endif
  complementTail(src, dst, i, n);
}

#if defined(__x86_64__) || defined(__i386__)
// Complements the bytes before the first destination address aligned to
// `alignment`, one at a time, and gives the index of that address. Only the
// x86 kernels align their stores.
std::size_t complementUpToAlignment(const std::uint8_t* src, std::uint8_t* dst, std::size_t n,
                                    std::uintptr_t alignment) {
  std::size_t i = 0;
  while (i < n && (reinterpret_cast<std::uintptr_t>(dst + i) & (alignment - 1)) != 0) ++i;
  complementTail(src, dst, 0, i);
  return i;
}

// The AVX2 form of complementBytesStreaming, chosen at run time: its 32-byte
// streaming stores keep pace with memory on 4K frames, where the 16-byte ones
// of the SSE2 form fell behind.
__attribute__((target("avx2"))) void complementBytesStreamingAvx2(const std::uint8_t* src,
                                                                  std::uint8_t* dst,
                                                                  std::size_t n) {
  std::size_t i = complementUpToAlignment(src, dst, n, 32);
  const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
  // Two whole cache lines a step.
  for (; i + 128 <= n; i += 128) {
    for (std::size_t k = 0; k < 128; k += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + k));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + k), _mm256_xor_si256(v, ones));
    }
  }
  complementTail(src, dst, i, n);
}
#endif

// complementBytes with stores that go around the cache (aligned destination
// blocks); the caller ends with _mm_sfence().
void complementBytesStreaming(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (balmot_detail::useAvx2()) {
    complementBytesStreamingAvx2(src, dst, n);
    return;
  }
#endif
  std::size_t i = 0;
#if defined(__SSE2__)
  i = complementUpToAlignment(src, dst, n, 16);
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  for (; i + 64 <= n; i += 64) {
    for (std::size_t k = 0; k < 64; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + k));
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + k), _mm_xor_si128(v, ones));
    }
  }
#endif
  complementTail(src, dst, i, n);
}

// One pass over rows of rowBytes pixel bytes, stride bytes apart; the bytes
// from rowBytes to stride are set to 0.
void negateRows(const std::uint8_t* src, std::uint8_t* dst, std::size_t stride,
                std::size_t rowBytes, std::size_t rows, bool streaming) {
  const auto complement = streaming ? complementBytesStreaming : complementBytes;
  if (stride == rowBytes) {
    complement(src, dst, rowBytes * rows);
  } else {
    for (std::size_t y = 0; y < rows; ++y) {
      complement(src + y * stride, dst + y * stride, rowBytes);
      std::memset(dst + y * stride + rowBytes, 0, stride - rowBytes);
    }
  }
#if defined(__SSE2__)
  if (streaming) _mm_sfence();  // the stores are seen before the caller goes on
#endif
}

}  // namespace

BALMOTResultCode computeNegativeImage(const IplImage* rgbImg, IplImage* negImg) {
  if (!isUsableColourImage(rgbImg) || !isUsableColourImage(negImg)) return BALMOT_ERR_ARGUMENT;
  if (rgbImg->width != negImg->width || rgbImg->height != negImg->height) {
    return BALMOT_ERR_SIZE_MISMATCH;
  }
  // Both images are indexed by one stride; a different destination stride
  // would put every row after the first in the wrong place.
  if (rgbImg->widthStep != negImg->widthStep) return BALMOT_ERR_SIZE_MISMATCH;

  const auto* src = reinterpret_cast<const std::uint8_t*>(rgbImg->imageData);
  auto* dst = reinterpret_cast<std::uint8_t*>(negImg->imageData);
  const std::size_t stride = static_cast<std::size_t>(rgbImg->widthStep);
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(rgbImg->width);
  const std::size_t rows = static_cast<std::size_t>(rgbImg->height);

  // The destination ends up as if it had been cleared and then filled: pixel
  // bytes complemented, row padding zero. Doing both in one pass per row keeps
  // an in-place call correct, since no source byte is cleared before it is read.
  // A frame that, read and written, does not fit the cache is written around it.
  const std::size_t bytes = stride * rows;
  const bool streaming = balmot_detail::useStreamingStores(src == dst ? bytes : 2 * bytes);
  negateRows(src, dst, stride, rowBytes, rows, streaming);
  return BALMOT_OK;
}
