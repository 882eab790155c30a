#include "anim/MCTiming.h"

#include <climits>
#include <cmath>

namespace mctiming {

int frameOfTime(float t, int rate, int framecount) {
  const float product = t * static_cast<float>(rate);
  double frames = std::round(static_cast<double>(product) * 1000.0) / 1000.0;
  if (std::isnan(frames)) frames = 0;
  const int last = framecount - 1;
  // Compare before converting: a huge time must not overflow the int.
  if (frames >= static_cast<double>(last)) return last;
  if (frames <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(frames);  // truncation toward zero
}

int keyframeAtTime(const kivo::Layer& layer, float t, int rate, int framecount, float* progress) {
  if (progress) *progress = 0;
  const int f = frameOfTime(t, rate, framecount);
  const int count = layer.keyframes_size();
  for (int k = 0; k < count; ++k) {
    const kivo::Keyframe& kf = layer.keyframes(k);
    if (!covers(kf, f)) continue;
    if (progress && kf.ismotion() && k + 1 < count) {
      const float r = static_cast<float>(rate);
      const float s = static_cast<float>(kf.startframe());
      const float e = static_cast<float>(static_cast<long long>(kf.startframe()) + kf.duration());
      *progress = (t - s / r) / (e / r - s / r);
    }
    return k;
  }
  return -1;
}

}  // namespace mctiming
