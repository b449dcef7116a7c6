#ifndef BALMOT_STREAMING_STORES_H
#define BALMOT_STREAMING_STORES_H

// How the kernels write: around the cache or through it, with AVX2 or SSE2.
// Internal to the library.

#include <cstddef>

namespace balmot_detail {

// The size of this machine's last-level cache, read once: Linux's
// /sys/devices/system/cpu/cpu0/cache (the hardware's own report), else
// sysconf(_SC_LEVEL3_CACHE_SIZE), else 8 MiB. (sysconf can be far off in a
// virtual machine: 256 MiB where the processor has 32 MiB.)
std::size_t lastLevelCacheBytes();

// True when a pass that reads and writes bytesTouched bytes in all cannot keep
// them in the cache (more than its size): its stores then stream to memory
// (non-temporal stores) instead of first fetching each line they overwrite.
// Below that, regular stores leave the output in the cache for whoever reads
// it next.
bool useStreamingStores(std::size_t bytesTouched);

// Whether the kernels take their AVX2 form: the processor runs AVX2 code
// (asked on first use, not in a static initialiser, which a caller's own
// static initialiser may precede) and no test has turned it off.
bool useAvx2();

// For tests: with false the kernels take their SSE2 form even where the
// processor has AVX2, so that form is checked on every machine; true restores
// what the processor offers.
void allowAvx2(bool allowed);

}  // namespace balmot_detail

#endif
