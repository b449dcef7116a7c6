#include "XServerConnection.h"

#include <cstdlib>

#include <dlfcn.h>

namespace balmot_programs {

namespace {

// libxcb's C interface, the few calls used here, as <xcb/xcb.h> declares them.
struct XcbConnection;
struct XcbCookie {
  unsigned int sequence;
};
struct XcbGenericError;
using Connect = XcbConnection* (*)(const char*, int*);
using HasError = int (*)(XcbConnection*);
using Disconnect = void (*)(XcbConnection*);
using GetInputFocus = XcbCookie (*)(XcbConnection*);
using GetInputFocusReply = void* (*)(XcbConnection*, XcbCookie, XcbGenericError**);

// libxcb's codes for a connection that failed (xcb_connection_has_error).
constexpr int kXcbConnError = 1;
constexpr int kXcbParseError = 5;
constexpr int kXcbInvalidScreen = 6;

XServerAnswer answerFor(int connectionError) {
  switch (connectionError) {
    case kXcbConnError:
      return XServerAnswer::kRefused;
    case kXcbParseError:
      return XServerAnswer::kBadName;
    case kXcbInvalidScreen:
      return XServerAnswer::kNoScreen;
    default:
      return XServerAnswer::kOtherFailure;
  }
}

// libxcb's calls, once loadLibxcb() has found them all.
struct Libxcb {
  Connect connect = nullptr;
  HasError hasError = nullptr;
  Disconnect disconnect = nullptr;
  GetInputFocus getInputFocus = nullptr;
  GetInputFocusReply getInputFocusReply = nullptr;
};
Libxcb xcb;

}  // namespace

bool loadLibxcb() {
  if (xcb.connect != nullptr) return true;
  void* library = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return false;
  Libxcb found;
  found.connect = reinterpret_cast<Connect>(dlsym(library, "xcb_connect"));
  found.hasError = reinterpret_cast<HasError>(dlsym(library, "xcb_connection_has_error"));
  found.disconnect = reinterpret_cast<Disconnect>(dlsym(library, "xcb_disconnect"));
  found.getInputFocus = reinterpret_cast<GetInputFocus>(dlsym(library, "xcb_get_input_focus"));
  found.getInputFocusReply =
      reinterpret_cast<GetInputFocusReply>(dlsym(library, "xcb_get_input_focus_reply"));
  if (found.connect == nullptr || found.hasError == nullptr || found.disconnect == nullptr ||
      found.getInputFocus == nullptr || found.getInputFocusReply == nullptr) {
    (void)dlclose(library);
    return false;
  }
  xcb = found;  // the library stays loaded for the process's life
  return true;
}

XServerAnswer connectToXServer() {
  if (xcb.connect == nullptr) return XServerAnswer::kNoLibrary;
  // A null name: libxcb reads DISPLAY itself, as it does for Qt.
  int screen = 0;
  XcbConnection* connection = xcb.connect(nullptr, &screen);
  const int failed = xcb.hasError(connection);
  XServerAnswer answer = XServerAnswer::kUsable;
  if (failed != 0) {
    answer = answerFor(failed);
  } else {
    // The set-up was accepted; a server that answers that but no request
    // would hold Qt's start as surely as one that never answers.
    XcbGenericError* error = nullptr;
    void* reply = xcb.getInputFocusReply(connection, xcb.getInputFocus(connection), &error);
    if (reply == nullptr) answer = XServerAnswer::kClosed;
    std::free(reply);
    std::free(error);
  }
  xcb.disconnect(connection);  // also for a failed one: it frees what libxcb made
  return answer;
}

}  // namespace balmot_programs
