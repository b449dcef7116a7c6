#ifndef BALMOT_BENCH_KERNEL_FORM_ARGS_H
#define BALMOT_BENCH_KERNEL_FORM_ARGS_H

// A kernel's benchmark run in each of its forms (portable, SSE2, AVX2;
// regular or streaming stores), the form set with limitKernelForms: what each
// form is worth, for the figures beside the choice in
// BALMOT/detail/BALMOTKernelChoice.cpp.

#include <array>
#include <cstddef>
#include <utility>

#include <benchmark/benchmark.h>

#include "BALMOT/detail/BALMOTKernelChoice.h"

namespace balmot_bench {

// Colour frame sizes from well inside the last-level cache to far beyond it.
inline constexpr std::array<std::pair<int, int>, 9> kFrameSweep = {{{320, 240},
                                                                    {640, 480},
                                                                    {1280, 720},
                                                                    {1920, 1080},
                                                                    {2560, 1440},
                                                                    {3200, 1800},
                                                                    {3840, 2160},
                                                                    {5120, 2880},
                                                                    {7680, 4320}}};

// Arguments: width, height, instruction set (its value in
// balmot_detail::kKernelIsas: 0 portable, 1 SSE2, 2 AVX2),
// stores (0 regular only, 1 chosen by size). 640 x 480 stays in the cache;
// 1917 x 1080 has padded rows; 3840 x 2160 does not fit a 32 MiB cache, and
// is run both ways (the portable form has no streaming stores).
inline void kernelFormArgs(benchmark::internal::Benchmark* b) {
  for (const auto& named : balmot_detail::kKernelIsas) {
    const int isa = static_cast<int>(named.isa);
    b->Args({640, 480, isa, 1})->Args({1917, 1080, isa, 1})->Args({3840, 2160, isa, 1});
    if (named.isa != balmot_detail::KernelIsa::kPortable) b->Args({3840, 2160, isa, 0});
  }
}

// Arguments: width, height, stores (0 regular only, 2 streaming always): the
// AVX2 form both ways, at every size of the sweep and on 1920-wide frames
// whose pass touches 1/8, 2/8, ... 16/8 of this machine's last-level cache
// (touchedPerFrameByte: bytes read and written per byte of the colour frame,
// 2 for the negative, 5 for the conversion to floats). Where streaming
// overtakes regular stores gives the threshold in
// BALMOT/detail/BALMOTKernelChoice.cpp.
template <int touchedPerFrameByte>
void storesSweepArgs(benchmark::internal::Benchmark* b) {
  const auto both = [b](int width, int height) {
    b->Args({width, height, 0})->Args({width, height, 2});
  };
  for (const auto& [width, height] : kFrameSweep) both(width, height);
  const std::size_t cache = balmot_detail::lastLevelCacheBytes();
  constexpr int kWidth = 1920;
  for (std::size_t eighths = 1; eighths <= 16; ++eighths) {
    const std::size_t rowTouched = std::size_t{touchedPerFrameByte} * 3 * kWidth;
    both(kWidth, static_cast<int>(cache * eighths / 8 / rowTouched));
  }
}

inline balmot_detail::KernelStores storesArg(long long value) {
  using balmot_detail::KernelStores;
  if (value == 0) return KernelStores::kRegularOnly;
  return value == 2 ? KernelStores::kStreamingAlways : KernelStores::kBySize;
}

// Runs body(state), which reads ranges 0 and 1 only, with the kernels limited
// to the given form; skipped where this processor lacks it.
template <class Body>
void withForm(benchmark::State& state, balmot_detail::KernelIsa isa,
              balmot_detail::KernelStores stores, Body body) {
  if (isa > balmot_detail::widestKernelIsa()) {
    state.SkipWithError("this processor does not run that form");
    return;
  }
  balmot_detail::limitKernelForms(isa, stores);
  body(state);
  balmot_detail::limitKernelForms(balmot_detail::kWidestWrittenIsa,
                                  balmot_detail::KernelStores::kBySize);
}

// The form of ranges 2 and 3 (kernelFormArgs).
template <class Body>
void withKernelForm(benchmark::State& state, Body body) {
  withForm(state, static_cast<balmot_detail::KernelIsa>(state.range(2)), storesArg(state.range(3)),
           body);
}

// The AVX2 form with the stores of range 2 (storesSweepArgs).
template <class Body>
void withStores(benchmark::State& state, Body body) {
  withForm(state, balmot_detail::KernelIsa::kAvx2, storesArg(state.range(2)), body);
}

}  // namespace balmot_bench

#endif
