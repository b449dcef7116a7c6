#ifndef BALMOT_TEST_KERNEL_LINK_PROTECTIONS_H
#define BALMOT_TEST_KERNEL_LINK_PROTECTIONS_H

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace balmot_test {

// A kernel setting a test needs at least at a value (its file under /proc/sys;
// a test of this class uses scratch files instead).
struct KernelSetting {
  std::string file;
  int wanted;
};

// Settings that are the machine's, not the suite's: by default they are only
// read, and on() says whether all are at least what is wanted. Allowed to
// change them (mayChange), the object turns on those that are off, a
// restorer process having been started first, in a session of its own and
// no descendant of this process (ctest's timeout kills the test's process
// and every descendant): it holds the only read end of a pipe whose write
// end only this process holds, and when that closes (the object goes, or
// this process ends, by any signal) it writes back what was found and exits.
// A setting found on is never written.
class KernelLinkProtections {
 public:
  // lockFile (empty: none) is taken before anything is changed and kept, so
  // that processes that change the settings and share the file take turns.
  KernelLinkProtections(std::vector<KernelSetting> settings, bool mayChange,
                        const std::string& lockFile = "");
  ~KernelLinkProtections();  // puts back what was changed, and waits until it is
  KernelLinkProtections(const KernelLinkProtections&) = delete;
  KernelLinkProtections& operator=(const KernelLinkProtections&) = delete;

  bool on() const { return on_; }
  // Why not on: which setting is off, and how to run the cases that need it.
  const std::string& whyNot() const { return why_; }
  // Whether the settings are still what they were made at the start (another
  // process may change them meanwhile).
  bool unchanged() const;
  // The restorer's process id; -1 when nothing was changed.
  pid_t restorer() const { return restorer_; }

  static int read(const std::string& file);  // -1 when it cannot be read

 private:
  struct Found {
    KernelSetting setting;
    int before;
  };
  void startRestorer(const std::vector<Found>& toRestore);
  void restore();  // closes the pipe and waits for the restorer

  std::vector<Found> found_;
  std::vector<bool> changed_;
  int lock_ = -1;
  int pipe_ = -1;
  pid_t restorer_ = -1;
  int restorerEnd_ = -1;  // a pidfd of the restorer
  bool on_ = false;
  std::string why_;
};

// Watches the settings from a thread of its own, every millisecond, while it
// lives: a run beside this one that turns them on and back between two
// looks of the test (another run's cases, each in a process of its own) is
// seen. No lock can keep such runs apart: a chroot or a namespace has a
// /run/lock of its own, and the settings are the kernel's.
class KernelSettingsWatch {
 public:
  explicit KernelSettingsWatch(const KernelLinkProtections& protections);
  ~KernelSettingsWatch();
  KernelSettingsWatch(const KernelSettingsWatch&) = delete;
  KernelSettingsWatch& operator=(const KernelSettingsWatch&) = delete;

  // Whether they were seen otherwise than as they were made at the start.
  bool changed() const { return changed_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> changed_{false};
  std::thread thread_;
};

// Whether the runner allowed the suite to change machine-wide settings
// (BALMOT_TESTS_MAY_CHANGE_SYSCTLS=1).
bool mayChangeKernelSettings();

// This process's link and sticky-folder protections as Debian sets them
// (/usr/lib/sysctl.d/99-protect-links.conf), made on first use and kept
// until the process ends.
const KernelLinkProtections& debianLinkProtections();

}  // namespace balmot_test

#endif
