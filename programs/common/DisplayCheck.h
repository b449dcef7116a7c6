#ifndef BALMOT_DISPLAY_CHECK_H
#define BALMOT_DISPLAY_CHECK_H

#include <string>
#include <vector>

// The programs' shared code, apart from the global namespace.
namespace balmot_programs {

// Without a usable display, Qt aborts the process when the first window is
// made, or waits forever on a server that never answers. The check asks the
// window system itself, in a child process, whatever QT_QPA_PLATFORM,
// DISPLAY and XAUTHORITY say. On X11 the child makes the connection Qt's xcb
// platform makes (libxcb's xcb_connect) and has the server answer one
// request; on other platforms it starts Qt's platform, and makes a window
// where that can still fail. It reports each step on a pipe: started,
// connected (the server answered, or Qt's platform plugin loaded and
// started), window made. Each step has its own time limit:
// kDisplayCheckSeconds to connect (a server that never answers),
// kDisplayCheckMostSeconds for the rest (a busy machine is slow, not
// silent). The child dies with this process and ends itself after
// kDisplayCheckMostSeconds.
constexpr int kDisplayCheckSeconds = 5;
constexpr int kDisplayCheckMostSeconds = 60;

// True when a window can be made. Otherwise false, with *why naming the
// reason: DISPLAY not set, no X server answering there, refused
// authorisation, no answer in time, a Qt platform plugin that is missing or
// cannot start. The child has ended, and let go of its connection, before
// this returns: a server with one client slot left takes the program's own.
bool displayUsable(std::string* why);

// The programs' message for that case: what needs the windows, why there are
// none, and the ways on (wayOut: "QT_QPA_PLATFORM=offscreen inkflip
// params.txt", ...).
void reportNoDisplay(const char* program, const char* whatNeedsWindows, const std::string& why,
                     const char* wayOut);

// The command that runs program again with windows nobody sees, with the
// arguments the user gave (the file, an option), each quoted for a shell
// where it needs it: "QT_QPA_PLATFORM=offscreen snapreel MySettings.txt".
std::string offscreenCommand(const char* program, const std::vector<const char*>& arguments);

}  // namespace balmot_programs

#endif
