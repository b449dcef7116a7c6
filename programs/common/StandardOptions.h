#ifndef BALMOT_STANDARD_OPTIONS_H
#define BALMOT_STANDARD_OPTIONS_H

namespace balmot_programs {

// The command line's own options: with exactly one argument, "--help" or
// "-h" prints help and "--version" prints "PROGRAM (BALMOT) VERSION", each on
// standard output. True when one of them was given, with *status the exit
// status (standardOutputStatus's); false otherwise (nothing printed).
bool handledStandardOption(int argc, char** argv, const char* program, const char* help,
                           int* status);

// Flushes standard output: 0 when everything written to it arrived; else
// says so on standard error and gives 1 (a full disk, a closed pipe), as
// the system's own tools do.
int standardOutputStatus(const char* program);

}  // namespace balmot_programs

#endif
