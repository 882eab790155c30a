// Node transforms against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/Director.h"
#include "engine/MatrixStack.h"
#include "engine/Node.h"

using namespace engine;

namespace {

// The cases fill this by position, so the order of the fields matters: content, anchor, position,
// two rotations, two scales, two skews, then the flag. Values left out keep the defaults, which
// leave the content unturned, unscaled and unsheared.
struct Props {
  Size content;
  Point anchor;
  Point position;
  float rotationX = 0, rotationY = 0;
  float scaleX = 1, scaleY = 1;
  float skewX = 0, skewY = 0;
  bool ignoreAnchor = false;
};

// Sets every property through its public setter, so the cases also exercise those. The caller gets
// the node without a reference of its own and must not release it. It stays valid until the
// fixture drains the pool.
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

// A macro rather than a function, so that a failure is reported at the line of the test using it.
// The first argument is evaluated once into a local, and the do-while makes the whole a single
// statement, usable after an if or in a loop without braces.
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
      {"skew with a uniform scale", {{10, 10}, {0, 0}, {0, 0}, 0, 0, 2, 2, 45, 0}, {0, 10}, {20, 20}},
      // The content is sheared first, then scaled: (0,10) -> (10,10) -> (20,10).
      {"skew x shears the unscaled content", {{10, 10}, {0, 0}, {0, 0}, 0, 0, 2, 1, 45, 0}, {0, 10}, {20, 10}},
      {"skew y shears the unscaled content", {{10, 10}, {0, 0}, {0, 0}, 0, 0, 1, 3, 0, 45}, {10, 0}, {10, 30}},
      // (5,5) -> skew x (10,5) -> scale (20,5) -> 90 cw (5,-20) -> + (100,100).
      {"rotation, skew, anchor and scale", {{10, 10}, {0.5f, 0.5f}, {100, 100}, 90, 90, 2, 1, 45, 0}, {10, 10}, {105, 80}},
      {"rotation, skew, anchor and scale, origin", {{10, 10}, {0.5f, 0.5f}, {100, 100}, 90, 90, 2, 1, 45, 0}, {0, 0}, {95, 120}},
      // x axis to (0,-1), y axis to (-1,0).
      {"separate axis rotations", {{0, 0}, {0, 0}, {0, 0}, 90, -90}, {1, 2}, {-2, -1}},
      {"ignored anchor puts the corner at the position", {{100, 50}, {0.5f, 0.5f}, {10, 10}, 0, 0, 1, 1, 0, 0, true}, {0, 0}, {10, 10}},
      // Still pivots on the centre (60,35): (0,0) is (-50,-25) from it, turned half round.
      {"ignored anchor still pivots on the anchor", {{100, 50}, {0.5f, 0.5f}, {10, 10}, 180, 180, 1, 1, 0, 0, true}, {0, 0}, {110, 60}},
  };
  // Each case is checked both ways, so parentToNodeTransform is held to the same hand-worked
  // numbers. Positive rotation is clockwise, a quarter turn taking (x, y) to (y, -x). For the far
  // corner, (100, 50) is (50, 25) from the anchor, scaled (100, 50), turned (50, -100), and plus
  // (200, 100) gives (250, 0).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node* n = makeNode(c.props);
    EXPECT_POINT(PointApplyAffineTransform(c.local, n->nodeToParentTransform()), c.parent.x, c.parent.y);
    EXPECT_POINT(PointApplyAffineTransform(c.parent, n->parentToNodeTransform()), c.local.x, c.local.y);
  }
}

TEST_F(NodeTransform, BoundingBoxCoversTheTransformedContent) {
  // The same node as in the rotation cases above. The content of 100x50 doubles to 200x100 and the
  // quarter turn swaps the sides, giving 100x200 centred on (200, 100).
  Node* n = makeNode({{100, 50}, {0.5f, 0.5f}, {200, 100}, 90, 90, 2, 2});
  Rect bb = n->boundingBox();
  EXPECT_NEAR(bb.origin.x, 150, 1e-3f);
  EXPECT_NEAR(bb.origin.y, 0, 1e-3f);
  EXPECT_NEAR(bb.size.width, 100, 1e-3f);
  EXPECT_NEAR(bb.size.height, 200, 1e-3f);
}

TEST_F(NodeTransform, ChangesAfterAReadAreSeen) {
  Node* n = makeNode({{10, 10}, {0, 0}, {0, 0}});
  // Reads the transform once before anything changes, so that a value kept from this read would
  // show up as stale in the steps below.
  EXPECT_POINT(n->convertToWorldSpace(Point(1, 1)), 1, 1);
  // The steps build on each other and cannot be reordered. After the move and the scale, (1,1)
  // lands on 10 + 3 = 13 and 3. The half turn makes that 10 - 3 = 7 and -3. The additional
  // transform acts last, in the parent's space, so its 5 is neither scaled nor turned: 3 + 5 = 8.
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
  // The same world point measured from the corner gives the anchor's own offset: half of 20 by
  // half of 10.
  EXPECT_POINT(leaf->convertToNodeSpace(Point(114, 132)), 10, 5);
  // Moving an ancestor moves every descendant's world position.
  root->setPosition(0, 0);
  // With the root at the origin only its scale is left: 2 * (7, 16).
  EXPECT_POINT(leaf->convertToWorldSpaceAR(Point(0, 0)), 14, 32);
  AffineTransform w = leaf->nodeToWorldTransform();
  // Going to the world and back must give the identity, with ones on the diagonal and no
  // translation.
  AffineTransform back = AffineTransformConcat(w, leaf->worldToNodeTransform());
  EXPECT_NEAR(back.a, 1, 1e-5f);
  EXPECT_NEAR(back.d, 1, 1e-5f);
  EXPECT_NEAR(back.tx, 0, 1e-3f);
  EXPECT_NEAR(back.ty, 0, 1e-3f);
}

TEST_F(NodeTransform, LayersAndScenesFillTheWindowWithTheCornerAtTheirPosition) {
  Layer* layer = Layer::create();
  Scene* scene = Scene::create();
  // The casts give both elements one type, without which the braced list has no type for the loop
  // to deduce.
  for (Node* n : {static_cast<Node*>(layer), static_cast<Node*>(scene)}) {
    EXPECT_TRUE(n->isIgnoreAnchorPointForPosition());
    n->setContentSize(Size(640, 960));
    n->setPosition(5, 6);
    // The size is set before this check, so an anchor away from the corner would shift the result
    // unless the node ignored it for positioning.
    EXPECT_POINT(n->convertToWorldSpace(Point(0, 0)), 5, 6);
  }
}

TEST_F(NodeTransform, VisitHandsEachDrawItsWorldMatrix) {
  // Each draw sees the model-view matrix equal to its node-to-world transform.
  struct Capture : Node {
    // Starts at zero, so a node that was never drawn compares against known values and not
    // leftover memory.
    float seen[16] = {};
    void draw() override {
      const float* m = MatrixStack::current()->modelView();
      // Takes a copy because the pointer refers to the stack's current matrix, which changes as
      // the visit goes on.
      std::copy(m, m + 16, seen);
    }
  };
  Capture* root = new Capture();
  root->autorelease();
  Capture* child = new Capture();
  child->autorelease();
  root->setPosition(100, 50);
  root->setScale(2);
  child->setContentSize(Size(10, 10));
  child->setAnchorPoint(Point(0.5f, 0.5f));
  child->setPosition(5, 5);
  child->setRotation(30);
  child->setSkewY(10);
  root->addChild(child, -1);
  // The comparison with node-to-world transforms holds only if the visit starts from an identity
  // matrix, and an earlier user of the shared stack may have left something else.
  MatrixStack::current()->reset();
  root->visit();
  for (Capture* c : {root, child}) {
    float expected[16];
    MatrixStack::affineToMatrix(c->nodeToWorldTransform(), expected);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(c->seen[i], expected[i], 1e-4f) << i;
  }
  // The visit has to undo whatever it put on the stack, or the matrices of one frame would pile up
  // onto the next.
  EXPECT_EQ(MatrixStack::current()->depth(), 1u);
}

TEST_F(NodeTransform, OrthographicProjectionMapsTheWindowOntoClipSpace) {
  MatrixStack* ms = MatrixStack::current();
  ms->reset();
  ms->setProjectionOrtho(0, 640, 0, 960, -1024, 1024);
  // The translation acts on points before the projection does: x = -320 becomes 0, the left edge,
  // and so clip -1, while x = 320 becomes 640 and clip 1.
  ms->translate(320, 0, 0);
  float mvp[16];
  ms->getMVP(mvp);
  struct Case {
    float x, y, cx, cy;
  } cases[] = {{-320, 0, -1, -1}, {320, 960, 1, 1}, {0, 480, 0, 0}};
  for (const Case& c : cases) {
    // The matrix is stored by columns, so x, y and the translation are found at offsets 0, 4 and
    // 12 of a row. The z term is left out because the points lie at z = 0.
    float clipX = mvp[0] * c.x + mvp[4] * c.y + mvp[12];
    float clipY = mvp[1] * c.x + mvp[5] * c.y + mvp[13];
    float w = mvp[3] * c.x + mvp[7] * c.y + mvp[15];
    EXPECT_NEAR(clipX / w, c.cx, 1e-5f);
    EXPECT_NEAR(clipY / w, c.cy, 1e-5f);
  }
  ms->reset();
}

TEST_F(NodeTransform, OpacityAndColourCascadeToChildrenThatCarryThem) {
  NodeRGBA* parent = NodeRGBA::create();
  NodeRGBA* child = NodeRGBA::create();
  LayerColor* layer = LayerColor::create(Color4B(255, 100, 0, 200), 10, 20);
  parent->addChild(child);
  parent->addChild(layer);
  parent->setCascadeOpacityEnabled(true);
  parent->setCascadeColorEnabled(true);
  parent->setOpacity(128);
  parent->setColor(Color3B(255, 128, 0));
  // The child's own value is untouched by the cascade. Only the displayed one is scaled: 255 * 128
  // / 255 = 128.
  EXPECT_EQ(child->getOpacity(), 255);
  EXPECT_EQ(child->getDisplayedOpacity(), 128);
  EXPECT_EQ(child->getDisplayedColor(), Color3B(255, 128, 0));
  // Integer arithmetic cuts 100.39 down to 100.
  EXPECT_EQ(layer->getDisplayedOpacity(), 100);  // 200 * 128 / 255
  // Colours are held as four floats from 0 to 1 for each corner, so index 3 is the first corner's
  // alpha and index 1 its green.
  EXPECT_NEAR(layer->getSquareColors()[3], 100 / 255.0f, 1e-6f);
  EXPECT_NEAR(layer->getSquareColors()[1], 50 / 255.0f, 1e-6f);  // 100 * 128 / 255
  // A child's own change keeps its parent's share.
  child->setOpacity(128);
  // 128 * 128 / 255 is 64.25, cut to 64.
  EXPECT_EQ(child->getDisplayedOpacity(), 64);
  // Without cascading, children show their own values.
  parent->setCascadeOpacityEnabled(false);
  child->setOpacity(200);
  EXPECT_EQ(child->getDisplayedOpacity(), 200);
  // The colour layer's corners follow its size.
  layer->changeWidthAndHeight(30, 40);
  const float* v = layer->getSquareVertices();
  // Vertices are pairs of x and y, so entries 6 and 7 are the fourth corner, the one opposite the
  // origin.
  EXPECT_EQ(v[6], 30);
  EXPECT_EQ(v[7], 40);
}

TEST_F(NodeTransform, ChildrenAddedAfterTheParentsColourTakeItOnAndDropItOnLeaving) {
  NodeRGBA* parent = NodeRGBA::create();
  parent->setCascadeOpacityEnabled(true);
  parent->setCascadeColorEnabled(true);
  parent->setOpacity(128);
  parent->setColor(Color3B(255, 128, 0));
  // A cascading child with its own child, added afterwards: the grandchild gets both shares.
  NodeRGBA* child = NodeRGBA::create();
  child->setCascadeOpacityEnabled(true);
  child->setOpacity(128);
  NodeRGBA* grandchild = NodeRGBA::create();
  // Attached before the child has a parent, so the parent's share has to travel down through two
  // levels when the child is added.
  child->addChild(grandchild);
  LayerColor* layer = LayerColor::create(Color4B(255, 255, 255, 255), 10, 10);
  parent->addChild(child);
  parent->addChild(layer);
  EXPECT_EQ(child->getDisplayedOpacity(), 64);
  // The child's 64 is already the product of both shares, and the grandchild's own 255 leaves it
  // as it is.
  EXPECT_EQ(grandchild->getDisplayedOpacity(), 64 * 255 / 255);
  EXPECT_EQ(child->getDisplayedColor(), Color3B(255, 128, 0));
  EXPECT_EQ(layer->getDisplayedOpacity(), 128);
  EXPECT_NEAR(layer->getSquareColors()[1], 128 / 255.0f, 1e-6f);  // the drawn corners too

  // Leaving, a child shows its own values again.
  layer->retain();
  parent->removeChild(layer);
  EXPECT_EQ(layer->getDisplayedOpacity(), 255);
  EXPECT_EQ(layer->getDisplayedColor(), Color3B(255, 255, 255));
  layer->release();

  // Cascading switched on later reaches the children present; switched off, releases them.
  NodeRGBA* late = NodeRGBA::create();
  late->setOpacity(100);
  NodeRGBA* kid = NodeRGBA::create();
  late->addChild(kid);
  // Cascading is still off at this point, so the parent's 100 has no effect on the new child.
  EXPECT_EQ(kid->getDisplayedOpacity(), 255);
  late->setCascadeOpacityEnabled(true);
  EXPECT_EQ(kid->getDisplayedOpacity(), 100);
  late->setCascadeOpacityEnabled(false);
  EXPECT_EQ(kid->getDisplayedOpacity(), 255);
}
