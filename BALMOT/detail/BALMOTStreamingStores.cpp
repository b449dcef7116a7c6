/*
 * Answers two run-time questions about kernel writes: whether a pass overflows the last-level
 * cache, and whether AVX2 may be used. The cache size and the processor's AVX2 support are each
 * found on first use and kept in function-local statics. The test switch stays outside them, so
 * changing it affects later calls.
 */
#include "BALMOTStreamingStores.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace balmot_detail {
namespace {

// "32768K" and the like, as the kernel writes cache sizes.
std::size_t parseCacheSize(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text) return 0;
  // "32768K" stops the parse at 'K' and gives 32768 << 10 = 33554432 bytes; without K or M the
  // number counts as bytes.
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
    // The first unreadable index ends the scan; if that is index0, the result is 0 and
    // findLastLevelCache falls back to sysconf.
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

// A pass exactly the size of the cache keeps regular stores.
bool useStreamingStores(std::size_t bytesTouched) { return bytesTouched > lastLevelCacheBytes(); }

namespace {
std::atomic<bool> avx2Allowed{true};
}  // namespace

bool useAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  // Relaxed order suffices because the flag publishes no other data.
  return has && avx2Allowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void allowAvx2(bool allowed) { avx2Allowed.store(allowed, std::memory_order_relaxed); }

}  // namespace balmot_detail
