// The hint that runs a program again with windows nobody sees. An object of
// its own, apart from the display check, so that a build can put a stand-in
// for the check ahead of the archive (bench/NoDisplayCheck.cpp).

#include <string>
#include <vector>

#include "DisplayCheck.h"

namespace balmot_programs {

namespace {

// text as one word for a shell: as it is where every character is safe, in
// single quotes otherwise.
std::string shellWord(const std::string& text) {
  const bool safe = !text.empty() && text.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789_./+-=:,@%") == std::string::npos;
  if (safe) return text;
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string offscreenCommand(const char* program, const std::vector<const char*>& arguments) {
  std::string command = std::string("QT_QPA_PLATFORM=offscreen ") + program;
  for (const char* argument : arguments) command += " " + shellWord(argument);
  return command;
}

}  // namespace balmot_programs
