#ifndef BALMOT_TEST_CHILD_PROCESS_H
#define BALMOT_TEST_CHILD_PROCESS_H

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace balmot_test {

struct ProcessResult {
  int exitStatus = -1;  // exit status, or -1 when the process did not exit normally
  int signal = 0;       // the signal that ended it, if any
  bool timedOut = false;
  std::string out;
  std::string err;
};

// A program run as a real process, with pipes on its standard streams.
class ChildProcess {
 public:
  // argv[0] is the program (looked up on PATH when it has no slash). env entries ("NAME=value") are
  // added to, or replace, this process's environment; an entry "NAME" removes the variable.
  // workDir empty: this one's. fileSizeLimit > 0: the child can write no file beyond that many
  // bytes (RLIMIT_FSIZE, with SIGXFSZ ignored), as on a full disk. runAsUser >= 0: the child runs
  // with that user id and its primary group (primaryGroupOf), no supplementary groups (needs root);
  // a program given by its path runs from a copy that every user can reach, and so do the files
  // the sanitizers' options name (suppressions=), the options rewritten to name the copies.
  ChildProcess(const std::vector<std::string>& argv, const std::string& workDir,
               const std::vector<std::string>& env = {}, long long fileSizeLimit = 0,
               int runAsUser = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads standard output until it contains text; false after timeoutSeconds
  // or when the process ends without printing it.
  bool waitForOutput(const std::string& text, double timeoutSeconds);
  void writeInput(const std::string& text);
  void closeInput();
  // Closes standard input (unless kept open), waits for the end (killing the
  // process after timeoutSeconds) and returns what it printed.
  ProcessResult finish(double timeoutSeconds);

  pid_t pid() const { return pid_; }
  // What the process has printed on standard output so far.
  const std::string& output() const { return result_.out; }

 private:
  bool pump(double timeoutSeconds);  // reads what is there; false when both streams closed
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  ProcessResult result_;
};

// Runs a program to its end with the given standard input.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::string& input = "", const std::vector<std::string>& env = {},
                         double timeoutSeconds = 60, long long fileSizeLimit = 0,
                         int runAsUser = -1);

// The user id the other-user tests run their children as, and whether this
// process may start children as another user at all (it must be root).
constexpr int kNobody = 65534;
bool canRunAsAnotherUser();

// Whether a process is still there and running (not a zombie waiting for
// whoever reaps it).
bool processRunning(pid_t pid);
// The group a user's files get: for this process's own user the group its new
// files get (getegid()), for another the primary group of the password file.
// Throws when the user has none there.
gid_t primaryGroupOf(uid_t user);

// A sanitizer's options ("a=1:suppressions=/x/lsan.supp:b=2") with the file
// of each suppressions= option replaced by what reachable() makes of it.
std::string withReachableFiles(const std::string& options,
                               const std::function<std::string(const std::string&)>& reachable);

}  // namespace balmot_test

#endif
