#include "anim/MainSceneRoleMC.h"

#include <climits>
#include <cmath>

#include "anim/loader/MCLoader.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/SpriteFrame.h"

MainSceneRoleMC* MainSceneRoleMC::createWithName(const char* standName, const char* walkName,
                                                 engine::SpriteBatchNode* batch) {
  if (!batch) return nullptr;
  MainSceneRoleMC* clip = new MainSceneRoleMC(batch);
  if (!clip->initWithName(standName, clip->m_vecStandFrames)) {
    // Undo the construction: out of the batch node's parent (its sprite goes with the exit
    // or the destructor).
    clip->removeFromParentAndCleanup(true);
    clip->release();
    return nullptr;
  }
  if (walkName) clip->initWithName(walkName, clip->m_vecWalkFrames);
  clip->autorelease();
  return clip;
}

MainSceneRoleMC::MainSceneRoleMC(engine::SpriteBatchNode* batch) {
  m_pRoleSprite = engine::Sprite::createWithTexture(batch->getTexture(), engine::Rect());
  if (m_pRoleSprite) {
    m_pRoleSprite->retain();
    batch->addChild(m_pRoleSprite);
  }
  if (engine::Node* parent = batch->getParent()) parent->addChild(this, 2);
  scheduleUpdate();
}

MainSceneRoleMC::~MainSceneRoleMC() {
  releaseCycles();
  if (m_pRoleSprite) {
    m_pRoleSprite->removeFromParentAndCleanup(true);
    engine::safeRelease(m_pRoleSprite);
  }
}

void MainSceneRoleMC::releaseCycles() {
  for (std::vector<KeyFrameInfo*>* cycle : {&m_vecStandFrames, &m_vecWalkFrames}) {
    for (KeyFrameInfo* info : *cycle) {
      engine::safeRelease(info->frame);
      delete info;
    }
    cycle->clear();
  }
}

bool MainSceneRoleMC::initWithName(const char* name, std::vector<KeyFrameInfo*>& cycle) {
  if (!name) return false;
  MCLoader* loader = MCLoader::sharedMCLoader();
  const kivo::Symbol* symbol = loader->getSymbol(name);
  if (!symbol || symbol->framecount() <= 0) return false;
  if (!m_bBoxSet) {
    const kivo::Rect& box = symbol->boundingbox();
    mcBoundingBox = engine::Rect(box.x(), box.y(), box.w(), box.h());
    setContentSize(engine::Size(box.w(), box.h()));
    m_bBoxSet = true;
  }
  if (symbol->layers_size() == 0) return false;
  const kivo::Layer& layer = symbol->layers(0);
  if (layer.keyframes_size() == 0) return false;
  for (const kivo::Keyframe& kf : layer.keyframes()) {
    if (kf.elements_size() == 0 || kf.elements(0).type() != kivo::Element::ND_BITMAP) continue;
    const kivo::Element& element = kf.elements(0);
    engine::SpriteFrame* frame = loader->loadSpriteFrame(element.libname().c_str());
    if (!frame) continue;
    frame->retain();
    cycle.push_back(new KeyFrameInfo{frame, engine::Point(element.position().x(), element.position().y())});
  }
  return true;
}

void MainSceneRoleMC::playStand() {
  m_bStanding = true;
  m_nFrameIndex = 0;
  m_fFrameTime = 1.0f / static_cast<float>(m_nStandFrameRate);
  m_fElapsed = 0;
  setRoleSpriteFrame(0);
}

void MainSceneRoleMC::playWalk() {
  m_bStanding = false;
  m_nFrameIndex = 0;
  m_fFrameTime = 1.0f / static_cast<float>(m_nWalkFrameRate);
  m_fElapsed = 0;
  setRoleSpriteFrame(0);
}

void MainSceneRoleMC::setFrameRate(int standRate, int walkRate) {
  m_nStandFrameRate = standRate;
  m_nWalkFrameRate = walkRate;
}

void MainSceneRoleMC::update(float dt) {
  m_fElapsed += dt;
  if (m_fElapsed >= static_cast<float>(m_nFrameIndex + 1.0) * m_fFrameTime) {
    // The picture index for the elapsed time; a rate that makes it no number or out of the
    // int range (a zero or negative rate, a run of years) stays in range instead.
    const double index = std::floor(m_fElapsed / m_fFrameTime);
    int i = 0;
    if (std::isfinite(index)) i = index >= INT_MAX ? INT_MAX : index <= 0 ? 0 : static_cast<int>(index);
    setRoleSpriteFrame(i);
  }
}

void MainSceneRoleMC::setRoleSpriteFrame(int index) {
  m_nFrameIndex = index;
  resetRoleSpritePosition(true);
}

MainSceneRoleMC::KeyFrameInfo* MainSceneRoleMC::getCurrentKeyFrameInfo() const {
  const std::vector<KeyFrameInfo*>& cycle = selectedCycle();
  if (cycle.empty()) return nullptr;
  const int n = static_cast<int>(cycle.size());
  int i = m_nFrameIndex % n;
  if (i < 0) i += n;
  return cycle[i];
}

void MainSceneRoleMC::resetRoleSpritePosition(bool setFrame) {
  KeyFrameInfo* k = getCurrentKeyFrameInfo();
  if (!k || !m_pRoleSprite) return;
  if (setFrame) m_pRoleSprite->setDisplayFrame(k->frame);
  float x = getPositionX();
  float y = getPositionY();
  x += (m_bFlipX ? -k->offset.x : k->offset.x) * getScaleX();
  y += (m_bFlipY ? -k->offset.y : k->offset.y) * getScaleY();
  x += m_bFlipX ? -m_ptRoleSpriteOffset.x : m_ptRoleSpriteOffset.x;
  y += m_bFlipY ? -m_ptRoleSpriteOffset.y : m_ptRoleSpriteOffset.y;
  m_pRoleSprite->setPosition(engine::Point(x, y));
}

void MainSceneRoleMC::setFlipX(bool flip) {
  m_bFlipX = flip;
  if (m_pRoleSprite) m_pRoleSprite->setFlipX(flip);
  resetRoleSpritePosition(false);
}

void MainSceneRoleMC::setFlipY(bool flip) {
  m_bFlipY = flip;
  if (m_pRoleSprite) m_pRoleSprite->setFlipY(flip);
  resetRoleSpritePosition(false);
}

void MainSceneRoleMC::setScaleX(float sx) {
  if (m_pRoleSprite) m_pRoleSprite->setScaleX(sx);
  engine::Node::setScaleX(sx);
}

void MainSceneRoleMC::setScaleY(float sy) {
  if (m_pRoleSprite) m_pRoleSprite->setScaleY(sy);
  engine::Node::setScaleY(sy);
}

void MainSceneRoleMC::setPosition(const engine::Point& pos) {
  engine::Node::setPosition(pos);
  resetRoleSpritePosition(false);
}

void MainSceneRoleMC::setVisible(bool visible) {
  if (m_pRoleSprite) m_pRoleSprite->setVisible(visible);
  engine::Node::setVisible(visible);
}

void MainSceneRoleMC::onExit() {
  engine::Node::onExit();
  unscheduleUpdate();
  releaseCycles();
  if (m_pRoleSprite) {
    m_pRoleSprite->removeFromParentAndCleanup(true);
    engine::safeRelease(m_pRoleSprite);
  }
}
