// A complete program on the installed BALMOT: writes a frame with cvlegacy,
// loads it back, makes its negative, turns the negative into a float image,
// saves that as a text file and builds a two-level pyramid of the frame.
// Every result is checked; what failed is said on standard error.
// Usage: example OUTPUT_FOLDER

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h>
#include <BALMOT/BALMOTMisc/BALMOTMisc.h>
#include <BALMOT/BALMOTMultiChannelImage/BALMOTIplImagePyramid.h>
#include <BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h>
#include <cvlegacy/cvlegacy.h>

// Says which step gave which code; true when it gave none.
static bool ok(const char* step, BALMOTResultCode code) {
  if (code != BALMOT_OK) std::fprintf(stderr, "%s: code %d\n", step, code);
  return code == BALMOT_OK;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";

  // A 64 x 48 frame, blue-green-red (10, 20, 30) everywhere.
  IplImage* frame = cvCreateImage(cvSize(64, 48), IPL_DEPTH_8U, 3);
  for (int y = 0; y < frame->height; ++y) {
    for (int x = 0; x < frame->width; ++x) {
      char* pixel = frame->imageData + y * frame->widthStep + 3 * x;
      pixel[0] = 10;
      pixel[1] = 20;
      pixel[2] = 30;
    }
  }
  char name[256];
  if (!ok("frame name",
          constructImageName(folder.c_str(), "frame_", 7, "png", 4, 9999, name, sizeof name))) {
    return 1;
  }
  if (cvSaveImage(name, frame) == 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", name, std::strerror(errno));
    return 1;
  }
  cvReleaseImage(&frame);

  IplImage* loaded = cvLoadImage(name, 1);
  if (loaded == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", name);
    return 1;
  }
  IplImage* negative = cvCreateImage(cvSize(loaded->width, loaded->height), IPL_DEPTH_8U, 3);
  if (!ok("negative", computeNegativeImage(loaded, negative))) return 1;

  BALMOTMultiChannelFloatImage floats;
  initMultiChannelFloatImage(&floats);
  if (!ok("float image",
          allocateMultiChannelFloatImage(&floats, negative->width, negative->height, 3)) ||
      !ok("conversion", convertIplImageToMultiChannelFloatImage(negative, &floats)) ||
      !ok("text file", writeImage(&floats, (folder + "negative.txt").c_str()))) {
    return 1;
  }

  BALMOTIplImagePyramid pyramid;
  initIplImagePyramid(&pyramid);
  if (!ok("pyramid",
          allocateIplImagePyramid(&pyramid, loaded->width, loaded->height, 3, 2.0f, 2.0f, 2)) ||
      !ok("pyramid levels", setIplImagePyramidData(&pyramid, loaded))) {
    return 1;
  }

  float first[3];
  if (!ok("pixel", getPixel(&floats, 0, 0, first, 3))) return 1;
  std::printf("%s: negative pixel %g %g %g, pyramid level 1 is %d x %d\n", name, first[0], first[1],
              first[2], pyramid.m_IplImagePyramid[1]->width, pyramid.m_IplImagePyramid[1]->height);

  const bool destroyed = ok("pyramid release", destroyIplImagePyramid(&pyramid)) &&
                         ok("float image release", destroyMultiChannelFloatImage(&floats));
  cvReleaseImage(&negative);
  cvReleaseImage(&loaded);
  return destroyed ? 0 : 1;
}
