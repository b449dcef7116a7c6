#ifndef BALMOT_KERNEL_CHOICE_H
#define BALMOT_KERNEL_CHOICE_H

// Which form of a kernel a pass runs: the instruction set, and whether its
// stores go around the cache. Decided here alone, for every kernel (the
// negative, the float conversion); each kernel file writes its forms, and
// BALMOTKernelDispatch.h turns the form into the function that runs it.
// Internal to the library.

#include <array>
#include <cstddef>

namespace balmot_detail {

// The instruction sets the kernels are written for, narrowest first. The
// portable form is plain C++, what every architecture without a form of its
// own runs.
enum class KernelIsa : unsigned char { kPortable, kSse2, kAvx2 };

// Every instruction set above with its name, narrowest first: the list that
// tests and benchmarks run each kernel's forms from.
struct NamedKernelIsa {
  KernelIsa isa;
  const char* name;
};
inline constexpr std::array<NamedKernelIsa, 3> kKernelIsas = {
    {{KernelIsa::kPortable, "Portable"}, {KernelIsa::kSse2, "Sse2"}, {KernelIsa::kAvx2, "Avx2"}}};
// The widest instruction set written for: no limit (limitKernelForms).
inline constexpr KernelIsa kWidestWrittenIsa = kKernelIsas.back().isa;

struct KernelForm {
  KernelIsa isa;
  // Stores that stream to memory (non-temporal) instead of first fetching
  // each line they overwrite; the pass ends with finishKernelPass.
  bool streaming;
};

// Which stores the vector forms use: chosen by the bytes a pass touches (what
// the library does), or one kind whatever the size (tests and benchmarks).
enum class KernelStores : unsigned char { kBySize, kRegularOnly, kStreamingAlways };

// The kernels, each with a switch to streaming stores of its own.
enum class KernelPass : unsigned char { kNegative, kBytesToFloats };

// The form for a pass of the given kernel that reads and writes bytesTouched
// bytes in all: the widest instruction set this processor runs, streaming when
// the bytes exceed streamingThresholdBytes(pass) (regular stores leave the
// output in the cache for whoever reads it next).
KernelForm chooseKernelForm(KernelPass pass, std::size_t bytesTouched);

// The bytes touched by a pass of the kernel above which its stores stream: a
// measured share of the last-level cache (below 1 for the negative, above
// it for the conversion).
std::size_t streamingThresholdBytes(KernelPass pass);

// Orders a streaming pass's stores before anything the caller does next.
void finishKernelPass(KernelForm form);

// The size of this machine's last-level cache, read once: Linux's
// /sys/devices/system/cpu/cpu0/cache (the hardware's own report), else
// sysconf(_SC_LEVEL3_CACHE_SIZE), else 8 MiB. (sysconf can be far off in a
// virtual machine: 256 MiB where the processor has 32 MiB.)
std::size_t lastLevelCacheBytes();

// For tests and benchmarks: the widest instruction set the kernels may take
// (they take a narrower one where the processor lacks it) and which stores.
// limitKernelForms(kWidestWrittenIsa, KernelStores::kBySize) restores what the
// processor offers.
void limitKernelForms(KernelIsa widest, KernelStores stores);

// The widest instruction set this processor runs, whatever the limit.
KernelIsa widestKernelIsa();

}  // namespace balmot_detail

#endif
