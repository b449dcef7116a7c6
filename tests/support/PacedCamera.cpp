/*
 * Draws numbered test frames and hands them out through two cameras, one that runs on a clock and
 * one as fast as it is read. A frame is a moving window onto a fixed scene plus a window onto a
 * fixed noise field, with its number stamped on top for stampedFrameNumber to read back. In
 * PacedCamera the first read starts a thread running deliver; buffer indices pass from it to read
 * through filled_, and busy_ marks the buffers it must leave alone. One mutex guards that
 * bookkeeping, while pixels are drawn and copied outside it.
 */
#include "PacedCamera.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include <opencv2/imgproc.hpp>

namespace balmot_test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPanReach = 48;    // pixels the scene moves either way
constexpr int kNoiseShift = 16;  // pixels the noise field moves either way
constexpr double kNoiseSigma = 3.0;
constexpr int kStampBits = 16;
constexpr int kStampBlock = 8;

}  // namespace

CameraScene::CameraScene(int width, int height) : width_(width), height_(height) {
  // Seeded from the size alone, so two scenes of the same size are identical.
  cv::RNG rng(static_cast<std::uint64_t>(width) * 7919 + static_cast<std::uint64_t>(height));
  const int sceneWidth = width + 2 * kPanReach;
  const int sceneHeight = height + 2 * kPanReach;
  // Light and shade at a few scales: coarse random fields, smoothly enlarged.
  cv::Mat sum(sceneHeight, sceneWidth, CV_32FC3, cv::Scalar::all(0));
  // The coarsest field is the strongest: the factors are 64, 16 and 4, so the sum stays near -84
  // to 84 and, centred on 128, between about 44 and 212.
  for (const int cell : {256, 64, 16}) {
    cv::Mat coarse(sceneHeight / cell + 3, sceneWidth / cell + 3, CV_32FC3);
    rng.fill(coarse, cv::RNG::UNIFORM, -1.0, 1.0);
    cv::Mat fine;
    cv::resize(coarse, fine, cv::Size(sceneWidth, sceneHeight), 0, 0, cv::INTER_CUBIC);
    sum += fine * (cell / 4.0);
  }
  sum.convertTo(scene_, CV_8UC3, 1.0, 128.0);
  noise_.create(height + 2 * kNoiseShift, width + 2 * kNoiseShift, CV_16SC3);
  rng.fill(noise_, cv::RNG::NORMAL, 0.0, kNoiseSigma);
}

void CameraScene::frame(int k, cv::Mat& out) {
  // The rounded sine lies between -48 and 48, so panX runs from 0 to 96 and the window stays
  // inside the scene, which is 96 pixels wider than a frame. panY does the same for the height.
  const int panX = kPanReach + static_cast<int>(std::lround(kPanReach * std::sin(k * 0.031)));
  const int panY = kPanReach + static_cast<int>(std::lround(kPanReach * std::cos(k * 0.017)));
  cv::RNG rng(static_cast<std::uint64_t>(k) + 1);
  // The upper bound is exclusive: offsets run from 0 to 32, exactly the noise field's surplus.
  const int noiseX = rng.uniform(0, 2 * kNoiseShift + 1);
  const int noiseY = rng.uniform(0, 2 * kNoiseShift + 1);
  cv::add(scene_(cv::Rect(panX, panY, width_, height_)),
          noise_(cv::Rect(noiseX, noiseY, width_, height_)), out, cv::noArray(), CV_8UC3);
  // Stamped after the noise is added, so the blocks are pure black or white. A frame under 128
  // pixels wide gets only the low bits that fit. Frame 5 has blocks 0 and 2 white.
  for (int bit = 0; bit < kStampBits && (bit + 1) * kStampBlock <= width_; ++bit) {
    const bool one = ((k >> bit) & 1) != 0;
    out(cv::Rect(bit * kStampBlock, 0, kStampBlock, std::min(kStampBlock, height_)))
        .setTo(cv::Scalar::all(one ? 255 : 0));
  }
}

int stampedFrameNumber(const cv::Mat& frame) {
  if (frame.type() != CV_8UC3 || frame.cols < kStampBits * kStampBlock ||
      frame.rows < kStampBlock) {
    return -1;
  }
  int k = 0;
  for (int bit = 0; bit < kStampBits; ++bit) {
    // The block's inner 4 x 4, away from the edges JPEG blurs.
    const cv::Scalar mean =
        cv::mean(frame(cv::Rect(bit * kStampBlock + 2, 2, kStampBlock - 4, kStampBlock - 4)));
    const double level = (mean[0] + mean[1] + mean[2]) / 3;
    // Above 200 is a 1, 55 or less a 0; a single block in between spoils the whole number.
    if (level > 200) {
      k |= 1 << bit;
    } else if (level > 55) {
      return -1;
    }
  }
  return k;
}

PacedCamera::PacedCamera(double fps, int width, int height, std::string countsFile)
    : fps_(fps), width_(width), height_(height), countsFile_(std::move(countsFile)) {}

PacedCamera::~PacedCamera() {
  {
    // Set under the mutex, so that deliver cannot miss the wake-up between testing stopping_ and
    // going to sleep.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Joined before the counts are read, so they are final. A camera that was never read has no
  // thread.
  if (thread_.joinable()) thread_.join();
  if (countsFile_.empty()) return;
  const PacedCameraCounts c = counts();
  if (FILE* file = std::fopen(countsFile_.c_str(), "w")) {
    std::fprintf(file, "made %d\ntaken %d\ndropped %d\n", c.made, c.taken, c.dropped);
    (void)std::fclose(file);
  }
}

bool PacedCamera::set(int propertyId, double value) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable() || value <= 0) return false;  // streaming: fixed now
  switch (propertyId) {
    case cv::CAP_PROP_FRAME_WIDTH:
      width_ = static_cast<int>(value);
      return true;
    case cv::CAP_PROP_FRAME_HEIGHT:
      height_ = static_cast<int>(value);
      return true;
    case cv::CAP_PROP_FPS:
      fps_ = value;
      return true;
    default:
      return false;
  }
}

double PacedCamera::framesPerSecond() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return fps_;
}

PacedCameraCounts PacedCamera::counts() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // made can exceed taken plus dropped: frames still waiting in filled_ and drops after the last
  // read are in neither.
  PacedCameraCounts c = counts_;
  c.dropped = droppedBeforeLastRead_;
  return c;
}

bool PacedCamera::read(cv::Mat& frame) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) {
    // Sized before the thread starts, so that drawing fills these buffers without reallocating
    // them.
    for (cv::Mat& buffer : buffers_) buffer.create(height_, width_, CV_8UC3);
    thread_ = std::thread([this] { deliver(); });
  }
  // Given back before the wait, so the reader ties up no buffer while it sleeps. This needs no
  // notification: deliver looks for a free buffer only when a frame is due.
  if (held_ >= 0) busy_[held_] = false;  // the previous frame's buffer goes back
  held_ = -1;
  changed_.wait(lock, [this] { return !filled_.empty() || stopping_; });
  if (filled_.empty()) return false;
  held_ = filled_.front();
  filled_.pop_front();
  ++counts_.taken;
  droppedBeforeLastRead_ = counts_.dropped;
  const int held = held_;
  lock.unlock();
  buffers_[held].copyTo(frame);  // a held buffer is the reader's alone
  return true;
}

void PacedCamera::deliver() {
  // Size and rate are read here without the mutex, because set refuses changes once the thread
  // exists.
  CameraScene scene(width_, height_);
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps_));
  auto next = Clock::now();
  for (int k = 0;; ++k) {
    int slot = -1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // True only when stopping; a timeout means that the frame is due.
      if (changed_.wait_until(lock, next, [this] { return stopping_; })) return;
      ++counts_.made;
      for (int b = 0; b < kBuffers && slot < 0; ++b) {
        if (!busy_[b]) slot = b;
      }
      if (slot < 0) {
        ++counts_.dropped;
      } else {
        busy_[slot] = true;  // being filled: no read takes it yet
      }
    }
    // Counted from the last deadline, not from the clock, so drawing time does not stretch the
    // pace: at 25 fps frames are due at 0, 40 and 80 ms even if one takes 30 ms to draw.
    next += period;
    // k advances for a dropped frame too, so a gap in the stamped numbers shows the drop.
    if (slot < 0) continue;
    scene.frame(k, buffers_[slot]);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      filled_.push_back(slot);
    }
    changed_.notify_all();
  }
}

UnpacedCamera::~UnpacedCamera() {
  if (countsFile_.empty()) return;
  if (FILE* file = std::fopen(countsFile_.c_str(), "w")) {
    // Each frame is made by the read that takes it, so made equals taken.
    std::fprintf(file, "made %d\ntaken %d\ndropped 0\n", taken_, taken_);
    (void)std::fclose(file);
  }
}

bool UnpacedCamera::set(int propertyId, double value) {
  // The scene fixes the frame size, so nothing can change once the first read has made it.
  if (scene_ != nullptr || value <= 0) return false;
  if (propertyId == cv::CAP_PROP_FRAME_WIDTH) {
    width_ = static_cast<int>(value);
  } else if (propertyId == cv::CAP_PROP_FRAME_HEIGHT) {
    height_ = static_cast<int>(value);
  } else {
    return false;
  }
  return true;
}

bool UnpacedCamera::read(cv::Mat& frame) {
  if (scene_ == nullptr) scene_ = std::make_unique<CameraScene>(width_, height_);
  scene_->frame(taken_++, frame);
  return true;
}

}  // namespace balmot_test
