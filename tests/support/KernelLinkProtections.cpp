#include "KernelLinkProtections.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace balmot_test {
namespace {

// "fs.protected_regular" for /proc/sys/fs/protected_regular; another file by its path.
std::string nameOf(const std::string& file) {
  const std::string proc = "/proc/sys/";
  if (file.compare(0, proc.size(), proc) != 0) return file;
  std::string name = file.substr(proc.size());
  for (char& c : name) {
    if (c == '/') c = '.';
  }
  return name;
}

bool writeSetting(const std::string& file, int value) {
  std::FILE* f = std::fopen(file.c_str(), "w");
  if (f == nullptr) return false;
  const bool written = std::fprintf(f, "%d\n", value) > 0;
  return std::fclose(f) == 0 && written;
}

int takeLock(const std::string& file) {
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

// Closes every descriptor from `from` on.
void closeFrom(int from) {
  if (close_range(static_cast<unsigned>(from), ~0U, 0) == 0) return;
  rlimit limit{};
  const rlim_t last =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
  for (rlim_t fd = static_cast<rlim_t>(from); fd < last; ++fd) close(static_cast<int>(fd));
}

bool isZombie(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return false;
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  const char* afterName = got ? std::strrchr(line, ')') : nullptr;
  return afterName != nullptr && std::strncmp(afterName, ") Z", 3) == 0;
}

}  // namespace

int KernelLinkProtections::read(const std::string& file) {
  int value = -1;
  if (std::FILE* f = std::fopen(file.c_str(), "r")) {
    if (std::fscanf(f, "%d", &value) != 1) value = -1;
    std::fclose(f);
  }
  return value;
}

KernelLinkProtections::KernelLinkProtections(std::vector<KernelSetting> settings, bool mayChange,
                                             const std::string& lockFile) {
  const auto readAll = [this, &settings] {
    found_.clear();
    for (const KernelSetting& s : settings) found_.push_back({s, read(s.file)});
  };
  const auto off = [this] {
    std::vector<Found> below;
    for (const Found& f : found_) {
      if (f.before < f.setting.wanted) below.push_back(f);
    }
    return below;
  };
  readAll();
  changed_.assign(found_.size(), false);
  if (off().empty()) {
    on_ = true;
    return;
  }
  for (const Found& f : off()) {
    if (f.before < 0) {
      why_ = nameOf(f.setting.file) + " cannot be read here";
      return;
    }
  }
  if (!mayChange) {
    std::string found, command;
    for (const Found& f : off()) {
      const std::string name = nameOf(f.setting.file), wanted = std::to_string(f.setting.wanted);
      found += (found.empty() ? "" : ", ") + name + " is " + std::to_string(f.before) +
               " where Debian sets " + wanted;
      command += " " + name + "=" + wanted;
    }
    const std::string it = off().size() > 1 ? "them" : "it";
    why_ = found + ": set " + it + " as Debian does (sysctl -w" + command +
           "), or, as root, run the suite with BALMOT_TESTS_MAY_CHANGE_SYSCTLS=1 to have " + it +
           " turned on while the cases run and put back after them";
    return;
  }
  // Another run that shares the lock may have changed them meanwhile: read
  // them again once it is ours.
  if (!lockFile.empty()) {
    lock_ = takeLock(lockFile);
    readAll();
  }
  const std::vector<Found> toChange = off();
  if (!toChange.empty()) startRestorer(toChange);
  for (std::size_t i = 0; i < found_.size(); ++i) {
    const Found& f = found_[i];
    if (f.before >= f.setting.wanted) continue;
    if (!writeSetting(f.setting.file, f.setting.wanted)) {
      why_ = nameOf(f.setting.file) + " is " + std::to_string(f.before) +
             " and this process may not set it to " + std::to_string(f.setting.wanted) +
             " (BALMOT_TESTS_MAY_CHANGE_SYSCTLS=1 needs root, outside a user namespace): set it "
             "as Debian does (sysctl -w " +
             nameOf(f.setting.file) + "=" + std::to_string(f.setting.wanted) + ")";
      restore();
      changed_.assign(found_.size(), false);
      return;
    }
    changed_[i] = true;
  }
  on_ = true;
}

void KernelLinkProtections::startRestorer(const std::vector<Found>& toRestore) {
  // What the restorer writes is made before fork: after it, only calls that
  // are safe in the child of a process that may have threads.
  std::vector<std::pair<std::string, std::string>> writes;
  for (const Found& f : toRestore)
    writes.emplace_back(f.setting.file, std::to_string(f.before) + "\n");
  int ends[2], told[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(told, O_CLOEXEC) != 0) {
    close(ends[0]);
    close(ends[1]);
    throw std::runtime_error("pipe failed");
  }
  // Blocked across fork, so that none of them ends the restorer before it
  // ignores them.
  const int ignored[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
  sigset_t blocked, before;
  sigemptyset(&blocked);
  for (const int s : ignored) sigaddset(&blocked, s);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  const pid_t middle = fork();
  if (middle == 0) {
    // The restorer is the child of a process that ends at once, so that it
    // is no descendant of this one: ctest's timeout stops and kills the
    // test's process with every descendant it has.
    const pid_t pid = fork();
    if (pid != 0) _exit(pid > 0 && write(told[1], &pid, sizeof pid) == sizeof pid ? 0 : 1);
    // A session of its own, out of the test's process group and terminal.
    // The signals that end a whole job at once (every process of its cgroup,
    // say) are ignored: it ends when its work is done. It holds only the read
    // end, as 0, so that no reader of the test's output waits on it.
    for (const int s : ignored) signal(s, SIG_IGN);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    setsid();
    close(ends[1]);  // else it would wait for itself
    if (ends[0] != 0 && dup2(ends[0], 0) != 0) _exit(1);
    closeFrom(1);
    char byte;
    while (true) {
      const ssize_t got = ::read(0, &byte, 1);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    for (const auto& [file, value] : writes) {
      const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (write(fd, value.data(), value.size()) < 0) {
        // Nothing more to do: it may not, or the setting is gone.
      }
      close(fd);
    }
    _exit(0);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(ends[0]);
  close(told[1]);
  pipe_ = ends[1];
  pid_t pid = -1;
  const bool known =
      middle > 0 && ::read(told[0], &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid);
  close(told[0]);
  if (middle > 0) waitpid(middle, nullptr, 0);
  if (!known) {
    restore();
    throw std::runtime_error("the restorer could not be started");
  }
  restorer_ = pid;
  // It cannot end before the pipe closes, so the id is still its own.
  restorerEnd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // Nothing is changed before it is out of this process group: a kill of the
  // group meanwhile would end it too.
  for (int waited = 0; getsid(pid) != pid; ++waited) {
    if (getsid(pid) < 0 || waited == 10000) {
      restore();  // nothing is changed yet
      throw std::runtime_error("the restorer did not start its work");
    }
    usleep(1000);
  }
}

void KernelLinkProtections::restore() {
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
  if (restorer_ > 0) {
    // Not this process's child: its end is seen through a pidfd where the
    // kernel has them, else by its id (gone, or a zombie no one reaps).
    if (restorerEnd_ >= 0) {
      pollfd end{restorerEnd_, POLLIN, 0};
      while (poll(&end, 1, 10000) < 0 && errno == EINTR) {
      }
    } else {
      for (int i = 0; i < 10000 && kill(restorer_, 0) == 0 && !isZombie(restorer_); ++i) {
        usleep(1000);
      }
    }
  }
  if (restorerEnd_ >= 0) close(restorerEnd_);
  restorerEnd_ = -1;
  restorer_ = -1;
}

KernelLinkProtections::~KernelLinkProtections() {
  restore();
  if (lock_ >= 0) close(lock_);  // and the lock with it
}

bool KernelLinkProtections::unchanged() const {
  for (std::size_t i = 0; i < found_.size(); ++i) {
    const Found& f = found_[i];
    if (read(f.setting.file) != (changed_[i] ? f.setting.wanted : f.before)) return false;
  }
  return true;
}

KernelSettingsWatch::KernelSettingsWatch(const KernelLinkProtections& protections)
    : thread_([this, &protections] {
        while (!stop_) {
          if (!protections.unchanged()) changed_ = true;
          usleep(1000);
        }
      }) {}

KernelSettingsWatch::~KernelSettingsWatch() {
  stop_ = true;
  thread_.join();
}

bool mayChangeKernelSettings() {
  const char* value = std::getenv("BALMOT_TESTS_MAY_CHANGE_SYSCTLS");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

const KernelLinkProtections& debianLinkProtections() {
  // The lock is in /run/lock where there is one; a chroot or another mount
  // namespace has its own, and unchanged() catches a change made from there.
  static const std::string lock = access("/run/lock", W_OK) == 0
                                      ? "/run/lock/balmot-kernel-link-protections.lock"
                                      : "/tmp/balmot-kernel-link-protections.lock";
  static const KernelLinkProtections protections({{"/proc/sys/fs/protected_symlinks", 1},
                                                  {"/proc/sys/fs/protected_regular", 2},
                                                  {"/proc/sys/fs/protected_fifos", 1}},
                                                 mayChangeKernelSettings(), lock);
  return protections;
}

}  // namespace balmot_test
