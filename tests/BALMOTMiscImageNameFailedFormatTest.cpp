// constructImageName when formatting fails half-way: this program is linked
// with -Wl,--wrap=snprintf, so that a composition that goes through snprintf
// meets one that writes part of its output and then reports failure.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "BALMOT/BALMOTMisc/BALMOTMisc.h"

namespace {
bool failFormatting = false;
}  // namespace

extern "C" int __wrap_snprintf(char* out, std::size_t size, const char* format, ...) {
  if (failFormatting && size > 1) {
    out[0] = '?';  // a part written before the failure
    return -1;
  }
  std::va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(out, size, format, args);
  va_end(args);
  return written;
}

namespace {

TEST(ConstructImageNameFailedFormat, LeavesTheNameAsItWasOrComposesItWhole) {
  for (const bool bounded : {false, true}) {
    char name[32] = "earlier.png";
    failFormatting = true;
    const BALMOTResultCode code =
        bounded ? constructImageName("frames/", "img_", 7, "jpg", 5, 999, name, sizeof name)
                : constructImageName("frames/", "img_", 7, "jpg", 5, 999, name);
    failFormatting = false;
    // Either the name was composed without the failing step, or the refusal
    // kept the promise of leaving the buffer untouched.
    if (code == BALMOT_OK) {
      EXPECT_STREQ(name, "frames/img_00007.jpg") << bounded;
    } else {
      EXPECT_EQ(code, BALMOT_ERR_ARGUMENT) << bounded;
      EXPECT_STREQ(name, "earlier.png") << bounded;
    }
  }
}

}  // namespace
