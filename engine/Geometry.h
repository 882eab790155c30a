#pragma once
// Plane geometry and colours of the engine. Coordinates are y-up; angles given to the
// transform helpers are in radians, node rotations elsewhere are in degrees.
#include <cstdint>

namespace engine {

struct Point {
  float x = 0.0f;
  float y = 0.0f;
  Point() = default;
  Point(float px, float py) : x(px), y(py) {}
  Point operator+(const Point& o) const { return Point(x + o.x, y + o.y); }
  Point operator-(const Point& o) const { return Point(x - o.x, y - o.y); }
  Point operator-() const { return Point(-x, -y); }
  Point operator*(float s) const { return Point(x * s, y * s); }
  Point operator/(float s) const { return Point(x / s, y / s); }
  Point& operator+=(const Point& o) { x += o.x; y += o.y; return *this; }
  Point& operator-=(const Point& o) { x -= o.x; y -= o.y; return *this; }
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Point& o) const { return !(*this == o); }
  bool equals(const Point& o) const { return *this == o; }
  // Equal within eps on both axes.
  bool fuzzyEquals(const Point& o, float eps) const;
  void setPoint(float px, float py) { x = px; y = py; }
  float getLength() const;
  float getDistance(const Point& o) const { return (*this - o).getLength(); }
};

struct Size {
  float width = 0.0f;
  float height = 0.0f;
  Size() = default;
  Size(float w, float h) : width(w), height(h) {}
  Size operator*(float s) const { return Size(width * s, height * s); }
  Size operator/(float s) const { return Size(width / s, height / s); }
  Size operator+(const Size& o) const { return Size(width + o.width, height + o.height); }
  Size operator-(const Size& o) const { return Size(width - o.width, height - o.height); }
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
  bool operator!=(const Size& o) const { return !(*this == o); }
  bool equals(const Size& o) const { return *this == o; }
  void setSize(float w, float h) { width = w; height = h; }
};

struct Rect {
  Point origin;
  Size size;
  Rect() = default;
  Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  Rect(const Point& o, const Size& s) : origin(o), size(s) {}
  void setRect(float x, float y, float w, float h) { origin.setPoint(x, y); size.setSize(w, h); }

  float getMinX() const { return origin.x; }
  float getMidX() const { return origin.x + size.width * 0.5f; }
  float getMaxX() const { return origin.x + size.width; }
  float getMinY() const { return origin.y; }
  float getMidY() const { return origin.y + size.height * 0.5f; }
  float getMaxY() const { return origin.y + size.height; }

  bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
  bool operator!=(const Rect& o) const { return !(*this == o); }
  bool equals(const Rect& o) const { return *this == o; }
  // Edges belong to the rectangle.
  bool containsPoint(const Point& p) const;
  // True when the rectangles overlap or touch.
  bool intersectsRect(const Rect& o) const;
  // The common part; an empty rectangle at the origin when they do not overlap.
  Rect intersection(const Rect& o) const;
  // The smallest rectangle holding both.
  Rect unionWithRect(const Rect& o) const;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty
struct AffineTransform {
  float a, b, c, d;
  float tx, ty;
};

AffineTransform AffineTransformMake(float a, float b, float c, float d, float tx, float ty);
extern const AffineTransform AffineTransformIdentity;
bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2);
// t1 applied first, then t2.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
// The inverse; a singular transform comes back unchanged.
AffineTransform AffineTransformInvert(const AffineTransform& t);
// Each of these applies its operation before t (in t's source space).
AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty);
AffineTransform AffineTransformScale(const AffineTransform& t, float sx, float sy);
// Counter-clockwise by angle radians in y-up coordinates.
AffineTransform AffineTransformRotate(const AffineTransform& t, float angle);

Point PointApplyAffineTransform(const Point& p, const AffineTransform& t);
// Linear part only (no translation).
Size SizeApplyAffineTransform(const Size& s, const AffineTransform& t);
// The bounding rectangle of the four transformed corners.
Rect RectApplyAffineTransform(const Rect& r, const AffineTransform& t);

struct Color3B {
  uint8_t r = 0, g = 0, b = 0;
  Color3B() = default;
  Color3B(uint8_t pr, uint8_t pg, uint8_t pb) : r(pr), g(pg), b(pb) {}
  bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Color3B& o) const { return !(*this == o); }
  static const Color3B WHITE;
  static const Color3B BLACK;
};

struct Color4B {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  Color4B() = default;
  Color4B(uint8_t pr, uint8_t pg, uint8_t pb, uint8_t pa) : r(pr), g(pg), b(pb), a(pa) {}
  Color4B(const Color3B& c, uint8_t pa) : r(c.r), g(c.g), b(c.b), a(pa) {}
  bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Color4B& o) const { return !(*this == o); }
};

struct Color4F {
  float r = 0, g = 0, b = 0, a = 0;
  Color4F() = default;
  Color4F(float pr, float pg, float pb, float pa) : r(pr), g(pg), b(pb), a(pa) {}
  explicit Color4F(const Color4B& c) : r(c.r / 255.f), g(c.g / 255.f), b(c.b / 255.f), a(c.a / 255.f) {}
  Color4F(const Color3B& c, float pa) : r(c.r / 255.f), g(c.g / 255.f), b(c.b / 255.f), a(pa) {}
  bool operator==(const Color4F& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Color4F& o) const { return !(*this == o); }
};

inline Point PointMake(float x, float y) { return Point(x, y); }
inline Size SizeMake(float w, float h) { return Size(w, h); }
inline Rect RectMake(float x, float y, float w, float h) { return Rect(x, y, w, h); }
extern const Point PointZero;
extern const Size SizeZero;
extern const Rect RectZero;

}  // namespace engine
