#pragma once
// Frame and keyframe lookup shared by the timeline players of this folder (the model and the
// path action): which frame a time shows, and which keyframe of a list covers it, for layers
// and motion paths alike.
#include "anim/MCTiming.h"

namespace tltiming {

// The frame shown at time t with rate r: the movie clip's rule (anim/MCTiming.h).
inline int FrameOfTime(float t, int rate, int frameCount) { return mctiming::frameOfTime(t, rate, frameCount); }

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
