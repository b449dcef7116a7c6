// Usage: negative INPUT OUTPUT
#include <cstdio>

#include <BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h>
#include <BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h>
#include <cvlegacy/cvlegacy.h>

// Errors travel in one code variable: each step runs only while it is still BALMOT_OK, so the
// first failure skips the rest and reaches the shared cleanup at the end.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  IplImage* frame = cvLoadImage(argv[1], 1);  // NULL when missing or undecodable
  if (frame == nullptr) return 1;
  // Three channels match the load flag 1, which forces colour even for a grey file.
  IplImage* neg = cvCreateImage(cvSize(frame->width, frame->height), IPL_DEPTH_8U, 3);
  BALMOTResultCode code = computeNegativeImage(frame, neg);  // every byte becomes 255 - v

  BALMOTMultiChannelFloatImage floats;
  initMultiChannelFloatImage(&floats);  // always first
  if (code == BALMOT_OK) code = allocateMultiChannelFloatImage(&floats, neg->width, neg->height, 3);
  if (code == BALMOT_OK) code = convertIplImageToMultiChannelFloatImage(neg, &floats);
  // The first pixel's channels in blue, green, red order: an input pixel 0 0 255 prints 255 255 0.
  if (code == BALMOT_OK)
    std::printf("%g %g %g\n", floats.m_Img[0], floats.m_Img[1], floats.m_Img[2]);
  else
    std::fprintf(stderr, "code %d\n", code);  // codes are numbers: print them as such

  const bool saved = code == BALMOT_OK && cvSaveImage(argv[2], neg) != 0;
  // The size is tested because a failed negative skips the allocation.
  if (floats.m_ImgSize > 0) destroyMultiChannelFloatImage(&floats);
  cvReleaseImage(&neg);
  cvReleaseImage(&frame);
  return saved ? 0 : 1;
}
