#include "character/CharacterNode.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "UI/text/TLLabelRichTex.h"
#include "character/TLModel.h"
#include "engine/MatrixStack.h"
#include "engine/gl/QuadMerger.h"
#include "engine/gl/SpriteBatchNode.h"

CharacterNode* CharacterNode::create() {
  CharacterNode* n = new CharacterNode();
  n->autorelease();
  return n;
}

bool CharacterNode::drawsOnlyBatches(engine::Node* child) {
  // Exact types: a subclass may draw more than its batch.
  const std::type_info& type = typeid(*child);
  if (type == typeid(TLModel) || type == typeid(engine::SpriteBatchNode)) return true;
  if (type != typeid(TLLabelRichTex)) return false;
  // A label with nothing but its six glyph batches and an empty append node, in the order it
  // made them (icons and other nodes placed in the text draw alone).
  auto* label = static_cast<TLLabelRichTex*>(child);
  const std::vector<engine::Node*>& children = label->getChildren();
  if (children.size() != 7 || children[6] != label->getAppendNode() || !children[6]->getChildren().empty())
    return false;
  for (int i = 0; i < 3; ++i)
    if (children[size_t(i)] != label->m_pBatchNode[i] || children[size_t(i) + 3] != label->m_pBatchNodeNoEdge[i])
      return false;
  return true;
}

void CharacterNode::visitChild(engine::Node* child) {
  if (child->getParent() != this) return;  // removed while an earlier child drew
  if (drawsOnlyBatches(child)) {
    child->visit();
    return;
  }
  engine::QuadMerger::suspend();
  child->visit();
  engine::QuadMerger::resume();
}

bool CharacterNode::nextDrawnIsCharacter() {
  engine::Node* parent = getParent();
  if (!parent) return false;
  const std::vector<engine::Node*>& siblings = parent->getChildren();
  size_t i = m_uIndexHint;
  if (i >= siblings.size() || siblings[i] != this) {
    i = 0;
    while (i < siblings.size() && siblings[i] != this) ++i;
    if (i == siblings.size()) return false;
    m_uIndexHint = i;
  }
  if (i + 1 >= siblings.size()) return false;
  engine::Node* next = siblings[i + 1];
  // The parent draws itself between its children below zero and the others.
  return typeid(*next) == typeid(CharacterNode) && (next->getZOrder() < 0) == (getZOrder() < 0);
}

// Node::visit's order (children below zero, the node, the others), inside a merge.
void CharacterNode::visit() {
  if (!isVisible()) {
    // Quads left waiting by the sibling before must not wait past what follows.
    if (!nextDrawnIsCharacter()) engine::QuadMerger::flushActive();
    return;
  }
  engine::MatrixStack* ms = engine::MatrixStack::current();
  ms->pushModelView();
  transform();
  if (m_vecChildren.empty()) {
    draw();
    ms->popModelView();
    if (!nextDrawnIsCharacter()) engine::QuadMerger::flushActive();
    return;
  }
  sortAllChildren();
  // Children may be removed while others draw: keep them alive to the end of the visit (a
  // figure has a few children: no allocation for them).
  const size_t count = m_vecChildren.size();
  engine::Node* few[8];
  std::vector<engine::Node*> many;
  engine::Node** children = few;
  if (count > 8) {
    many = m_vecChildren;
    children = many.data();
  } else {
    std::copy(m_vecChildren.begin(), m_vecChildren.end(), few);
  }
  for (size_t k = 0; k < count; ++k) children[k]->retain();
  engine::QuadMerger::begin();
  size_t i = 0;
  for (; i < count && children[i]->getZOrder() < 0; ++i) visitChild(children[i]);
  draw();
  for (; i < count; ++i) visitChild(children[i]);
  engine::QuadMerger::end(nextDrawnIsCharacter());
  for (size_t k = 0; k < count; ++k) children[k]->release();
  ms->popModelView();
}
