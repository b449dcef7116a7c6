// snapreel's capture loop against a paced stand-in camera (PacedCamera: 30
// frames/s into 4 buffers, a frame dropped when all are full, as a V4L2
// driver does; camera-like frames, a 1920 x 1080 PNG of some 3 MB). Each case
// is a 90-frame run, however long the camera has to run for it, three ways:
// - the model, inline: a loop of this program grabs, shows (display on: a
//   real window on Qt's offscreen platform and cvWaitKey(30)) and saves each
//   frame with cvSaveImage, as snapreel first did;
// - the model, saver: the same loop hands each frame to a FrameSaver;
// - snapreel itself: the real program (its main, FrameSaver and cvSaveImage)
//   built with the paced camera, run as a process of its own on the cores
//   this one may use, with the same settings.
// A simulated flush of a slower medium can follow each save of the model.
// Counters, per way: frames delivered (taken by grabs), saved (snapreel's:
// files that decode whole, as the frame their index was given), and dropped
// (lost by the camera before the last grab). Arguments: width, height,
// format (0 JPEG, 1 PNG), display, flush milliseconds (0: snapreel runs too).

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/highgui/highgui_c.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BenchSupport.h"
#include "cvlegacy/cvlegacy.h"
#include "snapreel/FrameSaver.h"
#include "support/PacedCamera.h"

namespace {

using balmot_bench::require;
using balmot_test::PacedCamera;

constexpr int kFrames = 90;
constexpr double kFps = 30;

struct Figures {
  int delivered = 0, saved = 0, dropped = 0;
};

std::string frameName(const std::string& folder, int index, const char* extension) {
  char name[32];
  (void)std::snprintf(name, sizeof name, "/frame%04d.", index);
  return folder + name + extension;
}

// The model: this program's own loop over the paced camera.
Figures modelRun(int width, int height, const char* extension, bool display, bool saver,
                 std::chrono::milliseconds flush, const std::string& folder) {
  const auto slowMedium = [flush] {
    if (flush.count() > 0) std::this_thread::sleep_for(flush);
  };
  if (display) cvNamedWindow("frameData", 1);
  Figures figures;
  {
    PacedCamera camera(kFps, width, height);
    balmot_programs::FrameSaver frameSaver(slowMedium);
    cv::Mat frame;
    for (int index = 1; index <= kFrames; ++index) {
      require(camera.read(frame), "a frame from the paced camera");
      IplImage header = cvIplImage(frame);
      if (display) {
        cvShowImage("frameData", &header);
        (void)cvWaitKey(30);
      }
      const std::string name = frameName(folder, index, extension);
      if (saver) {
        (void)frameSaver.queueCopy(&header, index, name.c_str());
      } else {
        if (cvSaveImage(name.c_str(), &header, nullptr) != 0) ++figures.saved;
        slowMedium();
      }
    }
    (void)frameSaver.finish();
    if (saver) figures.saved = static_cast<int>(frameSaver.outcome().saved.size());
    const balmot_test::PacedCameraCounts counts = camera.counts();
    figures.delivered = counts.taken;
    figures.dropped = counts.dropped;
  }
  if (display) cvDestroyWindow("frameData");
  return figures;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  require(static_cast<bool>(file), "a file of the run written");
}

int countIn(const std::string& countsFile, const std::string& key) {
  std::ifstream file(countsFile);
  std::string word;
  int value = 0;
  while (file >> word >> value) {
    if (word == key) return value;
  }
  require(false, "the paced camera's counts");
  return 0;
}

// snapreel itself, in folder (its working directory), to its end.
Figures programRun(int width, int height, const char* extension, bool display,
                   const std::string& folder) {
  const std::string captures = folder + "/captures";
  require(std::system(("rm -rf '" + captures + "' && mkdir '" + captures + "'").c_str()) == 0,
          "a folder for the frames");
  std::ostringstream settings;
  settings << "Camera\ncameraIndex = 0\nframeWidth = " << width << "\nframeHeight = " << height
           << "\nwarmUpFrames = 0\nRun\ndisplay = " << (display ? 1 : 0)
           << "\nwaitMs = 30\nsave = 1\nimagePath = captures/\nimageBaseName = frame\n"
           << "imageFormat = " << extension << "\nfirstFrame = 1\nlastFrame = " << kFrames
           << "\nzeroPadding = 4\nmaxZeroPaddedIndex = 9999\n";
  writeFile(folder + "/Settings_Snapreel.txt", settings.str());
  writeFile(folder + "/paced-camera-0.txt", "30\n");
  const std::string countsFile = folder + "/paced-camera-0.counts";
  (void)std::remove(countsFile.c_str());
  const pid_t child = fork();
  require(child >= 0, "snapreel started");
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    (void)std::freopen("snapreel.err", "w", stderr);
    (void)setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(SNAPREEL_PACED_PATH, SNAPREEL_PACED_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  require(waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "snapreel ran to its end");
  Figures figures;
  figures.delivered = countIn(countsFile, "taken");
  figures.dropped = countIn(countsFile, "dropped");
  // Saved: whole files in index order, each holding a later frame than the
  // one before (the frames carry their number).
  int lastFrame = -1;
  for (int index = 1; index <= kFrames; ++index) {
    const cv::Mat saved = cv::imread(frameName(captures, index, extension), cv::IMREAD_COLOR);
    if (saved.empty()) continue;
    const int k = balmot_test::stampedFrameNumber(saved);
    require(saved.cols == width && saved.rows == height && k > lastFrame,
            "snapreel's frames whole and in order");
    lastFrame = k;
    ++figures.saved;
  }
  return figures;
}

void BM_captureLoop(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const char* extension = state.range(2) == 0 ? "jpg" : "png";
  const bool display = state.range(3) != 0;
  const auto flush = std::chrono::milliseconds(state.range(4));
  (void)setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char folder[] = "/tmp/balmot-capture-XXXXXX";
  require(mkdtemp(folder) != nullptr, "a folder for the runs");
  const std::string modelFolder = std::string(folder) + "/model";
  Figures inlineRun, saverRun, program;
  for (auto _ : state) {
    require(
        std::system(("rm -rf '" + modelFolder + "' && mkdir '" + modelFolder + "'").c_str()) == 0,
        "a folder for the model's frames");
    inlineRun = modelRun(width, height, extension, display, false, flush, modelFolder);
    saverRun = modelRun(width, height, extension, display, true, flush, modelFolder);
    if (flush.count() == 0) program = programRun(width, height, extension, display, folder);
  }
  state.counters["inline_delivered"] = inlineRun.delivered;
  state.counters["inline_saved"] = inlineRun.saved;
  state.counters["inline_dropped"] = inlineRun.dropped;
  state.counters["saver_delivered"] = saverRun.delivered;
  state.counters["saver_saved"] = saverRun.saved;
  state.counters["saver_dropped"] = saverRun.dropped;
  if (flush.count() == 0) {
    state.counters["snapreel_delivered"] = program.delivered;
    state.counters["snapreel_saved"] = program.saved;
    state.counters["snapreel_dropped"] = program.dropped;
  }
  (void)std::system((std::string("rm -rf '") + folder + "'").c_str());
}

void Cases(benchmark::internal::Benchmark* b) {
  for (const int size : {640, 1920}) {
    for (const int png : {0, 1}) {
      for (const int display : {1, 0}) {
        b->Args({size, size == 640 ? 480 : 1080, png, display, 0});
      }
    }
  }
  b->Args({640, 480, 0, 1, 25});
  b->ArgNames({"w", "h", "png", "display", "flushMs"});
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_captureLoop)->Apply(Cases);

}  // namespace
