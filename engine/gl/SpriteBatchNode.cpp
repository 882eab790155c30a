#include "engine/gl/SpriteBatchNode.h"

#include "engine/Log.h"
#include "engine/MatrixStack.h"
#include "engine/gl/GLProgram.h"
#include "engine/gl/GLStateCache.h"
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
  // Same order as a visit: children below zero, the sprite, the other children.
  s->sortAllChildren();
  const std::vector<Node*>& children = s->getChildren();
  size_t i = 0;
  for (; i < children.size() && children[i]->getZOrder() < 0; ++i) collectChild(children[i], toBatch);
  V3F_C4B_T2F_Quad q;
  s->updateTransform(toBatch, &q);
  m_pTextureAtlas->updateQuad(q, m_pTextureAtlas->getTotalQuads());
  for (; i < children.size(); ++i) collectChild(children[i], toBatch);
}

void SpriteBatchNode::updateQuads() {
  m_pTextureAtlas->removeAllQuads();
  sortAllChildren();
  for (Node* child : m_vecChildren) collectChild(child, AffineTransformIdentity);
}

void SpriteBatchNode::visit() {
  if (!m_bVisible) return;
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
  m_pShaderProgram->setUniformsForBuiltins();
  GLStateCache::getInstance()->blendFunc(m_sBlendFunc.src, m_sBlendFunc.dst);
  m_pTextureAtlas->drawQuads();
}

}  // namespace engine
