/*
 * Reads and writes opacity and colour across a node tree, choosing by the node's type number.
 * Setters descend through container nodes and stop at the first node on each branch that takes the
 * value itself. Getters follow only first children, so they report one leaf and not a blend of the
 * tree.
 */
#include "UI/TLNodeColor.h"

#include <cmath>
#include <cstdint>

#include "character/TLModel.h"
#include "engine/Node.h"

namespace {

constexpr int kSprite = 2, kRichText = 5, kModel = 12;

engine::ColorOpacity* colourOf(engine::Node* node) { return dynamic_cast<engine::ColorOpacity*>(node); }

// Wraps as an unsigned integer would: 300.7 becomes 300, then 44. The remainder is taken before
// the cast because converting a double beyond 32 bits is undefined.
uint8_t alphaByte(float alpha) {
  const double a = alpha;
  if (!(a > 0)) return 0;  // negative and NaN
  const double whole = std::trunc(a);
  // As an unsigned 32-bit integer would hold it, so the low byte is what a wrap leaves.
  const double wrapped = std::fmod(whole, 4294967296.0);
  return static_cast<uint8_t>(static_cast<uint32_t>(wrapped) & 0xFFu);
}

void setAlpha(engine::Node* node, uint8_t value) {
  const int type = node->getNodeType();
  if (type == kSprite || type == kRichText) {
    if (engine::ColorOpacity* c = colourOf(node)) c->setOpacity(value);
  } else if (type == kModel) {
    // The type number alone vouches for this cast, so only a TLModel may report 12.
    static_cast<TLModel*>(node)->setOpacity(value);
  } else {
    const std::vector<engine::Node*>& children = node->getChildren();
    for (size_t i = 0; i < children.size(); ++i) setAlpha(children[i], value);
  }
}

void setColour(engine::Node* node, const engine::Color3B& color) {
  const int type = node->getNodeType();
  // Rich text has no case here, so its colour goes to its children and not to the label itself.
  if (type == kSprite) {
    if (engine::ColorOpacity* c = colourOf(node)) c->setColor(color);
  } else if (type == kModel) {
    static_cast<TLModel*>(node)->setColor(color);
  } else {
    const std::vector<engine::Node*>& children = node->getChildren();
    for (size_t i = 0; i < children.size(); ++i) setColour(children[i], color);
  }
}

}  // namespace

void setNodeAlpha(engine::Node* node, float alpha) {
  if (node) setAlpha(node, alphaByte(alpha));
}

float getNodeAlpha(engine::Node* node) {
  if (!node) return 0.0f;
  const int type = node->getNodeType();
  if (type == kSprite || type == kRichText) {
    engine::ColorOpacity* c = colourOf(node);
    return c ? static_cast<float>(c->getOpacity()) : 0.0f;
  }
  if (type == kModel) return static_cast<float>(static_cast<TLModel*>(node)->getOpacity());
  const std::vector<engine::Node*>& children = node->getChildren();
  // Recursion ends at a leaf that holds a value, or with 0 at a childless container.
  return children.empty() ? 0.0f : getNodeAlpha(children.front());
}

void setNodeColor(engine::Node* node, const engine::Color3B& color) {
  if (node) setColour(node, color);
}

engine::Color3B getNodeColor(engine::Node* node) {
  if (!node) return engine::Color3B(0, 0, 0);
  const int type = node->getNodeType();
  if (type == kSprite) {
    engine::ColorOpacity* c = colourOf(node);
    return c ? c->getColor() : engine::Color3B(0, 0, 0);
  }
  if (type == kModel) return static_cast<TLModel*>(node)->getColor();
  const std::vector<engine::Node*>& children = node->getChildren();
  return children.empty() ? engine::Color3B(0, 0, 0) : getNodeColor(children.front());
}
