// Checks the first values of randGauss in a fresh process against the golden
// table worked out apart from the library. Built once with the library's own
// flags and once with fused multiply-add allowed (-mfma): both must give the
// same bits. Exit status 0 when every value matches, 1 at the first that does
// not (printed), 77 when this processor cannot run an -mfma build.

#include <cstdio>
#include <cstring>

#include "BALMOT/BALMOTMisc/BALMOTMisc.h"
#include "golden/RandGaussGolden.h"

int main() {
#if defined(BALMOT_CHECK_NEEDS_FMA) && (defined(__x86_64__) || defined(__i386__))
  if (!__builtin_cpu_supports("fma")) return 77;
#endif
  for (int i = 0; i < static_cast<int>(sizeof kRandGaussGolden / sizeof kRandGaussGolden[0]); ++i) {
    const float value = randGauss();
    if (std::memcmp(&value, &kRandGaussGolden[i], sizeof value) != 0) {
      std::printf("value %d is %a, the golden table has %a\n", i, static_cast<double>(value),
                  static_cast<double>(kRandGaussGolden[i]));
      return 1;
    }
  }
  return 0;
}
