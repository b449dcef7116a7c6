// computeNegativeImage against cv::bitwise_not on the same frame, and against
// the two bounds of the hardware over the same bytes: an AVX2 NOT with
// ordinary stores (the faster while source and negative stay in the cache)
// and one with streaming stores (the faster once they do not), each reading
// every byte once and writing it once. Each case sweeps frame sizes from
// 320 x 240 to 7680 x 4320; the ratio that counts is the negative's time over
// the faster bound's at the same size.

#include <cstdint>

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <opencv2/core.hpp>

#include "BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h"
#include "BALMOT/detail/BALMOTKernelChoice.h"
#include "BenchSupport.h"
#include "KernelFormArgs.h"

namespace {

using balmot_bench::asMat;
using balmot_bench::makeFrame;
using balmot_bench::require;

// Width 1917: 5751 pixel bytes in rows of 5752; the others have no padding.
void Sizes(benchmark::internal::Benchmark* b) {
  for (const auto& [width, height] : balmot_bench::kFrameSweep) b->Args({width, height});
  b->Args({1917, 1080});
}

// A source and a destination frame of the case's size, released at the end.
struct Frames {
  IplImage* src;
  IplImage* dst;
  explicit Frames(const benchmark::State& state)
      : src(makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3)),
        dst(makeFrame(src->width, src->height, 3)) {}
  ~Frames() {
    cvReleaseImage(&src);
    cvReleaseImage(&dst);
  }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;
  const std::uint8_t* from() const { return reinterpret_cast<const std::uint8_t*>(src->imageData); }
  std::uint8_t* to() const { return reinterpret_cast<std::uint8_t*>(dst->imageData); }
  std::size_t bytes() const { return static_cast<std::size_t>(src->imageSize); }
};

void BM_computeNegativeImage(benchmark::State& state) {
  const Frames f(state);
  require(computeNegativeImage(f.src, f.dst) == BALMOT_OK, "negative");
  {
    // Released before the timed loop, which then holds what the bounds hold.
    cv::Mat expected;
    cv::bitwise_not(asMat(f.src), expected);
    require(cv::norm(asMat(f.dst), expected, cv::NORM_INF) == 0, "negative equals bitwise_not");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(computeNegativeImage(f.src, f.dst));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.src->imageSize);
}
BENCHMARK(BM_computeNegativeImage)->Apply(Sizes);

void BM_computeNegativeImageForm(benchmark::State& state) {
  balmot_bench::withKernelForm(state, BM_computeNegativeImage);
}
BENCHMARK(BM_computeNegativeImageForm)->Apply(balmot_bench::kernelFormArgs);

// Where streaming starts to pay: the AVX2 form with regular stores (0) and
// with streaming stores (2), at the sizes of storesSweepArgs.
void BM_computeNegativeImageStores(benchmark::State& state) {
  balmot_bench::withStores(state, BM_computeNegativeImage);
}
BENCHMARK(BM_computeNegativeImageStores)->Apply(balmot_bench::storesSweepArgs<2>);

void BM_cvBitwiseNot(benchmark::State& state) {
  const Frames f(state);
  const cv::Mat s = asMat(f.src);
  cv::Mat d = asMat(f.dst);
  for (auto _ : state) {
    cv::bitwise_not(s, d);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.src->imageSize);
}
BENCHMARK(BM_cvBitwiseNot)->Apply(Sizes);

// Four 32-byte vectors (two cache lines) a step, loaded unaligned; stores
// aligned where streaming needs them, and the destination of cvCreateImage is.
template <bool streaming>
__attribute__((target("avx2"))) void avx2Not(const std::uint8_t* src, std::uint8_t* dst,
                                             std::size_t n) {
  const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
  std::size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    for (std::size_t k = 0; k < 128; k += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + k));
      if constexpr (streaming) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + k), _mm256_xor_si256(v, ones));
      } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i + k), _mm256_xor_si256(v, ones));
      }
    }
  }
  for (; i < n; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
  if constexpr (streaming) _mm_sfence();
}

// A bound: every byte of the frame (padding too) read once and written once.
template <bool streaming>
void timeBound(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2");
    return;
  }
  const Frames f(state);
  require(reinterpret_cast<std::uintptr_t>(f.dst->imageData) % 32 == 0, "aligned rows");
  avx2Not<streaming>(f.from(), f.to(), f.bytes());
  require(f.to()[7] == static_cast<std::uint8_t>(~f.from()[7]) &&
              f.to()[f.bytes() - 1] == static_cast<std::uint8_t>(~f.from()[f.bytes() - 1]),
          "not");
  for (auto _ : state) {
    avx2Not<streaming>(f.from(), f.to(), f.bytes());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.src->imageSize);
}

void BM_boundAvx2StoreNot(benchmark::State& state) { timeBound<false>(state); }
BENCHMARK(BM_boundAvx2StoreNot)->Apply(Sizes);

void BM_boundAvx2StreamingNot(benchmark::State& state) { timeBound<true>(state); }
BENCHMARK(BM_boundAvx2StreamingNot)->Apply(Sizes);

}  // namespace
