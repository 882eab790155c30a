// Node casts by type code, bounding boxes and shader programs on node trees.
#include "anim/loader/ClipNode.h"
#include "anim/loader/NodeCasts.h"
#include "engine/Director.h"
#include "engine/LayerColor.h"
#include "engine/gl/GLProgram.h"
#include "engine/gl/LabelTTF.h"
#include "engine/gl/ShaderCache.h"
#include "engine/gl/Sprite.h"
#include "tests/engine/gl/GLTestSupport.h"

namespace {

using engine::Node;
using engine::Rect;

// Classes of the upper layers seen from here: the node part is not at the start of the
// object, so only a registered conversion gives the right pointer.
struct Padding {
  virtual ~Padding() = default;
  // Gives the first base some size, so that the node part starts further into the object.
  double bytes[3] = {};
};
class ProbeNode : public Padding, public engine::Node {
 public:
  // The code is set freely, so a probe can claim to be of a class that it is not.
  explicit ProbeNode(int type) { setNodeType(type); }
  // Returned by the bounding box function that BoundingBoxByNodeKind registers for code 1.
  Rect box;
};

// The pool owns the reference from new, so callers must not release the node and must retain it to
// keep it beyond the pool.
ProbeNode* autoreleasedProbe(int type) {
  auto* node = new ProbeNode(type);
  node->autorelease();
  return node;
}

template <int Type>
void* probeCast(Node* n) {
  // The cast back to ProbeNode moves the pointer to the start of the object before it becomes
  // void*; turning the Node pointer straight into void* would lose that shift.
  return static_cast<ProbeNode*>(n);
}

// The order of the fields matters: castsOf and the expected values fill them by position, and
// those left out are false. So {false, true} means a sprite and nothing else.
struct Casts {
  bool movieClip, sprite, ttf, richText, frame, rect, bmText, particle, model;
};
Casts castsOf(Node* n) {
  return {toMovieClip(n) != nullptr, toSprite(n) != nullptr, toTTFText(n) != nullptr, toTLRichTex(n) != nullptr,
          toFrame(n) != nullptr,     toRect(n) != nullptr,   toBMText(n) != nullptr,  toParticle(n) != nullptr,
          toTLModel(n) != nullptr};
}
bool operator==(const Casts& a, const Casts& b) {
  return a.movieClip == b.movieClip && a.sprite == b.sprite && a.ttf == b.ttf && a.richText == b.richText &&
         a.frame == b.frame && a.rect == b.rect && a.bmText == b.bmText && a.particle == b.particle &&
         a.model == b.model;
}

class NodeCastsTest : public kivotest::GLTest {};

TEST_F(NodeCastsTest, EachCastAcceptsOnlyItsTypeCode) {
  // Conversions for codes 1, 5 and 12 come from outside the cast functions, so they must be
  // registered before the casts can succeed.
  registerNodeCast(1, &probeCast<1>);
  registerNodeCast(5, &probeCast<5>);
  registerNodeCast(12, &probeCast<12>);
  struct Case {
    const char* what;
    Node* node;
    Casts expected;
  } cases[] = {
      {"null", nullptr, {}},
      {"plain node", Node::create(), {}},
      {"sprite", engine::Sprite::create(), {false, true}},
      {"TTF label (a sprite)", engine::LabelTTF::create("a", KIVO_TEST_FONT, 12), {false, true}},
      {"colour layer", engine::LayerColor::create(), {}},
      {"frame", MCFrame::createWithBox(Rect(0, 0, 1, 1)), {false, false, false, false, true}},
      {"clip node", ClipNode::clipNode(), {}},
      {"movie clip", autoreleasedProbe(1), {true}},
      {"rich text", autoreleasedProbe(5), {false, false, false, true}},
      {"model", autoreleasedProbe(12), {false, false, false, false, false, false, false, false, true}},
      // Codes of classes it is not: never handed out as those classes.
      {"claims sprite", autoreleasedProbe(2), {}},
      {"claims frame", autoreleasedProbe(7), {}},
      {"claims TTF label", autoreleasedProbe(4), {}},
  };
  for (const Case& c : cases) EXPECT_TRUE(castsOf(c.node) == c.expected) << c.what;
}

TEST_F(NodeCastsTest, RegisteredCastsAdjustThePointer) {
  registerNodeCast(12, &probeCast<12>);
  ProbeNode* model = new ProbeNode(12);
  Node* asNode = model;
  // If both addresses were equal, the next check would pass even without any adjustment.
  ASSERT_NE(static_cast<void*>(asNode), static_cast<void*>(model));
  EXPECT_EQ(static_cast<void*>(toTLModel(asNode)), static_cast<void*>(model));
  EXPECT_EQ(toMovieClip(asNode), nullptr) << "a model is no movie clip";
  model->release();

  // A type whose class never registered casts to null.
  registerNodeCast(1, nullptr);
  ProbeNode* clip = new ProbeNode(1);
  EXPECT_EQ(toMovieClip(clip), nullptr);
  clip->release();
}

TEST_F(NodeCastsTest, BoundingBoxByNodeKind) {
  Node* plain = Node::create();
  plain->setContentSize(engine::Size(100, 40));
  plain->setAnchorPoint(engine::Point(0.5f, 0.5f));
  EXPECT_EQ(getBoundingBox(plain), Rect(-50, -20, 100, 40));
  // A content scale of 2 halves the whole box: -50, -20, 100, 40 becomes -25, -10, 50, 20.
  engine::Director::getInstance()->setContentScaleFactor(2);
  EXPECT_EQ(getBoundingBox(plain), Rect(-25, -10, 50, 20));
  // The scale belongs to the shared Director, so it has to be put back before the next boxes are
  // measured.
  engine::Director::getInstance()->setContentScaleFactor(1);

  MCFrame* frame = MCFrame::createWithBox(Rect(3, 4, 5, 6));
  frame->setAnchorPoint(engine::Point(1, 1));
  // A frame reports the box it was created with and ignores its anchor, which would otherwise move
  // the origin to -5, -6.
  EXPECT_EQ(getBoundingBox(frame), Rect(3, 4, 5, 6));

  ProbeNode* rich = new ProbeNode(5);
  rich->setContentSize(engine::Size(30, 10));
  // 30 / 2 = 15 and -10 / 2 = -5, the same origin scripts get for a label of this size.
  EXPECT_EQ(getBoundingBox(rich), Rect(15, -5, 30, 10));
  rich->release();

  registerNodeBoundingBox(1, [](Node* n) { return static_cast<ProbeNode*>(n)->box; });
  ProbeNode* clip = new ProbeNode(1);
  clip->box = Rect(-7, -8, 14, 16);
  // A content size unlike the box shows that the result comes from the registered function.
  clip->setContentSize(engine::Size(1, 1));
  EXPECT_EQ(getBoundingBox(clip), Rect(-7, -8, 14, 16));
  clip->release();
  // The registration outlives the test, so it is removed here.
  registerNodeBoundingBox(1, nullptr);

  EXPECT_EQ(getBoundingBox(nullptr), Rect());
}

TEST_F(NodeCastsTest, ShaderProgramReachesSpritesAndRichTextDepthFirst) {
  frame();
  engine::GLProgram* program = engine::ShaderCache::getInstance()->programForKey(engine::kShader_PositionColor);
  ASSERT_NE(program, nullptr);
  Node* root = Node::create();
  Node* group = Node::create();
  engine::Sprite* top = engine::Sprite::create();
  engine::Sprite* deep = engine::Sprite::create();
  ProbeNode* rich = autoreleasedProbe(5);
  // Kept from the root but also compared with group, as both are plain nodes that start with the
  // same program.
  engine::GLProgram* before = root->getShaderProgram();
  root->addChild(top);
  root->addChild(group);
  group->addChild(deep);
  group->addChild(rich);
  // The walk goes through plain nodes without changing them: group keeps its program, yet deep and
  // rich below it get the new one.
  setNodeShaderProgram(root, program);
  EXPECT_EQ(top->getShaderProgram(), program);
  EXPECT_EQ(deep->getShaderProgram(), program);
  EXPECT_EQ(rich->getShaderProgram(), program);
  EXPECT_EQ(root->getShaderProgram(), before);
  EXPECT_EQ(group->getShaderProgram(), before);
  // A null root is accepted and does nothing.
  setNodeShaderProgram(nullptr, program);
}

}  // namespace
