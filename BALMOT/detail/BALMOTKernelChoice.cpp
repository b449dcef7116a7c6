#include "BALMOTKernelChoice.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// What each form gains, measured with the *Form benchmarks of bench/
// (KernelFormArgs.h) on 2026-12-25: release build, two cores of a 15-core AMD
// EPYC with a 32 MiB last-level cache, shared with other builds; the fastest
// of 60 runs, as the time of the narrower form over the wider's, for colour
// frames of 640 x 480, 1917 x 1080 and 3840 x 2160 (at that size each vector
// form with its streaming stores, which the portable form lacks):
//   negative    SSE2 over portable 1.02, 1.11, 1.35; AVX2 over SSE2 1.02,
//               1.01, 1.02; streaming over regular stores at 3840 x 2160 1.30
//               (SSE2) and 1.37 (AVX2).
//   conversion  SSE2 over portable 1.21, 0.95, 1.42; AVX2 over SSE2 1.11,
//               1.25, 1.02; streaming over regular stores at 3840 x 2160 1.57
//               (SSE2) and 1.26 (AVX2).
// The portable form is what the compiler makes of the plain loop (GCC
// vectorises it for the baseline instruction set, hence SSE2's small or no
// gain in the cache); it is also every other architecture's form.

namespace {

std::atomic<KernelIsa> widestAllowed{KernelIsa::kAvx2};
std::atomic<KernelStores> storesAllowed{KernelStores::kBySize};

KernelIsa findWidestKernelIsa() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // asked on first use: a caller's static initialiser may come first
  if (__builtin_cpu_supports("avx2")) return KernelIsa::kAvx2;
#endif
#if defined(__SSE2__)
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

// Where streaming overtakes regular stores, measured with the *Stores
// benchmarks of bench/ (both AVX2 forms on 1920-wide colour frames whose pass
// touches 1/8, 2/8, ... of the last-level cache) on 2026-12-25: release
// build, one core of the 15-core AMD EPYC above (32 MiB cache), other builds
// running; the median of five interleaved runs, as streaming's time over
// regular stores', from 1/8 to 8/8 of the cache:
//   negative    1.27 1.46 1.41 1.32 1.00 0.92 0.75 0.78
//   conversion  1.74 1.84 2.14 1.56 1.63 0.98 0.85 0.99 (1.00 at 9/8, 0.59
//               at 10/8)
// Regular stores stop paying well before a pass fills the cache (it is shared,
// and a victim cache on this processor): the negative streams beyond 5/8 of
// it, the conversion, which writes four bytes for each it reads, beyond 6/8.
std::size_t streamingThresholdBytes(KernelPass pass) {
  const std::size_t eighths = pass == KernelPass::kNegative ? 5 : 6;
  return lastLevelCacheBytes() / 8 * eighths;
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
#if defined(__SSE2__)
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
