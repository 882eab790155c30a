#pragma once
// Frame and keyframe lookup shared by the timeline players of this folder (the model and the
// path action): which frame a time shows, and which keyframe of a list covers it.
#include <cmath>
#include <limits>

namespace tltiming {

// The frame shown at time t with rate r: a product t * r within 0.0005 below an integer counts
// as that integer; clamped to frameCount - 1 (no lower clamp). A product that is not finite
// (a rate of 0 with an infinite time, say) shows frame 0.
inline int FrameOfTime(float t, int rate, int frameCount) {
  const float product = t * static_cast<float>(rate);
  const double rounded = std::round(static_cast<double>(product) * 1000.0) / 1000.0;
  int frame = 0;
  if (std::isfinite(rounded)) {
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) frame = std::numeric_limits<int>::max();
    else if (rounded <= static_cast<double>(std::numeric_limits<int>::min())) frame = std::numeric_limits<int>::min();
    else frame = static_cast<int>(rounded);
  }
  if (frame > frameCount - 1) frame = frameCount - 1;
  return frame;
}

// Keyframe index and tween progress at time t of a keyframe list (anything with size() and an
// operator[] giving keyframes with startframe(), duration() and ismotion()): the first keyframe
// covering the frame, -1 when none; progress only for a motion keyframe that is not the last.
template <typename Keyframes>
int KeyframeAt(const Keyframes& keyframes, float t, int rate, int frameCount, float* progress) {
  *progress = 0.0f;
  const int f = FrameOfTime(t, rate, frameCount);
  const int n = static_cast<int>(keyframes.size());
  for (int i = 0; i < n; ++i) {
    const auto& kf = keyframes[i];
    const long long start = kf.startframe();
    if (start <= f && f < start + static_cast<long long>(kf.duration())) {
      if (kf.ismotion() && i + 1 < n && rate != 0) {
        const float r = static_cast<float>(rate);
        const float s = static_cast<float>(kf.startframe());
        const float d = static_cast<float>(kf.duration());
        const float span = (s + d) / r - s / r;
        if (span != 0.0f) *progress = (t - s / r) / span;
      }
      return i;
    }
  }
  return -1;
}

}  // namespace tltiming
