#pragma once
// A character drawn at the lowest cost in crowded scenes: one sprite in a shared sprite batch
// node, flipping through the pictures of two frame-by-frame symbols (a stand cycle and a walk
// cycle). Only the first layer of each symbol and the first element of each keyframe are read:
// a bitmap's sprite frame and its position, the sprite's offset from this node.
//
// This node is an invisible anchor beside the batch node (both children of the batch node's
// parent); moving, scaling or hiding it moves, scales or hides the sprite. Each picture shows
// for 1 / rate seconds whatever the keyframe durations; the cycle repeats forever. Leaving the
// scene releases the pictures and takes the sprite out of the batch; the clip is not reused.
// Main thread only.
#include <vector>

#include "engine/Node.h"

namespace engine {
class Sprite;
class SpriteBatchNode;
class SpriteFrame;
}  // namespace engine

class MainSceneRoleMC : public engine::Node {
 public:
  struct KeyFrameInfo {
    engine::SpriteFrame* frame = nullptr;  // retained while the clip lives in a scene
    engine::Point offset;                  // the element's position in its symbol
  };

  // Null when the batch node is null or the stand symbol gives no cycle; a walk symbol that
  // fails leaves the walk cycle empty. The walk name may be null.
  static MainSceneRoleMC* createWithName(const char* standName, const char* walkName, engine::SpriteBatchNode* batch);
  explicit MainSceneRoleMC(engine::SpriteBatchNode* batch);
  ~MainSceneRoleMC() override;

  bool initWithName(const char* name, std::vector<KeyFrameInfo*>& cycle);

  void playStand();
  void playWalk();
  // Stored only: the rates apply from the next playStand or playWalk.
  void setFrameRate(int standRate, int walkRate);
  void setFlipX(bool flip);
  void setFlipY(bool flip);
  engine::Sprite* getRoleSprite() const { return m_pRoleSprite; }
  // Stored only: resetRoleSpritePosition applies them.
  void setRoleSpriteOffsetX(float x) { m_ptRoleSpriteOffset.x = x; }
  float getRoleSpriteOffsetX() const { return m_ptRoleSpriteOffset.x; }
  void setRoleSpriteOffsetY(float y) { m_ptRoleSpriteOffset.y = y; }
  float getRoleSpriteOffsetY() const { return m_ptRoleSpriteOffset.y; }
  void resetRoleSpritePosition(bool setFrame = false);
  void setRoleSpriteFrame(int index);
  // The current picture of the selected cycle, null when that cycle is empty.
  KeyFrameInfo* getCurrentKeyFrameInfo() const;

  void update(float dt) override;
  void setScaleX(float sx) override;
  void setScaleY(float sy) override;
  // Both forms: the point form is the one the engine routes everything through.
  void setPosition(const engine::Point& pos) override;
  using engine::Node::setPosition;
  void setVisible(bool visible) override;
  void onExit() override;

  // For tests and tools.
  const std::vector<KeyFrameInfo*>& getStandFrames() const { return m_vecStandFrames; }
  const std::vector<KeyFrameInfo*>& getWalkFrames() const { return m_vecWalkFrames; }
  bool isStanding() const { return m_bStanding; }
  int getFrameIndex() const { return m_nFrameIndex; }
  float getFrameTime() const { return m_fFrameTime; }

  engine::Rect mcBoundingBox;

 private:
  void releaseCycles();
  const std::vector<KeyFrameInfo*>& selectedCycle() const { return m_bStanding ? m_vecStandFrames : m_vecWalkFrames; }

 public:
  // The role clip's state, open to tools and tests; change it through the operations above.
  std::vector<KeyFrameInfo*> m_vecStandFrames;
  std::vector<KeyFrameInfo*> m_vecWalkFrames;
  engine::Sprite* m_pRoleSprite = nullptr;
  bool m_bFlipX = false;
  bool m_bFlipY = false;
  engine::Point m_ptRoleSpriteOffset;
  bool m_bBoxSet = false;
  bool m_bStanding = true;
  int m_nFrameIndex = 0;
  float m_fFrameTime = 0.33f;
  float m_fElapsed = 0;
  int m_nStandFrameRate = 6;
  int m_nWalkFrameRate = 12;
};
