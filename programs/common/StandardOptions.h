#ifndef BALMOT_STANDARD_OPTIONS_H
#define BALMOT_STANDARD_OPTIONS_H

namespace balmot_programs {

// The command line's own options: with exactly one argument, "--help" prints
// help and "--version" prints "PROGRAM (BALMOT) VERSION", each on standard
// output. True when one of them was given and the program should end with
// status 0; false otherwise (nothing printed).
bool handledStandardOption(int argc, char** argv, const char* program, const char* help);

}  // namespace balmot_programs

#endif
