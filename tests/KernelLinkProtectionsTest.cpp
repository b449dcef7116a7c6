// The suite's reader and restorer of the kernel's settings, on scratch files
// standing in for /proc/sys/fs/...: without leave it only reads; with it, it
// turns on what is off and puts it back when it goes or its process is
// killed, never touching what it found on. Opted in as root, once on the real
// settings too.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/KernelLinkProtections.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::KernelLinkProtections;
using balmot_test::KernelSetting;
using balmot_test::readTextFile;
using balmot_test::TempDir;
using balmot_test::writeTextFile;

// Three stand-ins: "off" (0, 1 wanted), "above" (3, 2 wanted) and "exact" (1,
// 1 wanted), written without a newline so that any write shows.
struct Scratch {
  TempDir dir;
  std::string off = dir.file("protected_symlinks");
  std::string above = dir.file("protected_regular");
  std::string exact = dir.file("protected_fifos");
  Scratch() {
    writeTextFile(off, "0");
    writeTextFile(above, "3");
    writeTextFile(exact, "1");
  }
  std::vector<KernelSetting> settings() const { return {{off, 1}, {above, 2}, {exact, 1}}; }
  void expectFoundOnUntouched() const {
    EXPECT_EQ(readTextFile(above), "3");
    EXPECT_EQ(readTextFile(exact), "1");
  }
};

// Polls every 10 ms until file holds value; false after 10 s.
bool becomes(const std::string& file, int value) {
  for (int i = 0; i < 1000; ++i) {
    if (KernelLinkProtections::read(file) == value) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Gone, or ended and waiting for its new parent to take its status.
bool ended(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    if (!std::getline(stat, fields)) return true;
    const std::size_t afterName = fields.rfind(')');
    if (afterName != std::string::npos && fields.compare(afterName, 3, ") Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  if (DIR* d = opendir("/proc")) {
    while (const dirent* e = readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string fields;
      if (!std::getline(stat, fields)) continue;
      const std::size_t afterName = fields.rfind(')');
      char state = 0;
      int ppid = 0;
      if (afterName != std::string::npos &&
          std::sscanf(fields.c_str() + afterName + 1, " %c %d", &state, &ppid) == 2 &&
          ppid == parent) {
        children.push_back(pid);
      }
    }
    closedir(d);
  }
  return children;
}

// A process in a process group of its own, as a test's process under ctest,
// that takes the settings with leave to change them and then waits to be
// killed, the object never going out of scope.
class Owner {
 public:
  explicit Owner(const std::vector<KernelSetting>& settings) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      setpgid(0, 0);
      close(ends[0]);
      try {
        const KernelLinkProtections protections(settings, true);
        const int reply[2] = {protections.restorer(), protections.on() ? 1 : 0};
        if (write(ends[1], reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) _exit(1);
        close(ends[1]);
        while (true) pause();
      } catch (...) {
        _exit(1);
      }
    }
    setpgid(pid_, pid_);  // here too, so that the group is there before any kill
    close(ends[1]);
    int reply[2] = {-1, 0};
    const bool told = ::read(ends[0], reply, sizeof reply) == static_cast<ssize_t>(sizeof reply);
    close(ends[0]);
    if (!told) throw std::runtime_error("the owner process said nothing");
    restorer_ = reply[0];
    on_ = reply[1] == 1;
  }
  ~Owner() {
    if (pid_ > 0) killGroup(SIGKILL);
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  // As ctest's timeout does: the whole process group.
  void killGroup(int signal) {
    kill(-pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // As ctest's timeout does: stops the process and every descendant it has,
  // then kills them.
  void killTree() {
    std::vector<pid_t> tree{pid_};
    for (std::size_t i = 0; i < tree.size(); ++i) {
      for (const pid_t child : childrenOf(tree[i])) tree.push_back(child);
    }
    for (const pid_t p : tree) kill(p, SIGSTOP);
    for (const pid_t p : tree) kill(p, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t restorer() const { return restorer_; }
  bool on() const { return on_; }

 private:
  pid_t pid_ = -1;
  pid_t restorer_ = -1;
  bool on_ = false;
};

TEST(KernelLinkProtections, WithoutLeaveOnlyReadsAndSaysWhatIsOffAndHowToRunTheCases) {
  const Scratch s;
  {
    const KernelLinkProtections protections(s.settings(), false);
    EXPECT_FALSE(protections.on());
    EXPECT_EQ(protections.restorer(), -1);
    const std::string& why = protections.whyNot();
    EXPECT_NE(why.find(s.off + " is 0 where Debian sets 1"), std::string::npos) << why;
    EXPECT_NE(why.find("sysctl -w " + s.off + "=1"), std::string::npos) << why;
    EXPECT_NE(why.find("as root, run the suite with BALMOT_TESTS_MAY_CHANGE_SYSCTLS=1"),
              std::string::npos)
        << why;
    EXPECT_EQ(why.find(s.above), std::string::npos) << "names a setting that is on: " << why;
    EXPECT_TRUE(protections.unchanged());
  }
  EXPECT_EQ(readTextFile(s.off), "0");
  s.expectFoundOnUntouched();
}

TEST(KernelLinkProtections, SettingsFoundOnAreOnAndLeftAlone) {
  const Scratch s;
  writeTextFile(s.off, "1");
  for (const bool mayChange : {false, true}) {
    {
      const KernelLinkProtections protections(s.settings(), mayChange);
      EXPECT_TRUE(protections.on()) << protections.whyNot();
      EXPECT_EQ(protections.restorer(), -1) << "a restorer with nothing to restore";
    }
    EXPECT_EQ(readTextFile(s.off), "1");
    s.expectFoundOnUntouched();
  }
}

TEST(KernelLinkProtections, TurnsOnWhatIsOffAndPutsItBackWhenItGoes) {
  const Scratch s;
  {
    const KernelLinkProtections protections(s.settings(), true);
    EXPECT_TRUE(protections.on()) << protections.whyNot();
    EXPECT_EQ(KernelLinkProtections::read(s.off), 1);
    s.expectFoundOnUntouched();
    EXPECT_TRUE(protections.unchanged());
    writeTextFile(s.off, "0");  // as another process putting it back would
    EXPECT_FALSE(protections.unchanged());
    writeTextFile(s.off, "1");
  }
  // At once: the next test may read them as soon as this one ends.
  EXPECT_EQ(readTextFile(s.off), "0\n");
  s.expectFoundOnUntouched();
}

class KernelLinkProtectionsOwnerKilled : public ::testing::TestWithParam<int> {};

TEST_P(KernelLinkProtectionsOwnerKilled, PutsThemBack) {
  const Scratch s;
  Owner owner(s.settings());
  ASSERT_TRUE(owner.on());
  ASSERT_GT(owner.restorer(), 0);
  EXPECT_EQ(KernelLinkProtections::read(s.off), 1);
  // A signal but SIGKILL goes to the restorer too, as when a job is ended
  // by signalling every process it has.
  if (GetParam() != SIGKILL) kill(owner.restorer(), GetParam());
  owner.killGroup(GetParam());
  EXPECT_TRUE(becomes(s.off, 0)) << "still " << readTextFile(s.off);
  s.expectFoundOnUntouched();
  EXPECT_TRUE(ended(owner.restorer())) << "the restorer outlives its work";
}

INSTANTIATE_TEST_SUITE_P(Signals, KernelLinkProtectionsOwnerKilled,
                         ::testing::Values(SIGKILL, SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

TEST(KernelLinkProtections, PutsThemBackWhenItsOwnerAndEveryDescendantAreKilled) {
  const Scratch s;
  Owner owner(s.settings());
  ASSERT_TRUE(owner.on());
  EXPECT_EQ(KernelLinkProtections::read(s.off), 1);
  owner.killTree();
  EXPECT_TRUE(becomes(s.off, 0)) << "still " << readTextFile(s.off);
  s.expectFoundOnUntouched();
}

// Another run's cases turning a setting on and back between two looks of a
// case are seen; no change, none.
TEST(KernelSettingsWatch, SeesASettingTurnedOnAndBackMeanwhile) {
  const Scratch s;
  const KernelLinkProtections protections(s.settings(), true);
  ASSERT_TRUE(protections.on());
  {
    const balmot_test::KernelSettingsWatch still(protections);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(still.changed());
  }
  const balmot_test::KernelSettingsWatch watch(protections);
  writeTextFile(s.off, "0");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  writeTextFile(s.off, "1");
  EXPECT_TRUE(protections.unchanged()) << "as it was at the start again";
  EXPECT_TRUE(watch.changed());
}

// "NUMBER TARGET" for each descriptor the process holds.
std::vector<std::string> descriptorsOf(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::vector<std::string> held;
  if (DIR* d = opendir(fds.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      char target[256] = {};
      const ssize_t n = readlink((fds + "/" + name).c_str(), target, sizeof target - 1);
      held.push_back(name + " " + (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : ""));
    }
    closedir(d);
  }
  return held;
}

// Nothing of the test's (its output, which ctest reads to the end; its
// files) is kept open, nor is it in the test's session.
TEST(KernelLinkProtections, TheRestorerHoldsOnlyThePipeInASessionOfItsOwn) {
  const Scratch s;
  Owner owner(s.settings());
  ASSERT_GT(owner.restorer(), 0);
  // What it holds once it has settled: it closes the rest just after fork.
  std::vector<std::string> held;
  for (int i = 0; i < 1000 && (i == 0 || held.size() != 1); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 0 : 10));
    held = descriptorsOf(owner.restorer());
  }
  ASSERT_EQ(held.size(), 1u) << ::testing::PrintToString(held);
  EXPECT_EQ(held[0].compare(0, 7, "0 pipe:"), 0) << held[0];
  EXPECT_EQ(getsid(owner.restorer()), owner.restorer());
  EXPECT_NE(getsid(owner.restorer()), getsid(0));
}

// /proc/sys/kernel/cap_last_cap can be read and never written: a setting
// this process may not change. The one changed before it goes back at once.
TEST(KernelLinkProtections, ASettingItMayNotChangeMeansOffAndTheOthersPutBackAtOnce) {
  const std::string readOnly = "/proc/sys/kernel/cap_last_cap";
  const int now = KernelLinkProtections::read(readOnly);
  if (now < 0) GTEST_SKIP() << readOnly << " cannot be read here";
  const Scratch s;
  const KernelLinkProtections protections({{s.off, 1}, {readOnly, now + 1}}, true);
  EXPECT_FALSE(protections.on());
  EXPECT_NE(
      protections.whyNot().find("kernel.cap_last_cap is " + std::to_string(now) +
                                " and this process may not set it to " + std::to_string(now + 1)),
      std::string::npos)
      << protections.whyNot();
  EXPECT_EQ(readTextFile(s.off), "0\n");
  EXPECT_EQ(protections.restorer(), -1);
}

TEST(KernelLinkProtections, ASettingThatCannotBeReadIsOffAndNothingChanges) {
  const Scratch s;
  const std::string missing = s.dir.file("no-such-setting");
  for (const bool mayChange : {false, true}) {
    const KernelLinkProtections protections({{s.off, 1}, {missing, 1}}, mayChange);
    EXPECT_FALSE(protections.on());
    EXPECT_EQ(protections.whyNot(), missing + " cannot be read here");
    EXPECT_EQ(readTextFile(s.off), "0");
    EXPECT_FALSE(balmot_test::fileExists(missing));
  }
}

// The real settings, only where the runner allowed the suite to change them
// and one of them is off: turned on, and back after a kill -9.
TEST(DebianLinkProtections, ComeBackAfterTheTestsProcessIsKilled) {
  if (!balmot_test::mayChangeKernelSettings() || geteuid() != 0) {
    GTEST_SKIP() << "changes the machine's settings: only as root with "
                    "BALMOT_TESTS_MAY_CHANGE_SYSCTLS=1";
  }
  const std::vector<KernelSetting> debian = {{"/proc/sys/fs/protected_symlinks", 1},
                                             {"/proc/sys/fs/protected_regular", 2},
                                             {"/proc/sys/fs/protected_fifos", 1}};
  std::vector<int> before;
  bool someOff = false;
  for (const KernelSetting& s : debian) {
    before.push_back(KernelLinkProtections::read(s.file));
    someOff = someOff || before.back() < s.wanted;
  }
  if (!someOff) GTEST_SKIP() << "all three are on already: nothing would be put back";
  Owner owner(debian);
  if (!owner.on()) GTEST_SKIP() << "this process may not change them (a user namespace?)";
  for (const KernelSetting& s : debian) EXPECT_GE(KernelLinkProtections::read(s.file), s.wanted);
  owner.killGroup(SIGKILL);
  for (std::size_t i = 0; i < debian.size(); ++i) {
    EXPECT_TRUE(becomes(debian[i].file, before[i])) << debian[i].file;
  }
}

}  // namespace
