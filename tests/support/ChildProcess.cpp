#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace balmot_test {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps time limits right when the system time is changed.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A folder of /tmp that every user may enter, removed with its contents when
// this process ends.
class ReachableFolder {
 public:
  ReachableFolder() {
    // mkdtemp writes the final name over the X's, so this must be a writable array. It creates the
    // folder with mode 0700, hence the chmod to let other users enter.
    char pattern[] = "/tmp/balmot-programs-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chmod(pattern, 0755) != 0) {
      throw std::runtime_error("cannot make a folder for programs under /tmp");
    }
    path_ = pattern;
  }
  ~ReachableFolder() {
    // With an error_code, remove_all reports failure without throwing a filesystem error out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ReachableFolder(const ReachableFolder&) = delete;
  ReachableFolder& operator=(const ReachableFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file as another user can read it (a program: run it): a checkout in a
// folder only its owner may enter (a 0700 home folder, mktemp -d) hides the
// build tree, so the file is copied, once per process, to a folder every user
// may enter.
std::string reachableByOthers(const std::string& file) {
  static std::mutex mutex;
  static std::map<std::string, std::string> copies;
  const std::lock_guard<std::mutex> lock(mutex);
  static const ReachableFolder folder;
  auto known = copies.find(file);
  if (known != copies.end()) return known->second;
  const std::string copy = folder.path() + "/" + std::to_string(copies.size()) + "-" +
                           std::filesystem::path(file).filename().string();
  std::filesystem::copy_file(file, copy);
  if (chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("cannot open " + copy + " to all");
  return copies.emplace(file, copy).first->second;
}

// Whether every user may enter each folder above path and read the file.
bool othersCanRead(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0 || (info.st_mode & S_IROTH) == 0) return false;
  for (std::filesystem::path folder = file.parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (folder == folder.root_path()) break;
  }
  return true;
}

// The shared libraries the dynamic loader finds for program in the
// environment env (as ldd asks it): name and where it is, empty where none.
std::vector<std::pair<std::string, std::string>> loadedLibraries(const std::string& program,
                                                                 std::vector<std::string> env) {
  env.emplace_back("LD_TRACE_LOADED_OBJECTS=1");
  const ProcessResult trace = runProcess({program}, "", "", env);
  std::vector<std::pair<std::string, std::string>> libraries;
  std::size_t start = 0;
  while (start < trace.out.size()) {
    std::size_t end = trace.out.find('\n', start);
    if (end == std::string::npos) end = trace.out.size();
    const std::string line = trace.out.substr(start, end - start);
    start = end + 1;
    const std::size_t arrow = line.find(" => ");
    if (arrow == std::string::npos) continue;
    const std::size_t name = line.find_first_not_of(" \t");
    const std::string found = line.substr(arrow + 4);
    libraries.emplace_back(line.substr(name, arrow - name),
                           found.compare(0, 1, "/") == 0 ? found.substr(0, found.rfind(" (")) : "");
  }
  return libraries;
}

// A folder of copies of the shared libraries of program (a path) that its
// copy, run by another user in the environment env, would not load: those
// the copy's loader does not find (a run path from $ORIGIN) or finds where
// other users cannot read them (a build tree's in a hidden checkout). For
// LD_LIBRARY_PATH; empty when the copy needs none.
std::string reachableLibrariesOf(const std::string& program, const std::string& copy,
                                 const std::vector<std::string>& env) {
  std::map<std::string, std::string> original;
  for (const auto& [name, path] : loadedLibraries(program, env)) original[name] = path;
  std::filesystem::path folder;
  for (const auto& [name, path] : loadedLibraries(copy, env)) {
    if (!path.empty() && othersCanRead(path)) continue;
    const std::string& source = original[name];
    if (source.empty()) continue;  // not found for the program either: left to the loader
    // The copy under the name the program asks for, in a folder of its own.
    const std::filesystem::path library = reachableByOthers(source);
    folder = library.parent_path() / "libraries";
    std::filesystem::create_directories(folder);
    if (chmod(folder.c_str(), 0755) != 0)
      throw std::runtime_error("cannot open " + folder.string());
    std::error_code alreadyThere;
    std::filesystem::create_symlink("../" + library.filename().string(), folder / name,
                                    alreadyThere);
  }
  return folder.string();
}

// Puts folder first on the LD_LIBRARY_PATH of an environment.
void addLibraryFolder(std::vector<std::string>& env, const std::string& folder) {
  const std::string name = "LD_LIBRARY_PATH=";
  for (std::string& entry : env) {
    if (entry.compare(0, name.size(), name) == 0) {
      entry.insert(name.size(), folder + ":");
      return;
    }
  }
  env.push_back(name + folder);
}

bool isSanitizerOptions(const std::string& entry) {
  const std::size_t equals = entry.find('=');
  const std::string name = entry.substr(0, equals);
  const std::string suffix = "SAN_OPTIONS";
  return equals != std::string::npos && name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string withReachableFiles(const std::string& options,
                               const std::function<std::string(const std::string&)>& reachable) {
  const std::string key = "suppressions=";
  std::string rewritten;
  std::size_t start = 0;
  while (start <= options.size()) {
    std::size_t end = options.find(':', start);
    if (end == std::string::npos) end = options.size();
    std::string option = options.substr(start, end - start);
    if (option.compare(0, key.size(), key) == 0 && option.size() > key.size()) {
      option = key + reachable(option.substr(key.size()));
    }
    rewritten += (start == 0 ? "" : ":") + option;
    start = end + 1;
  }
  return rewritten;
}

gid_t primaryGroupOf(uid_t user) {
  if (user == geteuid()) return getegid();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    throw std::runtime_error("user " + std::to_string(user) + " is not in the password file");
  }
  return found->pw_gid;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workDir,
                           const std::vector<std::string>& env, long long fileSizeLimit,
                           int runAsUser) {
  // Everything the child needs is built before fork.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : env) {
      // "NAME=value" and "NAME" both match the entry "NAME=..."
      const std::string name = extra.substr(0, extra.find('=')) + "=";
      if (entry.compare(0, name.size(), name) == 0) replaced = true;
    }
    if (!replaced) envStrings.push_back(entry);
  }
  for (const std::string& extra : env) {
    if (extra.find('=') != std::string::npos) envStrings.push_back(extra);
  }
  if (runAsUser >= 0) {
    // The sanitizers read their suppression files as the child's user; one
    // that is not there is left for the sanitizer to report.
    const auto reachable = [](const std::string& file) {
      std::error_code ignored;
      return std::filesystem::is_regular_file(file, ignored) ? reachableByOthers(file) : file;
    };
    for (std::string& entry : envStrings) {
      if (!isSanitizerOptions(entry)) continue;
      const std::size_t value = entry.find('=') + 1;
      entry = entry.substr(0, value) + withReachableFiles(entry.substr(value), reachable);
    }
  }
  std::vector<std::string> argStrings = argv;
  if (runAsUser >= 0 && !argStrings.empty() && argStrings[0].find('/') != std::string::npos) {
    // Its shared libraries too, where the user could not load them: found
    // first, ahead of the folders already asked for.
    const std::string copy = reachableByOthers(argStrings[0]);
    const std::string libraries = reachableLibrariesOf(argStrings[0], copy, envStrings);
    if (!libraries.empty()) addLibraryFolder(envStrings, libraries);
    argStrings[0] = copy;  // else found on PATH
  }
  std::vector<char*> envp, args;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const auto user = static_cast<uid_t>(runAsUser);
  const gid_t group = runAsUser >= 0 ? primaryGroupOf(user) : 0;
  for (std::string& s : argStrings) args.push_back(s.data());
  args.push_back(nullptr);

  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (runAsUser >= 0 && (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
                           setresuid(user, user, user) != 0)) {
      _exit(124);
    }
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    if (fileSizeLimit > 0) {
      // A full disk without privileges: writes past the limit fail with EFBIG
      // instead of ending the process.
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      signal(SIGXFSZ, SIG_IGN);
    }
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

bool ChildProcess::pump(double timeoutSeconds) {
  pollfd fds[2];
  int n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
  if (n == 0) return false;
  // A timeout or a poll error also returns true: the streams are still open, and the callers check
  // their own deadlines.
  if (poll(fds, n, static_cast<int>(timeoutSeconds * 1000)) <= 0) return true;
  for (int i = 0; i < n; ++i) {
    // A hang-up sets revents too; the read below then returns 0 and the stream is closed.
    if (fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    std::string& sink = fds[i].fd == out_ ? result_.out : result_.err;
    if (got > 0) {
      sink.append(buffer, static_cast<std::size_t>(got));
    } else {
      // The reference reaches the member itself, so later calls leave this stream out.
      int& fd = fds[i].fd == out_ ? out_ : err_;
      close(fd);
      fd = -1;
    }
  }
  return true;
}

bool ChildProcess::waitForOutput(const std::string& text, double timeoutSeconds) {
  const auto start = Clock::now();
  // The search covers everything collected so far, so text that arrived earlier matches at once.
  while (result_.out.find(text) == std::string::npos) {
    const double left = timeoutSeconds - secondsSince(start);
    if (left <= 0 || !pump(left)) return false;
  }
  return true;
}

void ChildProcess::writeInput(const std::string& text) {
  if (in_ < 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void ChildProcess::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

ProcessResult ChildProcess::finish(double timeoutSeconds) {
  // A child that reads its input to the end can only finish after this.
  closeInput();
  const auto start = Clock::now();
  while (out_ >= 0 || err_ >= 0) {
    const double left = timeoutSeconds - secondsSince(start);
    if (left <= 0) {
      result_.timedOut = true;
      kill(pid_, SIGKILL);
      break;
    }
    pump(left < 0.5 ? left : 0.5);
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  // The process is reaped and its number may be reused, so the destructor must not signal it.
  pid_ = -1;
  if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return result_;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::string& input, const std::vector<std::string>& env,
                         double timeoutSeconds, long long fileSizeLimit, int runAsUser) {
  ChildProcess child(argv, workDir, env, fileSizeLimit, runAsUser);
  child.writeInput(input);
  return child.finish(timeoutSeconds);
}

bool processRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t nameEnd = text.rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] != 'Z';
}

bool canRunAsAnotherUser() {
  // Root is needed, and a root without the right to change its ids (a
  // container without CAP_SETUID) cannot either: ask a child to try.
  static const bool can = [] {
    if (geteuid() != 0 || getpwuid(kNobody) == nullptr) return false;
    const auto user = static_cast<uid_t>(kNobody);
    const gid_t group = primaryGroupOf(user);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      _exit(setgroups(0, nullptr) == 0 && setresgid(group, group, group) == 0 &&
                    setresuid(user, user, user) == 0
                ? 0
                : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return can;
}

}  // namespace balmot_test
