#include "BALMOTIPFeature.h"

#include "../BALMOTResultCodes.h"
#include "../detail/BALMOTIplImageRows.h"
#include "../detail/BALMOTKernelChoice.h"
#include "../detail/BALMOTKernelDispatch.h"

#include <cstdint>
#include <cstring>

namespace {

using balmot_detail::RowBytes;

// An 8-bit, three-channel header whose rows, as far as the negative touches
// them, lie in the pixel data it claims: the source's pixel bytes, the
// destination's whole rows (it writes their padding).
bool isUsableColourImage(const IplImage* img, RowBytes touched) {
  return img != nullptr && img->imageSize > 0 && img->nChannels == 3 &&
         img->depth == IPL_DEPTH_8U && balmot_detail::describesItsRows(img, touched);
}

// dst[i] = ~src[i] for the bytes from i to n, one at a time: the portable
// form, and the heads and tails of the vector forms.
void complementTail(const std::uint8_t* src, std::uint8_t* dst, std::size_t i, std::size_t n) {
  for (; i < n; ++i) dst[i] = static_cast<std::uint8_t>(255 - src[i]);
}

#if BALMOT_KERNEL_FORMS_SSE2 || BALMOT_KERNEL_FORMS_AVX2
// Complements the bytes before the first destination address aligned to
// `alignment`, one at a time, and gives the index of that address: streaming
// stores need the alignment, and aligned stores never straddle two lines.
std::size_t complementUpToAlignment(const std::uint8_t* src, std::uint8_t* dst, std::size_t n,
                                    std::uintptr_t alignment) {
  std::size_t i = 0;
  while (i < n && (reinterpret_cast<std::uintptr_t>(dst + i) & (alignment - 1)) != 0) ++i;
  complementTail(src, dst, 0, i);
  return i;
}
#endif

#if BALMOT_KERNEL_FORMS_AVX2
template <bool streaming>
__attribute__((target("avx2"))) inline void complement32(const std::uint8_t* src,
                                                         std::uint8_t* dst) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  const __m256i negative = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0xFF)));
  if constexpr (streaming) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), negative);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), negative);
  }
}
#endif

// The negative's forms: dst[i] = ~src[i] for n bytes. src and dst may be the
// same buffer: each block is loaded before the same block is stored.
struct Complement {
  using Function = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

  static void portable(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    complementTail(src, dst, 0, n);
  }

#if BALMOT_KERNEL_FORMS_SSE2
  template <bool streaming>
  static void sse2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
    std::size_t i = 0;
    if constexpr (streaming) {
      i = complementUpToAlignment(src, dst, n, 16);
      for (; i + 64 <= n; i += 64) {
        for (std::size_t k = 0; k < 64; k += 16) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + k));
          _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + k), _mm_xor_si128(v, ones));
        }
      }
    } else {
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
    }
    complementTail(src, dst, i, n);
  }
#endif

#if BALMOT_KERNEL_FORMS_AVX2
  // Two whole cache lines a step, then 32 and 16 bytes. Streaming stores are
  // aligned to 32 bytes, as they must be; regular ones start at once, since in
  // the cache a row's unaligned head costs more than the lines it straddles.
  template <bool streaming>
  __attribute__((target("avx2"))) static void avx2(const std::uint8_t* src, std::uint8_t* dst,
                                                   std::size_t n) {
    std::size_t i = 0;
    if constexpr (streaming) i = complementUpToAlignment(src, dst, n, 32);
    for (; i + 128 <= n; i += 128) {
      for (std::size_t k = 0; k < 128; k += 32) complement32<streaming>(src + i + k, dst + i + k);
    }
    for (; i + 32 <= n; i += 32) complement32<streaming>(src + i, dst + i);
    if constexpr (!streaming) {
      if (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0xFF))));
        i += 16;
      }
    }
    complementTail(src, dst, i, n);
  }
#endif
};

// One pass over rows of rowBytes pixel bytes, stride bytes apart; the bytes
// from rowBytes to stride are set to 0.
void negateRows(const std::uint8_t* src, std::uint8_t* dst, std::size_t stride,
                std::size_t rowBytes, std::size_t rows, balmot_detail::KernelForm form) {
  const Complement::Function complement = balmot_detail::kernelFor<Complement>(form);
  if (stride == rowBytes) {
    complement(src, dst, rowBytes * rows);
  } else {
    for (std::size_t y = 0; y < rows; ++y) {
      complement(src + y * stride, dst + y * stride, rowBytes);
      std::memset(dst + y * stride + rowBytes, 0, stride - rowBytes);
    }
  }
  balmot_detail::finishKernelPass(form);
}

}  // namespace

BALMOTResultCode computeNegativeImage(const IplImage* rgbImg, IplImage* negImg) {
  if (!isUsableColourImage(rgbImg, RowBytes::kPixels) ||
      !isUsableColourImage(negImg, RowBytes::kWholeRows)) {
    return BALMOT_ERR_ARGUMENT;
  }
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
  // A frame whose bytes, read and written, would crowd the cache is written
  // around it.
  const std::size_t bytes = stride * rows;
  negateRows(src, dst, stride, rowBytes, rows,
             balmot_detail::chooseKernelForm(balmot_detail::KernelPass::kNegative,
                                             src == dst ? bytes : 2 * bytes));
  return BALMOT_OK;
}
