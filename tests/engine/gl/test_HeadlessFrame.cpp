// The headless frame: whatever layout it is stored in, clears and drawn texels read back as the
// exact RGBA bytes, at its first size and after a resize; it has no depth or stencil planes.
#include <GLES2/gl2.h>

#include "GLTestSupport.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/Texture2D.h"

using namespace engine;
using kivotest::GLTest;
using kivotest::RGBA;

namespace {

class HeadlessFrameTest : public GLTest {
 protected:
  // Four unlike texels (no channel equal to another) drawn 1:1 with blending off, so every
  // byte, alpha included, lands in the frame as it is in the texture.
  void drawTexels(float x, float y) {
    static const unsigned char px[] = {10, 200, 30, 77, 250, 5, 120, 240, 60, 90, 180, 1, 33, 66, 99, 132};
    Texture2D* t = new Texture2D();
    ASSERT_TRUE(t->initWithData(px, 2, 2));
    t->setAliasTexParameters();
    Sprite* s = Sprite::createWithTexture(t);
    t->release();
    s->setAnchorPoint(Point(0, 0));
    s->setPosition(x, y);
    s->setBlendFunc(BlendFunc{GL_ONE, GL_ZERO});
    scene->addChild(s);
  }
};

TEST_F(HeadlessFrameTest, ClearAndTexelsReadBackAsTheirRgbaBytesBeforeAndAfterAResize) {
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    if (pass == 1) {
      view->setFrameSize(96, 64);
      view->setDesignResolutionSize(96, 64, ResolutionPolicy::ExactFit);
    }
    Director::getInstance()->setClearColor(Color4F(0.2f, 0.4f, 0.6f, 0.8f));
    drawTexels(20, 10);
    frame();
    EXPECT_EQ((RGBA{51, 102, 153, 204}), pixel(5, 5));
    // Image rows are stored top row first: the texture's first row is the sprite's top.
    EXPECT_EQ((RGBA{10, 200, 30, 77}), pixel(20, 11));
    EXPECT_EQ((RGBA{250, 5, 120, 240}), pixel(21, 11));
    EXPECT_EQ((RGBA{60, 90, 180, 1}), pixel(20, 10));
    EXPECT_EQ((RGBA{33, 66, 99, 132}), pixel(21, 10));
    scene->removeAllChildren();
  }
  GLint depth = -1, stencil = -1;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  EXPECT_EQ(0, depth);
  EXPECT_EQ(0, stencil);
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

}  // namespace
