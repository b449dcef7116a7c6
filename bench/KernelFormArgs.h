#ifndef BALMOT_BENCH_KERNEL_FORM_ARGS_H
#define BALMOT_BENCH_KERNEL_FORM_ARGS_H

// A kernel's benchmark run in each of its forms (portable, SSE2, AVX2;
// regular or streaming stores), the form set with limitKernelForms: what each
// form is worth, for the figures beside the choice in
// BALMOT/detail/BALMOTKernelChoice.cpp.

#include <benchmark/benchmark.h>

#include "BALMOT/detail/BALMOTKernelChoice.h"

namespace balmot_bench {

// Arguments: width, height, instruction set (0 portable, 1 SSE2, 2 AVX2),
// streaming allowed. 640 x 480 stays in the cache; 1917 x 1080 has padded
// rows; 3840 x 2160 does not fit a 32 MiB cache, and is run with streaming
// allowed and not (the portable form has no streaming stores).
inline void kernelFormArgs(benchmark::internal::Benchmark* b) {
  for (int isa = 0; isa <= 2; ++isa) {
    b->Args({640, 480, isa, 1})->Args({1917, 1080, isa, 1})->Args({3840, 2160, isa, 1});
    if (isa > 0) b->Args({3840, 2160, isa, 0});
  }
}

// Runs body(state), which reads ranges 0 and 1 only, with the kernels limited
// to the form of ranges 2 and 3; skipped where this processor lacks it.
template <class Body>
void withKernelForm(benchmark::State& state, Body body) {
  using balmot_detail::KernelIsa;
  const auto isa = static_cast<KernelIsa>(state.range(2));
  if (isa > balmot_detail::widestKernelIsa()) {
    state.SkipWithError("this processor does not run that form");
    return;
  }
  balmot_detail::limitKernelForms(isa, state.range(3) != 0);
  body(state);
  balmot_detail::limitKernelForms(KernelIsa::kAvx2, true);
}

}  // namespace balmot_bench

#endif
