#ifndef BALMOT_DISPLAY_CHECK_H
#define BALMOT_DISPLAY_CHECK_H

#include <string>

// The programs' shared code, apart from the global namespace.
namespace balmot_programs {

// Without a usable display, Qt aborts the process when the first window is
// made, or waits forever on a server that never answers. The check asks the
// window system itself: a child process makes a window the way the programs'
// first window is made (whatever QT_QPA_PLATFORM, DISPLAY and XAUTHORITY
// say). Any crash or failure of the child means there is no usable display,
// and so does its silence: kDisplayCheckSeconds spent waiting without doing
// anything. A child slowed by a busy machine is not silent, and is given up
// to kDisplayCheckMostSeconds in all.
constexpr int kDisplayCheckSeconds = 5;
constexpr int kDisplayCheckMostSeconds = 60;

// True when a window can be made. Otherwise false, with *why naming the
// reason: DISPLAY not set, no X server answering there, refused
// authorisation, no answer in time, a Qt platform plugin that is missing or
// cannot start. After true, the child keeps its connection to the window
// system until releaseDisplayCheck() (or this process's end): a bare X
// server (Xvfb) resets when its last client leaves, and refuses a client
// that connects during the reset, as the program's first window would.
bool displayUsable(std::string* why);

// Lets the check's child go, once the program's own first window exists
// (createWindow calls it); nothing to do when none is held.
void releaseDisplayCheck();

// The programs' message for that case: what needs the windows, why there are
// none, and the ways on (wayOut: "QT_QPA_PLATFORM=offscreen inkflip
// PARAMETER_FILE", ...).
void reportNoDisplay(const char* program, const char* whatNeedsWindows, const std::string& why,
                     const char* wayOut);

}  // namespace balmot_programs

#endif
