/*
 * Implements the arithmetic of points, rectangles and 2D affine transforms. A transform maps x to
 * a*x + c*y + tx and y to b*x + d*y + ty, and the other transform functions follow that layout.
 * Translate, scale and rotate build a small transform and pass it to AffineTransformConcat, whose
 * argument order decides which step acts first. Rectangles count their edges as inside, and this
 * carries through to intersection.
 */
#include "engine/Geometry.h"

#include <algorithm>
#include <cmath>

namespace engine {

const Point PointZero;
const Size SizeZero;
const Rect RectZero;
const AffineTransform AffineTransformIdentity = {1, 0, 0, 1, 0, 0};
const Color3B Color3B::WHITE(255, 255, 255);
const Color3B Color3B::BLACK(0, 0, 0);

// Compares each axis on its own, limit included: with eps 1, points differing by (1, 1) are equal
// although they lie about 1.41 apart.
bool Point::fuzzyEquals(const Point& o, float eps) const {
  return std::fabs(x - o.x) <= eps && std::fabs(y - o.y) <= eps;
}

float Point::getLength() const { return std::sqrt(x * x + y * y); }

bool Rect::containsPoint(const Point& p) const {
  // All four edges belong to the rectangle, so a point on the border shared by two neighbours is
  // in both.
  return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
}

bool Rect::intersectsRect(const Rect& o) const {
  return !(getMaxX() < o.getMinX() || o.getMaxX() < getMinX() || getMaxY() < o.getMinY() ||
           o.getMaxY() < getMinY());
}

Rect Rect::intersection(const Rect& o) const {
  // Without this test disjoint rectangles would give negative sizes. Touching ones pass: x ranges
  // 0 to 10 and 10 to 20 give x 10 with width 0.
  if (!intersectsRect(o)) return Rect();
  float x0 = std::max(getMinX(), o.getMinX());
  float y0 = std::max(getMinY(), o.getMinY());
  float x1 = std::min(getMaxX(), o.getMaxX());
  float y1 = std::min(getMaxY(), o.getMaxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWithRect(const Rect& o) const {
  // An empty rectangle still counts: (0, 0, 0, 0) with (50, 50, 10, 10) gives (0, 0, 60, 60).
  float x0 = std::min(getMinX(), o.getMinX());
  float y0 = std::min(getMinY(), o.getMinY());
  float x1 = std::max(getMaxX(), o.getMaxX());
  float y1 = std::max(getMaxY(), o.getMaxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

AffineTransform AffineTransformMake(float a, float b, float c, float d, float tx, float ty) {
  return AffineTransform{a, b, c, d, tx, ty};
}

bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2) {
  // Exact comparison, so transforms reached by different calculations may differ through rounding
  // alone.
  return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx &&
         t1.ty == t2.ty;
}

// Applies t1 first, then t2. Scaling by 2 and then moving by 10 takes x = 3 to 16; with the
// arguments swapped it gives 26.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2) {
  return AffineTransform{t1.a * t2.a + t1.b * t2.c,          t1.a * t2.b + t1.b * t2.d,
                         t1.c * t2.a + t1.d * t2.c,          t1.c * t2.b + t1.d * t2.d,
                         t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

AffineTransform AffineTransformInvert(const AffineTransform& t) {
  float det = t.a * t.d - t.b * t.c;
  // A transform that cannot be inverted is returned unchanged, with no sign to the caller.
  if (det == 0.0f || !std::isfinite(det)) return t;
  float inv = 1.0f / det;
  // For scale 2 with tx 10, det is 4 and the result has scale 0.5 and tx -5, which takes 16 back
  // to 3.
  return AffineTransform{inv * t.d,  -inv * t.b, -inv * t.c, inv * t.a,
                         inv * (t.c * t.ty - t.d * t.tx), inv * (t.b * t.tx - t.a * t.ty)};
}

AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty) {
  // The move comes before t and is therefore scaled and turned by it: moving by 5 under a scale of
  // 2 adds 10 to tx. Scale and rotate put their step first in the same way.
  return AffineTransformConcat(AffineTransformMake(1, 0, 0, 1, tx, ty), t);
}

AffineTransform AffineTransformScale(const AffineTransform& t, float sx, float sy) {
  return AffineTransformConcat(AffineTransformMake(sx, 0, 0, sy, 0, 0), t);
}

AffineTransform AffineTransformRotate(const AffineTransform& t, float angle) {
  // The angle is in radians; a quarter turn takes (1, 0) to (0, 1).
  float s = std::sin(angle), c = std::cos(angle);
  return AffineTransformConcat(AffineTransformMake(c, s, -s, c, 0, 0), t);
}

Point PointApplyAffineTransform(const Point& p, const AffineTransform& t) {
  return Point(t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty);
}

Size SizeApplyAffineTransform(const Size& s, const AffineTransform& t) {
  // Translation is left out, and a rotation can make a side negative: 10 x 20 turned by a quarter
  // gives -20 x 10.
  return Size(t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height);
}

Rect RectApplyAffineTransform(const Rect& r, const AffineTransform& t) {
  Point corners[4] = {
      PointApplyAffineTransform(Point(r.getMinX(), r.getMinY()), t),
      PointApplyAffineTransform(Point(r.getMaxX(), r.getMinY()), t),
      PointApplyAffineTransform(Point(r.getMinX(), r.getMaxY()), t),
      PointApplyAffineTransform(Point(r.getMaxX(), r.getMaxY()), t),
  };
  // After a rotation any corner can be the outermost, so all four are compared. A 10 x 20
  // rectangle at the origin, turned by a quarter, gives (-20, 0, 20, 10).
  float x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace engine
