// The role clip: its two cycles read from the first layer, picture timing, flips and offsets,
// failures, and the clean-up when it leaves the scene.
#include "anim/MainSceneRoleMC.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/SpriteFrame.h"
#include "tests/anim/movieclip/MovieClipFixture.h"

namespace mctest {
namespace {

// Checks a role that cycles through pictures by driving its clock by hand. The fixture puts one
// sprite batch in the scene, and each test passes that batch to createWithName, which gives back a
// role under the scene whose sprite sits in the batch. Play calls choose the stand or walk cycle,
// update moves time on, and the tests then read the sprite's picture, position or flip. Leaving
// the scene ends a role's use, so that test keeps its own reference to look at the role
// afterwards.
class RoleClipTest : public MovieClipTest {
 protected:
  void SetUp() override {
    MovieClipTest::SetUp();
    batch = engine::SpriteBatchNode::createWithTexture(MCLoader::sharedMCLoader()->loadTexture("atlas/mc.png"));
    scene->addChild(batch);
  }
  // Tests compare the returned pointer with a role's stored frames, so they rely on the loader
  // giving the same object for a name each time.
  static engine::SpriteFrame* frameOf(const char* name) { return MCLoader::sharedMCLoader()->loadSpriteFrame(name); }
  // Needs a role still in the scene: its sprite is null once it has left, and this reads through
  // it.
  static bool shows(MainSceneRoleMC* role, const char* name) {
    return role->getRoleSprite()->isFrameDisplayed(frameOf(name));
  }
  engine::SpriteBatchNode* batch = nullptr;
};

TEST_F(RoleClipTest, CreationReadsOnePictureAKeyframeFromTheFirstLayer) {
  MainSceneRoleMC* role = MainSceneRoleMC::createWithName("stand", "walk", batch);
  ASSERT_TRUE(role);
  EXPECT_EQ(role->getParent(), scene);
  EXPECT_EQ(role->getZOrder(), 2);
  EXPECT_EQ(role->getRoleSprite()->getParent(), batch);
  EXPECT_EQ(role->mcBoundingBox, engine::Rect(-8, 0, 16, 32));  // the stand symbol's
  EXPECT_EQ(role->getContentSize(), engine::Size(16, 32));
  // Keyframes at 0, 4 and 8 have bitmaps; a frame element, a missing picture and an empty
  // keyframe give none.
  const auto& stand = role->getStandFrames();
  ASSERT_EQ(stand.size(), 3u);
  EXPECT_EQ(stand[0]->frame, frameOf("red"));
  EXPECT_EQ(stand[1]->offset, engine::Point(20, 6));
  EXPECT_EQ(stand[2]->frame, frameOf("blue"));
  EXPECT_EQ(role->getWalkFrames().size(), 2u);
  EXPECT_TRUE(role->isStanding());
  EXPECT_FLOAT_EQ(role->getFrameTime(), 0.33f);
}

TEST_F(RoleClipTest, FailuresGiveNullAndLeaveNothingBehind) {
  const size_t children = scene->getChildrenCount();
  // The cast gives the list one element type; a bare nullptr would stop it from being deduced.
  for (const char* stand : {"nobody", "nolayer", "nokeys", "empty", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(MainSceneRoleMC::createWithName(stand, "walk", batch), nullptr) << (stand ? stand : "null");
    EXPECT_EQ(scene->getChildrenCount(), children);
    EXPECT_EQ(batch->getChildrenCount(), 0u);
  }
  EXPECT_EQ(MainSceneRoleMC::createWithName("stand", "walk", nullptr), nullptr);
  // Only the stand cycle is required: an unknown walk symbol still gives a role, with an empty
  // walk list.
  MainSceneRoleMC* noWalk = MainSceneRoleMC::createWithName("stand", "nobody", batch);
  ASSERT_TRUE(noWalk);
  EXPECT_TRUE(noWalk->getWalkFrames().empty());
  noWalk->playStand();
  noWalk->setPosition(5, 5);
  const engine::Point before = noWalk->getRoleSprite()->getPosition();
  noWalk->playWalk();  // an empty cycle leaves the sprite as it was
  noWalk->setPosition(50, 50);
  EXPECT_EQ(noWalk->getRoleSprite()->getPosition(), before);
  EXPECT_TRUE(shows(noWalk, "red"));
}

TEST_F(RoleClipTest, EachPictureShowsOneOverTheRateWhateverTheKeyframeDurations) {
  MainSceneRoleMC* role = MainSceneRoleMC::createWithName("stand", "walk", batch);
  role->setFrameRate(6, 12);
  role->playStand();
  EXPECT_FLOAT_EQ(role->getFrameTime(), 1.0f / 6);
  EXPECT_TRUE(shows(role, "red"));
  // Half of a 1/6 s picture, so each later check falls mid-picture, where float rounding cannot
  // tip it into a neighbour.
  role->update(1.0f / 12);  // halfway through each picture from here
  const char* expected[] = {"red", "green", "blue", "red", "green"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(shows(role, expected[i])) << "picture " << i;
    role->update(1.0f / 6);
  }
  role->playWalk();
  EXPECT_FLOAT_EQ(role->getFrameTime(), 1.0f / 12);
  EXPECT_TRUE(shows(role, "white"));
  role->update(1.0f / 12);
  EXPECT_TRUE(shows(role, "red"));
  // A long pause jumps straight to the picture for the elapsed time: 61 / 12 s is picture 61.
  role->playStand();
  // The extra 0.001 s keeps rounding from landing just below picture 61. The index counts on
  // without wrapping, and 61 % 3 = 1 selects green.
  role->update(61.0f / 6 + 0.001f);
  EXPECT_EQ(role->getFrameIndex(), 61);
  EXPECT_TRUE(shows(role, "green"));
  // Rates stored by setFrameRate wait for the next play; a zero rate stops the cycle.
  role->setFrameRate(0, 12);
  EXPECT_FLOAT_EQ(role->getFrameTime(), 1.0f / 6);
  role->playStand();
  role->update(1000);
  EXPECT_EQ(role->getFrameIndex(), 0);
}

TEST_F(RoleClipTest, FlipsMirrorTheOffsetsScaledByTheAnchor) {
  MainSceneRoleMC* role = MainSceneRoleMC::createWithName("stand", nullptr, batch);
  role->playStand();  // offset (10, 5)
  role->setPosition(100, 50);
  EXPECT_EQ(role->getRoleSprite()->getPosition(), engine::Point(110, 55));
  role->setScaleX(2);
  role->setScaleY(2);
  EXPECT_FLOAT_EQ(role->getRoleSprite()->getScaleX(), 2);
  role->setFlipX(true);
  EXPECT_TRUE(role->getRoleSprite()->isFlipX());
  // Flipping subtracts the scaled offset: x = 100 - 10 * 2 = 80, while y stays 50 + 5 * 2 = 60.
  EXPECT_EQ(role->getRoleSprite()->getPosition(), engine::Point(80, 60));
  role->setRoleSpriteOffsetX(3);
  role->setRoleSpriteOffsetY(4);
  EXPECT_EQ(role->getRoleSprite()->getPosition(), engine::Point(80, 60));  // not applied yet
  role->resetRoleSpritePosition();
  // The extra offset follows the flip but not the scale: x = 80 - 3 = 77, y = 60 + 4 = 64.
  EXPECT_EQ(role->getRoleSprite()->getPosition(), engine::Point(77, 64));
  role->setFlipY(true);
  // Both y offsets change sign: 50 - 10 - 4 = 36.
  EXPECT_EQ(role->getRoleSprite()->getPosition(), engine::Point(77, 36));
  role->setVisible(false);
  EXPECT_FALSE(role->getRoleSprite()->isVisible());
  EXPECT_FALSE(role->isVisible());
}

TEST_F(RoleClipTest, LeavingTheSceneReleasesPicturesAndTheSprite) {
  MainSceneRoleMC* role = MainSceneRoleMC::createWithName("stand", "walk", batch);
  // Removal drops the scene's reference; this one keeps the role alive for the checks below, until
  // the matching release.
  role->retain();
  engine::SpriteFrame* red = frameOf("red");
  const unsigned held = red->retainCount();
  engine::Sprite* sprite = role->getRoleSprite();
  role->removeFromParent();
  EXPECT_EQ(sprite->getParent(), nullptr);
  EXPECT_EQ(batch->getChildrenCount(), 0u);
  EXPECT_EQ(role->getRoleSprite(), nullptr);
  EXPECT_TRUE(role->getStandFrames().empty());
  EXPECT_LT(red->retainCount(), held);
  EXPECT_FALSE(role->isUpdateScheduled());
  // Not reused afterwards: nothing here touches a sprite.
  role->playStand();
  role->setFlipX(true);
  role->setPosition(1, 1);
  role->setScaleX(3);
  role->update(1);
  EXPECT_EQ(role->getCurrentKeyFrameInfo(), nullptr);
  role->release();
}

TEST_F(RoleClipTest, ACrowdDrawsInTheSharedBatch) {
  for (int i = 0; i < 8; ++i) {
    MainSceneRoleMC* role = MainSceneRoleMC::createWithName("stand", "walk", batch);
    role->playStand();
    role->setPosition(float(10 + 18 * i), 60);
  }
  // A zero time step leaves the roles on their first picture, red.
  frame(0);
  EXPECT_EQ(batch->getChildrenCount(), 8u);
  for (int i = 0; i < 8; ++i) {
    // The first picture's offset (10, 5) moves the sprite from (10 + 18 * i, 60) to this point;
    // for i = 7 it is (146, 65).
    const kivotest::RGBA c = pixel(20 + 18 * i, 65);
    EXPECT_TRUE(kivotest::near(c, {255, 0, 0, 255})) << i << ": " << c;
  }
}

}  // namespace
}  // namespace mctest
