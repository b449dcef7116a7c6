// Plays another user who watches a folder: for the given number of seconds it
// opens every entry it sees and reads from it, then prints
// "seen S opened O read B": entries seen, entries it could open, and the bytes
// it read from them.
// Usage: poll_folder_main FOLDER SECONDS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string folder = argv[1];
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[2]));
  long long seen = 0, opened = 0, bytes = 0;
  while (std::chrono::steady_clock::now() < end) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return 4;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      ++seen;
      const int fd = openat(dirfd(d), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
      if (fd < 0) continue;
      ++opened;
      char buffer[65536];
      ssize_t got = 0;
      while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes += got;
      close(fd);
    }
    closedir(d);
  }
  std::printf("seen %lld opened %lld read %lld\n", seen, opened, bytes);
  return 0;
}
