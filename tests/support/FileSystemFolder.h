#ifndef BALMOT_TEST_FILE_SYSTEM_FOLDER_H
#define BALMOT_TEST_FILE_SYSTEM_FOLDER_H

#include <string>

#include "support/TestFiles.h"

namespace balmot_test {

// An empty folder on a file system of the given kind, for tests whose case
// depends on it: "tmpfs" (mounted when this process may mount, otherwise a
// folder in /dev/shm where that is tmpfs), "ext4" and "btrfs" (a loop-mounted
// image of a few dozen MB, which needs root, the file system's mkfs and a
// loop device). Unmounted and removed when it goes. When the folder cannot
// be had, ready() is false and whyNot() names what is missing.
class FileSystemFolder {
 public:
  explicit FileSystemFolder(const std::string& kind);
  ~FileSystemFolder();
  FileSystemFolder(const FileSystemFolder&) = delete;
  FileSystemFolder& operator=(const FileSystemFolder&) = delete;

  bool ready() const { return !path_.empty(); }
  const std::string& whyNot() const { return why_; }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  void mountImage(const std::string& kind, const std::string& mkfs, long long megabytes);

  TempDir base_;
  std::string path_;
  std::string mounted_;  // the mount point, where this object mounted one
  std::string why_;
};

// The path of a system tool in the folders Debian keeps them in (whatever
// PATH says), or empty when it is not installed.
std::string systemTool(const std::string& name);

// Adds inode flags (FS_*_FL, as chattr +...) to a file or folder; false, with
// errno, where the file system or the process may not set them.
bool addInodeFlags(const std::string& path, unsigned flags);

}  // namespace balmot_test

#endif
