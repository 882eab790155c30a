#pragma once
// Frame arithmetic shared by the timeline players (movie clip, model, path action).
//
// The frame shown at time t (seconds) with rate r frames per second is the integer part of
// round(t * r * 1000) / 1000, the product taken in single precision and the rounding and
// division in double precision, so a product within 0.0005 below an integer already counts as
// that integer. It is clamped to at most framecount - 1 and not clamped below: a time before
// the start gives a negative frame, which no keyframe covers. A time that is not a number
// gives frame 0.
//
// A keyframe covers startframe .. startframe + duration - 1; the first keyframe of a layer
// that covers the frame is the current one. Its tween progress is 0 unless it is a motion
// keyframe that is not the layer's last, then (t - s/r) / ((s + d)/r - s/r) in floats.
#include "proto/anim.pb.h"

namespace mctiming {

int frameOfTime(float t, int rate, int framecount);

// Index of the keyframe of the layer shown at time t, -1 when no keyframe covers that frame;
// *progress (when given) receives the tween progress toward the next keyframe.
int keyframeAtTime(const kivo::Layer& layer, float t, int rate, int framecount, float* progress);

// Whether keyframe kf covers frame f (64-bit sum: no overflow on any stored numbers).
inline bool covers(const kivo::Keyframe& kf, int f) {
  const long long s = kf.startframe();
  return s <= f && f < s + static_cast<long long>(kf.duration());
}

}  // namespace mctiming
