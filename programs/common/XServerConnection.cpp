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

}  // namespace

XServerAnswer connectToXServer() {
  void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (xcb == nullptr) return XServerAnswer::kNoLibrary;
  const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  const auto getInputFocus = reinterpret_cast<GetInputFocus>(dlsym(xcb, "xcb_get_input_focus"));
  const auto getInputFocusReply =
      reinterpret_cast<GetInputFocusReply>(dlsym(xcb, "xcb_get_input_focus_reply"));
  if (connect == nullptr || hasError == nullptr || disconnect == nullptr ||
      getInputFocus == nullptr || getInputFocusReply == nullptr) {
    (void)dlclose(xcb);
    return XServerAnswer::kNoLibrary;
  }
  // A null name: libxcb reads DISPLAY itself, as it does for Qt.
  int screen = 0;
  XcbConnection* connection = connect(nullptr, &screen);
  const int failed = hasError(connection);
  XServerAnswer answer = XServerAnswer::kUsable;
  if (failed != 0) {
    answer = answerFor(failed);
  } else {
    // The set-up was accepted; a server that answers that but no request
    // would hold Qt's start as surely as one that never answers.
    XcbGenericError* error = nullptr;
    void* reply = getInputFocusReply(connection, getInputFocus(connection), &error);
    if (reply == nullptr) answer = XServerAnswer::kClosed;
    std::free(reply);
    std::free(error);
  }
  disconnect(connection);  // also for a failed one: it frees what libxcb made
  (void)dlclose(xcb);
  return answer;
}

}  // namespace balmot_programs
