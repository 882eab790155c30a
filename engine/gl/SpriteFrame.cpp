/*
 * Describes pictures cut out of textures and keeps them under names for lookup. Each frame holds
 * one reference on its texture from setTexture until its destructor, so the texture lives at least
 * as long as the frame. The cache in turn holds one reference per stored name, taken when a frame
 * is added and given back when the name is removed or replaced.
 */
#include "engine/gl/SpriteFrame.h"

#include "engine/Director.h"
#include "engine/gl/Texture2D.h"
#include "engine/gl/TextureCache.h"

namespace engine {

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
  return createWithTexture(texture, rect, false, PointZero, rect.size);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Point& offset,
                                            const Size& originalSize) {
  // The new frame's own reference goes to the autorelease pool, so a caller that wants to keep the
  // result must retain it or add it to the cache.
  SpriteFrame* f = new SpriteFrame();
  if (!f->initWithTexture(texture, rect, rotated, offset, originalSize)) {
    delete f;
    return nullptr;
  }
  f->autorelease();
  return f;
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect) {
  Texture2D* t = TextureCache::getInstance()->addImage(filename);
  return t ? createWithTexture(t, rect) : nullptr;
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Point& offset,
                                  const Size& originalSize) {
  setTexture(texture);
  m_rcRect = rect;
  m_bRotated = rotated;
  m_ptOffset = offset;
  m_kOriginalSize = originalSize;
  return true;
}

SpriteFrame::~SpriteFrame() { safeRelease(m_pTexture); }

void SpriteFrame::setTexture(Texture2D* texture) {
  if (texture == m_pTexture) return;
  safeRetain(texture);
  safeRelease(m_pTexture);
  m_pTexture = texture;
}

Rect SpriteFrame::getRectInPixels() const {
  // Points become pixels through the director's current scale: at scale 2 the rectangle (10, 20,
  // 30, 10) becomes (20, 40, 60, 20). A rotated frame still gives its display size here, not the
  // turned region's size.
  const float s = Director::getInstance()->getContentScaleFactor();
  return Rect(m_rcRect.origin.x * s, m_rcRect.origin.y * s, m_rcRect.size.width * s, m_rcRect.size.height * s);
}

SpriteFrameCache* SpriteFrameCache::getInstance() {
  static SpriteFrameCache* instance = new SpriteFrameCache();
  return instance;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
  if (!frame) return;
  // Retained before the old entry is released, so adding the same frame again under its name
  // cannot drop its last reference.
  frame->retain();
  auto it = m_mapFrames.find(name);
  if (it != m_mapFrames.end()) {
    it->second->release();
    it->second = frame;
  } else {
    m_mapFrames[name] = frame;
  }
}

SpriteFrame* SpriteFrameCache::spriteFrameByName(const std::string& name) const {
  auto it = m_mapFrames.find(name);
  return it == m_mapFrames.end() ? nullptr : it->second;
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
  auto it = m_mapFrames.find(name);
  if (it == m_mapFrames.end()) return;
  it->second->release();
  m_mapFrames.erase(it);
}

void SpriteFrameCache::removeSpriteFrames() {
  for (auto& kv : m_mapFrames) kv.second->release();
  m_mapFrames.clear();
}

void SpriteFrameCache::removeUnusedSpriteFrames() {
  for (auto it = m_mapFrames.begin(); it != m_mapFrames.end();) {
    // A count of one means that the cache's own reference is the last, so the release destroys the
    // frame. erase returns the next iterator, which is why the loop header doesn't advance.
    if (it->second->retainCount() == 1) {
      it->second->release();
      it = m_mapFrames.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine
