/*
 * Builds a scratch folder on a chosen file system and takes it down again. The constructor picks a
 * route by kind, and image kinds go through mountImage, which makes, formats and loop-mounts a
 * file under base_. Success is recorded only by filling path_, while a failed step leaves it empty
 * and puts the reason in why_. mounted_ is kept apart from path_ because it decides how the
 * destructor cleans up.
 */
#include "support/FileSystemFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "support/ChildProcess.h"

namespace balmot_test {

std::string systemTool(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    std::string path = folder + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Reads the present flags first and ORs the new ones in, so those already set survive; a failed
// read skips the write. O_NONBLOCK keeps the open from waiting on a FIFO.
bool addInodeFlags(const std::string& path, unsigned flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int value = 0;
  bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &value) == 0;
  value |= static_cast<int>(flags);
  set = set && ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
  if (fd >= 0) {
    // close may overwrite errno, which the caller reads to learn why the ioctl failed.
    const int error = errno;
    close(fd);
    errno = error;
  }
  return set;
}

FileSystemFolder::FileSystemFolder(const std::string& kind) {
  if (kind == "tmpfs") {
    const std::string point = base_.file("tmpfs");
    if (geteuid() == 0 && mkdir(point.c_str(), 0755) == 0 &&
        mount("balmot-test", point.c_str(), "tmpfs", 0, "size=64m,mode=0755") == 0) {
      path_ = mounted_ = point;
      return;
    }
    struct statfs shm {};
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> pattern{'/', 'd', 'e', 'v', '/', 's', 'h', 'm', '/', 'b', 'a', 'l',
                              'm', 'o', 't', '-', 'X', 'X', 'X', 'X', 'X', 'X', '\0'};
    if (statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC &&
        mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern.data();
      return;
    }
    why_ = "no tmpfs: this process may not mount one and /dev/shm is not one";
  } else if (kind == "ext4") {
    mountImage(kind, "mkfs.ext4", 48);
  } else if (kind == "btrfs") {
    mountImage(kind, "mkfs.btrfs", 128);  // its smallest image with default settings
  } else {
    why_ = "no file system named " + kind;
  }
}

void FileSystemFolder::mountImage(const std::string& kind, const std::string& mkfs,
                                  long long megabytes) {
  if (geteuid() != 0) {
    why_ = "mounting a " + kind + " image needs root";
    return;
  }
  const std::string tool = systemTool(mkfs);
  if (tool.empty()) {
    why_ = mkfs + " is not installed";
    return;
  }
  const std::string image = base_.file(kind + ".img");
  const std::string point = base_.file(kind);
  // truncate needs an existing file; it then extends it without writing data, 48 giving 50331648
  // bytes.
  writeTextFile(image, "");
  if (truncate(image.c_str(), megabytes * 1024 * 1024) != 0 || mkdir(point.c_str(), 0755) != 0) {
    why_ = "cannot make the image: " + std::string(std::strerror(errno));
    return;
  }
  const ProcessResult made = runProcess({tool, "-q", "-F", image}, "");
  // mkfs.ext4 takes -F to force, mkfs.btrfs takes -f, so btrfs gets its image from this second
  // run.
  const ProcessResult madeBtrfs =
      made.exitStatus == 0 ? made : runProcess({tool, "-q", "-f", image}, "");
  if (madeBtrfs.exitStatus != 0) {
    why_ = mkfs + " failed: " + madeBtrfs.err;
    return;
  }
  const ProcessResult mountedNow = runProcess({"mount", "-o", "loop", image, point}, "");
  if (mountedNow.exitStatus != 0) {
    why_ = "cannot loop-mount the " + kind + " image (no loop device?): " + mountedNow.err;
    return;
  }
  // Set before the steps below, so that the destructor unmounts even when they fail.
  mounted_ = point;
  // A folder of its own, without the file system's lost+found.
  const std::string folder = point + "/folder";
  if (chmod(point.c_str(), 0755) != 0 || mkdir(folder.c_str(), 0755) != 0) {
    why_ = "cannot make a folder in the mounted image: " + std::string(std::strerror(errno));
    return;
  }
  path_ = folder;
}

FileSystemFolder::~FileSystemFolder() {
  if (!mounted_.empty()) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(mounted_, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    // A plain umount fails while something in the mount is still in use; MNT_DETACH then takes it
    // out of the tree at once. This runs before base_ is destroyed.
    if (umount(mounted_.c_str()) != 0) (void)umount2(mounted_.c_str(), MNT_DETACH);
  } else if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

}  // namespace balmot_test
