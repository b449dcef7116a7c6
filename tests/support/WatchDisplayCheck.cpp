// Preloaded into a program (LD_PRELOAD), this says on standard error whether
// the display check's child is still alive when the program makes its first
// window: "display check child at the first window: alive" (or "gone"). The
// child must have let go of its connection by then: a server with one client
// slot left has room for the program's own only.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <opencv2/highgui/highgui_c.h>

namespace {

const pid_t loadedInto = getpid();

// Whether a child of this process exists and has not ended (no zombie).
bool aLiveChild() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char path[300];
    (void)std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    std::FILE* stat = std::fopen(path, "r");
    if (stat == nullptr) continue;
    char text[512] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[got] = '\0';
    // After the parenthesised command name: the state, then the parent's pid.
    const char* nameEnd = std::strrchr(text, ')');
    char state = 0;
    int parent = 0;
    if (nameEnd != nullptr && std::sscanf(nameEnd + 1, " %c %d", &state, &parent) == 2 &&
        parent == loadedInto && state != 'Z' && state != 'X') {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

}  // namespace

extern "C" int cvNamedWindow(const char* name, int flags) {
  using NamedWindow = int (*)(const char*, int);
  static const auto real = reinterpret_cast<NamedWindow>(dlsym(RTLD_NEXT, "cvNamedWindow"));
  static bool first = true;
  if (getpid() == loadedInto && first) {
    first = false;
    (void)std::fprintf(stderr, "display check child at the first window: %s\n",
                       aLiveChild() ? "alive" : "gone");
  }
  return real(name, flags);
}
