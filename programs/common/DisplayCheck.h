#ifndef BALMOT_DISPLAY_CHECK_H
#define BALMOT_DISPLAY_CHECK_H

#include <string>

// Without a display, Qt aborts the process when the first window is made.
// True when the windows can be made: QT_QPA_PLATFORM names a platform that
// needs no X server (offscreen, minimal, vnc, ...), or the X server that
// DISPLAY names accepts a connection. Otherwise false, with *why saying what
// was missing ("DISPLAY is not set", "no X server answers at DISPLAY=:5").
bool displayReachable(std::string* why);

// The programs' message for that case: what needs the windows, why there are
// none, and how to run off screen instead.
void reportNoDisplay(const char* program, const char* whatNeedsWindows, const std::string& why);

#endif
