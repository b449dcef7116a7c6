/*
 * Forwards window calls to window_backend and catches whatever they throw, so failures reach
 * callers as false, or vanish in destroyWindow.
 */
#include "Windows.h"

#include "WindowBackend.h"

namespace balmot_programs {

bool createWindow(const char* name, int width, int height) {
  try {
    // If resizing throws, the window already made stays; destroying it is left to the caller.
    window_backend::namedWindow(name, 1);
    window_backend::resizeWindow(name, width, height);
    return true;
  } catch (...) {
    return false;
  }
}

bool showImage(const char* name, const IplImage* image) {
  try {
    window_backend::showImage(name, image);
    return true;
  } catch (...) {
    return false;
  }
}

bool waitForDisplay(int delay, int* key) {
  try {
    const int pressed = window_backend::waitKey(delay);
    // After a throw, *key keeps the caller's value.
    if (key != nullptr) *key = pressed;
    return true;
  } catch (...) {
    return false;
  }
}

void destroyWindow(const char* name) {
  try {
    window_backend::destroyWindow(name);
  } catch (...) {
    // Deliberately empty: a window that cannot go has nothing left to undo.
  }
}

}  // namespace balmot_programs
