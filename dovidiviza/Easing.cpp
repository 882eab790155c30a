/*
 * Computes eased values by turning t into a ratio of the duration, shaping that ratio with a
 * curve, then scaling by c and adding b. Most in-out forms use t / (d / 2) instead, which runs
 * from 0 to 2, and switch at 1 from a half-height ease-in to a half-height ease-out. The functions
 * keep no state between calls, so they may be called in any order. None of them clamps t, so the
 * caller keeps it within [0, d] and d above zero.
 */
#include "dovidiviza/Easing.h"

#include <cmath>

// The polynomial families work in single precision throughout. The families built on the
// math library (Sine, Circ, Expo, Elastic) and those with long decimal constants (Back,
// Bounce) form their products in double precision and round once, at the end; their time
// ratio t / d is still a single-precision quotient.

namespace dovidiviza {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

const float Sine::_HALF_PI = 1.5707964f;
// As both are constant zeros, an Elastic call that gets past its end checks uses the default
// period and the first branch of ElasticShape.
const float Elastic::_p = 0.0f;
const float Elastic::_a = 0.0f;
const double Elastic::_2PI = 2.0 * kPi;

// Linear --------------------------------------------------------------------------------

float Linear::easeNone(float t, float b, float c, float d) { return c * (t / d) + b; }
// A straight line has no in or out side, so the three forms repeat easeNone.
float Linear::easeIn(float t, float b, float c, float d) { return c * (t / d) + b; }
float Linear::easeOut(float t, float b, float c, float d) { return c * (t / d) + b; }
float Linear::easeInOut(float t, float b, float c, float d) { return c * (t / d) + b; }

// Quad ----------------------------------------------------------------------------------

float Quad::easeIn(float t, float b, float c, float d) {
  const float p = t / d;
  return c * p * p + b;
}
float Quad::easeOut(float t, float b, float c, float d) {
  const float p = t / d;
  // The parabola has its top at p = 1, so the curve arrives with zero speed. Halfway, -c * 0.5 *
  // (0.5 - 2) gives 0.75 c, against 0.25 c for easeIn.
  return -c * p * (p - 2.0f) + b;
}
float Quad::easeInOut(float t, float b, float c, float d) {
  const float q = t / (d / 2.0f);
  if (q < 1.0f) return c / 2.0f * q * q + b;
  const float r = q - 1.0f;
  // At q = 1, r is 0 and this gives c / 2, where the first half ends. At q = 1.5 it gives -c / 2 *
  // (0.5 * -1.5 - 1) = 0.875 c.
  return -c / 2.0f * (r * (r - 2.0f) - 1.0f) + b;
}

// Cubic ---------------------------------------------------------------------------------

float Cubic::easeIn(float t, float b, float c, float d) {
  const float p = t / d;
  return c * p * p * p + b;
}
float Cubic::easeOut(float t, float b, float c, float d) {
  // r runs from -1 to 0, so the cube starts at -1 and the added 1 brings the start back to b.
  const float r = t / d - 1.0f;
  return c * (r * r * r + 1.0f) + b;
}
float Cubic::easeInOut(float t, float b, float c, float d) {
  const float q = t / (d / 2.0f);
  if (q < 1.0f) return c / 2.0f * q * q * q + b;
  // Subtracting 2 makes r run from -1 to 0 over the second half; at r = -1 the bracket is 1, which
  // joins the first half at c / 2.
  const float r = q - 2.0f;
  return c / 2.0f * (r * r * r + 2.0f) + b;
}

// Quart ---------------------------------------------------------------------------------

float Quart::easeIn(float t, float b, float c, float d) {
  const float p = t / d;
  return c * p * p * p * p + b;
}
float Quart::easeOut(float t, float b, float c, float d) {
  const float r = t / d - 1.0f;
  // An even power loses the sign of r, so the curve is flipped with -c and the constant is
  // subtracted, unlike in the cubic and quintic forms.
  return -c * (r * r * r * r - 1.0f) + b;
}
float Quart::easeInOut(float t, float b, float c, float d) {
  const float q = t / (d / 2.0f);
  if (q < 1.0f) return c / 2.0f * q * q * q * q + b;
  const float r = q - 2.0f;
  return -c / 2.0f * (r * r * r * r - 2.0f) + b;
}

// Quint / Strong ------------------------------------------------------------------------

float Quint::easeIn(float t, float b, float c, float d) {
  const float p = t / d;
  return c * p * p * p * p * p + b;
}
float Quint::easeOut(float t, float b, float c, float d) {
  const float r = t / d - 1.0f;
  return c * (r * r * r * r * r + 1.0f) + b;
}
float Quint::easeInOut(float t, float b, float c, float d) {
  const float q = t / (d / 2.0f);
  if (q < 1.0f) return c / 2.0f * q * q * q * q * q + b;
  const float r = q - 2.0f;
  // At q = 1.5, r is -0.5 and the result is c / 2 * (2 - 0.03125), about 0.984 c.
  return c / 2.0f * (r * r * r * r * r + 2.0f) + b;
}

// Forwarding keeps these curves identical to Quint if that family is changed.
float Strong::easeIn(float t, float b, float c, float d) { return Quint::easeIn(t, b, c, d); }
float Strong::easeOut(float t, float b, float c, float d) { return Quint::easeOut(t, b, c, d); }
float Strong::easeInOut(float t, float b, float c, float d) { return Quint::easeInOut(t, b, c, d); }

// Sine ----------------------------------------------------------------------------------

float Sine::easeIn(float t, float b, float c, float d) {
  const float arg = t / d * _HALF_PI;
  // Widening arg keeps the rounding of the single-precision constant: at t = d the cosine is about
  // -4.4e-8, not 0.
  return static_cast<float>(-static_cast<double>(c) * std::cos(static_cast<double>(arg)) + c + b);
}
float Sine::easeOut(float t, float b, float c, float d) {
  const float arg = t / d * _HALF_PI;
  return static_cast<float>(static_cast<double>(c) * std::sin(static_cast<double>(arg)) + b);
}
float Sine::easeInOut(float t, float b, float c, float d) {
  const double p = t / d;
  // The cosine falls from 1 to -1 over the whole duration, so one expression covers both halves
  // without a branch.
  return static_cast<float>(-static_cast<double>(c) / 2.0 * (std::cos(kPi * p) - 1.0) + b);
}

// Circ ----------------------------------------------------------------------------------

float Circ::easeIn(float t, float b, float c, float d) {
  const double p = t / d;
  // A quarter circle: p = 0.6 gives 1 - 0.8 = 0.2 of c. With t past d the square root gets a
  // negative argument and the result is NaN.
  return static_cast<float>(-static_cast<double>(c) * (std::sqrt(1.0 - p * p) - 1.0) + b);
}
float Circ::easeOut(float t, float b, float c, float d) {
  const double r = static_cast<double>(t / d) - 1.0;
  return static_cast<float>(static_cast<double>(c) * std::sqrt(1.0 - r * r) + b);
}
float Circ::easeInOut(float t, float b, float c, float d) {
  const double q = t / (d / 2.0f);
  if (q < 1.0) return static_cast<float>(-static_cast<double>(c) / 2.0 * (std::sqrt(1.0 - q * q) - 1.0) + b);
  const double r = q - 2.0;
  return static_cast<float>(static_cast<double>(c) / 2.0 * (std::sqrt(1.0 - r * r) + 1.0) + b);
}

// Expo ----------------------------------------------------------------------------------

float Expo::easeIn(float t, float b, float c, float d) {
  // Without this return the formula would give c * (2^-10 - 0.001), slightly off b.
  if (t == 0.0f) return b;
  const double p = t / d;
  // The curve never reaches 0 at t = 0; the 0.001 c offset pulls it there, so t = d lands
  // 0.1 % short of the end.
  return static_cast<float>(static_cast<double>(c) * std::pow(2.0, 10.0 * (p - 1.0)) + b -
                            static_cast<double>(c) * 0.001);
}
float Expo::easeOut(float t, float b, float c, float d) {
  // The power is still 2^-10 at t = d, so the curve alone would stop at about 0.999 c.
  if (t == d) return b + c;
  const double p = t / d;
  return static_cast<float>(static_cast<double>(c) * (1.0 - std::pow(2.0, -10.0 * p)) + b);
}
float Expo::easeInOut(float t, float b, float c, float d) {
  if (t == 0.0f) return b;
  if (t == d) return b + c;
  // Both halves give c / 2 at q = 1, so only the two ends need the exact returns above.
  const double q = t / (d / 2.0f);
  if (q < 1.0) return static_cast<float>(static_cast<double>(c) / 2.0 * std::pow(2.0, 10.0 * (q - 1.0)) + b);
  return static_cast<float>(static_cast<double>(c) / 2.0 * (2.0 - std::pow(2.0, -10.0 * (q - 1.0))) + b);
}

// Back ----------------------------------------------------------------------------------

namespace {
constexpr double kBackOvershoot = 1.70158;  // 10 % overshoot
}

float Back::easeIn(float t, float b, float c, float d) {
  const double s = kBackOvershoot;
  const double p = t / d;
  // The bracket is negative while p is below s / (s + 1), about 0.63, so the value first moves
  // away from the target and passes b again at that point.
  return static_cast<float>(static_cast<double>(c) * p * p * ((s + 1.0) * p - s) + b);
}
float Back::easeOut(float t, float b, float c, float d) {
  const double s = kBackOvershoot;
  const double r = static_cast<double>(t / d) - 1.0;
  return static_cast<float>(static_cast<double>(c) * (r * r * ((s + 1.0) * r + s) + 1.0) + b);
}
float Back::easeInOut(float t, float b, float c, float d) {
  // Each half is scaled by c / 2, so s is raised to about 2.595. The dip then reaches about 0.2 of
  // that half, again 10 % of c.
  const double s = kBackOvershoot * 1.525;
  const double q = t / (d / 2.0f);
  if (q < 1.0) return static_cast<float>(static_cast<double>(c) / 2.0 * (q * q * ((s + 1.0) * q - s)) + b);
  const double r = q - 2.0;
  return static_cast<float>(static_cast<double>(c) / 2.0 * (r * r * ((s + 1.0) * r + s) + 2.0) + b);
}

// Bounce --------------------------------------------------------------------------------

float Bounce::easeOut(float t, float b, float c, float d) {
  const double p = t / d;
  const double cc = c;
  double v;
  // 7.5625 is 2.75 squared, so the first arc reaches exactly c at p = 1 / 2.75. Each later arc is
  // centred in its interval and touches c at both ends, which keeps the curve continuous.
  if (p < 1.0 / 2.75) {
    v = cc * (7.5625 * p * p);
  } else if (p < 2.0 / 2.75) {
    // At either end of this interval r is 0.5 / 2.75 in size, and 7.5625 * r * r adds 0.25 to the
    // 0.75.
    const double r = p - 1.5 / 2.75;
    v = cc * (7.5625 * r * r + 0.75);
  } else if (p < 2.5 / 2.75) {
    const double r = p - 2.25 / 2.75;
    v = cc * (7.5625 * r * r + 0.9375);
  } else {
    const double r = p - 2.625 / 2.75;
    v = cc * (7.5625 * r * r + 0.984375);
  }
  return static_cast<float>(v + b);
}
// Mirrors easeOut in time and value. The inner call gets 0 for b so that b is added only once.
float Bounce::easeIn(float t, float b, float c, float d) { return c - easeOut(d - t, 0.0f, c, d) + b; }
float Bounce::easeInOut(float t, float b, float c, float d) {
  // Plays easeIn at double speed and half height, then easeOut from c / 2 on; t = d / 4 gives half
  // of easeIn at d / 2.
  if (t < d / 2.0f) return static_cast<float>(easeIn(t * 2.0f, 0.0f, c, d) * 0.5 + b);
  return static_cast<float>(easeOut(t * 2.0f - d, 0.0f, c, d) * 0.5 + c * 0.5 + b);
}

// Elastic -------------------------------------------------------------------------------

namespace {
// Amplitude and phase shift for period P: the stored amplitude when it reaches |c|, else c
// itself with a quarter-period shift.
void ElasticShape(double P, float c, double* A, double* S) {
  // The second test keeps c / A within [-1, 1], the domain of asin. With A equal to c, asin(1)
  // would give the same P / 4 shift as the first branch.
  if (Elastic::_a == 0.0f || Elastic::_a < std::fabs(c)) {
    *A = c;
    *S = P / 4.0;
  } else {
    *A = Elastic::_a;
    *S = P / Elastic::_2PI * std::asin(c / *A);
  }
}
}  // namespace

float Elastic::easeIn(float t, float b, float c, float d) {
  // The power is 2^-10 at t = 0 rather than 0, so the formula alone would miss b slightly.
  if (t == 0.0f) return b;
  const float pf = t / d;
  if (pf == 1.0f) return b + c;
  const double P = _p != 0.0f ? _p : d * 0.3;
  double A, S;
  ElasticShape(P, c, &A, &S);
  const double r = static_cast<double>(pf) - 1.0;
  // The wave grows towards the end. At r = 0 the quarter-period shift makes the sine -1, so the
  // value arrives at b + c.
  return static_cast<float>(b - A * std::pow(2.0, 10.0 * r) * std::sin((r * d - S) * _2PI / P));
}
float Elastic::easeOut(float t, float b, float c, float d) {
  if (t == 0.0f) return b;
  const float pf = t / d;
  if (pf == 1.0f) return b + c;
  const double P = _p != 0.0f ? _p : d * 0.3;
  double A, S;
  ElasticShape(P, c, &A, &S);
  const double p = pf;
  // The wave starts at -1, which cancels c and gives b, then dies away around b + c, so the value
  // passes the target on its way.
  return static_cast<float>(A * std::pow(2.0, -10.0 * p) * std::sin((p * d - S) * _2PI / P) + c + b);
}
float Elastic::easeInOut(float t, float b, float c, float d) {
  if (t == 0.0f) return b;
  const float qf = t / (d / 2.0f);
  if (qf == 2.0f) return b + c;
  const double P = _p != 0.0f ? _p : d * 0.45;
  double A, S;
  ElasticShape(P, c, &A, &S);
  // r runs from -1 to 1 and the wave peaks in the middle. At r = 0 the sine is -1, and both
  // returns below give b + c / 2, so the halves join.
  const double r = static_cast<double>(qf) - 1.0;
  const double wave = std::sin((r * d - S) * _2PI / P);
  if (qf < 1.0f) return static_cast<float>(-0.5 * A * std::pow(2.0, 10.0 * r) * wave + b);
  return static_cast<float>(0.5 * A * std::pow(2.0, -10.0 * r) * wave + c + b);
}

}  // namespace dovidiviza
