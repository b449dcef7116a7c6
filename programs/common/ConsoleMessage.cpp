/*
 * Builds the programs' console messages: tell formats and sends one, and the other two functions
 * return text to put in one.
 */
#include "ConsoleMessage.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace balmot_programs {

void tell(const char* format, ...) {
  char fixed[1024];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The first vsnprintf uses up args, so formatting a second time needs this copy.
  va_copy(again, args);
  const int length = std::vsnprintf(fixed, sizeof fixed, format, args);
  va_end(args);
  std::string text = "\n\n ";
  // The length leaves out the terminator: 1023 characters fit, 1024 take the second pass. A
  // negative length, a formatting error, leaves the message blank.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof fixed) {
    text += fixed;
  } else if (length >= 0) {
    std::string longer(static_cast<std::size_t>(length) + 1, '\0');
    (void)std::vsnprintf(&longer[0], longer.size(), format, again);
    longer.resize(static_cast<std::size_t>(length));
    text += longer;
  }
  va_end(again);
  text += " \n\n";
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string frameRanges(const std::vector<int>& indices) {
  std::string text;
  for (std::size_t i = 0; i < indices.size();) {
    // With 5, 6, 7, last moves to the 7, giving "5-7"; a repeated number starts a new entry.
    std::size_t last = i;
    while (last + 1 < indices.size() && indices[last + 1] == indices[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(indices[i]);
    if (last > i) text += "-" + std::to_string(indices[last]);
    i = last + 1;
  }
  return text;
}

std::string workingFolderNote(const char* path) {
  // An empty path counts as relative.
  if (path[0] == '/') return "";
  char folder[4096];
  if (getcwd(folder, sizeof folder) == nullptr) return " (taken from the working folder)";
  return std::string(" (taken from the working folder ") + folder + ")";
}

}  // namespace balmot_programs
