// How long the programs take to start: from exec to their first frame on the
// window, and from exec to their exit, on a virtual X server of the
// benchmark's own (Xvfb) and on Qt's offscreen platform. Each start of a
// program is paired with one of the same program built without the display
// check (NoDisplayCheck.cpp answers "usable" at once): counter check_ms is
// the median, over the pairs, of what the check adds to the first frame,
// check_exit_ms to the exit. Beside them a minimal OpenCV program that shows
// one frame (MinimalWindowMain.cpp), the least a start with a window costs;
// and the display check alone, called in this process.
//
// The runs: inkflip on a sequence of 2 frames of 64 x 48; snapreel with the
// stand-in camera (an image sequence), display on, 2 frames shown, none
// saved, 20 ms waits; the minimal program on one such frame, with the 20 ms
// wait inkflip makes. "First frame": the return of the first wait for the
// display (cv::waitKeyEx, cvWaitKey) after an image was shown, marked by the
// preload FirstFrameMark.cpp; OpenCV's Qt windows paint inside that wait.
// So each first-frame time includes one 20 ms wait. The clock starts just
// before the program is spawned. Time: exec to first frame of the program as
// it ships; counters exit_ms (exec to exit), unchecked_ms and
// unchecked_exit_ms (the same without the check).

#include <spawn.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BenchSupport.h"
#include "common/DisplayCheck.h"

extern char** environ;

namespace {

using balmot_bench::require;

double monotonicSeconds() {
  timespec now{};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Every variable that could choose a display or a platform.
const char* const kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                         "XAUTHORITY", "XDG_SESSION_TYPE"};

// This process's environment without kDisplayVariables, with extra added.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool chooses = false;
    for (const char* name : kDisplayVariables) {
      const std::size_t length = std::strlen(name);
      chooses = chooses || (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=');
    }
    if (!chooses) env.emplace_back(*entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (std::string& s : strings) list.push_back(&s[0]);
  list.push_back(nullptr);
  return list;
}

// The benchmark's own X server: Xvfb on a display number it picks itself.
class VirtualServer {
 public:
  VirtualServer() {
    int numberPipe[2];
    require(pipe(numberPipe) == 0, "a pipe for Xvfb's display number");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, numberPipe[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                                     "1024x768x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<std::string> env = environmentWith({});
    const int spawned =
        posix_spawnp(&pid_, "Xvfb", &actions, nullptr, pointers(argv).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    close(numberPipe[1]);
    require(spawned == 0, "Xvfb started");
    char number[32] = {};
    std::size_t got = 0;
    while (got < sizeof number - 1) {
      const ssize_t n = read(numberPipe[0], number + got, 1);
      if (n <= 0 || number[got] == '\n') break;
      ++got;
    }
    close(numberPipe[0]);
    require(got > 0, "Xvfb's display number");
    name_ = ":" + std::string(number, got);
  }
  ~VirtualServer() {
    (void)kill(pid_, SIGTERM);
    (void)waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A working folder with every run's files, removed at exit.
class RunFiles {
 public:
  RunFiles() {
    char folder[] = "/tmp/balmot-startup-bench-XXXXXX";
    require(mkdtemp(folder) != nullptr, "a folder for the runs");
    folder_ = folder;
    require(mkdir((folder_ + "/stand-in-camera-0").c_str(), 0755) == 0, "the camera's folder");
    for (int k = 0; k < 3; ++k) {
      const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(40 * k, 90, 200 - 40 * k));
      require(cv::imwrite(file("f" + std::to_string(k + 1) + ".png"), frame), "a frame");
      require(cv::imwrite(file("stand-in-camera-0/000" + std::to_string(k) + ".png"), frame),
              "a camera frame");
    }
    write("params.txt",
          "T\nimagePath = ./\nimageBaseName = f\nimageFormat = png\nfirstFrame = 1\n"
          "lastFrame = 2\nzeroPadding = 0\nmaxZeroPaddedIndex = 1\nnotes = none\n");
    write("Settings_Snapreel.txt",
          "C\ncameraIndex = 0\nframeWidth = 64\nframeHeight = 48\nwarmUpFrames = 0\nR\n"
          "display = 1\nwaitMs = 20\nsave = 0\nimagePath = ./\nimageBaseName = frame\n"
          "imageFormat = png\nfirstFrame = 1\nlastFrame = 2\nzeroPadding = 0\n"
          "maxZeroPaddedIndex = 1\n");
  }
  ~RunFiles() { (void)std::system(("rm -rf " + folder_).c_str()); }
  const std::string& folder() const { return folder_; }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }

 private:
  void write(const std::string& name, const char* text) const {
    std::FILE* f = std::fopen(file(name).c_str(), "w");
    require(f != nullptr && std::fputs(text, f) >= 0 && std::fclose(f) == 0, "a settings file");
  }
  std::string folder_;
};

VirtualServer* server = nullptr;
RunFiles* files = nullptr;

struct Timing {
  double firstFrame = 0;  // seconds from the spawn
  double exit = 0;
  std::string failure;  // empty when the run went as it should
};

// Runs one program to its end in the run folder, its first frame marked.
Timing timeRun(const std::vector<std::string>& program, const std::vector<std::string>& extraEnv) {
  Timing t;
  int mark[2];
  require(pipe2(mark, O_CLOEXEC) == 0, "a pipe for the mark");
  std::vector<std::string> env = environmentWith(extraEnv);
  env.push_back(std::string("LD_PRELOAD=") + FIRST_FRAME_MARK_PATH);
  env.push_back("FIRST_FRAME_MARK_FD=3");
  std::vector<std::string> argv = program;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, files->folder().c_str());
  posix_spawn_file_actions_adddup2(&actions, mark[1], 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const double start = monotonicSeconds();
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(),
                                  pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  close(mark[1]);
  if (spawned != 0) {
    close(mark[0]);
    t.failure = "cannot start " + program[0];
    return t;
  }
  std::int64_t markNs = 0;
  pollfd wait{mark[0], POLLIN, 0};
  if (poll(&wait, 1, 60000) == 1 && read(mark[0], &markNs, sizeof markNs) == sizeof markNs) {
    t.firstFrame = static_cast<double>(markNs) * 1e-9 - start;
  } else {
    t.failure = program[0] + " showed no frame within 60 s";
    (void)kill(pid, SIGKILL);
  }
  close(mark[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  t.exit = monotonicSeconds() - start;
  if (t.failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    t.failure = program[0] + " did not end with status 0";
  }
  return t;
}

// The programs as they ship, and without the check.
struct Program {
  std::vector<std::string> checked;
  std::vector<std::string> unchecked;  // empty: none (the minimal program)
};

const Program kMinimal{{MINIMAL_WINDOW_PATH, "f1.png"}, {}};
const Program kInkflip{{INKFLIP_PATH, "params.txt"}, {INKFLIP_UNCHECKED_PATH, "params.txt"}};
const Program kSnapreel{{SNAPREEL_STANDIN_PATH}, {SNAPREEL_STANDIN_UNCHECKED_PATH}};

// The environment that chooses the platform: the benchmark's X server, or
// Qt's offscreen platform.
std::vector<std::string> platformEnv(bool offscreen) {
  if (offscreen) return {"QT_QPA_PLATFORM=offscreen"};
  return {"DISPLAY=" + server->name()};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each iteration starts the program, and then (or first, every other time)
// the same program without the check: the check's cost is the median of the
// differences between the two starts of a pair, so that the machine's load,
// which moves starts by tens of milliseconds, weighs on both alike.
void BM_start(benchmark::State& state, const Program* program, bool offscreen) {
  const std::vector<std::string> env = platformEnv(offscreen);
  const bool paired = !program->unchecked.empty();
  double exitSeconds = 0, uncheckedFirstFrame = 0, uncheckedExit = 0;
  std::vector<double> frameCosts, exitCosts;
  for (auto _ : state) {
    Timing checked, unchecked;
    const bool checkedFirst = frameCosts.size() % 2 == 0;
    if (paired && !checkedFirst) unchecked = timeRun(program->unchecked, env);
    checked = timeRun(program->checked, env);
    if (paired && checkedFirst) unchecked = timeRun(program->unchecked, env);
    const std::string failure = !checked.failure.empty() ? checked.failure : unchecked.failure;
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    state.SetIterationTime(checked.firstFrame);
    exitSeconds += checked.exit;
    if (paired) {
      uncheckedFirstFrame += unchecked.firstFrame;
      uncheckedExit += unchecked.exit;
      frameCosts.push_back(checked.firstFrame - unchecked.firstFrame);
      exitCosts.push_back(checked.exit - unchecked.exit);
    }
  }
  using benchmark::Counter;
  state.counters["exit_ms"] = Counter(exitSeconds * 1e3, Counter::kAvgIterations);
  if (paired) {
    state.counters["unchecked_ms"] = Counter(uncheckedFirstFrame * 1e3, Counter::kAvgIterations);
    state.counters["unchecked_exit_ms"] = Counter(uncheckedExit * 1e3, Counter::kAvgIterations);
    state.counters["check_ms"] = median(frameCosts) * 1e3;
    state.counters["check_exit_ms"] = median(exitCosts) * 1e3;
  }
}

// The check alone, in this process, as the programs call it before their
// first window.
void BM_displayCheck(benchmark::State& state, bool offscreen) {
  for (const char* name : kDisplayVariables) (void)unsetenv(name);
  if (offscreen) {
    (void)setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else {
    (void)setenv("DISPLAY", server->name().c_str(), 1);
  }
  for (auto _ : state) {
    std::string why;
    if (!balmot_programs::displayUsable(&why)) {
      state.SkipWithError(("the check says no display: " + why).c_str());
      break;
    }
  }
}

void registerCases() {
  const struct {
    const char* name;
    const Program* program;
  } programs[] = {
      {"minimal window program", &kMinimal}, {"inkflip", &kInkflip}, {"snapreel", &kSnapreel}};
  for (const bool offscreen : {false, true}) {
    const std::string platform = offscreen ? "offscreen" : "Xvfb";
    for (const auto& p : programs) {
      benchmark::RegisterBenchmark(("start/" + platform + "/" + p.name).c_str(), BM_start,
                                   p.program, offscreen)
          ->Iterations(10)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("display check alone/" + platform).c_str(), BM_displayCheck,
                                 offscreen)
        ->Iterations(10)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  VirtualServer virtualServer;
  RunFiles runFiles;
  server = &virtualServer;
  files = &runFiles;
  registerCases();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
