// Usage: negative INPUT OUTPUT
// Saves the negative of the image INPUT as OUTPUT and prints the negative's
// first pixel as floats. A step that fails is named on standard error, and
// the program exits with 1.
#include <cerrno>
#include <cstdio>
#include <cstring>

// Each header sits in its family's folder below BALMOT/: the negative in
// BALMOTImageProcessing, the image records in BALMOTMultiChannelImage.
#include <BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h>
#include <BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h>
// cvLoadImage and cvSaveImage, which OpenCV 4 no longer has.
#include <cvlegacy/cvlegacy.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  IplImage* frame = cvLoadImage(argv[1], 1);  // 3 channels, 8 bits; NULL when it cannot be read
  if (frame == nullptr) {
    std::fprintf(stderr, "%s: cannot load %s (missing, or not an image)\n", argv[0], argv[1]);
    return 1;
  }
  IplImage* neg = cvCreateImage(cvSize(frame->width, frame->height), IPL_DEPTH_8U, 3);
  BALMOTResultCode code = computeNegativeImage(frame, neg);  // every byte becomes 255 - v

  BALMOTMultiChannelFloatImage floats;
  initMultiChannelFloatImage(&floats);  // always first: the record is now empty (m_ImgSize -1)
  if (code == BALMOT_OK) code = allocateMultiChannelFloatImage(&floats, neg->width, neg->height, 3);
  if (code == BALMOT_OK) code = convertIplImageToMultiChannelFloatImage(neg, &floats);
  if (code == BALMOT_OK)
    std::printf("%g %g %g\n", floats.m_Img[0], floats.m_Img[1], floats.m_Img[2]);
  else
    std::fprintf(stderr, "%s: code %d\n", argv[0], code);  // codes are numbers: print them so

  bool saved = false;
  if (code == BALMOT_OK) {
    saved = cvSaveImage(argv[2], neg) != 0;  // errno says why not
    if (!saved)
      std::fprintf(stderr, "%s: cannot save %s: %s\n", argv[0], argv[2], std::strerror(errno));
  }
  // Only an allocated record (m_ImgSize > 0) is destroyed: the allocation
  // above may have been skipped or refused, and destroying an empty record
  // is refused with code 2.
  if (floats.m_ImgSize > 0) destroyMultiChannelFloatImage(&floats);
  cvReleaseImage(&neg);
  cvReleaseImage(&frame);
  return saved ? 0 : 1;
}
