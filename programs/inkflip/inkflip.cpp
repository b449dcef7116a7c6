// inkflip: shows the negatives of a numbered sequence of colour image files.
// Usage: inkflip PARAMETER_FILE

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <string>
#include <vector>

#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>

#include <signal.h>
#include <unistd.h>

#include <BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h>
#include <BALMOT/BALMOTMisc/BALMOTMisc.h>
#include <BALMOT/BALMOTResultCodes.h>
#include <cvlegacy/cvlegacy.h>
#include "ImageFileProblem.h"
#include "NextFrame.h"
#include "common/ConsoleMessage.h"
#include "common/DisplayCheck.h"
#include "common/ParamFileReader.h"
#include "common/StandardOptions.h"
#include "common/StopSignals.h"
#include "common/Windows.h"

using namespace balmot_programs;  // NOLINT(google-build-using-namespace): one main

namespace {

const char* const kHelp =
    "Usage: inkflip PARAMETER_FILE\n"
    "Shows each frame of a numbered image sequence in the window \"frameData\" and its\n"
    "negative in \"negImg\", as the parameter file says: a title, then the records\n"
    "imagePath, imageBaseName, imageFormat, firstFrame, lastFrame, zeroPaddingSize,\n"
    "maxZeroPaddedIndex and one ignored record, each written \"key = value\".\n"
    "Escape or q in either window ends the run; so do Ctrl-C and SIGTERM, at once.\n"
    "\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Without a display, QT_QPA_PLATFORM=offscreen runs it with windows nobody sees.\n"
    "Exit status: 0 when the run ends, 1 when it cannot start or stops early; SIGINT\n"
    "and SIGTERM end it as signals do (a shell shows 130 or 143).\n"
    "See inkflip(1).\n";

// Keys that end the run, compared whole: an arrow's low byte can be a letter.
constexpr int kEscapeKey = 27;

// The frame the run is at, for the line a stop signal ends it with.
std::atomic<int> frameAtWork{0};
// What the handler records; nothing waits for them, a signal ends the run.
volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t secondSignal = 0;

// On the stop signals' thread: Ctrl-C and SIGTERM end the run at once,
// whatever the windows are doing (a display that stopped answering holds
// the main thread inside Qt). The process then ends by the signal itself, as
// it would without a handler, so that a shell running inkflip in a loop sees
// it interrupted and stops too.
void stopAtOnce(int signal, int /*nth*/) {
  tell("Stopped by %s at frame number %d", stopSignalName(signal), frameAtWork.load());
  (void)std::signal(signal, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  (void)pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  (void)raise(signal);
  _exit(128 + signal);  // not reached unless the signal is held elsewhere
}

// From the first window on. Without the thread, the signals end the process
// as they did before any handler.
void takeSignals(int firstIndx) {
  frameAtWork = firstIndx;
  if (takeStopSignals(&stopSignal, &secondSignal, stopAtOnce)) return;
  (void)std::signal(SIGINT, SIG_DFL);
  (void)std::signal(SIGTERM, SIG_DFL);
}

// The parameter file's values, and the reader that names the file in messages.
struct Parameters {
  ParamFileReader file;
  char imgPath[kImagePathLength + 1];
  char imgBaseName[kBaseNameLength + 1];
  char imgFormat[kImageFormatLength + 1];
  int firstIndx = 0;
  int lastIndx = 0;
  int zeroPaddingFormatSize = 0;
  int maxZeroPaddingImgIndx = 0;
};

int printUsage() {
  puts("\n\n Purpose : Negative Color Image Computation \n");
  puts("\n\n Usage As : inkflip [videoName_InkflipParamFileName] \n");
  puts("\n\n Sample Command Line : ./inkflip PETS2000_Inkflip.txt \n");
  return standardOutputStatus("inkflip");
}

// What records 1 to 8 hold, for messages.
const char* const kRecordMeanings[] = {
    "the image folder", "the base name",     "the image format",    "the first frame",
    "the last frame",   kZeroPaddingMeaning, kLargestPaddedMeaning, "the unused last record"};

bool readParameters(const char* fileName, Parameters* p) {
  char ignoredValue[kImageNameLength + 1];
  ParamFileReader* file = &p->file;
  if (!openParamFile(file, fileName, "parameter file", recordMeanings(kRecordMeanings)))
    return false;
  const bool read = readTitle(file, "title") &&
                    readWordRecord(file, 1, p->imgPath, kImagePathLength) &&
                    readWordRecord(file, 2, p->imgBaseName, kBaseNameLength) &&
                    readWordRecord(file, 3, p->imgFormat, kImageFormatLength) &&
                    readIntRecord(file, 4, &p->firstIndx) && readIntRecord(file, 5, &p->lastIndx) &&
                    readIntRecord(file, 6, &p->zeroPaddingFormatSize) &&
                    readIntRecord(file, 7, &p->maxZeroPaddingImgIndx) &&
                    readWordRecord(file, 8, ignoredValue, kImageNameLength);
  closeParamFile(file);
  return read;
}

// The name of frame indx, or false after saying why there is none.
bool composeName(const Parameters& p, int indx, char* imgName) {
  return composeFrameName(&p.file, p.imgPath, p.imgBaseName, indx, p.imgFormat,
                          p.zeroPaddingFormatSize, p.maxZeroPaddingImgIndx, imgName);
}

// The same, quietly: a name that cannot be made is reported in its turn.
bool composeNameQuietly(const Parameters& p, int indx, char* imgName) {
  return constructImageName(p.imgPath, p.imgBaseName, indx, p.imgFormat, p.zeroPaddingFormatSize,
                            p.maxZeroPaddingImgIndx, imgName, kImageNameLength + 1) == BALMOT_OK;
}

// The first frame's size, which the negatives take.
bool readFirstFrameSize(const Parameters& p, CvSize* size) {
  char imgName[kImageNameLength + 1];
  if (!composeName(p, p.firstIndx, imgName)) return false;
  IplImage* firstFrame = cvLoadImage(imgName, 1);
  if (firstFrame == nullptr) {
    const int loadError = errno;
    tell("Can not read the first frame %s, whose size the negatives take: it %s%s", imgName,
         whyImageNotLoaded(imgName, loadError).c_str(), workingFolderNote(imgName).c_str());
    return false;
  }
  *size = cvSize(firstFrame->width, firstFrame->height);
  cvReleaseImage(&firstFrame);
  return true;
}

IplImage* createNegativeImage(CvSize size) {
  IplImage* negImg = nullptr;
  try {
    negImg = cvCreateImage(size, IPL_DEPTH_8U, 3);
  } catch (...) {
    negImg = nullptr;
  }
  if (negImg == nullptr) {
    tell("Can not create the negative image of %d x %d pixels", size.width, size.height);
  }
  return negImg;
}

// The display is checked only now, after what a user fixes first.
bool displayReady(const Parameters& p) {
  std::string noDisplay;
  if (displayUsable(&noDisplay)) return true;
  const std::string wayOut =
      "without visible windows: " + offscreenCommand("inkflip", {p.file.fileName});
  reportNoDisplay("inkflip", "shows its frames in windows", noDisplay, wayOut.c_str());
  return false;
}

bool openWindows(CvSize size) {
  if (createWindow("frameData", size.width, size.height) &&
      createWindow("negImg", size.width, size.height)) {
    return true;
  }
  tell("Can not create the windows frameData and negImg");
  destroyWindow("frameData");
  destroyWindow("negImg");
  return false;
}

// Shows one frame and its negative; false when the run is to end: the
// windows stopped working (*status 1), or Escape or q was pressed.
bool showFrame(int imgIndx, IplImage* frame, IplImage* negImg, int* status) {
  const BALMOTResultCode resultCode = computeNegativeImage(frame, negImg);
  if (resultCode != BALMOT_OK) {
    printf("\n\n Error Code = %d \n\n", static_cast<int>(resultCode));
    (void)fflush(stdout);  // the message must be seen before the wait
    tell(
        "Frame number %d is %d x %d, the first frame %d x %d: its negative can not be made. "
        "The run waits for a character: press Enter to go on",
        imgIndx, frame->width, frame->height, negImg->width, negImg->height);
    (void)getchar();
  }
  // A frame the windows cannot take is reported; the run goes on.
  const bool frameShown = showImage("frameData", frame);
  const bool negativeShown = showImage("negImg", negImg);
  if (!frameShown || !negativeShown) tell("Can not show frame number %d", imgIndx);
  int key = -1;
  if (!waitForDisplay(20, &key)) {
    tell("The windows stopped working at frame number %d", imgIndx);
    *status = 1;
    return false;
  }
  if (key == kEscapeKey || key == 'q' || key == 'Q') {
    tell("Stopped at frame number %d: %s was pressed", imgIndx, key == kEscapeKey ? "Escape" : "q");
    return false;
  }
  return true;
}

// The loop over the frame range; its exit status.
int runFrames(const Parameters& p, IplImage* negImg) {
  if (p.firstIndx > p.lastIndx) {
    tell("In the parameter file %s, %s, is %d, above %s, %d: no frame is processed",
         p.file.fileName, recordName(&p.file, 4).c_str(), p.firstIndx,
         recordName(&p.file, 5).c_str(), p.lastIndx);
  }
  int status = 0;
  std::vector<int> unread;
  NextFrame next;
  char imgName[kImageNameLength + 1];
  char nextName[kImageNameLength + 1];
  // The loop stops after lastIndx itself, so a last index of INT_MAX ends too.
  for (int imgIndx = p.firstIndx; imgIndx <= p.lastIndx; ++imgIndx) {
    frameAtWork = imgIndx;
    printf("\n\n************************************");
    printf("\n\n Processing Frame %d \n\n", imgIndx);
    if (!composeName(p, imgIndx, imgName)) {
      status = 1;
      break;
    }
    IplImage* frame = next.take(imgIndx, imgName);
    int loadError = 0;
    if (frame == nullptr) {
      frame = cvLoadImage(imgName, 1);  // not loaded ahead, or changed since
      loadError = errno;
    }
    // The next frame is decoded while this one is shown and waited on.
    if (imgIndx < p.lastIndx && composeNameQuietly(p, imgIndx + 1, nextName)) {
      next.start(imgIndx + 1, nextName);
    }
    if (frame == nullptr) {
      printf("\n\n Can not read frame number %d \n\n", imgIndx);
      tell("Frame number %d: %s %s%s", imgIndx, imgName,
           whyImageNotLoaded(imgName, loadError).c_str(), workingFolderNote(imgName).c_str());
      unread.push_back(imgIndx);
    } else {
      const bool goOn = showFrame(imgIndx, frame, negImg, &status);
      cvReleaseImage(&frame);
      if (!goOn) break;
    }
    if (imgIndx == p.lastIndx) break;
  }
  if (!unread.empty()) {
    tell("%zu frame%s could not be read: %s", unread.size(), unread.size() == 1 ? "" : "s",
         frameRanges(unread).c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (handledStandardOption(argc, argv, "inkflip", kHelp, &status)) return status;
  if (argc != 2) return printUsage();
  // One thread: OpenCV's parallel work runs on this one, so that whatever it
  // throws (out of memory) reaches the calls that report it.
  cv::setNumThreads(0);

  Parameters params;
  if (!readParameters(argv[1], &params)) return 1;
  CvSize size{};
  if (!readFirstFrameSize(params, &size)) return 1;
  IplImage* negImg = createNegativeImage(size);
  if (negImg == nullptr) return 1;
  if (!displayReady(params)) {
    cvReleaseImage(&negImg);
    return 1;
  }
  takeSignals(params.firstIndx);
  if (!openWindows(size)) {
    cvReleaseImage(&negImg);
    return 1;
  }
  status = runFrames(params, negImg);
  destroyWindow("frameData");
  destroyWindow("negImg");
  cvReleaseImage(&negImg);
  return status;
}
