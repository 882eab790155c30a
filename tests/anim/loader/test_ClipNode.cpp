// Clip nodes drawn headless: what reaches the frame, and the scissor state around them.
#include <GLES2/gl2.h>

#include "anim/loader/ClipNode.h"
#include "engine/LayerColor.h"
#include "tests/engine/gl/GLTestSupport.h"

namespace {

using engine::Point;
using engine::Rect;
using kivotest::RGBA;

// Draws clip nodes into a small frame and reads pixels back, or calls visit() directly and
// compares the GL scissor state before and after. The pixel tests put a white layer larger than
// the frame under a clip, so the white area is the clip itself, and anything cut away stays black.
// The state tests keep their nodes out of the scene and set the scissor by hand, to show that a
// clip leaves the state as it found it.
constexpr RGBA kWhite{255, 255, 255, 255};
constexpr RGBA kBlack{0, 0, 0, 255};

// The box is compared even when the test is off, because GL keeps the two separately and a changed
// box would show up as soon as someone enables the test.
struct ScissorState {
  bool enabled;
  GLint box[4];
  bool operator==(const ScissorState& o) const {
    return enabled == o.enabled && box[0] == o.box[0] && box[1] == o.box[1] && box[2] == o.box[2] && box[3] == o.box[3];
  }
};
std::ostream& operator<<(std::ostream& os, const ScissorState& s) {
  return os << (s.enabled ? "on " : "off ") << s.box[0] << "," << s.box[1] << "," << s.box[2] << "," << s.box[3];
}
ScissorState scissorState() {
  ScissorState s{glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, {}};
  glGetIntegerv(GL_SCISSOR_BOX, s.box);
  return s;
}

class ClipNodeTest : public kivotest::GLTest {
 protected:
  void TearDown() override {
    // The director is shared by all tests, so the factor is put back here, where it happens even
    // after a failed assertion.
    engine::Director::getInstance()->setContentScaleFactor(1);
    kivotest::GLTest::TearDown();
  }
  // A white layer far larger than the frame, so whatever a clip lets through is white.
  static engine::LayerColor* paint() {
    engine::LayerColor* layer = engine::LayerColor::create(engine::Color4B(255, 255, 255, 255), 800, 800);
    layer->setPosition(Point(-400, -400));
    return layer;
  }
  // Every probe of the frame: white exactly inside the rectangle (x0, y0)..(x1, y1) in pixels.
  void expectWhiteOnlyIn(int x0, int y0, int x1, int y1) {
    // Samples every third pixel, starting at 1. An empty rectangle makes inside false throughout,
    // so the whole frame must then be black.
    for (int y = 1; y < kivotest::kFrameH; y += 3)
      for (int x = 1; x < kivotest::kFrameW; x += 3) {
        const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
        // An assertion, so that the first wrong pixel ends the scan instead of reporting hundreds;
        // it leaves only this helper, not the calling test.
        ASSERT_EQ(pixel(x, y), inside ? kWhite : kBlack) << "at " << x << "," << y;
      }
  }
};

TEST_F(ClipNodeTest, NestedClipsDrawOnlyInTheIntersection) {
  // The outer clip covers 10..70 on both axes. The inner one, moved by 40, covers 40..100, which
  // leaves 40..70 in common.
  ClipNode* outer = ClipNode::clipNode(Rect(10, 10, 60, 60));
  ClipNode* inner = ClipNode::clipNode(Rect(0, 0, 60, 60));
  inner->setPosition(Point(40, 40));
  inner->addChild(paint());
  outer->addChild(inner);
  scene->addChild(outer);
  frame();
  expectWhiteOnlyIn(40, 40, 70, 70);
}

TEST_F(ClipNodeTest, DisjointNestedClipsDrawNothing) {
  ClipNode* outer = ClipNode::clipNode(Rect(0, 0, 30, 30));
  ClipNode* inner = ClipNode::clipNode(Rect(0, 0, 30, 30));
  // The inner clip now starts at (100, 60), beyond the outer one's edge at 30. An empty
  // intersection must hide everything and not be taken for no clip.
  inner->setPosition(Point(100, 60));
  inner->addChild(paint());
  outer->addChild(inner);
  scene->addChild(outer);
  frame();
  expectWhiteOnlyIn(0, 0, 0, 0);
}

TEST_F(ClipNodeTest, SiblingAfterAClipIsNotClipped) {
  ClipNode* clip = ClipNode::clipNode(Rect(0, 0, 20, 20));
  clip->addChild(paint());
  scene->addChild(clip);
  engine::LayerColor* strip = engine::LayerColor::create(engine::Color4B(255, 255, 255, 255), 10, 10);
  // Well outside the clip's 0..20, so the strip would vanish if the scissor were still on when the
  // sibling is drawn.
  strip->setPosition(Point(100, 100));
  scene->addChild(strip);
  frame();
  EXPECT_EQ(pixel(5, 5), kWhite);
  EXPECT_EQ(pixel(105, 105), kWhite);
  EXPECT_EQ(pixel(50, 50), kBlack);
}

TEST_F(ClipNodeTest, ScissorStateIsRestoredAfterTheSubtree) {
  frame();  // context current, matrices set
  ClipNode* outer = ClipNode::clipNode(Rect(10, 10, 60, 60));
  outer->addChild(ClipNode::clipNode(Rect(5, 5, 10, 10)));
  // The node is never added to the scene, so this reference is what keeps it alive through the
  // direct visits until the release at the end.
  outer->retain();

  glDisable(GL_SCISSOR_TEST);
  // The values differ from either clip's region, so a box left over from the subtree cannot pass
  // for the restored one.
  glScissor(1, 2, 3, 4);
  const ScissorState off = scissorState();
  outer->visit();
  EXPECT_EQ(scissorState(), off);

  glEnable(GL_SCISSOR_TEST);
  glScissor(7, 8, 90, 80);
  const ScissorState on = scissorState();
  outer->visit();
  EXPECT_EQ(scissorState(), on);
  glDisable(GL_SCISSOR_TEST);
  outer->release();
}

TEST_F(ClipNodeTest, InvisibleClipChangesNoGLState) {
  frame();
  ClipNode* clip = ClipNode::clipNode(Rect(10, 10, 60, 60));
  clip->addChild(ClipNode::clipNode(Rect(0, 0, 5, 5)));
  clip->setVisible(false);
  clip->retain();
  // Tried with the scissor off and on, since a clip that wrongly ran could disturb either the
  // switch or the box.
  for (bool enabled : {false, true}) {
    if (enabled)
      glEnable(GL_SCISSOR_TEST);
    else
      glDisable(GL_SCISSOR_TEST);
    glScissor(3, 4, 5, 6);
    const ScissorState before = scissorState();
    clip->visit();
    EXPECT_EQ(scissorState(), before);
  }
  glDisable(GL_SCISSOR_TEST);
  clip->release();
}

TEST_F(ClipNodeTest, RotatedClipUsesTheBoundingRectangleOfItsRegion) {
  // A 20 x 20 square about the node's origin, turned 45 degrees: its world bounding
  // rectangle is 28.3 wide, centred on (80, 60); GL rounds it outwards to pixels 65..94.
  ClipNode* clip = ClipNode::clipNode(Rect(-10, -10, 20, 20));
  clip->setPosition(Point(80, 60));
  clip->setRotation(45);
  clip->addChild(paint());
  scene->addChild(clip);
  frame();
  // (12, 12) from the centre is inside the rectangle's half width of 14.14, but 12 + 12 = 24
  // exceeds the 14.14 that bounds the turned square.
  EXPECT_EQ(pixel(80 + 12, 60 + 12), kWhite) << "a corner of the rectangle, outside the turned square";
  EXPECT_EQ(pixel(80 - 12, 60 - 12), kWhite);
  // 80 + 17 = 97 lies beyond the last clipped pixel, 94.
  EXPECT_EQ(pixel(80 + 17, 60), kBlack);
  EXPECT_EQ(pixel(80, 60 - 17), kBlack);
}

TEST_F(ClipNodeTest, ContentScaleFactorLeavesTheClipWhereItsNodeIs) {
  engine::Director::getInstance()->setContentScaleFactor(2);
  ClipNode* clip = ClipNode::clipNode(Rect(0, 0, 30, 20));
  clip->setPosition(Point(40, 30));
  clip->addChild(paint());
  scene->addChild(clip);
  frame();
  // The same rectangle as with a factor of 1: x from 40 to 40 + 30, y from 30 to 30 + 20.
  expectWhiteOnlyIn(40, 30, 70, 50);
}

TEST_F(ClipNodeTest, UnclippedUntilARegionIsSet) {
  ClipNode* clip = ClipNode::clipNode();
  EXPECT_FALSE(clip->isClipping());
  clip->setClipRegion(Rect(1, 2, 3, 4));
  EXPECT_TRUE(clip->isClipping());
  EXPECT_EQ(clip->getClipRegion(), Rect(1, 2, 3, 4));
  clip->removeClipRegion();
  EXPECT_FALSE(clip->isClipping());
  EXPECT_EQ(clip->getClipRegion(), Rect());
  clip->addChild(paint());
  scene->addChild(clip);
  frame();
  // Far from the region that was set and removed. An empty region after removal has to mean no
  // clipping, not a clip of zero size.
  EXPECT_EQ(pixel(150, 110), kWhite);
}

TEST_F(ClipNodeTest, FrameCarriesItsBoxAndDoesNotClip) {
  MCFrame* frameNode = MCFrame::createWithBox(Rect(5, 6, 30, 40));
  ASSERT_NE(frameNode, nullptr);
  EXPECT_EQ(frameNode->getNodeType(), 7);
  EXPECT_EQ(frameNode->mcBoundingBox, Rect(5, 6, 30, 40));
  EXPECT_EQ(frameNode->getContentSize(), engine::Size(30, 40));
  EXPECT_FALSE(frameNode->isClipping());
  // The box alone does not clip; it takes effect once set as the region, giving 5..35 by 6..46.
  frameNode->setClipRegion(frameNode->mcBoundingBox);
  frameNode->addChild(paint());
  scene->addChild(frameNode);
  frame();
  expectWhiteOnlyIn(5, 6, 35, 46);
}

}  // namespace
