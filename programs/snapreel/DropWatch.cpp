#include "DropWatch.h"

#include <chrono>

namespace balmot_programs {

bool DropWatch::frameTaken(Clock::time_point grabStart, Clock::time_point grabEnd,
                           bool handoverWaited) {
  if (fps_ <= 0 || told_) return false;
  // A grab that waited a quarter of the camera's period or more found no
  // frame ready; one that did not took a frame that was waiting for it.
  const double grabSeconds = std::chrono::duration<double>(grabEnd - grabStart).count();
  if (!counting_ || grabSeconds * fps_ >= 0.25) {
    counting_ = true;
    since_ = grabEnd;
    taken_ = 0;
    heldBySaves_ = handoverWaited;
    return false;
  }
  ++taken_;
  heldBySaves_ = heldBySaves_ || handoverWaited;
  const double seconds = std::chrono::duration<double>(grabEnd - since_).count();
  if (seconds * fps_ - taken_ <= kSlackFrames + taken_ / 100.0) return false;
  told_ = true;
  kept_ = taken_ / seconds;
  return true;
}

}  // namespace balmot_programs
