// Sprites, batches, colour layers, blending, shader values and scissor, drawn headless and
// checked by reading pixels back.
#include <GLES2/gl2.h>

#include <functional>
#include <vector>

#include "GLTestSupport.h"
#include "engine/LayerColor.h"
#include "engine/MatrixStack.h"
#include "engine/NodeRGBA.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/Image.h"
#include "engine/gl/TextureCache.h"
#include "engine/gl/ShaderCache.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/SpriteFrame.h"
#include "engine/gl/Texture2D.h"
#include "engine/gl/TextureAtlas.h"

using namespace engine;
using kivotest::GLTest;
using kivotest::RGBA;

namespace {

// The tests also use kBlack for a pixel that nothing has drawn on, so a black expectation beside a
// shape checks where the shape ends.
const RGBA kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

// Holds one owning reference for each texture that makeTexture() builds. DrawTest::TearDown()
// gives them back, so tests use the returned pointers without releasing them.
std::vector<Texture2D*> g_textures;

// A texture from rows of 0xRRGGBBAA, top row first, sampled without filtering.
Texture2D* makeTexture(int w, int h, const std::vector<uint32_t>& px) {
  // Each word is split by shifts instead of being copied whole, so the bytes come out as R, G, B,
  // A whatever the byte order of the machine. 0xFF0000FF becomes 255, 0, 0, 255.
  std::vector<unsigned char> bytes;
  for (uint32_t p : px) {
    bytes.push_back(p >> 24);
    bytes.push_back((p >> 16) & 255);
    bytes.push_back((p >> 8) & 255);
    bytes.push_back(p & 255);
  }
  Texture2D* t = new Texture2D();
  // EXPECT and not ASSERT: a fatal gtest assertion returns from the function without a value,
  // which does not compile in one that returns a pointer.
  EXPECT_TRUE(t->initWithData(bytes.data(), w, h));
  // The tests blow single texels up to 10 pixels and more and compare colours exactly. Smoothing
  // would mix neighbouring texels across those areas.
  t->setAliasTexParameters();
  g_textures.push_back(t);  // alive for the whole test, like a cached texture
  return t;
}

// Top-left red, top-right green, bottom-left blue, bottom-right white.
Texture2D* quadrants() { return makeTexture(2, 2, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF}); }
// One texel is enough for a plain square: setScale(10) on a sprite of it gives 10 x 10 pixels of
// one colour.
Texture2D* solid(uint32_t c) { return makeTexture(1, 1, {c}); }

// Clips its whole subtree to a rectangle given in points. The rectangle goes to the view at each
// visit, so it is converted with the design resolution in force when the frame is drawn.
class ScissorNode : public Node {
 public:
  static ScissorNode* create(const Rect& r) {
    ScissorNode* n = new ScissorNode();
    n->m_rc = r;
    // The caller gets no reference of its own; a node that is to live on has to be added to a
    // parent or retained.
    n->autorelease();
    return n;
  }
  // The children are drawn inside Node::visit(), so the test has to be on before that call and off
  // after it. It is switched off rather than put back to its former state, so these nodes are
  // meant to be used side by side, not nested.
  void visit() override {
    glEnable(GL_SCISSOR_TEST);
    Director::getInstance()->getOpenGLView()->setScissorInPoints(m_rc.origin.x, m_rc.origin.y, m_rc.size.width,
                                                                 m_rc.size.height);
    Node::visit();
    glDisable(GL_SCISSOR_TEST);
  }
  Rect m_rc;
};

class DrawTest : public GLTest {
 protected:
  // The base fixture is torn down before the textures are released, so whatever it still does with
  // sprites finds their textures alive.
  void TearDown() override {
    GLTest::TearDown();
    for (Texture2D* t : g_textures) t->release();
    // The list is global and outlives the fixture. Left filled, it would make the next test
    // release the same textures again.
    g_textures.clear();
  }
};

}  // namespace

TEST_F(DrawTest, SpriteLandsWhereItIsPlacedWithFlipsAndRotation) {
  // The unflipped row matches quadrants() as written, and the others move its colours. With flipX
  // the left half shows the right half of the picture, so the top-left quarter turns from red to
  // green. A clockwise quarter turn brings the bottom-left blue up to the top left.
  struct Case {
    bool flipX, flipY;
    float rotation;
    RGBA tl, tr, bl, br;  // what shows in each quarter of the sprite's square on screen
  } cases[] = {
      {false, false, 0, kRed, kGreen, kBlue, kWhite},
      {true, false, 0, kGreen, kRed, kWhite, kBlue},
      {false, true, 0, kBlue, kWhite, kRed, kGreen},
      {true, true, 0, kWhite, kBlue, kGreen, kRed},
      {false, false, 90, kBlue, kRed, kWhite, kGreen},  // clockwise
  };
  for (const Case& c : cases) {
    // Each case draws at the same place, so the sprite of the case before has to go first.
    scene->removeAllChildrenWithCleanup(true);
    Sprite* s = Sprite::createWithTexture(quadrants());
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(2, s->getNodeType());
    s->setPosition(40, 30);
    s->setScale(10);  // 20 x 20 pixels centred on (40, 30)
    s->setFlipX(c.flipX);
    s->setFlipY(c.flipY);
    s->setRotation(c.rotation);
    scene->addChild(s);
    frame();
    SCOPED_TRACE(testing::Message() << c.flipX << c.flipY << " " << c.rotation);
    // The square covers 30..50 on x and 20..40 on y. Pixels at 35 and 45, 25 and 35 are the
    // centres of its quarters, and y grows upwards, so 35 is the upper row.
    EXPECT_EQ(c.tl, pixel(35, 35));
    EXPECT_EQ(c.tr, pixel(45, 35));
    EXPECT_EQ(c.bl, pixel(35, 25));
    EXPECT_EQ(c.br, pixel(45, 25));
    // Two pixels outside the left edge and two above the top edge: the sprite is neither larger
    // than 20 x 20 nor off its centre that way.
    EXPECT_EQ(kBlack, pixel(28, 30));
    EXPECT_EQ(kBlack, pixel(40, 42));
  }
}

TEST_F(DrawTest, SpriteColourTintsAndTextureRectSelectsThePicture) {
  // Texture rectangles count from the top-left texel, so (1, 0) is the right texel of the top row.
  Sprite* s = Sprite::createWithTexture(quadrants(), Rect(1, 0, 1, 1));  // the green texel
  s->setPosition(40, 30);
  s->setScale(10);
  s->setColor(Color3B(255, 255, 0));
  scene->addChild(s);
  Sprite* w = Sprite::createWithTexture(quadrants(), Rect(1, 1, 1, 1));  // white
  w->setPosition(100, 30);
  w->setScale(10);
  w->setColor(Color3B(255, 0, 255));
  scene->addChild(w);
  frame();
  // Tinting multiplies channel by channel. Green (0, 255, 0) times (255, 255, 0) stays green,
  // which shows that the right texel was picked, since white would have turned yellow. The white
  // texel beside it takes on the tint itself, which shows that the colour is applied.
  EXPECT_EQ(kGreen, pixel(40, 30));
  EXPECT_EQ((RGBA{255, 0, 255, 255}), pixel(100, 30));
  // The content size comes from the selected rectangle, not from the 2 x 2 texture, and the scale
  // of 10 does not enter into it.
  EXPECT_EQ(Size(1, 1), s->getContentSize());
}

TEST_F(DrawTest, SpriteFramesHonourRotationOffsetAndOriginalSize) {
  // A 1 x 2 picture (red over blue) stored turned clockwise: blue then red along one row.
  Texture2D* rotatedTex = makeTexture(2, 1, {0x0000FFFF, 0xFF0000FF});
  // The rectangle states the size of the upright picture, 1 x 2, although the stored region is 2
  // wide and 1 high. The flag says that the two sides are swapped in the texture.
  SpriteFrame* rotated = SpriteFrame::createWithTexture(rotatedTex, Rect(0, 0, 1, 2), true, PointZero, Size(1, 2));
  Sprite* a = Sprite::createWithSpriteFrame(rotated);
  a->setPosition(40, 30);
  a->setScale(10);
  scene->addChild(a);
  // A trimmed 2 x 2 picture in a 6 x 6 original, shifted by (1, 1) from the centre.
  SpriteFrame* trimmed = SpriteFrame::createWithTexture(solid(0x00FF00FF), Rect(0, 0, 1, 1), false, Point(1, 1), Size(6, 6));
  Sprite* b = Sprite::create();
  // A sprite made empty and given its frame later has to take over size and offset just as one
  // created from a frame does.
  b->setDisplayFrame(trimmed);
  b->setPosition(110, 60);
  b->setScale(5);
  scene->addChild(b);
  rotated->retain();  // sprites do not keep their frames
  trimmed->retain();
  frame();
  // At scale 10 the upright picture is 10 wide and 20 high around (40, 30). Its red half is
  // centred at y 35 and its blue half at y 25.
  EXPECT_EQ(kRed, pixel(40, 35));
  EXPECT_EQ(kBlue, pixel(40, 25));
  EXPECT_EQ(Size(6, 6), b->getContentSize());
  // Node origin at (95, 45); the 1-point picture sits at 2.5 + 1 = 3.5 points from it.
  EXPECT_EQ(kGreen, pixel(115, 65));
  // Inside the 30 x 30 box of the node but outside the picture, which covers 112.5..117.5 on x and
  // 62.5..67.5 on y. The trimmed margin counts for the layout and draws nothing.
  EXPECT_EQ(kBlack, pixel(108, 58));
  EXPECT_TRUE(b->isFrameDisplayed(trimmed));
  EXPECT_FALSE(b->isFrameDisplayed(rotated));
  // These balance the two retains above. The frames had to outlive frame() because
  // isFrameDisplayed() is asked about them afterwards.
  rotated->release();
  trimmed->release();
}

TEST_F(DrawTest, HundredSpritesInABatchTakeOneDrawCall) {
  Texture2D* white = solid(0xFFFFFFFF);
  // The batch starts with 10 while 100 sprites follow, so the result must not depend on the
  // starting size.
  SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(white, 10);
  scene->addChild(batch);
  for (int i = 0; i < 100; ++i) {
    Sprite* s = Sprite::createWithTexture(white);
    s->setScale(6);
    // Ten columns 15 pixels apart and ten rows 11 apart, with sprites 6 pixels wide, so neighbours
    // never touch. Sprite 37 is in column 7 and row 3, at (115, 43).
    s->setPosition(10 + (i % 10) * 15, 10 + (i / 10) * 11);
    // Each sprite has its own colour, so a quad written to the wrong slot shows up. The largest
    // value, 99 * 2 = 198, still fits into a byte.
    s->setColor(Color3B(uint8_t(i * 2), 255 - uint8_t(i * 2), 128));
    batch->addChild(s);
  }
  frame();
  EXPECT_EQ(1u, GLStateCache::getInstance()->getLastFrameDrawCalls());
  EXPECT_EQ(100u, batch->getTextureAtlas()->getTotalQuads());
  // The first sprite, the end of the first row, one in the middle and the last. Sprite 37 must
  // read (74, 181, 128).
  for (int i : {0, 9, 37, 99}) {
    SCOPED_TRACE(i);
    EXPECT_EQ((RGBA{i * 2, 255 - i * 2, 128, 255}), pixel(10 + (i % 10) * 15, 10 + (i / 10) * 11));
  }
  EXPECT_EQ(kBlack, pixel(10 + 7, 10));  // the gaps stay empty

  // The same sprites outside a batch cost one call each.
  scene->removeAllChildrenWithCleanup(true);
  for (int i = 0; i < 100; ++i) {
    Sprite* s = Sprite::createWithTexture(white);
    s->setPosition(float(i), 5);
    scene->addChild(s);
  }
  frame();
  // A shared texture alone does not merge the draws; it takes the batch to do that.
  EXPECT_EQ(100u, GLStateCache::getInstance()->getLastFrameDrawCalls());
}

TEST_F(DrawTest, BatchDrawsInZOrderSkipsHiddenSpritesAndRefusesOtherNodes) {
  SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(solid(0xFFFFFFFF));
  scene->addChild(batch);
  Sprite* below = Sprite::createWithTexture(batch->getTexture());
  Sprite* above = Sprite::createWithTexture(batch->getTexture());
  for (Sprite* s : {below, above}) {
    s->setScale(20);
    s->setPosition(40, 40);
  }
  below->setColor(Color3B(255, 0, 0));
  above->setColor(Color3B(0, 0, 255));
  // Added in the opposite order to their z values, so the picture is right only if z decides and
  // not the order of adding.
  batch->addChild(above, 1);
  batch->addChild(below, 0);
  // A child sprite of a batched sprite is batched too, below its parent when z < 0.
  Sprite* child = Sprite::createWithTexture(batch->getTexture());
  child->setColor(Color3B(0, 255, 0));
  child->setPosition(2.25f, 0.5f);  // in the parent's space: 65..85 pixels on x
  // The parent is 1 x 1 at scale 20, so its origin is at (30, 30). The child's centre falls on 30
  // + 2.25 * 20 = 75 and 30 + 0.5 * 20 = 40, and it takes on the parent's size of 20 pixels.
  above->addChild(child, -1);
  Sprite* hidden = Sprite::createWithTexture(batch->getTexture());
  hidden->setScale(20);
  hidden->setPosition(120, 40);
  hidden->setVisible(false);
  batch->addChild(hidden);
  batch->addChild(Node::create());  // refused
  frame();
  EXPECT_EQ(kBlue, pixel(40, 40));
  EXPECT_EQ(kGreen, pixel(75, 40));
  EXPECT_EQ(kBlack, pixel(120, 40));
  // Counted are above, below and hidden. A hidden sprite remains a child, the plain node was not
  // taken in, and the nested child belongs to its parent sprite.
  EXPECT_EQ(3u, batch->getChildrenCount());
  // With z 2, below now comes after above, which has z 1, so red covers blue at the shared
  // position.
  batch->reorderChild(below, 2);
  frame();
  EXPECT_EQ(kRed, pixel(40, 40));
}

TEST_F(DrawTest, ColourLayerFillsItsRectangle) {
  LayerColor* layer = LayerColor::create(Color4B(10, 200, 30, 255), 50, 40);
  // A layer is placed by its bottom-left corner, not by its centre as the sprites here are. It
  // covers 20..69 on x and 10..49 on y.
  layer->setPosition(20, 10);
  scene->addChild(layer);
  frame();
  const RGBA c{10, 200, 30, 255};
  // The two opposite corner pixels are the last ones inside, and the three black ones lie directly
  // beyond the left, right and top edges, so an error of one pixel fails.
  EXPECT_EQ(c, pixel(20, 10));
  EXPECT_EQ(c, pixel(69, 49));
  EXPECT_EQ(kBlack, pixel(19, 30));
  EXPECT_EQ(kBlack, pixel(70, 30));
  EXPECT_EQ(kBlack, pixel(40, 50));
}

TEST_F(DrawTest, OpacityBlendsOverWhatIsBelow) {
  // On white, the channels that the drawn colour lacks show how much of the background is left. On
  // black, those channels would read 0 at any opacity.
  scene->addChild(LayerColor::create(Color4B(255, 255, 255, 255), 160, 120));
  struct Case {
    uint8_t opacity;
  } cases[] = {{0}, {64}, {128}, {255}};
  std::vector<Sprite*> sprites;
  std::vector<LayerColor*> layers;
  int x = 10;
  for (const Case& c : cases) {
    Sprite* s = Sprite::createWithTexture(solid(0xFF0000FF));
    s->setScale(10);
    s->setPosition(float(x), 30);
    s->setOpacity(c.opacity);
    scene->addChild(s);
    LayerColor* l = LayerColor::create(Color4B(0, 0, 255, c.opacity), 10, 10);
    // The sprite is centred on x while the layer starts at its corner, hence the 5 pixels less.
    // Both end up in the same column, the layer at y 70..80.
    l->setPosition(float(x - 5), 70);
    scene->addChild(l);
    x += 30;
  }
  // Opacity from a parent reaches sprites that cascade it.
  NodeRGBA* parent = NodeRGBA::create();
  parent->setCascadeOpacityEnabled(true);
  Sprite* inner = Sprite::createWithTexture(solid(0xFF0000FF));
  inner->setScale(10);
  inner->setPosition(130, 100);
  parent->addChild(inner);
  scene->addChild(parent);
  // Set after the child was added, so the new value has to be passed down to children that already
  // exist.
  parent->setOpacity(128);
  frame();
  x = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.opacity));
    // The result is colour * opacity + white * (255 - opacity), over 255. At opacity 64 a red
    // sprite leaves 191 of green and blue, giving (255, 191, 191). The ends are plain white at 0
    // and plain red at 255.
    const int keep = 255 - c.opacity;  // share of the white below
    EXPECT_TRUE(kivotest::near(RGBA{255, keep, keep, 255}, pixel(x, 30))) << pixel(x, 30);
    EXPECT_TRUE(kivotest::near(RGBA{keep, keep, 255, 255}, pixel(x, 75))) << pixel(x, 75);
    x += 30;
  }
  EXPECT_TRUE(kivotest::near(RGBA{255, 127, 127, 255}, pixel(130, 100))) << pixel(130, 100);

  // A sprite added after the parent's colour and opacity were set draws with them.
  parent->setCascadeColorEnabled(true);
  parent->setColor(Color3B(0, 255, 255));
  Sprite* late = Sprite::createWithTexture(solid(0xFFFFFFFF));
  late->setScale(10);
  late->setPosition(100, 100);
  parent->addChild(late);
  frame();
  // White tinted with (0, 255, 255) is cyan. At opacity 128 over white its red channel keeps 255 -
  // 128 = 127 of the background and the other two stay full.
  EXPECT_TRUE(kivotest::near(RGBA{127, 255, 255, 255}, pixel(100, 100))) << pixel(100, 100);
}

TEST_F(DrawTest, SpriteHandsItsFourValuesToTheShader) {
  Sprite* s = Sprite::createWithTexture(solid(0xFFFFFFFF));
  s->setShaderProgram(ShaderCache::getInstance()->programForKey(kShader_PositionTextureColorCustom));
  s->setColor(Color3B(0, 0, 0));
  // With a white texture and a black tint, the colour expected below can only come from these
  // values: 1.0, 0.5 and 0.0 read back as 255, 128 and 0.
  s->setCustomValues(1.0f, 0.5f, 0.0f, 0.0f);
  s->setScale(10);
  s->setPosition(30, 30);
  scene->addChild(s);
  Sprite* t = Sprite::createWithTexture(solid(0xFFFFFFFF));
  // Both sprites share one program object, whose uniforms keep their value until overwritten. Each
  // sprite therefore has to hand over its own values at its own draw, or both squares would come
  // out in one colour.
  t->setShaderProgram(s->getShaderProgram());
  t->setColor(Color3B(0, 0, 0));
  t->setCustomValues(0.0f, 0.0f, 1.0f, 0.0f);
  t->setScale(10);
  t->setPosition(60, 30);
  scene->addChild(t);
  // The mask program dims all but the rectangle (texture coordinates, top-left origin), even
  // over a transparent texture such as a blank image.
  LayerColor* under = LayerColor::create(Color4B(255, 255, 255, 255), 80, 80);
  under->setPosition(80, 40);
  // The negative z puts the white layer behind the mask, although sprites were added before it.
  scene->addChild(under, -1);
  Sprite* mask = Sprite::createWithTexture(solid(0x00000000));
  mask->setShaderProgram(ShaderCache::getInstance()->programForKey(kShader_PositionTextureMaskLayer));
  // The window runs from the top-left corner to the middle of the texture. The mask covers
  // 100..140 on x and 60..100 on y, so on screen the window is 100..120 by 80..100, and (110, 90)
  // lies inside it.
  mask->setCustomValues(0.0f, 0.0f, 0.5f, 0.5f);
  mask->setScale(40);
  mask->setPosition(120, 80);
  scene->addChild(mask);
  frame();
  EXPECT_TRUE(kivotest::near(RGBA{255, 128, 0, 255}, pixel(30, 30))) << pixel(30, 30);
  EXPECT_EQ(kBlue, pixel(60, 30));
  EXPECT_EQ(kWhite, pixel(110, 90));  // top-left quarter of the mask: the window
  // 102 is 255 * 0.4: outside the window, two fifths of the white below still show.
  const RGBA dimmed{102, 102, 102, 255};
  EXPECT_TRUE(kivotest::near(dimmed, pixel(130, 70))) << pixel(130, 70);
  EXPECT_TRUE(kivotest::near(dimmed, pixel(110, 70))) << pixel(110, 70);
  EXPECT_TRUE(kivotest::near(dimmed, pixel(130, 90))) << pixel(130, 90);
}

TEST_F(DrawTest, MaskVeilIgnoresTheSpriteOpacityAndShowsItsTextureOverIt) {
  // Over white: a blank mask at opacity 0 still dims; an opaque red texture shows as red; a
  // red texture at half alpha lies over the veil (half red, half of the dimmed white).
  struct Case {
    uint32_t texel;
    uint8_t opacity;
    RGBA expected;
  } cases[] = {{0x00000000, 0, {102, 102, 102, 255}},
               {0xFF0000FF, 255, {255, 0, 0, 255}},
               {0xFF000080, 255, {178, 51, 51, 255}}};
  LayerColor* under = LayerColor::create(Color4B(255, 255, 255, 255), 160, 120);
  scene->addChild(under, -1);
  float x = 20;
  for (const Case& c : cases) {
    Sprite* mask = Sprite::createWithTexture(solid(c.texel));
    mask->setShaderProgram(ShaderCache::getInstance()->programForKey(kShader_PositionTextureMaskLayer));
    // Texture coordinates across the sprite run from 0 to 1, so a window that starts at 2 with no
    // size is never reached and the whole square is veiled.
    mask->setCustomValues(2.0f, 2.0f, 0.0f, 0.0f);  // a window outside the picture
    mask->setOpacity(c.opacity);
    mask->setScale(20);
    mask->setPosition(x, 60);
    scene->addChild(mask);
    x += 40;
  }
  frame();
  x = 20;
  for (const Case& c : cases) {
    EXPECT_TRUE(kivotest::near(c.expected, pixel(int(x), 60))) << std::hex << c.texel << " " << pixel(int(x), 60);
    x += 40;
  }
}

TEST_F(DrawTest, ScissorInPointsFollowsTheDesignResolution) {
  // The pixel box is the clip times the scale, plus the viewport offset. For the 100 x 60 design,
  // x starts at 20 * 2 - 20 = 20 and is 30 * 2 = 60 wide, which gives 20..79; y starts at 5 * 2 =
  // 10 and is 20 high, which gives 10..29.
  struct Case {
    float designW, designH;
    ResolutionPolicy policy;
    Rect clip;            // points
    int x0, y0, x1, y1;   // the expected pixel box, inclusive
  } cases[] = {
      {160, 120, ResolutionPolicy::ExactFit, Rect(10, 10, 20, 15), 10, 10, 29, 24},
      {80, 60, ResolutionPolicy::ExactFit, Rect(10, 10, 20, 15), 20, 20, 59, 49},
      // Scale 2 either way; the design is 20 points wider than the frame shows: the
      // viewport starts 20 pixels left of the frame.
      {100, 60, ResolutionPolicy::NoBorder, Rect(20, 5, 30, 10), 20, 10, 79, 29},
      // Scale 1 on x, 2 on y, exact fit.
      {160, 60, ResolutionPolicy::ExactFit, Rect(100, 20, 30, 10), 100, 40, 129, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.designW << "x" << c.designH);
    // Each case runs a scene of its own under its own design resolution, so the director is reset
    // before either is set up.
    Director::getInstance()->reset();
    view->setDesignResolutionSize(c.designW, c.designH, c.policy);
    Scene* sc = Scene::create();
    ScissorNode* clip = ScissorNode::create(c.clip);
    // Far larger than any of the designs, so every edge of white seen on screen is made by the
    // scissor and not by the layer.
    clip->addChild(LayerColor::create(Color4B(255, 255, 255, 255), 1000, 1000));
    sc->addChild(clip);
    Director::getInstance()->runWithScene(sc);
    frame();
    // Two opposite corners inside the box, then one step outwards from each across every edge. A
    // box that is off by a single pixel on any side fails.
    EXPECT_EQ(kWhite, pixel(c.x0, c.y0));
    EXPECT_EQ(kWhite, pixel(c.x1, c.y1));
    EXPECT_EQ(kBlack, pixel(c.x0 - 1, c.y0));
    EXPECT_EQ(kBlack, pixel(c.x0, c.y0 - 1));
    EXPECT_EQ(kBlack, pixel(c.x1 + 1, c.y1));
    EXPECT_EQ(kBlack, pixel(c.x1, c.y1 + 1));
  }
}

TEST_F(DrawTest, SubImageUploadReplacesOnlyItsBlock) {
  Texture2D* t = makeTexture(4, 4, std::vector<uint32_t>(16, 0x000000FF));
  const unsigned char red[4 * 2 * 2] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  // Rows count from the top, as in makeTexture(), so x 2 and y 0 name the top-right block.
  EXPECT_TRUE(t->updateSubImage(2, 0, 2, 2, red));  // the top-right block
  // 3 + 2 runs past the 4 texels, and the next call starts before the first one. Both must be
  // refused whole, not cut to fit.
  EXPECT_FALSE(t->updateSubImage(3, 3, 2, 2, red));
  EXPECT_FALSE(t->updateSubImage(-1, 0, 2, 2, red));
  Sprite* s = Sprite::createWithTexture(t);
  s->setScale(10);
  s->setPosition(50, 50);
  scene->addChild(s);
  frame();
  EXPECT_EQ(kRed, pixel(65, 65));
  // This is texel (0, 0), which the call with x -1 would have reached if it had been clipped. The
  // pixel below is texel (3, 3), which the call at (3, 3) would have coloured.
  EXPECT_EQ(kBlack, pixel(35, 65));
  EXPECT_EQ(kBlack, pixel(65, 35));
  // Wrap modes are applied and remembered.
  t->setWrapMode(GL_REPEAT, GL_REPEAT);
  EXPECT_EQ(unsigned(GL_REPEAT), t->getWrapS());
}

TEST_F(DrawTest, ShaderCacheBuildsNamedProgramsAndRejectsBrokenSources) {
  ShaderCache* cache = ShaderCache::getInstance();
  for (const char* key : {kShader_PositionTextureColor, kShader_PositionColor, kShader_PositionTextureColorCustom,
                          kShader_PositionTextureMaskLayer}) {
    GLProgram* p = cache->programForKey(key);
    ASSERT_NE(nullptr, p) << key;
    // A second request returns the same object, so the program is built once and shared.
    EXPECT_EQ(p, cache->programForKey(key));
  }
  EXPECT_EQ(nullptr, cache->programForKey("no such program"));
  // Sources that do not compile give null instead of an unusable program, so callers have to check
  // the result.
  EXPECT_EQ(nullptr, GLProgram::createWithSources("void main() { nonsense }", "void main() {}"));
  GLProgram* mine = GLProgram::createWithSources(
      "attribute vec4 a_position; uniform mat4 u_MVPMatrix; void main() { gl_Position = u_MVPMatrix * a_position; }",
      "void main() { gl_FragColor = vec4(1.0); }");
  ASSERT_NE(nullptr, mine);
  cache->addProgram(mine, "test_white");
  EXPECT_EQ(mine, cache->programForKey("test_white"));
  // The cache may have held the last reference, so from here on only the key is used and not the
  // pointer.
  cache->removeProgram("test_white");
  EXPECT_EQ(nullptr, cache->programForKey("test_white"));
}

TEST_F(DrawTest, AtlasSplitsLargeDrawsAtTheSixteenBitIndexLimit) {
  TextureAtlas* atlas = TextureAtlas::createWithTexture(solid(0xFFFFFFFF), 4);
  // The point is the bottom-left corner and y grows upwards. The quad at (100, 60) with size 20
  // covers 100..120 by 60..80, which is why it is read at (110, 70).
  auto quadAt = [](float x, float y, float size, Color4B c) {
    V3F_C4B_T2F_Quad q;
    q.bl.vertices = {x, y, 0};
    q.br.vertices = {x + size, y, 0};
    q.tl.vertices = {x, y + size, 0};
    q.tr.vertices = {x + size, y + size, 0};
    q.tl.colors = q.bl.colors = q.tr.colors = q.br.colors = c;
    return q;
  };
  // Four vertices per quad and 16-bit indices with 65536 values leave room for about 16384 quads
  // in a call. Five more than 16383 is just enough to force a second one.
  const size_t n = 16383 + 5;
  // Filler outside the frame. Writing to the index equal to the current count appends, so the loop
  // grows the atlas one quad at a time from its starting size of 4.
  for (size_t i = 0; i + 1 < n; ++i) ASSERT_TRUE(atlas->updateQuad(quadAt(-50, -50, 1, Color4B()), i));
  ASSERT_TRUE(atlas->updateQuad(quadAt(100, 60, 20, Color4B(0, 255, 0, 255)), n - 1));  // only in the second call
  // Inserting at 0 moves all the others up by one. The green quad goes from index n - 1 to n, and
  // the total becomes n + 1.
  ASSERT_TRUE(atlas->insertQuad(quadAt(20, 60, 20, Color4B(255, 0, 0, 255)), 0));
  // An index beyond the end would leave a gap, so it is refused and the count stays as it was.
  EXPECT_FALSE(atlas->updateQuad(quadAt(0, 0, 1, Color4B()), n + 5));
  ASSERT_EQ(n + 1, atlas->getTotalQuads());

  // The atlas is drawn here without a scene, so the matrices, uniforms and blending have to be set
  // by hand. The projection makes one unit one pixel. The matrices come before
  // setUniformsForBuiltins(), which passes them to the program.
  MatrixStack::current()->reset();
  MatrixStack::current()->setProjectionOrtho(0, kivotest::kFrameW, 0, kivotest::kFrameH, -1, 1);
  ShaderCache::getInstance()->programForKey(kShader_PositionTextureColor)->setUniformsForBuiltins();
  GLStateCache* gl = GLStateCache::getInstance();
  gl->blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClear(GL_COLOR_BUFFER_BIT);
  // The counter may already have counted other draws, so only the difference is compared.
  const unsigned int before = gl->getDrawCalls();
  atlas->drawQuads();
  EXPECT_EQ(2u, gl->getDrawCalls() - before);
  EXPECT_EQ(kRed, pixel(30, 70));
  EXPECT_EQ(kGreen, pixel(110, 70));
  glClear(GL_COLOR_BUFFER_BIT);
  // The range starts at index n, beyond the first batch of indices, so the start has to be
  // honoured across the split as well. Red at index 0 stays out.
  atlas->drawNumberOfQuads(1, n);  // just the last one
  EXPECT_EQ(kGreen, pixel(110, 70));
  EXPECT_EQ(kBlack, pixel(30, 70));
  atlas->removeQuadAtIndex(0);
  EXPECT_EQ(n, atlas->getTotalQuads());
}

TEST_F(DrawTest, SpritesFromPngFilesKeepTheImageUpright) {
  // Top-left red, top-right green, bottom-left blue, bottom-right white, 2 x 2 texels each.
  std::vector<unsigned char> px(4 * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Row 0 is the top of the image in memory, so y < 2 selects the red and green half.
      const uint32_t c = y < 2 ? (x < 2 ? 0xFF0000FF : 0x00FF00FF) : (x < 2 ? 0x0000FFFF : 0xFFFFFFFF);
      unsigned char* p = &px[size_t(y * 4 + x) * 4];
      p[0] = c >> 24;
      p[1] = (c >> 16) & 255;
      p[2] = (c >> 8) & 255;
      p[3] = c & 255;
    }
  // The test's own name is part of the file name, so another test writing an image to the same
  // directory does not overwrite it.
  const std::string path = std::string(KIVO_BINARY_DIR) + "/draw_upright_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
  ASSERT_TRUE(Image::writePNG(path, px.data(), 4, 4));
  Sprite* whole = Sprite::create(path);
  ASSERT_NE(nullptr, whole);
  // This texture was loaded from a file and not made by makeTexture(), so smoothing has to be
  // turned off here.
  whole->getTexture()->setAliasTexParameters();
  whole->setPosition(40, 60);
  whole->setScale(10);  // 40 x 40 pixels
  scene->addChild(whole);
  // The rectangle counts from the top left of the image. At scale 10 the block covers 110..130 by
  // 50..70, and the two pixels read near opposite corners would show a neighbouring colour if it
  // were shifted.
  Sprite* part = Sprite::create(path, Rect(2, 2, 2, 2));  // the white block
  part->setPosition(120, 60);
  part->setScale(10);
  scene->addChild(part);
  frame();
  EXPECT_EQ(kRed, pixel(30, 70));
  EXPECT_EQ(kGreen, pixel(50, 70));
  EXPECT_EQ(kBlue, pixel(30, 50));
  EXPECT_EQ(kWhite, pixel(50, 50));
  EXPECT_EQ(kWhite, pixel(112, 52));
  EXPECT_EQ(kWhite, pixel(128, 68));
  EXPECT_EQ(nullptr, Sprite::create(path + ".missing"));
  // The textures loaded here would otherwise stay in the shared cache for the tests that follow.
  TextureCache::getInstance()->removeAllTextures();
}

TEST_F(DrawTest, BlendingSetBehindTheCacheCanBeRestored) {
  // Drawing code that sets GL blending itself hands back the engine's state afterwards.
  GLStateCache* gl = GLStateCache::getInstance();
  // GL_ONE with GL_ZERO simply replaces what is below, so for that pair blending is expected to be
  // off altogether.
  struct Case {
    unsigned int src, dst;
    bool blending;
  } cases[] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true}, {GL_ONE, GL_ZERO, false}, {GL_SRC_ALPHA, GL_ONE, true}};
  for (const Case& c : cases) {
    gl->blendFunc(c.src, c.dst);
    glEnable(GL_BLEND);
    // A pair that none of the cases uses. The cache still believes its own values are set, so
    // restoring has to write them to GL even though they look unchanged.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
    gl->restoreBlendFunc();
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    EXPECT_EQ(c.blending, glIsEnabled(GL_BLEND) == GL_TRUE) << c.src << "," << c.dst;
    // With blending off the factors have no effect, so they are left unchecked.
    if (c.blending) {
      EXPECT_EQ(GLint(c.src), src);
      EXPECT_EQ(GLint(c.dst), dst);
    }
  }
  // A batch without a texture draws nothing rather than whatever texture is bound.
  Sprite* lit = Sprite::createWithTexture(solid(0xFF0000FF));
  lit->setScale(10);
  lit->setPosition(20, 20);
  scene->addChild(lit);
  SpriteBatchNode* bare = SpriteBatchNode::createWithTexture(nullptr);
  ASSERT_NE(nullptr, bare);
  Sprite* ghost = Sprite::createWithTexture(solid(0x00FF00FF));
  ghost->setScale(10);
  ghost->setPosition(80, 80);
  // The red sprite is drawn earlier in the same frame and may leave its texture bound. A batch
  // that drew regardless would show a square at (80, 80).
  bare->addChild(ghost);
  scene->addChild(bare);
  frame();
  EXPECT_EQ(kRed, pixel(20, 20));
  EXPECT_EQ(kBlack, pixel(80, 80));
}

namespace {
// A 30 x 10 picture with red, green, blue and white quarters (top-left, top-right, bottom-left,
// bottom-right) stored turned 90 degrees clockwise at (3, 1) of a 16 x 34 magenta atlas: its
// region there is 10 wide and 30 high.
Texture2D* rotatedAtlas() {
  const int W = 16, H = 34, ox = 3, oy = 1, w = 30, h = 10;
  // Magenta occurs nowhere in the picture, so any sampling outside the region stands out in the
  // colour checks.
  std::vector<uint32_t> px(W * H, 0xFF00FFFF);
  // The loops walk the stored region, so the sides are swapped: rows run over the picture's width
  // and columns over its height.
  for (int sy = 0; sy < w; ++sy) {
    for (int sx = 0; sx < h; ++sx) {
      // Turning clockwise sends picture pixel (x, y) to region pixel (h - 1 - y, x).
      int x = sy, y = h - 1 - sx;
      // Traced for the region's top-right pixel, sx 9 and sy 0: x is 0 and y is 0, the picture's
      // top left, so atlas column 12 of row 1 becomes red. The region's top-left pixel gives y 9
      // and becomes blue.
      bool right = x >= w / 2, bottom = y >= h / 2;
      px[(oy + sy) * W + ox + sx] = bottom ? (right ? 0xFFFFFFFF : 0x0000FFFF) : (right ? 0x00FF00FF : 0xFF0000FF);
    }
  }
  return makeTexture(W, H, px);
}
}  // namespace

TEST_F(DrawTest, RotatedFrameShowsItsPictureUprightAloneAndInABatch) {
  Texture2D* atlas = rotatedAtlas();
  // The position is that of the stored region, while 30 x 10 is the upright size. Read as an
  // upright region, it would reach to x 33 in an atlas only 16 wide.
  SpriteFrame* frame30x10 = SpriteFrame::createWithTexture(atlas, Rect(3, 1, 30, 10), true, PointZero, Size(30, 10));
  // Alone on the left, batched on the right; both 60 x 20 pixels.
  Sprite* alone = Sprite::createWithSpriteFrame(frame30x10);
  alone->setPosition(40, 60);
  scene->addChild(alone);
  SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(atlas);
  scene->addChild(batch);
  Sprite* batched = Sprite::createWithSpriteFrame(frame30x10);
  batched->setPosition(120, 60);
  batch->addChild(batched);
  for (Sprite* s : {alone, batched}) s->setScale(2);
  frame();
  EXPECT_EQ(Size(30, 10), alone->getContentSize());
  for (Sprite* s : {alone, batched}) {
    // The box has to follow the upright size times the scale, 30 * 2 by 10 * 2, and not the 10 x
    // 30 of the stored region.
    const Rect box = s->boundingBox();
    SCOPED_TRACE(s == alone ? "alone" : "batched");
    EXPECT_EQ(Size(60, 20), box.size);
    const int cx = int(s->getPositionX()), cy = 60;
    // Quarter centres, corners just inside, and nothing outside the 60 x 20 box.
    EXPECT_EQ(kRed, pixel(cx - 15, cy + 5));
    EXPECT_EQ(kGreen, pixel(cx + 15, cy + 5));
    EXPECT_EQ(kBlue, pixel(cx - 15, cy - 5));
    EXPECT_EQ(kWhite, pixel(cx + 15, cy - 5));
    // The box reaches 30 pixels to each side of the centre and 10 up and down. At 29 and 9 the
    // pixels are still inside, and at 31 and 11 they are outside.
    EXPECT_EQ(kRed, pixel(cx - 29, cy + 9));
    EXPECT_EQ(kWhite, pixel(cx + 29, cy - 10));
    EXPECT_EQ(kBlack, pixel(cx - 31, cy));
    EXPECT_EQ(kBlack, pixel(cx + 31, cy));
    EXPECT_EQ(kBlack, pixel(cx, cy + 11));
    EXPECT_EQ(kBlack, pixel(cx, cy - 12));
  }
  // Flipped, the quarters trade places as they would for an upright picture.
  alone->setFlipX(true);
  batched->setFlipY(true);
  frame();
  EXPECT_EQ(kGreen, pixel(40 - 15, 65));
  EXPECT_EQ(kBlue, pixel(40 + 15, 55));
  EXPECT_EQ(kBlue, pixel(120 - 15, 65));
  EXPECT_EQ(kGreen, pixel(120 + 15, 55));
}

TEST_F(DrawTest, ANodeKeepsItsProgramThroughAShaderCachePurge) {
  Sprite* s = Sprite::createWithTexture(solid(0x00FF00FF));
  s->setScale(10);
  s->setPosition(40, 40);
  scene->addChild(s);
  GLProgram* program = s->getShaderProgram();
  ASSERT_NE(nullptr, program);
  const unsigned int held = program->retainCount();
  ShaderCache::getInstance()->purge();  // the cache lets go; the sprite still holds it
  // Exactly one reference is gone, the cache's. The program stays valid for as long as the sprite
  // keeps its own.
  EXPECT_EQ(held - 1, program->retainCount());
  frame();
  EXPECT_EQ(kGreen, pixel(40, 40));
  // A replaced program is let go of, and a fresh cache builds a new one for new nodes.
  GLProgram* fresh = ShaderCache::getInstance()->programForKey(kShader_PositionTextureColor);
  // The old program is still alive, so its address cannot have been reused; equal pointers would
  // mean that the cache had kept it.
  ASSERT_NE(fresh, program);
  // Our own reference keeps the object readable after the sprite drops it. A count of 1 then means
  // that this is the only one left, and the release below frees the program.
  program->retain();
  s->setShaderProgram(fresh);
  EXPECT_EQ(1u, program->retainCount());
  program->release();
  frame();
  EXPECT_EQ(kGreen, pixel(40, 40));
}

TEST_F(DrawTest, ABatchRewritesOnlyTheQuadsOfSpritesThatChanged) {
  Texture2D* white = solid(0xFFFFFFFF);
  SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(white, 8);
  scene->addChild(batch);
  std::vector<Sprite*> row;
  for (int i = 0; i < 6; ++i) {
    Sprite* s = Sprite::createWithTexture(white);
    s->setScale(8);
    s->setPosition(10.0f + 20 * i, 20);
    batch->addChild(s);
    row.push_back(s);
  }
  // A child of the last sprite: it follows its parent, drawn behind it.
  Sprite* rider = Sprite::createWithTexture(white);
  rider->setPosition(0.5f, 3);  // in the parent's (scaled) space: 20 pixels above its centre
  rider->setColor(Color3B(255, 0, 0));
  rider->setZOrder(-1);
  // The parent's origin is at (106, 16) and its scale is 8, so the rider's centre is at 106 + 4 =
  // 110 and 16 + 24 = 40.
  row[5]->addChild(rider);
  frame();
  // The first frame writes everything: six sprites and the rider.
  EXPECT_EQ(7u, batch->getQuadsWrittenLastUpdate());
  frame();
  EXPECT_EQ(0u, batch->getQuadsWrittenLastUpdate()) << "nothing changed";
  EXPECT_EQ(kWhite, pixel(10, 20));

  // The steps run in order and build on each other. A change to a sprite rewrites its own quad and
  // those of its children, while a change to the tree rewrites all that remain: 7 - 1 hidden = 6,
  // the same 6 after the reorder, then 5. The removal may free row[3], so no later step may use
  // it.
  struct Step {
    const char* what;
    std::function<void()> change;
    size_t written;
  } steps[] = {
      {"move one", [&] { row[0]->setPosition(10, 60); }, 1},
      {"tint one", [&] { row[1]->setColor(Color3B(0, 255, 0)); }, 1},
      {"new frame", [&] { row[2]->setTextureRect(Rect(0, 0, 0.5f, 1)); }, 1},
      {"flip", [&] { row[3]->setFlipX(true); }, 1},
      {"a parent moves its child", [&] { row[5]->setPositionY(30); }, 2},
      {"hide one: the tree changed", [&] { row[4]->setVisible(false); }, 6},
      {"reorder: the tree changed", [&] { batch->reorderChild(row[0], 5); }, 6},
      {"remove one: the tree changed", [&] { batch->removeChild(row[3], true); }, 5},
  };
  for (const Step& s : steps) {
    s.change();
    frame();
    EXPECT_EQ(s.written, batch->getQuadsWrittenLastUpdate()) << s.what;
    // However little is rewritten, the whole batch still goes out in one call.
    EXPECT_EQ(1u, GLStateCache::getInstance()->getLastFrameDrawCalls()) << s.what;
  }
  // What shows is what a full rebuild draws.
  EXPECT_EQ(kWhite, pixel(10, 60));
  EXPECT_EQ(kBlack, pixel(10, 20));
  EXPECT_EQ(kGreen, pixel(30, 20));
  EXPECT_EQ(kBlack, pixel(90, 20));   // hidden
  EXPECT_EQ(kWhite, pixel(110, 30));  // moved up with its rider
  EXPECT_EQ(kRed, pixel(110, 50));
  // A grid of every third pixel, taken while the atlas is still the product of the single steps.
  // Rewriting all quads must then give the same picture, which would expose a quad left stale by
  // one of them.
  std::vector<uint32_t> incremental;
  for (int y = 0; y < kivotest::kFrameH; y += 3)
    for (int x = 0; x < kivotest::kFrameW; x += 3) incremental.push_back(view->getContext()->pixelAt(x, y));
  batch->setAllQuadsDirty();
  frame();
  // Rows 0, 1, 2 and 5 and the rider are left; row 4 is hidden and row 3 removed.
  EXPECT_EQ(5u, batch->getQuadsWrittenLastUpdate());
  size_t k = 0;
  for (int y = 0; y < kivotest::kFrameH; y += 3)
    for (int x = 0; x < kivotest::kFrameW; x += 3) ASSERT_EQ(incremental[k++], view->getContext()->pixelAt(x, y)) << x << "," << y;
}

TEST_F(DrawTest, ABatchEmptiedAndRefilledDrawsOnlyWhatItHoldsNow) {
  Texture2D* white = solid(0xFFFFFFFF);
  SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(white, 4);
  scene->addChild(batch);
  Sprite* s = Sprite::createWithTexture(white);
  // Taking the sprite out of the batch drops the batch's reference, so the test holds one of its
  // own in order to add it again. It is given back at the end.
  s->retain();
  s->setScale(8);
  s->setPosition(20, 20);
  batch->addChild(s);
  frame();
  EXPECT_EQ(kWhite, pixel(20, 20));
  batch->removeAllChildrenWithCleanup(true);
  frame();
  EXPECT_EQ(kBlack, pixel(20, 20)) << "an empty batch draws nothing";
  // Not merely nothing visible: an empty batch issues no draw call at all.
  EXPECT_EQ(0u, GLStateCache::getInstance()->getLastFrameDrawCalls());
  // The same sprite comes back after moving while it was out of the batch.
  s->setPosition(60, 20);
  batch->addChild(s);
  frame();
  EXPECT_EQ(kBlack, pixel(20, 20));
  EXPECT_EQ(kWhite, pixel(60, 20));
  EXPECT_EQ(1u, GLStateCache::getInstance()->getLastFrameDrawCalls());
  s->release();
}

TEST_F(DrawTest, TexturedDrawsSampleUnitZeroAfterTheSamplerWasPointedElsewhere) {
  GLProgram* program = ShaderCache::getInstance()->programForKey(kShader_PositionTextureColor);
  Texture2D* white = solid(0xFFFFFFFF);
  Sprite* alone = Sprite::createWithTexture(white);
  alone->setScale(8);
  alone->setPosition(20, 20);
  scene->addChild(alone);
  SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(white, 4);
  Sprite* batched = Sprite::createWithTexture(white);
  batched->setScale(8);
  batched->setPosition(60, 20);
  batch->addChild(batched);
  scene->addChild(batch);
  // A first frame before the sampler is changed shows that both the scene and the program work, so
  // a later failure comes from the change.
  frame();
  ASSERT_EQ(kWhite, pixel(20, 20));
  // Code of its own points the program's sampler at unit 1, where no texture is bound.
  program->setUniform1i(program->getUniformLocation(GLProgram::kUniformNameSampler), 1);
  frame();
  EXPECT_EQ(kWhite, pixel(20, 20));
  EXPECT_EQ(kWhite, pixel(60, 20));
}
