// Filling float images: from an 8-bit OpenCV image, or with one value.
// Part of the float image module.

#include <cstddef>
#include <cstdint>

#include "../BALMOTResultCodes.h"
#include "../detail/BALMOTIplImageRows.h"
#include "../detail/BALMOTKernelChoice.h"
#include "../detail/BALMOTKernelDispatch.h"
#include "BALMOTMultiChannelFloatImage.h"
#include "BALMOTMultiChannelImage.h"

namespace {

// The conversion's forms: dst[i] = float(src[i]) for n unsigned bytes.
struct BytesToFloats {
  using Function = void (*)(const std::uint8_t* __restrict, float* __restrict, std::size_t);

  static void portable(const std::uint8_t* __restrict src, float* __restrict dst, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]);
  }

#if BALMOT_KERNEL_FORMS_SSE2
  // With streaming, stores bypass the cache: an output far larger than the
  // cache is then written without first being read in.
  template <bool streaming>
  static void sse2(const std::uint8_t* __restrict src, float* __restrict dst, std::size_t n) {
    std::size_t i = 0;
    if constexpr (streaming) {  // streaming stores need 16-byte alignment
      for (; i < n && (reinterpret_cast<std::uintptr_t>(dst + i) & 15) != 0; ++i) {
        dst[i] = static_cast<float>(src[i]);
      }
    }
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      const __m128i lo16 = _mm_unpacklo_epi8(bytes, zero);
      const __m128i hi16 = _mm_unpackhi_epi8(bytes, zero);
      const __m128 quarters[4] = {_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo16, zero)),
                                  _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo16, zero)),
                                  _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi16, zero)),
                                  _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi16, zero))};
      for (std::size_t k = 0; k < 4; ++k) {
        if constexpr (streaming) {
          _mm_stream_ps(dst + i + 4 * k, quarters[k]);
        } else {
          _mm_storeu_ps(dst + i + 4 * k, quarters[k]);
        }
      }
    }
    for (; i < n; ++i) dst[i] = static_cast<float>(src[i]);
  }
#endif

#if BALMOT_KERNEL_FORMS_AVX2
  template <bool streaming>
  __attribute__((target("avx2"))) static void avx2(const std::uint8_t* __restrict src,
                                                   float* __restrict dst, std::size_t n) {
    std::size_t i = 0;
    // Stores aligned to 32 bytes never straddle two cache lines (malloc's large
    // blocks are 16 bytes off), and streaming stores need the alignment.
    for (; i < n && (reinterpret_cast<std::uintptr_t>(dst + i) & 31) != 0; ++i) {
      dst[i] = static_cast<float>(src[i]);
    }
    // 16 bytes at a time: widened to 16-bit lanes once, then to two halves of
    // eight 32-bit lanes each.
    for (; i + 16 <= n; i += 16) {
      const __m256i words =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
      const __m256 lo = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(words)));
      const __m256 hi =
          _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(words, 1)));
      if constexpr (streaming) {
        _mm256_stream_ps(dst + i, lo);
        _mm256_stream_ps(dst + i + 8, hi);
      } else {
        _mm256_store_ps(dst + i, lo);
        _mm256_store_ps(dst + i + 8, hi);
      }
    }
    for (; i < n; ++i) dst[i] = static_cast<float>(src[i]);
  }
#endif
};

}  // namespace

BALMOTResultCode convertIplImageToMultiChannelFloatImage(const IplImage* iplImg,
                                                         BALMOTMultiChannelFloatImage* floatImg) {
  if (iplImg == nullptr || floatImg == nullptr || iplImg->imageData == nullptr) {
    return BALMOT_ERR_ARGUMENT;
  }
  if (iplImg->imageSize <= 0 || floatImg->m_ImgSize <= 0) return BALMOT_ERR_ARGUMENT;
  if (iplImg->nChannels != floatImg->m_ChannelNum || iplImg->width != floatImg->m_XMax ||
      iplImg->height != floatImg->m_YMax) {
    return BALMOT_ERR_SIZE_MISMATCH;
  }
  if (iplImg->depth != IPL_DEPTH_8U) return BALMOT_ERR_SIZE_MISMATCH;
  // Only the pixel bytes are read: the last row may end at its last pixel.
  if (!balmot_detail::describesItsRows(iplImg, balmot_detail::RowBytes::kPixels)) {
    return BALMOT_ERR_ARGUMENT;
  }

  const auto* src = reinterpret_cast<const std::uint8_t*>(iplImg->imageData);
  // Bytes read and floats written; when they would crowd the cache the floats
  // are written around it.
  const std::size_t elements = static_cast<std::size_t>(floatImg->m_ImgSize);
  const balmot_detail::KernelForm form = balmot_detail::chooseKernelForm(
      balmot_detail::KernelPass::kBytesToFloats, elements + elements * sizeof(float));
  const BytesToFloats::Function bytesToFloats = balmot_detail::kernelFor<BytesToFloats>(form);
  // Rows without a gap: one flat pass over every element.
  if (iplImg->widthStep == floatImg->m_WidthStep && iplImg->imageSize == floatImg->m_ImgSize) {
    bytesToFloats(src, floatImg->m_Img, elements);
    balmot_detail::finishKernelPass(form);
    return BALMOT_OK;
  }
  // Row by row, the padding of the OpenCV rows left out.
  const std::int32_t rowElements = floatImg->m_WidthStep;
  for (std::int32_t y = 0; y < iplImg->height; ++y) {
    bytesToFloats(src + static_cast<std::size_t>(y) * static_cast<std::size_t>(iplImg->widthStep),
                  floatImg->m_Img + static_cast<std::size_t>(y) * floatImg->m_WidthStep,
                  static_cast<std::size_t>(rowElements));
  }
  balmot_detail::finishKernelPass(form);
  return BALMOT_OK;
}

BALMOTResultCode assignValueToMultiChannelFloatImage(BALMOTMultiChannelFloatImage* floatImg,
                                                     float val) {
  if (floatImg == nullptr) return BALMOT_ERR_ARGUMENT;
  if (floatImg->m_XMax <= 0 || floatImg->m_YMax <= 0 || floatImg->m_ImgSize <= 0 ||
      floatImg->m_ChannelNum <= 0) {
    return BALMOT_ERR_ARGUMENT;
  }
  for (std::int32_t i = 0; i < floatImg->m_ImgSize; ++i) floatImg->m_Img[i] = val;
  return BALMOT_OK;
}
