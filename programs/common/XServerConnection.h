#ifndef BALMOT_X_SERVER_CONNECTION_H
#define BALMOT_X_SERVER_CONNECTION_H

#include <cstdint>

// The programs' shared code, apart from the global namespace.
namespace balmot_programs {

// What connecting to the X server gave.
enum class XServerAnswer : std::uint8_t {
  kUsable,       // connected, and the server answered a request
  kNoLibrary,    // loadLibxcb() found no libxcb: nothing was tried
  kBadName,      // DISPLAY is not set or cannot be parsed
  kNoScreen,     // the server has no screen of the number DISPLAY names
  kRefused,      // no connection: nobody answers there, or the server said no
  kClosed,       // connected, but the server closed the connection before it answered
  kOtherFailure  // any other failure libxcb reports
};

// Looks libxcb up (dlopen): it is in the process already wherever Qt's xcb
// platform can be, so the programs need no link to it. Call it before
// forking: a child of a process with threads must not use the dynamic
// loader. False when it cannot be loaded.
bool loadLibxcb();

// Connects to the X server that DISPLAY and XAUTHORITY name, as Qt's xcb
// platform does (xcb_connect), asks it one thing, and disconnects;
// kNoLibrary when loadLibxcb() has not found libxcb. libxcb writes a
// server's refusal (its reason, "Invalid MIT-MAGIC-COOKIE-1 key") to
// standard error. This waits as long as the server does: the display
// check's child calls it, under that child's time limit.
XServerAnswer connectToXServer();

}  // namespace balmot_programs

#endif
