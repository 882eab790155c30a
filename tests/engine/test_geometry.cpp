/*
 * Checks the rectangle and affine-transform arithmetic against results worked out by hand, with no
 * director, view or GL context. Tests build their inputs from literals and share no state, so they
 * can run in any order. The transform tests push points or rectangles through a matrix and compare
 * where they land, which pins down the order of composition and the direction of rotation rather
 * than just the stored coefficients.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Geometry.h"

using namespace engine;

namespace {
// Compares with an absolute tolerance, since a rotation by a float approximation of pi does not
// land on whole numbers. Each component has its own check, so a failure shows which one is off.
void expectNear(const Rect& r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.origin.x, x, 1e-4f);
  EXPECT_NEAR(r.origin.y, y, 1e-4f);
  EXPECT_NEAR(r.size.width, w, 1e-4f);
  EXPECT_NEAR(r.size.height, h, 1e-4f);
}
}  // namespace

TEST(Geometry, ContainmentIncludesEveryEdge) {
  Rect r(10, 20, 30, 40);
  struct Case {
    Point p;
    bool inside;
  } cases[] = {
      {{10, 20}, true},   {{40, 60}, true},      {{10, 60}, true},     {{40, 20}, true},
      {{25, 40}, true},   {{9.999f, 30}, false}, {{40.01f, 30}, false}, {{20, 19.99f}, false},
      {{20, 60.01f}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(r.containsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
  // A rectangle of no size still holds its own origin.
  EXPECT_TRUE(Rect(5, 5, 0, 0).containsPoint(Point(5, 5)));
}

TEST(Geometry, IntersectionAndUnion) {
  Rect a(0, 0, 10, 10);
  struct Case {
    Rect b;
    bool meets;
    Rect common;
  } cases[] = {
      {Rect(5, 5, 10, 10), true, Rect(5, 5, 5, 5)},
      {Rect(10, 0, 5, 5), true, Rect(10, 0, 0, 5)},  // touching edges meet
      {Rect(11, 0, 5, 5), false, Rect()},
      {Rect(2, 2, 3, 3), true, Rect(2, 2, 3, 3)},
      {Rect(-5, 3, 30, 1), true, Rect(0, 3, 10, 1)},
  };
  // Meeting is symmetric, so it is asked from both sides. A pair that does not meet must give the
  // default Rect() as its intersection.
  for (const Case& c : cases) {
    EXPECT_EQ(a.intersectsRect(c.b), c.meets);
    EXPECT_EQ(c.b.intersectsRect(a), c.meets);
    EXPECT_TRUE(a.intersection(c.b).equals(c.common));
  }
  // Left is min(0, 20) = 0, bottom min(0, -5) = -5, right max(10, 25) = 25 and top max(10, 0) =
  // 10, hence a size of 25 by 15.
  EXPECT_TRUE(a.unionWithRect(Rect(20, -5, 5, 5)).equals(Rect(0, -5, 25, 15)));
}

TEST(Geometry, ConcatAppliesFirstThenSecond) {
  AffineTransform scale = AffineTransformMake(2, 0, 0, 3, 0, 0);
  AffineTransform move = AffineTransformMake(1, 0, 0, 1, 10, 20);
  Point p(1, 1);
  // Scale then move: (2, 3) + (10, 20); move then scale: (11, 21) * (2, 3).
  EXPECT_EQ(PointApplyAffineTransform(p, AffineTransformConcat(scale, move)), Point(12, 23));
  EXPECT_EQ(PointApplyAffineTransform(p, AffineTransformConcat(move, scale)), Point(22, 63));
  // The helpers act before the transform they are given.
  EXPECT_EQ(PointApplyAffineTransform(p, AffineTransformTranslate(scale, 10, 20)), Point(22, 63));
  EXPECT_EQ(PointApplyAffineTransform(p, AffineTransformScale(move, 2, 3)), Point(12, 23));
  Point r = PointApplyAffineTransform(Point(1, 0), AffineTransformRotate(AffineTransformIdentity, float(M_PI / 2)));
  EXPECT_TRUE(r.fuzzyEquals(Point(0, 1), 1e-6f));  // counter-clockwise
}

TEST(Geometry, InverseUndoesTransform) {
  const AffineTransform ts[] = {
      AffineTransformMake(2, 0.5f, -1, 3, 7, -4),
      AffineTransformMake(0, 1, -1, 0, 100, 50),
      AffineTransformMake(0.25f, 0, 0, 4, -3, 2),
  };
  // The determinants are 6.5, 1 and 1, so each of these can be inverted. The flat one below has
  // 1*4 - 2*2 = 0.
  for (const AffineTransform& t : ts) {
    AffineTransform inv = AffineTransformInvert(t);
    for (Point p : {Point(0, 0), Point(3, -8), Point(120.5f, 33)}) {
      Point back = PointApplyAffineTransform(PointApplyAffineTransform(p, t), inv);
      EXPECT_TRUE(back.fuzzyEquals(p, 1e-3f)) << back.x << "," << back.y;
    }
  }
  // A singular transform has no inverse and comes back as it was.
  AffineTransform flat = AffineTransformMake(1, 2, 2, 4, 5, 6);
  EXPECT_TRUE(AffineTransformEqualToTransform(AffineTransformInvert(flat), flat));
}

TEST(Geometry, RectThroughTransformIsBoundingRectOfCorners) {
  // 90 degrees about the origin: (0,0,4,2) becomes (-2,0,2,4).
  AffineTransform rot = AffineTransformRotate(AffineTransformIdentity, float(M_PI / 2));
  expectNear(RectApplyAffineTransform(Rect(0, 0, 4, 2), rot), -2, 0, 2, 4);
  // 45 degrees: a 2x2 square centred on the origin spans +-sqrt(2) on both axes.
  AffineTransform r45 = AffineTransformRotate(AffineTransformIdentity, float(M_PI / 4));
  float s = std::sqrt(2.0f);
  expectNear(RectApplyAffineTransform(Rect(-1, -1, 2, 2), r45), -s, -s, 2 * s, 2 * s);
  // Mirroring keeps a positive size.
  expectNear(RectApplyAffineTransform(Rect(1, 1, 2, 3), AffineTransformMake(-1, 0, 0, 1, 0, 0)), -3, 1, 2, 3);
}
