#ifndef BALMOT_KERNEL_DISPATCH_H
#define BALMOT_KERNEL_DISPATCH_H

// From a kernel form (BALMOTKernelChoice.h) to the function that runs it: the
// one switch every kernel goes through, and the guards each form's code sits
// in. Internal to the library.
//
// A kernel is a struct of static functions of one type, Function, one per
// form, each form inside its guard:
//
//   struct Negate {
//     using Function = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);
//     static void portable(const std::uint8_t*, std::uint8_t*, std::size_t);
//   #if BALMOT_KERNEL_FORMS_SSE2
//     template <bool streaming> static void sse2(...);
//   #endif
//   #if BALMOT_KERNEL_FORMS_AVX2
//     template <bool streaming> static void avx2(...);
//   #endif
//   };
//
// kernelFor<Negate>(form) gives the function of that form, or of the widest
// narrower one this build has (the portable form on every architecture
// without forms of its own). A new instruction set is a KernelIsa value and
// its guard and case here, and one function in each kernel.

#include "BALMOTKernelChoice.h"

// The AVX2 forms are built on every x86 build, whatever its baseline: they
// are compiled for AVX2 alone (target("avx2")) and run only where the
// processor has it (widestKernelIsa).
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BALMOT_KERNEL_FORMS_AVX2 1
#else
#define BALMOT_KERNEL_FORMS_AVX2 0
#endif

// The SSE2 forms only where the baseline has SSE2 (every x86-64 build).
#if defined(__SSE2__)
#define BALMOT_KERNEL_FORMS_SSE2 1
#else
#define BALMOT_KERNEL_FORMS_SSE2 0
#endif

namespace balmot_detail {

template <class Kernel>
typename Kernel::Function kernelFor(KernelForm form) {
  // Each case that this build has no form for falls through to the next
  // narrower one.
  switch (form.isa) {
    case KernelIsa::kAvx2:
#if BALMOT_KERNEL_FORMS_AVX2
      if (form.streaming) return Kernel::template avx2<true>;
      return Kernel::template avx2<false>;
#endif
    case KernelIsa::kSse2:
#if BALMOT_KERNEL_FORMS_SSE2
      if (form.streaming) return Kernel::template sse2<true>;
      return Kernel::template sse2<false>;
#endif
    case KernelIsa::kPortable:
      break;
  }
  return Kernel::portable;
}

}  // namespace balmot_detail

#endif
