// snapreel: captures numbered frames from a camera, as its settings file
// says: the one named on the command line, or "Settings_Snapreel.txt" in the
// working directory.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../cvlegacy/cvlegacy.h"
#include "../common/DisplayCheck.h"
#include "../common/FrameSaver.h"
#include "../common/ParamFileReader.h"
#include "../common/StandardOptions.h"
#include "../common/Windows.h"

using namespace balmot_programs;  // NOLINT(google-build-using-namespace): one main

namespace {

// The signal that asked the run to stop (SIGINT, SIGTERM), 0 while none has.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void requestStop(int signal) { stopSignal = signal; }

// From here on Ctrl-C and SIGTERM end the run after the frame in hand, whose
// save either completes or leaves nothing.
void stopOnSignals() {
  struct sigaction stop {};
  stop.sa_handler = requestStop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  (void)sigaction(SIGINT, &stop, nullptr);
  (void)sigaction(SIGTERM, &stop, nullptr);
}

const char* signalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// Before the camera is opened: the frames' folder exists and may be written,
// and the format is one the saves can write. Otherwise one message saying
// what is wrong and how to mend it, and false.
bool canSaveFramesAs(const char* settingsFile, const std::string& frameName, const char* imgPath,
                     const char* imgFormat) {
  if (cvlegacy::savesImageFormat(frameName.c_str()) == 0) {
    (void)fprintf(
        stderr,
        "\n\n In the settings file %s, the image format \"%s\" (record 10) is not one "
        "snapreel can save: the format is the file name's extension and chooses the "
        "encoder; use bmp, dib, jpeg, jpg, jpe, png, pbm, pgm, ppm, pnm, pam, tiff, tif or "
        "webp \n\n",
        settingsFile, imgFormat);
    return false;
  }
  const std::size_t slash = frameName.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : frameName.substr(0, slash);
  struct stat info {};
  const char* fault = nullptr;
  if (stat(folder.c_str(), &info) != 0) {
    fault = errno == ENOENT ? "does not exist: create it" : "cannot be reached";
  } else if (!S_ISDIR(info.st_mode)) {
    fault = "is not a folder";
  } else if (access(folder.c_str(), W_OK | X_OK) != 0) {
    fault = "cannot be written by this user: give it the right, or choose another";
  }
  if (fault == nullptr) return true;
  (void)fprintf(stderr,
                "\n\n The folder %s for the frames (imagePath = %s, record 8 of the settings file "
                "%s) %s \n\n",
                folder.c_str(), imgPath, settingsFile, fault);
  return false;
}

const char* const kHelp =
    "Usage: snapreel [SETTINGS_FILE]\n"
    "Captures numbered frames from a camera, shows them in the window \"frameData\"\n"
    "and saves them, as the settings file says (without one named, Settings_Snapreel.txt\n"
    "in the working directory): a title, the records cameraIndex, frameWidth,\n"
    "frameHeight and warmUpFrames, a second title, then display, waitMs, save,\n"
    "imagePath, imageBaseName, imageFormat, firstFrame, lastFrame, zeroPadding and\n"
    "maxZeroPaddedIndex, each written \"key = value\".\n"
    "Ctrl-C ends the run after the frame in hand.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "With display = 0 it needs no display.\n"
    "Exit status: 0 when every frame was saved, 1 on a failure, 130 or 143 when\n"
    "stopped by SIGINT or SIGTERM. See snapreel(1).\n";

}  // namespace

int main(int argc, char** argv) {
  int optionStatus = 0;
  if (handledStandardOption(argc, argv, "snapreel", kHelp, &optionStatus)) return optionStatus;
  if (argc > 2) {
    (void)fprintf(stderr, "\n\n Usage: snapreel [SETTINGS_FILE] (snapreel --help says more) \n\n");
    return 1;
  }
  const char* const settingsFileName = argc == 2 ? argv[1] : "Settings_Snapreel.txt";
  char title[kTitleLength + 1];
  char key[kKeyLength + 1];
  char separator[kSeparatorLength + 1];
  char imgPath[kImagePathLength + 1];
  char imgBaseName[kBaseNameLength + 1];
  char imgFormat[kImageFormatLength + 1];
  char imgName[kImageNameLength + 1];
  int cameraIndx = 0, frameWidth = 0, frameHeight = 0, warmUpFrameNum = 0;
  int displaySwitch = 0, waitTime = 0, saveSwitch = 0;
  int firstIndx = 0, lastIndx = 0, zeroPaddingFormatSize = 0, maxZeroPaddingImgIndx = 0;

  ParamFileReader settings;
  if (!openParamFile(&settings, settingsFileName, "settings file")) return 1;
  const bool settingsRead =
      readTitle(&settings, "title", title) &&
      readIntRecord(&settings, 1, key, separator, &cameraIndx) &&
      readIntRecord(&settings, 2, key, separator, &frameWidth) &&
      readIntRecord(&settings, 3, key, separator, &frameHeight) &&
      readIntRecord(&settings, 4, key, separator, &warmUpFrameNum) &&
      readTitle(&settings, "second title", title) &&
      readIntRecord(&settings, 5, key, separator, &displaySwitch) &&
      readIntRecord(&settings, 6, key, separator, &waitTime) &&
      readIntRecord(&settings, 7, key, separator, &saveSwitch) &&
      readWordRecord(&settings, 8, key, separator, imgPath, kImagePathLength) &&
      readWordRecord(&settings, 9, key, separator, imgBaseName, kBaseNameLength) &&
      readWordRecord(&settings, 10, key, separator, imgFormat, kImageFormatLength) &&
      readIntRecord(&settings, 11, key, separator, &firstIndx) &&
      readIntRecord(&settings, 12, key, separator, &lastIndx) &&
      readIntRecord(&settings, 13, key, separator, &zeroPaddingFormatSize) &&
      readIntRecord(&settings, 14, key, separator, &maxZeroPaddingImgIndx);
  closeParamFile(&settings);
  if (!settingsRead) return 1;

  const bool displayOn = displaySwitch != 0;
  const bool saveOn = saveSwitch != 0;

  auto composeName = [&](int indx) {
    return composeFrameName(&settings, imgPath, imgBaseName, indx, imgFormat, zeroPaddingFormatSize,
                            maxZeroPaddingImgIndx, imgName);
  };
  // Every name the run will need is known now: refuse bad settings before the
  // camera is opened. The longest name is that of the first or the last index;
  // a first index above the last saves nothing and needs no name.
  if (saveOn && firstIndx <= lastIndx &&
      (!composeName(firstIndx) || (lastIndx > firstIndx && !composeName(lastIndx)) ||
       !canSaveFramesAs(settingsFileName, imgName, imgPath, imgFormat))) {
    return 1;
  }
  std::string noDisplay;
  if (displayOn && !displayUsable(&noDisplay)) {
    const std::string wayOut = std::string("set display = 0 in ") + settingsFileName +
                               " (saving needs no display), or show the frames in a window "
                               "nobody sees: QT_QPA_PLATFORM=offscreen snapreel";
    reportNoDisplay("snapreel", "shows its frames in a window when display is on", noDisplay,
                    wayOut.c_str());
    return 1;
  }

  // One thread: OpenCV's parallel work runs on this one, so that whatever it
  // throws (out of memory) reaches the calls that report it.
  cv::setNumThreads(0);
  // A file-size limit makes a save fail, reported like a full disk, instead
  // of ending the process.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  stopOnSignals();

  CvCapture* capture = cvCreateCameraCapture(cameraIndx);
  if (capture == nullptr) {
    (void)fprintf(stderr, "\n\n Can not open camera %d \n\n", cameraIndx);
    return 1;
  }
  cvSetCaptureProperty(capture, 3, static_cast<double>(frameWidth));
  cvSetCaptureProperty(capture, 4, static_cast<double>(frameHeight));

  if (displayOn && !createWindow("frameData", frameWidth, frameHeight)) {
    (void)fprintf(stderr, "\n\n Can not create the window frameData \n\n");
    cvReleaseCapture(&capture);
    destroyWindow("frameData");
    return 1;
  }

  int status = 0;                    // 1 once the run has to stop early
  int lastIndxDone = firstIndx - 1;  // the last index grabbed and handled
  // Saves go to a thread of their own, so that the disk does not cost camera
  // frames; the loop grabs, shows, waits and hands over.
  FrameSaver saver;
  // The first frame the camera delivers tells the size it gives; a camera may
  // give another than the one asked for.
  bool sizeSeen = false;
  auto checkSize = [&](const IplImage* frame) {
    if (sizeSeen || frame == nullptr) return;
    sizeSeen = true;
    if (frame->width != frameWidth || frame->height != frameHeight) {
      (void)fprintf(stderr,
                    "\n\n Camera %d delivers frames of %d x %d, not the %d x %d asked for "
                    "(records 2 and 3); they are shown and saved as delivered \n\n",
                    cameraIndx, frame->width, frame->height, frameWidth, frameHeight);
    }
  };
  for (int warmUpCount = 1; stopSignal == 0 && warmUpCount <= warmUpFrameNum; ++warmUpCount) {
    const IplImage* warmUpFrame = cvQueryFrame(capture);
    checkSize(warmUpFrame);
    if (warmUpFrame == nullptr && stopSignal == 0) {
      (void)fprintf(stderr, "\n\n Camera %d delivered no frame during warm-up \n\n", cameraIndx);
      status = 1;
      break;
    }
  }

  // The loop stops after lastIndx itself, so a last index of INT_MAX ends too.
  for (int imgIndx = firstIndx; status == 0 && stopSignal == 0 && imgIndx <= lastIndx; ++imgIndx) {
    IplImage* frame = cvQueryFrame(capture);
    checkSize(frame);
    if (frame == nullptr && stopSignal != 0) break;  // the grab was interrupted
    if (frame == nullptr) {
      (void)fprintf(stderr, "\n\n Camera %d delivered no frame for frame number %d \n\n",
                    cameraIndx, imgIndx);
      status = 1;
      break;
    }
    if (displayOn) {
      // A frame the window cannot take is reported; the run goes on.
      if (!showImage("frameData", frame)) {
        (void)fprintf(stderr, "\n\n Can not show frame number %d \n\n", imgIndx);
      }
      if (!waitForDisplay(waitTime)) {
        (void)fprintf(stderr, "\n\n The window stopped working at frame number %d \n\n", imgIndx);
        status = 1;
        break;
      }
    }
    if (saveOn) {
      if (!composeName(imgIndx)) {
        status = 1;
        break;
      }
      // A frame that cannot be saved is reported; the run goes on with the
      // next index and ends with status 1.
      saver.hand(frame, imgIndx, imgName);
    }
    lastIndxDone = imgIndx;
    if (imgIndx == lastIndx) break;
  }

  cvReleaseCapture(&capture);
  if (displayOn) destroyWindow("frameData");
  saver.finish();  // every frame handed over is saved or reported
  const int savedFrames = saver.savedFrames();
  const bool saveFailed = saver.anyFailed();
  const std::string& firstSavedName = saver.firstSavedName();
  const std::string& lastSavedName = saver.lastSavedName();
  if (stopSignal != 0) {
    const int signal = stopSignal;
    if (!saveOn) {
      (void)fprintf(stderr, "\n\n Stopped by %s after %d frames; saving is off \n\n",
                    signalName(signal), lastIndxDone - firstIndx + 1);
    } else if (savedFrames == 0) {
      (void)fprintf(stderr, "\n\n Stopped by %s before any frame was saved \n\n",
                    signalName(signal));
    } else {
      (void)fprintf(stderr,
                    "\n\n Stopped by %s after frame number %d: %d frames saved, %s to %s%s \n\n",
                    signalName(signal), lastIndxDone, savedFrames, firstSavedName.c_str(),
                    lastSavedName.c_str(),
                    saveFailed ? " (those that could not be saved are named above)" : "");
    }
    return 128 + signal;
  }
  return status != 0 || saveFailed ? 1 : 0;
}
