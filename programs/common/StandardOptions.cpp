#include "StandardOptions.h"

#include <cstdio>
#include <cstring>

#include <BALMOT/BALMOTVersion.h>

namespace balmot_programs {

bool handledStandardOption(int argc, char** argv, const char* program, const char* help) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    (void)std::fputs(help, stdout);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    (void)std::printf("%s (BALMOT) %s\n", program, BALMOT_VERSION_STRING);
    return true;
  }
  return false;
}

}  // namespace balmot_programs
