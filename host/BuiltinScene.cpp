/*
 * Builds and starts a self-contained scene: a coloured background and band, a scissored rectangle,
 * a turning ring of sprites around two larger ones, and two text labels. Layout and colours come
 * from BuiltinLayout, and the sprite texture is generated in memory. Once the scene is handed to
 * the Director, its only motion comes from the Spinner, whose per-frame update turns the batch
 * beneath it. Sprites and labels are optional: if the texture or a label cannot be made, the rest
 * is still shown.
 */
#include "host/BuiltinScene.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <vector>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/LayerColor.h"
#include "engine/Scene.h"
#include "engine/gl/LabelTTF.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/Texture2D.h"
#include "engine/gl/TextureCache.h"

#ifndef KIVO_BUILTIN_FONT
#define KIVO_BUILTIN_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#endif

namespace host {

// Before C++17, a static constexpr array that is indexed at run time also needs a definition
// outside its class, or linking can fail. The values stay in the class declaration.
constexpr unsigned char BuiltinLayout::kBackground[3];
constexpr float BuiltinLayout::kBand[4];
constexpr unsigned char BuiltinLayout::kBandColor[3];
constexpr float BuiltinLayout::kClip[4];
constexpr unsigned char BuiltinLayout::kClipColor[3];

namespace {

using namespace engine;

// Draws its children only inside a rectangle of the design space.
class ScissorNode : public Node {
 public:
  static ScissorNode* create(const Rect& r) {
    ScissorNode* n = new ScissorNode();
    n->m_rcClip = r;
    n->autorelease();
    return n;
  }
  // The scissor test is global GL state, so it is enabled just around the children's visit and
  // then switched off for whatever is drawn next. It is switched off rather than restored, so
  // nesting one of these inside another would end the outer clip early.
  void visit() override {
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view || !isVisible()) return;
    glEnable(GL_SCISSOR_TEST);
    view->setScissorInPoints(m_rcClip.origin.x, m_rcClip.origin.y, m_rcClip.size.width, m_rcClip.size.height);
    Node::visit();
    glDisable(GL_SCISSOR_TEST);
  }

 private:
  Rect m_rcClip;
};

// A 32 x 32 checker texture made in memory, so the scene needs no files.
Texture2D* checkerTexture() {
  Texture2D* tex = TextureCache::getInstance()->addBlankImage("builtin/checker", 32, 32);
  if (!tex) return nullptr;
  std::vector<unsigned char> px(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Four bytes per pixel, row by row: x = 9, y = 2 starts at byte (2 * 32 + 9) * 4 = 292. Its
      // cell sum is 1 + 0, which is odd, so it gets the darker 160.
      unsigned char* p = &px[(y * 32 + x) * 4];
      const bool light = ((x / 8) + (y / 8)) % 2 == 0;
      p[0] = p[1] = p[2] = light ? 255 : 160;
      p[3] = 255;
    }
  tex->updateSubImage(0, 0, 32, 32, px.data());
  return tex;
}

// Spins its node a little each frame.
class Spinner : public Node {
 public:
  static Spinner* create(float degreesPerSecond) {
    Spinner* s = new Spinner();
    s->m_fSpeed = degreesPerSecond;
    s->autorelease();
    return s;
  }
  void onEnter() override {
    Node::onEnter();
    scheduleUpdate();
  }
  // Scaling by dt keeps the speed independent of frame rate: at 20 degrees per second, a 0.05 s
  // frame adds 1 degree.
  void update(float dt) override { setRotation(getRotation() + m_fSpeed * dt); }

 private:
  float m_fSpeed = 0;
};

}  // namespace

void runBuiltinScene() {
  using L = BuiltinLayout;
  Director* director = Director::getInstance();
  if (GLView* view = director->getOpenGLView())
    view->setDesignResolutionSize(L::kWidth, L::kHeight, ResolutionPolicy::NoBorder);

  Scene* scene = Scene::create();
  scene->addChild(LayerColor::create(Color4B(L::kBackground[0], L::kBackground[1], L::kBackground[2], 255),
                                     L::kWidth, L::kHeight));
  LayerColor* band = LayerColor::create(Color4B(L::kBandColor[0], L::kBandColor[1], L::kBandColor[2], 255),
                                        L::kBand[2], L::kBand[3]);
  band->setPosition(L::kBand[0], L::kBand[1]);
  scene->addChild(band);

  ScissorNode* clip = ScissorNode::create(Rect(L::kClip[0], L::kClip[1], L::kClip[2], L::kClip[3]));
  // The layer is as large as the whole design area; only the scissor rectangle limits what shows
  // of it.
  clip->addChild(LayerColor::create(Color4B(L::kClipColor[0], L::kClipColor[1], L::kClipColor[2], 255),
                                    L::kWidth, L::kHeight));
  scene->addChild(clip);

  if (Texture2D* checker = checkerTexture()) {
    // A ring of 100 tinted sprites in one batch, turning slowly.
    Spinner* ring = Spinner::create(20);
    ring->setPosition(L::kWidth / 2, 440);
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(checker, 100);
    for (int i = 0; i < 100; ++i) {
      Sprite* s = Sprite::createWithTexture(checker);
      // Positions are relative to the ring's centre, so turning the ring carries them round. For i
      // = 25, a is a quarter turn: the sprite sits at about (0, 200), rotated by 90 degrees.
      const float a = float(i) * 6.2831853f / 100;
      s->setPosition(std::cos(a) * 200, std::sin(a) * 200);
      s->setScale(0.5f);
      s->setRotation(float(i) * 3.6f);
      // 128 + 127 * cos(a) stays within 1 to 255, so the cast to uint8_t cannot wrap.
      s->setColor(Color3B(uint8_t(128 + 127 * std::cos(a)), uint8_t(128 + 127 * std::sin(a)), 220));
      batch->addChild(s);
    }
    ring->addChild(batch);
    scene->addChild(ring);
    // Two free sprites in the middle: one plain, one flipped and half transparent.
    Sprite* a = Sprite::createWithTexture(checker);
    a->setPosition(L::kWidth / 2 - 50, 440);
    a->setScale(2.5f);
    scene->addChild(a);
    Sprite* b = Sprite::createWithTexture(checker);
    b->setPosition(L::kWidth / 2 + 50, 440);
    b->setScale(2.5f);
    b->setFlipX(true);
    b->setOpacity(140);
    b->setColor(Color3B(255, 200, 80));
    scene->addChild(b);
  }

  if (LabelTTF* title = LabelTTF::create("kivo player", KIVO_BUILTIN_FONT, 48)) {
    title->setPosition(L::kWidth / 2, 700);
    scene->addChild(title);
  }
  if (LabelTTF* note = LabelTTF::create("no package: built-in scene", KIVO_BUILTIN_FONT, 24)) {
    note->setPosition(L::kWidth / 2, 220);
    note->setColor(Color3B(255, 230, 150));
    scene->addChild(note);
  }

  // A running scene has to be replaced; runWithScene is for starting the first one.
  if (director->getRunningScene())
    director->replaceScene(scene);
  else
    director->runWithScene(scene);
}

}  // namespace host
