#ifndef BALMOT_CONSOLE_MESSAGE_H
#define BALMOT_CONSOLE_MESSAGE_H

#include <string>
#include <vector>

// The programs' shared code, apart from the global namespace.
namespace balmot_programs {

// Writes one message on standard error in the programs' console style,
// "\n\n TEXT \n\n", TEXT formatted as printf does. The whole message goes out
// in one write, so that a message of the save thread never splits one of the
// capture loop's.
void tell(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Frame numbers in increasing order as ranges: "2, 5-7, 9". Empty for none.
std::string frameRanges(const std::vector<int>& indices);

// For a message about a path that failed: "" when it is absolute, else
// " (taken from the working folder DIR)", the folder a relative one is
// looked up in.
std::string workingFolderNote(const char* path);

}  // namespace balmot_programs

#endif
