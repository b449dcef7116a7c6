#include "DisplayCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace {

const char* environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Asks the X server through libxcb, the library Qt itself connects with; it
// is loaded only for this question, so the programs do not link it.
bool xServerAnswers(const char* display) {
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr) return true;  // cannot ask: let Qt try
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool answers = true;
  if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
    void* connection = connect(display, nullptr);
    answers = hasError(connection) == 0;
    disconnect(connection);  // also frees a connection in the error state
  }
  (void)dlclose(xcb);
  return answers;
}

}  // namespace

bool displayReachable(std::string* why) {
  if (const char* platform = environmentValue("QT_QPA_PLATFORM")) {
    // "offscreen", "vnc:size=800x600", ...: only xcb and wayland need a server.
    const std::string name(platform, std::strcspn(platform, ":"));
    if (name == "wayland") {
      if (environmentValue("WAYLAND_DISPLAY") != nullptr) return true;
      *why = "QT_QPA_PLATFORM is wayland and WAYLAND_DISPLAY is not set";
      return false;
    }
    if (name != "xcb") return true;
  }
  const char* display = environmentValue("DISPLAY");
  if (display == nullptr) {
    *why = "DISPLAY is not set";
    return false;
  }
  if (!xServerAnswers(display)) {
    *why = std::string("no X server answers at DISPLAY=") + display;
    return false;
  }
  return true;
}

void reportNoDisplay(const char* program, const char* whatNeedsWindows, const std::string& why) {
  (void)std::fprintf(stderr,
                     "\n\n %s %s, and no display can be reached (%s). Run it on a desktop, or "
                     "without visible windows: QT_QPA_PLATFORM=offscreen %s ... \n\n",
                     program, whatNeedsWindows, why.c_str(), program);
}
