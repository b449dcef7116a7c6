#include "BALMOTKernelChoice.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "BALMOTKernelDispatch.h"

namespace balmot_detail {
namespace {

// "32768K" and the like, as the kernel writes cache sizes.
std::size_t parseCacheSize(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text) return 0;
  if (*end == 'K') return static_cast<std::size_t>(value) << 10;
  if (*end == 'M') return static_cast<std::size_t>(value) << 20;
  return static_cast<std::size_t>(value);
}

bool readFirstLine(const std::string& path, char* line, int size) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  const bool read = std::fgets(line, size, file) != nullptr;
  (void)std::fclose(file);  // read only
  return read;
}

// The largest cache the kernel reports for cpu0, or 0.
std::size_t sysfsLastLevelCache() {
  std::size_t largest = 0;
  for (int index = 0; index < 8; ++index) {
    const std::string folder =
        "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
    char line[64];
    if (!readFirstLine(folder + "size", line, sizeof line)) break;
    const std::size_t size = parseCacheSize(line);
    if (size > largest) largest = size;
  }
  return largest;
}

std::size_t findLastLevelCache() {
  if (const std::size_t sysfs = sysfsLastLevelCache(); sysfs > 0) return sysfs;
#if defined(_SC_LEVEL3_CACHE_SIZE)
  const long level3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
  if (level3 > 0) return static_cast<std::size_t>(level3);
#endif
  return std::size_t{8} << 20;
}

}  // namespace

std::size_t lastLevelCacheBytes() {
  static const std::size_t bytes = findLastLevelCache();
  return bytes;
}

// What each form gains is measured by the *Form benchmarks of bench/
// (KernelFormArgs.h); docs/benchmarks.md gives the figures.
// The portable form is what the compiler makes of the plain loop (GCC
// vectorises it for the baseline instruction set, hence SSE2's small or no
// gain in the cache); it is also every other architecture's form.

namespace {

std::atomic<KernelIsa> widestAllowed{kWidestWrittenIsa};
std::atomic<KernelStores> storesAllowed{KernelStores::kBySize};

KernelIsa findWidestKernelIsa() {
#if BALMOT_KERNEL_FORMS_AVX2
  __builtin_cpu_init();  // asked on first use: a caller's static initialiser may come first
  if (__builtin_cpu_supports("avx2")) return KernelIsa::kAvx2;
#endif
#if BALMOT_KERNEL_FORMS_SSE2
  return KernelIsa::kSse2;
#else
  return KernelIsa::kPortable;
#endif
}

}  // namespace

KernelIsa widestKernelIsa() {
  static const KernelIsa widest = findWidestKernelIsa();
  return widest;
}

// The switch points, the one place they are set. Where streaming overtakes
// regular stores is measured by the *Stores benchmarks of bench/ (both AVX2
// forms on 1920-wide frames whose pass touches 1/8, 2/8, ... 16/8 of the
// last-level cache, one core); docs/benchmarks.md gives the figures. Regular
// stores win while the output stays in the cache for what the caller does
// next (the next pass over the same image, or a read of the result), and
// streaming wins once the output would only evict the input. The negative
// streams beyond 11/16 of the cache: regular stores still won at 5.3/8,
// streaming from 7/8. The conversion, whose floats a caller reads again
// soon, beyond 19/16: regular stores won to 9/8 when the floats were read
// after each pass, and streaming was even from 8/8 and won from 11/8 when
// they were not.
std::size_t streamingThresholdBytes(KernelPass pass) {
  std::size_t sixteenths = 16;
  switch (pass) {
    case KernelPass::kNegative:
      sixteenths = 11;
      break;
    case KernelPass::kBytesToFloats:
      sixteenths = 19;
      break;
  }
  return lastLevelCacheBytes() / 16 * sixteenths;
}

KernelForm chooseKernelForm(KernelPass pass, std::size_t bytesTouched) {
  const KernelIsa allowed = widestAllowed.load(std::memory_order_relaxed);
  const KernelIsa isa = allowed < widestKernelIsa() ? allowed : widestKernelIsa();
  // Only the vector forms have streaming stores.
  if (isa == KernelIsa::kPortable) return {isa, false};
  switch (storesAllowed.load(std::memory_order_relaxed)) {
    case KernelStores::kRegularOnly:
      return {isa, false};
    case KernelStores::kStreamingAlways:
      return {isa, true};
    case KernelStores::kBySize:
      break;
  }
  return {isa, bytesTouched > streamingThresholdBytes(pass)};
}

void finishKernelPass(KernelForm form) {
#if BALMOT_KERNEL_FORMS_SSE2
  if (form.streaming) _mm_sfence();
#else
  (void)form;
#endif
}

void limitKernelForms(KernelIsa widest, KernelStores stores) {
  widestAllowed.store(widest, std::memory_order_relaxed);
  storesAllowed.store(stores, std::memory_order_relaxed);
}

}  // namespace balmot_detail
