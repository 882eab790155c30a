#pragma once
// Numeric helpers shared by the particle engine: the pre-filled random pool (one lrand48
// call and one table load per draw), the float remainder, rotations and float decoding.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "particle/ValueObject.h"
#include "particle/util/InputStream.h"

class ParticleUtil {
 public:
  static constexpr int kRandPoolSize = 20000;
  static float randPool[kRandPoolSize];

  static void InitUtil();
  // Starts fetching the pool entries that the next n draws of lrand48 would read. The
  // generator's state is read and put back as it was (seed48 also sets lrand48's multiplier
  // and addend to their defaults, which nothing here changes); no draw is taken. A draw that
  // is not a pool read only costs a needless fetch.
  static void PrefetchNextDraws(int n);
  static float CreateRandFloat();
  static float CreateRandFloat(float x);
  static float CreateRandFloat(float a, float b) { return a + CreateRandFloat(b - a); }
  static float RandFloat() { return randPool[lrand48() % kRandPoolSize]; }
  static float RandFloat(float x) { return RandFloat() * x; }
  static float RandFloat(float a, float b) { return a + RandFloat(b - a); }

  // a - trunc(a / b) * b, the sign of a; a when b is 0.
  static float RemFloat(float a, float b) {
    if (b == 0.0f) return a;
    return a - std::trunc(a / b) * b;
  }

  // Reverses the four bytes: effect floats are big-endian whatever the stream's order.
  static float Float_Java2C(float f) {
    unsigned char b[4], r[4];
    memcpy(b, &f, 4);
    r[0] = b[3];
    r[1] = b[2];
    r[2] = b[1];
    r[3] = b[0];
    float out;
    memcpy(&out, r, 4);
    return out;
  }
  // One float of an effect record.
  static float ReadFloat(particle::InputStream& stream) {
    return Float_Java2C(stream.ReadFloat());
  }

  static void rotate2f(Vector3f& v, float angle);
  static void rotate2f(Vector2f& v, float angle);
  static void rotateOnAngleVector(Vector3f& v, float ax, float ay, float az);
};

void rotateOnX(Vector3f& v, float a);
void rotateOnY(Vector3f& v, float a);
void rotateOnZ(Vector3f& v, float a);
