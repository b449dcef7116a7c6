// snapreel: captures numbered frames from a camera, or from a source named
// with --source, as its settings file says: the one named on the command
// line, or "Settings_Snapreel.txt" in the working directory.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cvlegacy/cvlegacy.h>
#include "CaptureProblem.h"
#include "DropWatch.h"
#include "FrameFormats.h"
#include "FrameSaver.h"
#include "common/ConsoleMessage.h"
#include "common/DisplayCheck.h"
#include "common/ParamFileReader.h"
#include "common/StandardOptions.h"
#include "common/StopSignals.h"
#include "common/Windows.h"
#include "cvlegacy_camera_source.h"
#include "durable_write.h"

using namespace balmot_programs;  // NOLINT(google-build-using-namespace): one main

namespace {

const char* const kHelp =
    "Usage: snapreel [--source SOURCE] [SETTINGS_FILE]\n"
    "Captures numbered frames from a camera, shows them in the window \"frameData\"\n"
    "and saves them, as the settings file says (without one named, Settings_Snapreel.txt\n"
    "in the working directory): a title, the records cameraIndex, frameWidth,\n"
    "frameHeight and warmUpFrames, a second title, then display, waitMs, save,\n"
    "imagePath, imageBaseName, imageFormat, firstFrame, lastFrame, zeroPadding and\n"
    "maxZeroPaddedIndex, each written \"key = value\".\n"
    "Ctrl-C ends the run after the frame in hand; a second Ctrl-C at once.\n"
    "\n"
    "  --source SOURCE  take the frames from SOURCE instead of camera cameraIndex\n"
    "                   (record 1 is read and not used): anything OpenCV's capture\n"
    "                   opens by name, a device path (/dev/video2), a video file, an\n"
    "                   image sequence (frames/img%03d.png), an http:// or rtsp://\n"
    "                   stream. A file or a sequence loses no frame; a source that\n"
    "                   ends before the last frame ends the run with status 1.\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and exit\n"
    "\n"
    "With display = 0 it needs no display.\n"
    "Exit status: 0 when every frame was saved, 1 on a failure, 130 or 143 when\n"
    "stopped by SIGINT or SIGTERM. See snapreel(1).\n";

// The signal that asked the run to stop (SIGINT, SIGTERM), 0 while none has;
// and a second one, which gives up the saves still waiting. The handler
// (takeStopSignals) sets them.
volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t secondSignal = 0;

// Read where no settings file is named, from the working directory.
const char* const kDefaultSettingsFile = "Settings_Snapreel.txt";

// The settings file's values, and the reader that names the file in messages;
// and where the frames come from.
struct Settings {
  ParamFileReader file;
  const char* source = nullptr;  // --source's name; null for camera cameraIndx
  char imgPath[kImagePathLength + 1];
  char imgBaseName[kBaseNameLength + 1];
  char imgFormat[kImageFormatLength + 1];
  int cameraIndx = 0, frameWidth = 0, frameHeight = 0, warmUpFrameNum = 0;
  int displaySwitch = 0, waitTime = 0, saveSwitch = 0;
  int firstIndx = 0, lastIndx = 0, zeroPaddingFormatSize = 0, maxZeroPaddingImgIndx = 0;
  bool displayOn() const { return displaySwitch != 0; }
  bool saveOn() const { return saveSwitch != 0; }
};

// What records 1 to 14 hold, for messages.
const char* const kRecordMeanings[] = {
    "the camera number",       "the frame width",    "the frame height",
    "the warm-up frame count", "the display switch", "the wait after each frame",
    "the save switch",         "the image folder",   "the base name",
    "the image format",        "the first frame",    "the last frame",
    kZeroPaddingMeaning,       kLargestPaddedMeaning};

// Where the frames come from, to begin a message: "Camera 0", "The source
// clip.avi".
std::string sourceName(const Settings& s) {
  return s.source != nullptr ? std::string("The source ") + s.source
                             : "Camera " + std::to_string(s.cameraIndx);
}

// The command line: [--source SOURCE] [SETTINGS_FILE], in either order.
// False after the usage line when it is not that.
bool readCommandLine(int argc, char** argv, const char** settingsFile, const char** source) {
  *settingsFile = kDefaultSettingsFile;
  bool fileGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--source" && i + 1 < argc && *source == nullptr) {
      *source = argv[++i];
    } else if (argument != "--source" && !fileGiven) {
      *settingsFile = argv[i];
      fileGiven = true;
    } else {
      tell("Usage: snapreel [--source SOURCE] [SETTINGS_FILE] (snapreel --help says more)");
      return false;
    }
  }
  return true;
}

bool readSettings(const char* fileName, Settings* s) {
  ParamFileReader* file = &s->file;
  if (!openParamFile(file, fileName, "settings file", recordMeanings(kRecordMeanings))) {
    return false;
  }
  const bool read =
      readTitle(file, "title") && readIntRecord(file, 1, &s->cameraIndx) &&
      readIntRecord(file, 2, &s->frameWidth) && readIntRecord(file, 3, &s->frameHeight) &&
      readIntRecord(file, 4, &s->warmUpFrameNum) && readTitle(file, "second title") &&
      readIntRecord(file, 5, &s->displaySwitch) && readIntRecord(file, 6, &s->waitTime) &&
      readIntRecord(file, 7, &s->saveSwitch) &&
      readWordRecord(file, 8, s->imgPath, kImagePathLength) &&
      readWordRecord(file, 9, s->imgBaseName, kBaseNameLength) &&
      readWordRecord(file, 10, s->imgFormat, kImageFormatLength) &&
      readIntRecord(file, 11, &s->firstIndx) && readIntRecord(file, 12, &s->lastIndx) &&
      readIntRecord(file, 13, &s->zeroPaddingFormatSize) &&
      readIntRecord(file, 14, &s->maxZeroPaddingImgIndx);
  closeParamFile(file);
  return read;
}

// The name of frame indx, or false after saying why there is none.
bool composeName(const Settings& s, int indx, char* imgName) {
  return composeFrameName(&s.file, s.imgPath, s.imgBaseName, indx, s.imgFormat,
                          s.zeroPaddingFormatSize, s.maxZeroPaddingImgIndx, imgName);
}

// The folder a frame named frameName goes to exists and may be written.
// Otherwise one message saying what is wrong and how to mend it, and false.
bool folderTakesFrames(const Settings& s, const std::string& frameName) {
  const std::string folder = durable_write::splitPath(frameName).folder;
  struct stat info = {};
  const char* fault = nullptr;
  if (stat(folder.c_str(), &info) != 0) {
    fault = errno == ENOENT ? "does not exist: create it" : "cannot be reached";
  } else if (!S_ISDIR(info.st_mode)) {
    fault = "is not a folder";
  } else if (access(folder.c_str(), W_OK | X_OK) != 0) {
    fault = "cannot be written by this user: give it the right, or choose another";
  }
  if (fault == nullptr) return true;
  tell("The folder %s for the frames (imagePath = %s, %s, of the settings file %s) %s%s",
       folder.c_str(), s.imgPath, recordName(&s.file, 8).c_str(), s.file.fileName, fault,
       workingFolderNote(folder.c_str()).c_str());
  return false;
}

// Before the camera is opened: the settings give a name for the first frame
// (a later index gives one as well: it is never longer), its folder takes
// files, and the format holds a camera frame. A first index above the last
// saves nothing and needs no name.
bool savesCanBeMade(const Settings& s) {
  if (!s.saveOn() || s.firstIndx > s.lastIndx) return true;
  char imgName[kImageNameLength + 1];
  if (!composeName(s, s.firstIndx, imgName)) return false;
  if (!savesFramesAs(imgName)) {
    tell(
        "In the settings file %s, %s, is \"%s\", not one snapreel can save its colour "
        "frames in: the format is the file name's extension and chooses the encoder; use %s",
        s.file.fileName, recordName(&s.file, 10).c_str(), s.imgFormat, frameFormats().c_str());
    return false;
  }
  return folderTakesFrames(s, imgName);
}

bool displayReady(const Settings& s) {
  std::string noDisplay;
  if (displayUsable(&noDisplay)) return true;
  // The run again as the user asked for it; the default settings file need
  // not be named.
  std::vector<const char*> arguments;
  if (s.source != nullptr) arguments = {"--source", s.source};
  if (std::string(s.file.fileName) != kDefaultSettingsFile) arguments.push_back(s.file.fileName);
  const std::string wayOut = std::string("set display = 0 in ") + s.file.fileName +
                             " (saving needs no display), or show the frames in a window "
                             "nobody sees: " +
                             offscreenCommand("snapreel", arguments);
  reportNoDisplay("snapreel", "shows its frames in a window when display is on", noDisplay,
                  wayOut.c_str());
  return false;
}

// The saves of a run, for the exit handler and the stop signals' thread;
// set while frames are saved.
std::atomic<FrameSaver*> runningSaver{nullptr};
// The frame grabbed and not yet handed to the saves, INT_MIN for none.
std::atomic<int> frameInHand{INT_MIN};
// The last index grabbed and handled; one below the first before any (wide
// enough for a first index of INT_MIN).
std::atomic<long long> lastIndxDone{0};

// How the run is ending, for the report of a signal that ends it at once
// from the stop signals' thread, whatever the main thread is doing.
enum class Ending : std::uint8_t {
  kStopped,        // frames are grabbed, or a signal stopped the loop
  kOfItself,       // the loop ended (the last frame, a failure): the saves finish
  kByWindowSystem  // Qt ended the process (exit): the saves finish
};
std::atomic<Ending> ending{Ending::kStopped};

std::string howTheRunEnds() {
  switch (ending.load()) {
    case Ending::kByWindowSystem:
      return "The run ended early (its window system ended the process)";
    case Ending::kOfItself:
      return "The run ended";
    case Ending::kStopped:
      break;
  }
  return std::string("Stopped by ") + stopSignalName(stopSignal) + " after frame number " +
         std::to_string(lastIndxDone.load());
}

// "1 frame", "N frames".
std::string framesCounted(long long count) {
  return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

// Every frame saved and every frame not saved, after how the run ended.
void reportFrames(const std::string& how, FrameSaver::Outcome outcome) {
  // The frame in hand, unless the saves had it already.
  const int inHand = frameInHand.load();
  const auto had = [inHand](const std::vector<int>& frames) {
    return std::find(frames.begin(), frames.end(), inHand) != frames.end();
  };
  if (inHand != INT_MIN && !had(outcome.saved) && !had(outcome.notSaved)) {
    outcome.notSaved.push_back(inHand);
  }
  std::sort(outcome.notSaved.begin(), outcome.notSaved.end());
  std::string saved = "no frame saved";
  if (outcome.saved.size() == 1) {
    saved = "1 frame saved, " + outcome.firstSavedName;
  } else if (!outcome.saved.empty()) {
    saved =
        std::to_string(outcome.saved.size()) + " frames saved, " + outcome.firstSavedName + " to " +
        outcome.lastSavedName +
        (outcome.saved.back() - outcome.saved.front() + 1 == static_cast<int>(outcome.saved.size())
             ? std::string()
             : " (frames " + frameRanges(outcome.saved) + ")");
  }
  const std::string notSaved = outcome.notSaved.empty()
                                   ? std::string()
                                   : std::string("; not saved: frame") +
                                         (outcome.notSaved.size() == 1 ? " " : "s ") +
                                         frameRanges(outcome.notSaved);
  tell("%s: %s%s", how.c_str(), saved.c_str(), notSaved.c_str());
}

// Ends the process at once after a second signal, on the thread that has
// claimed the end (claimTheEnd): the saves still waiting (one stuck on a
// FIFO nobody reads, or in a folder flush that does not return, say) are
// given up, and their frames are not saved.
[[noreturn]] void endAtOnce(const std::string& how, FrameSaver* saver) {
  reportFrames(how + ", then " + stopSignalName(secondSignal) + " gave up the saves",
               saver->giveUp());
  _exit(128 + secondSignal);
}

// How long the stop signals' thread leaves a main thread that still answers
// to end the run itself, from where it is (its saves given up in finish()).
constexpr std::chrono::milliseconds kMainThreadGrace{300};

// The rest of endRunAtOnce(), once this thread has claimed the end.
[[noreturn]] void endClaimedRunAtOnce() {
  if (secondSignal == 0) secondSignal = stopSignal;
  FrameSaver* saver = runningSaver.load();
  if (saver != nullptr) endAtOnce(howTheRunEnds(), saver);
  // Stuck before the saves began (Qt's connection for the first window).
  tell("%s, then %s ended the run: no frame saved", howTheRunEnds().c_str(),
       stopSignalName(secondSignal));
  _exit(128 + secondSignal);
}

// Ends the run at once, on the first thread to get here (the others wait
// for the process to end): the frames named, the exit status that of the
// signal that gave up, the second one or the first where it alone could.
[[noreturn]] void endRunAtOnce() {
  claimTheEnd();
  endClaimedRunAtOnce();
}

// On the stop signals' thread. The first signal stops the loop after the
// frame in hand (it looks at stopSignal); the second ends the run at once,
// and so does the first once the window system has ended the run.
void actOnStopSignal(int /*signal*/, int nth) {
  if (nth < 2 && ending.load() != Ending::kByWindowSystem) return;
  claimTheEndAfter(kMainThreadGrace);
  endClaimedRunAtOnce();
}

// Runs at exit() that does not come from main's return: Qt's, when the
// connection to the display breaks. The saves are finished before the
// libraries' own clean-up, and the frames named; a second signal gives up.
extern "C" void finishSavesAtExit() {
  FrameSaver* saver = runningSaver.load();
  if (saver == nullptr) return;
  ending = Ending::kByWindowSystem;
  const volatile std::sig_atomic_t* giveUp = stopSignal == 0 ? &stopSignal : &secondSignal;
  if (!saver->finish(giveUp)) endRunAtOnce();
  claimTheEnd();
  reportFrames(howTheRunEnds(), saver->outcome());
  _exit(1);
}

// From here on Ctrl-C and SIGTERM end the run after the frame in hand, whose
// save either completes or leaves nothing, and a second one at once; a
// file-size limit makes a save fail, reported like a full disk, instead of
// ending the process.
void prepareProcess(const Settings& s) {
  // One thread: OpenCV's parallel work runs on this one, so that whatever it
  // throws (out of memory) reaches the calls that report it.
  cv::setNumThreads(0);
  (void)std::signal(SIGXFSZ, SIG_IGN);
  lastIndxDone = static_cast<long long>(s.firstIndx) - 1;
  (void)takeStopSignals(&stopSignal, &secondSignal, actOnStopSignal);
}

CvCapture* openCamera(const Settings& s) {
  CvCapture* capture =
      s.source != nullptr ? cvCreateFileCapture(s.source) : cvCreateCameraCapture(s.cameraIndx);
  if (capture == nullptr && s.source != nullptr) {
    tell("Can not open the source %s: %s", s.source, whyNoSource(s.source).c_str());
    return nullptr;
  }
  if (capture == nullptr) {
    tell("Can not open camera %d: %s", s.cameraIndx, whatToCheckForCamera(s.cameraIndx).c_str());
    return nullptr;
  }
  cvSetCaptureProperty(capture, 3, static_cast<double>(s.frameWidth));
  cvSetCaptureProperty(capture, 4, static_cast<double>(s.frameHeight));
  if (s.displayOn() && !createWindow("frameData", s.frameWidth, s.frameHeight)) {
    tell("Can not create the window frameData");
    cvReleaseCapture(&capture);
    destroyWindow("frameData");
    return nullptr;
  }
  return capture;
}

// The first frame the camera delivers tells the size it gives; a camera may
// give another than the one asked for.
void sayIfAnotherSize(const Settings& s, const IplImage* frame, bool* sizeSeen) {
  if (*sizeSeen || frame == nullptr) return;
  *sizeSeen = true;
  if (frame->width != s.frameWidth || frame->height != s.frameHeight) {
    tell(
        "%s delivers frames of %d x %d, not the %d x %d asked for (records 2 and 3, the "
        "frame width and height); they are shown and saved as delivered",
        sourceName(s).c_str(), frame->width, frame->height, s.frameWidth, s.frameHeight);
  }
}

// Once, when the loop has fallen so far behind the camera that it drops
// frames: how many, and what holds the loop up.
void sayFramesDropped(const Settings& s, const IplImage* frame, const DropWatch& watch,
                      FrameSaver* saver) {
  const FrameSaver::Load load = saver->load();
  const std::string pace =
      "Frames are being dropped, about " + std::to_string(std::lround(watch.droppedPerSecond())) +
      " a second of the camera's " + std::to_string(std::lround(watch.framesPerSecond())) +
      ": snapreel keeps up with " + std::to_string(std::lround(watch.keptPerSecond())) +
      " a second";
  const bool saves = s.saveOn() && (watch.heldBySaves() || load.threads >= load.threadLimit);
  if (saves && watch.heldBySaves() && load.lastWaitFor == FrameSaver::Bound::kBytes) {
    tell(
        "%s. The frames waiting to be saved fill the %zu MB the saves may hold (%s); more "
        "memory, a faster format (jpg) or a smaller frame would keep up",
        pace.c_str(), load.byteBound >> 20, load.byteBoundFrom.c_str());
  } else if (saves && load.encodeSeconds >= load.writeSeconds) {
    const std::string bound =
        watch.heldBySaves() && load.lastWaitFor == FrameSaver::Bound::kFrames
            ? "; the " + std::to_string(load.frameBound) + " frames the saves may hold were waiting"
            : std::string();
    tell(
        "%s. Encoding a %d x %d frame as %s takes %ld ms, and this run may use %d core%s; a "
        "faster format (jpg), a smaller frame or more cores would keep up%s",
        pace.c_str(), frame->width, frame->height, s.imgFormat,
        std::lround(load.encodeSeconds * 1000), load.threadLimit, load.threadLimit == 1 ? "" : "s",
        bound.c_str());
  } else if (saves) {
    tell(
        "%s. Writing a frame to the disk takes %ld ms; a smaller format or a faster disk would "
        "keep up",
        pace.c_str(), std::lround(load.writeSeconds * 1000));
  } else if (s.displayOn()) {
    tell(
        "%s. Showing a frame and waiting %d ms (waitMs, %s, of %s) take longer than the "
        "camera's %ld ms between frames; a shorter wait, or display = 0, would keep up",
        pace.c_str(), s.waitTime, recordName(&s.file, 6).c_str(), s.file.fileName,
        std::lround(1000 / watch.framesPerSecond()));
  } else {
    tell(
        "%s. Handling a frame takes longer than the camera's %ld ms between frames: the "
        "machine is busy",
        pace.c_str(), std::lround(1000 / watch.framesPerSecond()));
  }
}

// Shows and saves one grabbed frame; false when the run must stop.
// *handoverWaited: whether the saves had no room for it at once.
bool handleFrame(const Settings& s, int imgIndx, const IplImage* frame, FrameSaver* saver,
                 bool* handoverWaited) {
  if (s.displayOn()) {
    // A frame the window cannot take is reported; the run goes on.
    if (!showImage("frameData", frame)) tell("Can not show frame number %d", imgIndx);
    if (!waitForDisplay(s.waitTime)) {
      tell("The window stopped working at frame number %d", imgIndx);
      return false;
    }
  }
  if (s.saveOn()) {
    char imgName[kImageNameLength + 1];
    if (!composeName(s, imgIndx, imgName)) return false;
    // A frame that cannot be saved is reported; the run goes on with the
    // next index and ends with status 1.
    (void)saver->queueCopy(frame, imgIndx, imgName, handoverWaited);
  }
  return true;
}

// The warm-up and the indexed frames, lastIndxDone kept. The run's status:
// 0, or 1 when it had to stop early. *sourceEnded: how the run ended when a
// named source ran out of frames (a file at its end), said with the frames
// saved once the saves are done.
int runFrames(const Settings& s, CvCapture* capture, double cameraFps, FrameSaver* saver,
              std::string* sourceEnded) {
  bool sizeSeen = false;
  DropWatch dropWatch(cameraFps);
  for (int warmUpCount = 1; stopSignal == 0 && warmUpCount <= s.warmUpFrameNum; ++warmUpCount) {
    const IplImage* warmUpFrame = cvQueryFrame(capture);
    sayIfAnotherSize(s, warmUpFrame, &sizeSeen);
    if (warmUpFrame == nullptr && stopSignal == 0 && s.source != nullptr) {
      *sourceEnded = sourceName(s) + " ended after " + std::to_string(warmUpCount - 1) +
                     " frames, during the " + std::to_string(s.warmUpFrameNum) +
                     " warm-up frames (warmUpFrames, record 4)";
      return 1;
    }
    if (warmUpFrame == nullptr && stopSignal == 0) {
      tell("Camera %d delivered no frame during warm-up", s.cameraIndx);
      return 1;
    }
  }
  // The loop stops after lastIndx itself, so a last index of INT_MAX ends too.
  for (int imgIndx = s.firstIndx; stopSignal == 0 && imgIndx <= s.lastIndx; ++imgIndx) {
    const DropWatch::Clock::time_point grabStart = DropWatch::Clock::now();
    const IplImage* frame = cvQueryFrame(capture);
    const DropWatch::Clock::time_point grabEnd = DropWatch::Clock::now();
    sayIfAnotherSize(s, frame, &sizeSeen);
    if (frame == nullptr && stopSignal != 0) break;  // the grab was interrupted
    if (frame == nullptr && s.source != nullptr) {
      const long long warmUp = std::max(s.warmUpFrameNum, 0);
      *sourceEnded = sourceName(s) + " ended after " +
                     std::to_string(warmUp + imgIndx - static_cast<long long>(s.firstIndx)) +
                     " frames (" + std::to_string(warmUp) +
                     " warm-up), with no frame for frame number " + std::to_string(imgIndx);
      return 1;
    }
    if (frame == nullptr) {
      tell("Camera %d delivered no frame for frame number %d", s.cameraIndx, imgIndx);
      return 1;
    }
    frameInHand = s.saveOn() ? imgIndx : INT_MIN;
    bool handoverWaited = false;
    const bool goOn = handleFrame(s, imgIndx, frame, saver, &handoverWaited);
    frameInHand = INT_MIN;
    if (!goOn) return 1;
    if (dropWatch.frameTaken(grabStart, grabEnd, handoverWaited)) {
      sayFramesDropped(s, frame, dropWatch, saver);
    }
    lastIndxDone = imgIndx;
    if (imgIndx == s.lastIndx) break;
  }
  return 0;
}

// The one line of a run that ended well: the frames saved, or grabbed with
// saving off.
void sayDone(const Settings& s, FrameSaver* saver) {
  if (!s.saveOn()) {
    tell("Done: %s grabbed; saving is off",
         framesCounted(lastIndxDone.load() - s.firstIndx + 1).c_str());
  } else if (s.firstIndx > s.lastIndx) {
    tell("Done: no frame saved, the first frame index (%d) being above the last (%d)", s.firstIndx,
         s.lastIndx);
  } else {
    reportFrames("Done", saver->outcome());
  }
}

// The saves finished and the frames named; the exit status. sourceEnded:
// how a named source that ran out of frames ended the run, or empty.
int endRun(const Settings& s, FrameSaver* saver, int status, const std::string& sourceEnded) {
  if (stopSignal == 0) ending = Ending::kOfItself;
  if (!saver->finish(&secondSignal)) endRunAtOnce();
  claimTheEnd();
  runningSaver = nullptr;
  if (stopSignal == 0) {
    const bool failed = status != 0 || saver->anyFailed();
    if (!sourceEnded.empty() && s.saveOn()) reportFrames(sourceEnded, saver->outcome());
    if (!sourceEnded.empty() && !s.saveOn()) tell("%s; saving is off", sourceEnded.c_str());
    if (!failed) sayDone(s, saver);
    return failed ? 1 : 0;
  }
  if (!s.saveOn()) {
    tell("Stopped by %s after %s; saving is off", stopSignalName(stopSignal),
         framesCounted(lastIndxDone.load() - s.firstIndx + 1).c_str());
  } else {
    reportFrames(howTheRunEnds(), saver->outcome());
  }
  return 128 + stopSignal;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (handledStandardOption(argc, argv, "snapreel", kHelp, &status)) return status;
  Settings settings;
  const char* settingsFile = nullptr;
  if (!readCommandLine(argc, argv, &settingsFile, &settings.source)) return 1;
  if (!readSettings(settingsFile, &settings)) return 1;
  if (!savesCanBeMade(settings)) return 1;
  if (settings.displayOn() && !displayReady(settings)) return 1;
  prepareProcess(settings);

  CvCapture* capture = openCamera(settings);
  if (capture == nullptr) return 1;
  // Saves go to threads of their own, so that encoders and the disk do not
  // cost camera frames; the loop grabs, shows, waits and hands over.
  // A camera keeps its own pace, and a source that does not wait (a file)
  // is read as fast as the saves go: as many saving threads as either needs.
  const double cameraFps = cvlegacy::captureFramesPerSecond(cvlegacy::fromHandle(capture));
  FrameSaver saver({}, &secondSignal);
  // endRun clears it before the saver goes.
  // cppcheck-suppress danglingLifetime
  runningSaver = &saver;
  (void)std::atexit(finishSavesAtExit);
  std::string sourceEnded;
  status = runFrames(settings, capture, cameraFps, &saver, &sourceEnded);
  cvReleaseCapture(&capture);
  if (settings.displayOn()) destroyWindow("frameData");
  return endRun(settings, &saver, status, sourceEnded);
}
