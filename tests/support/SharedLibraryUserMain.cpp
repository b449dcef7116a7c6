// Prints what a shared library of the build tree says: it runs only where
// the dynamic loader finds that library.
#include <cstdio>

extern "C" const char* sharedLibraryGreeting();

int main() { return std::puts(sharedLibraryGreeting()) >= 0 ? 0 : 1; }
