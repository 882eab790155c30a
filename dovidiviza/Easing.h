#pragma once
// The classic easing families. Every function maps a time t in [0, d] to the value of a
// change c from b over the duration d.

namespace dovidiviza {

using EaseFunc = float (*)(float t, float b, float c, float d);

struct Linear {
  static float easeNone(float t, float b, float c, float d);
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

struct Quad {
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

struct Cubic {
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

struct Quart {
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

struct Quint {
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

// Same curves as Quint under the older name.
struct Strong {
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

struct Sine {
  static const float _HALF_PI;  // single precision: the values near the ends depend on it
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

struct Circ {
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

struct Expo {
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

struct Back {
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

struct Bounce {
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

struct Elastic {
  // Period and amplitude 0 select the defaults (period 0.3 d, 0.45 d in and out; amplitude c).
  static const float _p;
  static const float _a;
  static const double _2PI;
  static float easeIn(float t, float b, float c, float d);
  static float easeOut(float t, float b, float c, float d);
  static float easeInOut(float t, float b, float c, float d);
};

}  // namespace dovidiviza
