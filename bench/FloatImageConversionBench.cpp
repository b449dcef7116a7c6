// convertIplImageToMultiChannelFloatImage against cv::Mat::convertTo(CV_32F),
// alone and followed by a read of every float (summed), as a caller that goes
// on working with the floats does; and against the two bounds of the pass
// alone, AVX2 with regular and with streaming stores, at every size of the
// sweep.

#include <cstdint>
#include <cstdlib>

#include <benchmark/benchmark.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <opencv2/core.hpp>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BenchSupport.h"
#include "KernelFormArgs.h"

namespace {

using balmot_bench::asMat;
using balmot_bench::makeFrame;
using balmot_bench::require;

// 1917: padded rows (row by row); the other widths have rows without a gap
// (one flat pass).
void Args(benchmark::internal::Benchmark* b) {
  b->Args({64, 48});
  for (const auto& [width, height] : balmot_bench::kFrameSweep) b->Args({width, height});
  b->Args({1917, 1080});
}

// A read of every float, the same for both, so that what the conversion left
// in the cache (or did not) shows.
// Sixteen running sums, so that the read goes at the speed of the memory and
// not of one chain of additions.
float sumOf(const float* values, std::size_t n) {
  float sums[16] = {};
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (int k = 0; k < 16; ++k) sums[k] += values[i + k];
  }
  for (; i < n; ++i) sums[0] += values[i];
  float sum = 0;
  for (const float s : sums) sum += s;
  return sum;
}

template <bool readAfter>
void convertWithBalmot(benchmark::State& state) {
  IplImage* frame =
      makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
  BALMOTMultiChannelFloatImage img;
  initMultiChannelFloatImage(&img);
  require(allocateMultiChannelFloatImage(&img, frame->width, frame->height, 3) == BALMOT_OK,
          "allocate");
  require(assignValueToMultiChannelFloatImage(&img, 0.0f) == BALMOT_OK, "fill");
  require(convertIplImageToMultiChannelFloatImage(frame, &img) == BALMOT_OK, "convert");
  {
    cv::Mat expected;
    asMat(frame).convertTo(expected, CV_32F);
    require(cv::norm(cv::Mat(frame->height, frame->width, CV_32FC3, img.m_Img), expected,
                     cv::NORM_INF) == 0,
            "same floats as convertTo");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(convertIplImageToMultiChannelFloatImage(frame, &img));
    if constexpr (readAfter) {
      benchmark::DoNotOptimize(sumOf(img.m_Img, static_cast<std::size_t>(img.m_ImgSize)));
    }
    benchmark::ClobberMemory();
  }
  destroyMultiChannelFloatImage(&img);
  cvReleaseImage(&frame);
}

template <bool readAfter>
void convertWithOpenCv(benchmark::State& state) {
  IplImage* frame =
      makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
  const cv::Mat src = asMat(frame);
  cv::Mat dst(frame->height, frame->width, CV_32FC3);
  for (auto _ : state) {
    src.convertTo(dst, CV_32F);
    if constexpr (readAfter) {
      benchmark::DoNotOptimize(sumOf(dst.ptr<float>(), dst.total() * 3));
    }
    benchmark::ClobberMemory();
  }
  cvReleaseImage(&frame);
}

void BM_convertIplImageToMultiChannelFloatImage(benchmark::State& state) {
  convertWithBalmot<false>(state);
}
BENCHMARK(BM_convertIplImageToMultiChannelFloatImage)->Apply(Args);

void BM_convertIplImageToMultiChannelFloatImageForm(benchmark::State& state) {
  balmot_bench::withKernelForm(state, convertWithBalmot<false>);
}
BENCHMARK(BM_convertIplImageToMultiChannelFloatImageForm)->Apply(balmot_bench::kernelFormArgs);

// Where streaming starts to pay: the AVX2 form with regular stores (0) and
// with streaming stores (2), at the sizes of storesSweepArgs.
void BM_convertIplImageToMultiChannelFloatImageStores(benchmark::State& state) {
  balmot_bench::withStores(state, convertWithBalmot<false>);
}
BENCHMARK(BM_convertIplImageToMultiChannelFloatImageStores)
    ->Apply(balmot_bench::storesSweepArgs<5>);

void BM_cvMatConvertTo32F(benchmark::State& state) { convertWithOpenCv<false>(state); }
BENCHMARK(BM_cvMatConvertTo32F)->Apply(Args);

void BM_convertIplImageToMultiChannelFloatImageThenRead(benchmark::State& state) {
  convertWithBalmot<true>(state);
}
BENCHMARK(BM_convertIplImageToMultiChannelFloatImageThenRead)->Apply(Args);

void BM_cvMatConvertTo32FThenRead(benchmark::State& state) { convertWithOpenCv<true>(state); }
BENCHMARK(BM_cvMatConvertTo32FThenRead)->Apply(Args);

// The same sweep of both stores for a caller that reads the floats after
// each conversion: the switch must suit it too.
void BM_convertIplImageToMultiChannelFloatImageThenReadStores(benchmark::State& state) {
  balmot_bench::withStores(state, convertWithBalmot<true>);
}
BENCHMARK(BM_convertIplImageToMultiChannelFloatImageThenReadStores)
    ->Apply(balmot_bench::storesSweepArgs<5>);

#if defined(__x86_64__) || defined(__i386__)
// The bounds of the conversion: a plain AVX2 kernel over the frame's bytes
// (rows without gaps), eight bytes to eight floats a step, into a 64-byte
// aligned buffer, with regular stores (the faster while bytes and floats stay
// in the cache) or streaming ones (the faster once they do not).
template <bool streaming>
__attribute__((target("avx2"))) void avx2Convert(const std::uint8_t* src, float* dst,
                                                 std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m256 low = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
    const __m256 high = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)));
    if constexpr (streaming) {
      _mm256_stream_ps(dst + i, low);
      _mm256_stream_ps(dst + i + 8, high);
    } else {
      _mm256_store_ps(dst + i, low);
      _mm256_store_ps(dst + i + 8, high);
    }
  }
  for (; i < n; ++i) dst[i] = static_cast<float>(src[i]);
  if constexpr (streaming) _mm_sfence();
}

template <bool streaming>
void timeBound(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2");
    return;
  }
  IplImage* frame =
      makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
  require(frame->widthStep == frame->width * 3, "rows without gaps");
  const std::size_t n = static_cast<std::size_t>(frame->imageSize);
  auto* dst = static_cast<float*>(std::aligned_alloc(64, (n * sizeof(float) + 63) / 64 * 64));
  const auto* src = reinterpret_cast<const std::uint8_t*>(frame->imageData);
  avx2Convert<streaming>(src, dst, n);
  require(dst[n - 1] == static_cast<float>(src[n - 1]) && dst[5] == static_cast<float>(src[5]),
          "converted");
  for (auto _ : state) {
    avx2Convert<streaming>(src, dst, n);
    benchmark::ClobberMemory();
  }
  std::free(dst);
  cvReleaseImage(&frame);
}

// The sweep's sizes, all with rows without gaps.
void BoundSizes(benchmark::internal::Benchmark* b) {
  for (const auto& [width, height] : balmot_bench::kFrameSweep) b->Args({width, height});
}

void BM_boundAvx2StoreConvert(benchmark::State& state) { timeBound<false>(state); }
BENCHMARK(BM_boundAvx2StoreConvert)->Apply(BoundSizes);

void BM_boundAvx2StreamingConvert(benchmark::State& state) { timeBound<true>(state); }
BENCHMARK(BM_boundAvx2StreamingConvert)->Apply(BoundSizes);
#endif

}  // namespace
