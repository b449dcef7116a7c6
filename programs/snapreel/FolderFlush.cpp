/*
 * Remembers each flushed folder's fstat identity and result in a list searched linearly, so later
 * descriptors of that folder reuse the result, failure included.
 */
#include "FolderFlush.h"

#include <cstddef>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace balmot_programs {

std::vector<bool> flushFolders(const std::vector<int>& folders, int* flushes) {
  std::vector<bool> flushed(folders.size(), true);
  std::vector<std::pair<struct stat, bool>> done;  // each folder flushed, and how it went
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (folders[i] < 0) continue;
    struct stat info = {};
    const bool known = fstat(folders[i], &info) == 0;
    bool ok = false;
    bool found = false;
    for (const auto& d : done) {
      if (known && d.first.st_dev == info.st_dev && d.first.st_ino == info.st_ino) {
        ok = d.second;
        found = true;
      }
    }
    // For {5, -1, 6} with 5 and 6 on one folder, only 5 is flushed; 6 copies its result.
    if (!found) {
      ok = fsync(folders[i]) == 0;
      ++*flushes;
      // Without an identity, nothing could match it later.
      if (known) done.emplace_back(info, ok);
    }
    flushed[i] = ok;
    (void)close(folders[i]);
  }
  return flushed;
}

}  // namespace balmot_programs
