// Node transforms against values worked out by hand.
#include <gtest/gtest.h>

#include "engine/Director.h"
#include "engine/Node.h"

using namespace engine;

namespace {

struct Props {
  Size content;
  Point anchor;
  Point position;
  float rotationX = 0, rotationY = 0;
  float scaleX = 1, scaleY = 1;
  float skewX = 0, skewY = 0;
  bool ignoreAnchor = false;
};

Node* makeNode(const Props& p) {
  Node* n = Node::create();
  n->setContentSize(p.content);
  n->setAnchorPoint(p.anchor);
  n->setPosition(p.position);
  n->setRotationX(p.rotationX);
  n->setRotationY(p.rotationY);
  n->setScaleX(p.scaleX);
  n->setScaleY(p.scaleY);
  n->setSkewX(p.skewX);
  n->setSkewY(p.skewY);
  n->ignoreAnchorPointForPosition(p.ignoreAnchor);
  return n;
}

#define EXPECT_POINT(actual, ex, ey)              \
  do {                                            \
    Point _a = (actual);                          \
    EXPECT_NEAR(_a.x, (ex), 1e-3f) << "x";        \
    EXPECT_NEAR(_a.y, (ey), 1e-3f) << "y";        \
  } while (0)

class NodeTransform : public testing::Test {
 protected:
  void TearDown() override { AutoreleasePool::current()->drain(); }
};

}  // namespace

TEST_F(NodeTransform, LocalPointsReachTheParentWhereWorkedOut) {
  struct Case {
    const char* what;
    Props props;
    Point local;
    Point parent;
  } cases[] = {
      {"translation only", {{10, 10}, {0, 0}, {5, 7}}, {1, 2}, {6, 9}},
      {"anchor offsets the content", {{100, 50}, {0.5f, 0.5f}, {200, 100}}, {0, 0}, {150, 75}},
      // Anchor (50,25), scale 2, 90 degrees clockwise: (-50,-25) -> (-100,-50) -> (-50,100).
      {"rotation, scale and anchor", {{100, 50}, {0.5f, 0.5f}, {200, 100}, 90, 90, 2, 2}, {0, 0}, {150, 200}},
      {"rotation, scale and anchor, far corner", {{100, 50}, {0.5f, 0.5f}, {200, 100}, 90, 90, 2, 2}, {100, 50}, {250, 0}},
      {"rotation, scale and anchor, bottom right", {{100, 50}, {0.5f, 0.5f}, {200, 100}, 90, 90, 2, 2}, {100, 0}, {150, 0}},
      {"skew x shears along x by y", {{10, 10}, {0, 0}, {0, 0}, 0, 0, 1, 1, 45, 0}, {0, 10}, {10, 10}},
      {"skew y shears along y by x", {{10, 10}, {0, 0}, {0, 0}, 0, 0, 1, 1, 0, 45}, {10, 0}, {10, 10}},
      {"skew acts on the scaled content", {{10, 10}, {0, 0}, {0, 0}, 0, 0, 2, 2, 45, 0}, {0, 10}, {20, 20}},
      // (5,5) -> scale (10,5) -> skew x (15,5) -> 90 cw (5,-15) -> + (100,100).
      {"rotation, skew, anchor and scale", {{10, 10}, {0.5f, 0.5f}, {100, 100}, 90, 90, 2, 1, 45, 0}, {10, 10}, {105, 85}},
      {"rotation, skew, anchor and scale, origin", {{10, 10}, {0.5f, 0.5f}, {100, 100}, 90, 90, 2, 1, 45, 0}, {0, 0}, {95, 115}},
      // x axis to (0,-1), y axis to (-1,0).
      {"separate axis rotations", {{0, 0}, {0, 0}, {0, 0}, 90, -90}, {1, 2}, {-2, -1}},
      {"ignored anchor puts the corner at the position", {{100, 50}, {0.5f, 0.5f}, {10, 10}, 0, 0, 1, 1, 0, 0, true}, {0, 0}, {10, 10}},
      // Still pivots on the centre (60,35): (0,0) is (-50,-25) from it, turned half round.
      {"ignored anchor still pivots on the anchor", {{100, 50}, {0.5f, 0.5f}, {10, 10}, 180, 180, 1, 1, 0, 0, true}, {0, 0}, {110, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node* n = makeNode(c.props);
    EXPECT_POINT(PointApplyAffineTransform(c.local, n->nodeToParentTransform()), c.parent.x, c.parent.y);
    EXPECT_POINT(PointApplyAffineTransform(c.parent, n->parentToNodeTransform()), c.local.x, c.local.y);
  }
}

TEST_F(NodeTransform, BoundingBoxCoversTheTransformedContent) {
  Node* n = makeNode({{100, 50}, {0.5f, 0.5f}, {200, 100}, 90, 90, 2, 2});
  Rect bb = n->boundingBox();
  EXPECT_NEAR(bb.origin.x, 150, 1e-3f);
  EXPECT_NEAR(bb.origin.y, 0, 1e-3f);
  EXPECT_NEAR(bb.size.width, 100, 1e-3f);
  EXPECT_NEAR(bb.size.height, 200, 1e-3f);
}

TEST_F(NodeTransform, ChangesAfterAReadAreSeen) {
  Node* n = makeNode({{10, 10}, {0, 0}, {0, 0}});
  EXPECT_POINT(n->convertToWorldSpace(Point(1, 1)), 1, 1);
  struct Step {
    std::function<void()> change;
    Point expected;  // of local (1,1)
  } steps[] = {
      {[&] { n->setPosition(10, 0); }, {11, 1}},
      {[&] { n->setScale(3); }, {13, 3}},
      {[&] { n->setRotation(180); }, {7, -3}},
      {[&] { n->setAnchorPoint(Point(0.1f, 0.1f)); }, {10, 0}},  // (1,1) is the anchor now
      {[&] { n->setContentSize(Size(20, 20)); }, {13, 3}},       // anchor at (2,2): 3 * (-1,-1) turned
      {[&] { n->setAdditionalTransform(AffineTransformMake(1, 0, 0, 1, 0, 5)); }, {13, 8}},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_POINT(n->convertToWorldSpace(Point(1, 1)), s.expected.x, s.expected.y);
  }
}

TEST_F(NodeTransform, WorldConversionsWalkEveryAncestor) {
  Node* root = makeNode({{0, 0}, {0, 0}, {100, 100}, 0, 0, 2, 2});
  Node* mid = makeNode({{0, 0}, {0, 0}, {10, 20}, 180, 180});
  Node* leaf = makeNode({{20, 10}, {0.5f, 0.5f}, {3, 4}, 0, 0, 1, 1, 0, 0});
  root->addChild(mid);
  mid->addChild(leaf);
  // mid: (1,0) -> (-1,0) + (10,20) = (9,20); root: *2 + 100 -> (118,140).
  EXPECT_POINT(mid->convertToWorldSpace(Point(1, 0)), 118, 140);
  EXPECT_POINT(mid->convertToNodeSpace(Point(118, 140)), 1, 0);
  // leaf's anchor sits at (3,4) in mid: turned (-3,-4) + (10,20) = (7,16); root: 100 + 2 * (7,16).
  EXPECT_POINT(leaf->convertToWorldSpaceAR(Point(0, 0)), 114, 132);
  EXPECT_POINT(leaf->convertToNodeSpaceAR(Point(114, 132)), 0, 0);
  EXPECT_POINT(leaf->convertToNodeSpace(Point(114, 132)), 10, 5);
  // Moving an ancestor moves every descendant's world position.
  root->setPosition(0, 0);
  EXPECT_POINT(leaf->convertToWorldSpaceAR(Point(0, 0)), 14, 32);
  AffineTransform w = leaf->nodeToWorldTransform();
  AffineTransform back = AffineTransformConcat(w, leaf->worldToNodeTransform());
  EXPECT_NEAR(back.a, 1, 1e-5f);
  EXPECT_NEAR(back.d, 1, 1e-5f);
  EXPECT_NEAR(back.tx, 0, 1e-3f);
  EXPECT_NEAR(back.ty, 0, 1e-3f);
}

TEST_F(NodeTransform, LayersAndScenesFillTheWindowWithTheCornerAtTheirPosition) {
  Layer* layer = Layer::create();
  Scene* scene = Scene::create();
  for (Node* n : {static_cast<Node*>(layer), static_cast<Node*>(scene)}) {
    EXPECT_TRUE(n->isIgnoreAnchorPointForPosition());
    n->setContentSize(Size(640, 960));
    n->setPosition(5, 6);
    EXPECT_POINT(n->convertToWorldSpace(Point(0, 0)), 5, 6);
  }
}
