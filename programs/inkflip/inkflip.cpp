// inkflip: shows the negatives of a numbered sequence of colour image files.
// Usage: inkflip PARAMETER_FILE

#include <cstdio>

#include <string>

#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>

#include "../../BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h"
#include "../../BALMOT/BALMOTMisc/BALMOTMisc.h"
#include "../../cvlegacy/cvlegacy.h"
#include "../common/DisplayCheck.h"
#include "../common/NextFrame.h"
#include "../common/ParamFileReader.h"
#include "../common/StandardOptions.h"
#include "../common/Windows.h"

using namespace balmot_programs;  // NOLINT(google-build-using-namespace): one main

namespace {

const char* const kHelp =
    "Usage: inkflip PARAMETER_FILE\n"
    "Shows each frame of a numbered image sequence in the window \"frameData\" and its\n"
    "negative in \"negImg\", as the parameter file says: a title, then the records\n"
    "imagePath, imageBaseName, imageFormat, firstFrame, lastFrame, zeroPaddingSize,\n"
    "maxZeroPaddedIndex and one ignored record, each written \"key = value\".\n"
    "Escape or q in either window ends the run.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Without a display, QT_QPA_PLATFORM=offscreen runs it with windows nobody sees.\n"
    "Exit status: 0 when the run ends, 1 when it cannot start or stops early.\n"
    "See inkflip(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (handledStandardOption(argc, argv, "inkflip", kHelp)) return 0;
  if (argc != 2) {
    puts("\n\n Purpose : Negative Color Image Computation \n");
    puts("\n\n Usage As : inkflip [videoName_InkflipParamFileName] \n");
    puts("\n\n Sample Command Line : ./inkflip PETS2000_Inkflip.txt \n");
    return 0;
  }
  std::string noDisplay;
  if (!displayUsable(&noDisplay)) {
    reportNoDisplay("inkflip", "shows its frames in windows", noDisplay,
                    "without visible windows: QT_QPA_PLATFORM=offscreen inkflip PARAMETER_FILE");
    return 1;
  }
  // One thread: OpenCV's parallel work runs on this one, so that whatever it
  // throws (out of memory) reaches the calls that report it.
  cv::setNumThreads(0);

  char title[kTitleLength + 1];
  char key[kKeyLength + 1];
  char separator[kSeparatorLength + 1];
  char imgPath[kImagePathLength + 1];
  char imgBaseName[kBaseNameLength + 1];
  char imgFormat[kImageFormatLength + 1];
  char ignoredValue[kImageNameLength + 1];
  char imgName[kImageNameLength + 1];
  int firstIndx = 0;
  int lastIndx = 0;
  int zeroPaddingFormatSize = 0;
  int maxZeroPaddingImgIndx = 0;

  ParamFileReader params;
  if (!openParamFile(&params, argv[1], "parameter file")) return 1;
  const bool paramsRead =
      readTitle(&params, "title", title) &&
      readWordRecord(&params, 1, key, separator, imgPath, kImagePathLength) &&
      readWordRecord(&params, 2, key, separator, imgBaseName, kBaseNameLength) &&
      readWordRecord(&params, 3, key, separator, imgFormat, kImageFormatLength) &&
      readIntRecord(&params, 4, key, separator, &firstIndx) &&
      readIntRecord(&params, 5, key, separator, &lastIndx) &&
      readIntRecord(&params, 6, key, separator, &zeroPaddingFormatSize) &&
      readIntRecord(&params, 7, key, separator, &maxZeroPaddingImgIndx) &&
      readWordRecord(&params, 8, key, separator, ignoredValue, kImageNameLength);
  closeParamFile(&params);
  if (!paramsRead) return 1;

  auto composeName = [&](int indx) {
    return composeFrameName(&params, imgPath, imgBaseName, indx, imgFormat, zeroPaddingFormatSize,
                            maxZeroPaddingImgIndx, imgName);
  };

  if (!composeName(firstIndx)) return 1;
  IplImage* firstFrame = cvLoadImage(imgName, 1);
  if (firstFrame == nullptr) {
    (void)fprintf(stderr,
                  "\n\n Can not read the first frame %s, whose size the negatives take \n\n",
                  imgName);
    return 1;
  }
  const int width = firstFrame->width;
  const int height = firstFrame->height;
  cvReleaseImage(&firstFrame);

  IplImage* negImg = nullptr;
  try {
    negImg = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 3);
  } catch (...) {
    negImg = nullptr;
  }
  if (negImg == nullptr) {
    (void)fprintf(stderr, "\n\n Can not create the negative image of %d x %d pixels \n\n", width,
                  height);
    return 1;
  }

  if (!createWindow("frameData", width, height) || !createWindow("negImg", width, height)) {
    (void)fprintf(stderr, "\n\n Can not create the windows frameData and negImg \n\n");
    destroyWindow("frameData");
    destroyWindow("negImg");
    cvReleaseImage(&negImg);
    return 1;
  }

  int status = 0;
  NextFrame next;
  // The loop stops after lastIndx itself, so a last index of INT_MAX ends too.
  for (int imgIndx = firstIndx; imgIndx <= lastIndx; ++imgIndx) {
    printf("\n\n************************************");
    printf("\n\n Processing Frame %d \n\n", imgIndx);

    if (!composeName(imgIndx)) {
      status = 1;
      break;
    }
    IplImage* frame = next.take(imgIndx);
    if (frame == nullptr) frame = cvLoadImage(imgName, 1);  // not loaded ahead, or not then
    // The next frame is decoded while this one is shown and waited on. Its
    // name is composed quietly: a name that cannot be made is reported in its
    // turn.
    char nextName[kImageNameLength + 1];
    if (imgIndx < lastIndx &&
        constructImageName(imgPath, imgBaseName, imgIndx + 1, imgFormat, zeroPaddingFormatSize,
                           maxZeroPaddingImgIndx, nextName, sizeof nextName) == BALMOT_OK) {
      next.start(imgIndx + 1, nextName);
    }
    if (frame == nullptr) {
      printf("\n\n Can not read frame number %d \n\n", imgIndx);
    } else {
      const BALMOTResultCode resultCode = computeNegativeImage(frame, negImg);
      if (resultCode != BALMOT_OK) {
        printf("\n\n Error Code = %d \n\n", static_cast<int>(resultCode));
        (void)fflush(stdout);  // the message must be seen before the wait
        (void)getchar();
      }
      // A frame the windows cannot take is reported; the run goes on.
      const bool frameShown = showImage("frameData", frame);
      const bool negativeShown = showImage("negImg", negImg);
      if (!frameShown || !negativeShown) {
        (void)fprintf(stderr, "\n\n Can not show frame number %d \n\n", imgIndx);
      }
      int keyPressed = -1;
      const bool windowsWork = waitForDisplay(20, &keyPressed);
      cvReleaseImage(&frame);
      if (!windowsWork) {
        (void)fprintf(stderr, "\n\n The windows stopped working at frame number %d \n\n", imgIndx);
        status = 1;
        break;
      }
      // Escape or q in either window ends the run.
      const int pressed = keyPressed & 0xFF;
      if (keyPressed >= 0 && (pressed == 27 || pressed == 'q' || pressed == 'Q')) {
        printf("\n\n Stopped at frame number %d: %s was pressed \n\n", imgIndx,
               pressed == 27 ? "Escape" : "q");
        break;
      }
    }
    if (imgIndx == lastIndx) break;
  }

  destroyWindow("frameData");
  destroyWindow("negImg");
  cvReleaseImage(&negImg);
  return status;
}
