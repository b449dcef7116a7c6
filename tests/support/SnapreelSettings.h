#ifndef BALMOT_SNAPREEL_SETTINGS_H
#define BALMOT_SNAPREEL_SETTINGS_H

#include <string>

namespace balmot_test {

// A snapreel settings file, its fourteen values as text (so that a test can
// write one that does not parse); by default camera 0, 16 x 12, no warm-up,
// display off, frames 1 to 3 saved as captures/frameN.png.
struct SnapreelSettings {
  std::string camera = "0", width = "16", height = "12", warmUp = "0";
  std::string display = "0", wait = "1", save = "1";
  std::string path = "captures/", base = "frame", format = "png";
  std::string first = "1", last = "3", pad = "0", maxPad = "1";
  std::string extra;  // after record 14
  std::string text() const {
    return "CameraSettings\ncameraIndex = " + camera + "\nframeWidth = " + width +
           "\nframeHeight = " + height + "\nwarmUpFrames = " + warmUp +
           "\nRunSettings\ndisplay = " + display + "\nwaitMs = " + wait + "\nsave = " + save +
           "\nimagePath = " + path + "\nimageBaseName = " + base + "\nimageFormat = " + format +
           "\nfirstFrame = " + first + "\nlastFrame = " + last + "\nzeroPadding = " + pad +
           "\nmaxZeroPaddedIndex = " + maxPad + "\n" + extra;
  }
};

}  // namespace balmot_test

#endif
