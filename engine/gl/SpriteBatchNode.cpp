#include "engine/gl/SpriteBatchNode.h"

#include "engine/Log.h"
#include "engine/MatrixStack.h"
#include "engine/gl/GLProgram.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/QuadMerger.h"
#include "engine/gl/ShaderCache.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/TextureAtlas.h"
#include "engine/gl/TextureCache.h"

namespace engine {

SpriteBatchNode* SpriteBatchNode::create(const std::string& file, size_t capacity) {
  Texture2D* t = TextureCache::getInstance()->addImage(file);
  return t ? createWithTexture(t, capacity) : nullptr;
}

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, size_t capacity) {
  SpriteBatchNode* b = new SpriteBatchNode();
  if (!b->initWithTexture(texture, capacity)) {
    delete b;
    return nullptr;
  }
  b->autorelease();
  return b;
}

bool SpriteBatchNode::initWithTexture(Texture2D* texture, size_t capacity) {
  m_pTextureAtlas = new TextureAtlas();
  if (!m_pTextureAtlas->initWithTexture(texture, capacity)) return false;
  setShaderProgram(ShaderCache::getInstance()->programForKey(kShader_PositionTextureColor));
  return true;
}

SpriteBatchNode::~SpriteBatchNode() { safeRelease(m_pTextureAtlas); }

Texture2D* SpriteBatchNode::getTexture() const { return m_pTextureAtlas ? m_pTextureAtlas->getTexture() : nullptr; }

void SpriteBatchNode::setTexture(Texture2D* texture) {
  if (m_pTextureAtlas) m_pTextureAtlas->setTexture(texture);
}

void SpriteBatchNode::addChild(Node* child) { addChild(child, child ? child->getZOrder() : 0, child ? child->getTag() : 0); }

void SpriteBatchNode::addChild(Node* child, int zOrder) { addChild(child, zOrder, child ? child->getTag() : 0); }

void SpriteBatchNode::addChild(Node* child, int zOrder, int tag) {
  if (!dynamic_cast<Sprite*>(child)) {
    log("SpriteBatchNode: only sprites can be added");
    return;
  }
  Node::addChild(child, zOrder, tag);
}

void SpriteBatchNode::collectChild(Node* child, const AffineTransform& parentToBatch) {
  if (!child->isVisible()) return;
  Sprite* s = dynamic_cast<Sprite*>(child);
  if (!s) return;
  const AffineTransform toBatch = AffineTransformConcat(s->nodeToParentTransform(), parentToBatch);
  const size_t entry = m_vecEntries.size();
  m_vecEntries.push_back(Entry{child, child->getObjectId(), s, s->getParent(), s->getZOrder() < 0, 0, toBatch});
  // Same order as a visit: children below zero, the sprite, the other children.
  s->sortAllChildren();
  const std::vector<Node*>& children = s->getChildren();
  size_t i = 0;
  for (; i < children.size() && children[i]->getZOrder() < 0; ++i) collectChild(children[i], toBatch);
  V3F_C4B_T2F_Quad q;
  s->updateTransform(toBatch, &q);
  m_vecEntries[entry].quad = m_pTextureAtlas->getTotalQuads();
  m_pTextureAtlas->updateQuad(q, m_pTextureAtlas->getTotalQuads());
  s->setBatchDirty(false);
  ++m_uQuadsWritten;
  for (; i < children.size(); ++i) collectChild(children[i], toBatch);
}

// The walk of collectChild over a tree expected to match the entries; false at the first
// difference (the caller then rebuilds everything).
bool SpriteBatchNode::refreshChild(Node* child, const AffineTransform& parentToBatch, bool parentDirty,
                                   size_t& cursor) {
  if (!child->isVisible()) return true;
  Entry* expected = cursor < m_vecEntries.size() ? &m_vecEntries[cursor] : nullptr;
  if (!expected || expected->node != child || expected->id != child->getObjectId()) {
    // Not the sprite met here last time: a node that is no sprite is skipped as before;
    // anything else means the tree changed.
    return dynamic_cast<Sprite*>(child) == nullptr;
  }
  ++cursor;
  Entry& e = *expected;
  Sprite* s = e.sprite;
  if (e.parent != s->getParent() || e.behindParent != (s->getZOrder() < 0)) return false;
  const bool dirty = parentDirty || s->isBatchDirty();
  if (dirty) e.toBatch = AffineTransformConcat(s->nodeToParentTransform(), parentToBatch);
  const AffineTransform toBatch = e.toBatch;
  const size_t quad = e.quad;  // e may move no more (the entries do not grow here), but be plain
  s->sortAllChildren();
  const std::vector<Node*>& children = s->getChildren();
  size_t i = 0;
  for (; i < children.size() && children[i]->getZOrder() < 0; ++i)
    if (!refreshChild(children[i], toBatch, dirty, cursor)) return false;
  if (dirty) {
    if (quad >= m_pTextureAtlas->getTotalQuads()) return false;
    s->updateTransform(toBatch, &m_pTextureAtlas->getQuads()[quad]);
    s->setBatchDirty(false);
    ++m_uQuadsWritten;
  }
  for (; i < children.size(); ++i)
    if (!refreshChild(children[i], toBatch, dirty, cursor)) return false;
  return true;
}

void SpriteBatchNode::updateQuads() {
  m_uQuadsWritten = 0;
  sortAllChildren();
  if (!m_bRebuild) {
    size_t cursor = 0;
    bool same = true;
    for (Node* child : m_vecChildren) {
      if (!refreshChild(child, AffineTransformIdentity, false, cursor)) {
        same = false;
        break;
      }
    }
    if (same && cursor == m_vecEntries.size()) return;
  }
  m_bRebuild = false;
  m_uQuadsWritten = 0;
  m_vecEntries.clear();
  m_pTextureAtlas->removeAllQuads();
  for (Node* child : m_vecChildren) collectChild(child, AffineTransformIdentity);
}

void SpriteBatchNode::visit() {
  if (!m_bVisible) return;
  if (m_vecChildren.empty()) {
    // Nothing to draw (a label's unused glyph pages): no matrix work, no draw. The quads of
    // sprites removed since the last draw are dropped so none is drawn again.
    m_uQuadsWritten = 0;
    if (!m_vecEntries.empty() || (m_pTextureAtlas && m_pTextureAtlas->getTotalQuads())) {
      m_vecEntries.clear();
      if (m_pTextureAtlas) m_pTextureAtlas->removeAllQuads();
    }
    m_bRebuild = true;
    return;
  }
  MatrixStack* ms = MatrixStack::current();
  ms->pushModelView();
  transform();
  draw();
  ms->popModelView();
}

void SpriteBatchNode::draw() {
  // Without a texture the quads would sample whatever texture happens to be bound.
  if (!m_pTextureAtlas || !m_pShaderProgram || !getTexture()) return;
  updateQuads();
  if (m_pTextureAtlas->getTotalQuads() == 0) return;
  if (QuadMerger* merger = QuadMerger::active())
    if (merger->submit(m_pShaderProgram, m_sBlendFunc, getTexture(), m_pTextureAtlas->getQuads(),
                       m_pTextureAtlas->getTotalQuads()))
      return;
  m_pShaderProgram->setUniformsForBuiltins();
  GLStateCache::getInstance()->blendFunc(m_sBlendFunc.src, m_sBlendFunc.dst);
  m_pTextureAtlas->drawQuads();
}

}  // namespace engine
