// A clip that loads its pictures on the engine's texture loader thread.
#include <chrono>

#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteFrame.h"
#include "anim/loader/NodeCasts.h"
#include "tests/anim/movieclip/MovieClipFixture.h"

namespace mctest {
namespace {

TEST_F(MovieClipTest, AsynchronousClipsGetTheirPicturesLater) {
  engine::SpriteFrameCache::getInstance()->removeSpriteFrameByName("red");  // not loaded yet
  MovieClip* c = MovieClip::createWithName("nest", true);
  scene->addChild(c);
  engine::Sprite* pic = toSprite(node(c, 0, 2));
  engine::Sprite* missing = toSprite(node(c, 0, 3));  // a sprite here too: its picture comes later
  ASSERT_TRUE(pic && missing);
  EXPECT_FALSE(pic->isVisible());
  MovieClip* inner = toMovieClip(node(c, 0, 0));  // nested clips load as their parent does
  ASSERT_TRUE(inner);
  EXPECT_TRUE(inner->m_bAsyncLoad);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (MCLoader::sharedMCLoader()->getPendingRequestCount() > 0 && std::chrono::steady_clock::now() < deadline)
    frame();
  EXPECT_EQ(MCLoader::sharedMCLoader()->getPendingRequestCount(), 0u);
  EXPECT_TRUE(pic->isVisible());
  EXPECT_TRUE(pic->isFrameDisplayed(MCLoader::sharedMCLoader()->loadSpriteFrame("red")));
  EXPECT_FALSE(missing->isVisible());
}

}  // namespace
}  // namespace mctest
