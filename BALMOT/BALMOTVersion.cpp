#include "BALMOT/BALMOTVersion.h"

// The string is the one this library was built with, whatever headers its
// caller was compiled against.
const char* balmotVersion() { return BALMOT_VERSION_STRING; }
