// computeNegativeImage against cv::bitwise_not on the same frame, and against
// the bound of the hardware: an AVX2 NOT with streaming stores over the same
// bytes, which reads each byte once and writes it once, around the cache.

#include <cstdint>

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <opencv2/core.hpp>

#include "BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h"
#include "BenchSupport.h"
#include "KernelFormArgs.h"

namespace {

using balmot_bench::asMat;
using balmot_bench::makeFrame;
using balmot_bench::require;

// Width 1917: 5751 pixel bytes in rows of 5752; the others have no padding.
void Args(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})
      ->Args({1280, 720})
      ->Args({1920, 1080})
      ->Args({1917, 1080})
      ->Args({3840, 2160});
}

void BM_computeNegativeImage(benchmark::State& state) {
  IplImage* src = makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
  IplImage* dst = makeFrame(src->width, src->height, 3);
  require(computeNegativeImage(src, dst) == BALMOT_OK, "negative");
  cv::Mat expected;
  cv::bitwise_not(asMat(src), expected);
  require(cv::norm(asMat(dst), expected, cv::NORM_INF) == 0, "negative equals bitwise_not");
  for (auto _ : state) {
    benchmark::DoNotOptimize(computeNegativeImage(src, dst));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src->imageSize);
  cvReleaseImage(&src);
  cvReleaseImage(&dst);
}
BENCHMARK(BM_computeNegativeImage)->Apply(Args);

void BM_computeNegativeImageForm(benchmark::State& state) {
  balmot_bench::withKernelForm(state, BM_computeNegativeImage);
}
BENCHMARK(BM_computeNegativeImageForm)->Apply(balmot_bench::kernelFormArgs);

void BM_cvBitwiseNot(benchmark::State& state) {
  IplImage* src = makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
  IplImage* dst = makeFrame(src->width, src->height, 3);
  const cv::Mat s = asMat(src);
  cv::Mat d = asMat(dst);
  for (auto _ : state) {
    cv::bitwise_not(s, d);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src->imageSize);
  cvReleaseImage(&src);
  cvReleaseImage(&dst);
}
BENCHMARK(BM_cvBitwiseNot)->Apply(Args);

__attribute__((target("avx2"))) void streamingNot(const std::uint8_t* src, std::uint8_t* dst,
                                                  std::size_t n) {
  const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
  std::size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    for (std::size_t k = 0; k < 128; k += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + k));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + k), _mm256_xor_si256(v, ones));
    }
  }
  for (; i < n; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
  _mm_sfence();
}

// The bound: every byte of the frame (padding too) read once and streamed out.
void BM_boundAvx2StreamingNot(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2");
    return;
  }
  IplImage* src = makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
  IplImage* dst = makeFrame(src->width, src->height, 3);
  require(reinterpret_cast<std::uintptr_t>(dst->imageData) % 32 == 0, "aligned rows");
  const auto* s = reinterpret_cast<const std::uint8_t*>(src->imageData);
  auto* d = reinterpret_cast<std::uint8_t*>(dst->imageData);
  streamingNot(s, d, static_cast<std::size_t>(src->imageSize));
  require(static_cast<std::uint8_t>(dst->imageData[7]) == static_cast<std::uint8_t>(~s[7]), "not");
  for (auto _ : state) {
    streamingNot(s, d, static_cast<std::size_t>(src->imageSize));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src->imageSize);
  cvReleaseImage(&src);
  cvReleaseImage(&dst);
}
BENCHMARK(BM_boundAvx2StreamingNot)->Apply(Args);

}  // namespace
