#ifndef BALMOT_FRAME_FORMATS_H
#define BALMOT_FRAME_FORMATS_H

#include <string>

namespace balmot_programs {

// Whether a camera frame (3 channels, 8 bits) can be saved under fileName:
// cvSaveImage takes its extension, and that format's encoder takes such an
// image (OpenCV's PGM and PBM encoders take grey images only).
bool savesFramesAs(const char* fileName);

// The extensions savesFramesAs takes, for a message: "bmp, dib, jpeg, ...".
std::string frameFormats();

}  // namespace balmot_programs

#endif
