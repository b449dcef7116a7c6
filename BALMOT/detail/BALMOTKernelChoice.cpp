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

// What each form gains is measured by the *Form benchmarks of bench/
// (KernelFormArgs.h); docs/benchmarks.md gives the figures.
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

// Where streaming overtakes regular stores is measured by the *Stores
// benchmarks of bench/ (both AVX2 forms on 1920-wide frames whose pass touches
// 1/8, 2/8, ... of the last-level cache); docs/benchmarks.md gives the
// figures. Regular stores stop paying well before a pass fills the cache (it
// is shared): the negative streams beyond 5/8 of it, the conversion, which
// writes four bytes for each it reads, beyond 6/8.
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
