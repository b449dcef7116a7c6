/*
 * Answers --help and --version for a program, taking the exit status from whether standard output
 * could really be flushed.
 */
#include "StandardOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <BALMOT/BALMOTVersion.h>

#include "ConsoleMessage.h"

namespace balmot_programs {

bool handledStandardOption(int argc, char** argv, const char* program, const char* help,
                           int* status) {
  // With more arguments, as in "--help x", neither option is recognised and the caller decides.
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    (void)std::fputs(help, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    (void)std::printf("%s (BALMOT) %s\n", program, BALMOT_VERSION_STRING);
  } else {
    return false;
  }
  *status = standardOutputStatus(program);
  return true;
}

int standardOutputStatus(const char* program) {
  // fflush can succeed after an earlier write failed; with errno cleared, no stale reason is then
  // printed.
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  const int error = errno;
  tell("%s can not write its standard output%s%s", program, error != 0 ? ": " : "",
       error != 0 ? std::strerror(error) : "");
  return 1;
}

}  // namespace balmot_programs
