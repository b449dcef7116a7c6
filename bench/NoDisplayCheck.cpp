// The display check answering "usable" at once, linked ahead of the
// programs' archive: the programs as they start without the check, so that
// the start-up benchmark can tell the check's share of a start.

#include <string>

#include "common/DisplayCheck.h"

namespace balmot_programs {

bool displayUsable(std::string* /*why*/) { return true; }

void reportNoDisplay(const char* /*program*/, const char* /*whatNeedsWindows*/,
                     const std::string& /*why*/, const char* /*wayOut*/) {}

}  // namespace balmot_programs
