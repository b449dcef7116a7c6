// A shared library of the build tree, for a program started as another user
// (SharedLibraryUserMain.cpp).
extern "C" __attribute__((visibility("default"))) const char* sharedLibraryGreeting() {
  return "from the build tree's library";
}
