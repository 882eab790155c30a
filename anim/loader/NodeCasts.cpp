#include "anim/loader/NodeCasts.h"

#include <array>

#include "anim/loader/ClipNode.h"
#include "engine/Director.h"
#include "engine/LayerColor.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/gl/LabelBMFont.h"
#include "engine/gl/LabelTTF.h"
#include "engine/gl/Sprite.h"

namespace {

enum : int {
  kTypeMovieClip = 1,
  kTypeSprite = 2,
  kTypeTTFText = 4,
  kTypeRichText = 5,
  kTypeFrame = 7,
  kTypeRect = 8,
  kTypeBMText = 9,
  kTypeParticle = 11,
  kTypeModel = 12,
};

// Indexed by node type; only the small codes of the animation data are registrable.
constexpr int kRegistrableTypes = 16;
std::array<NodeDowncast, kRegistrableTypes>& downcasts() {
  static std::array<NodeDowncast, kRegistrableTypes> table{};
  return table;
}
std::array<NodeBoundingBoxReader, kRegistrableTypes>& boxReaders() {
  static std::array<NodeBoundingBoxReader, kRegistrableTypes> table{};
  return table;
}

bool hasType(engine::Node* node, int type) { return node && node->getNodeType() == type; }

// The registered conversion of a node of the given type, or null.
void* registeredCast(engine::Node* node, int type) {
  if (!hasType(node, type)) return nullptr;
  NodeDowncast cast = downcasts()[type];
  if (cast) return cast(node);
  // A class that forgot to register would otherwise fail silently everywhere it is cast.
  static bool warned[kRegistrableTypes] = {};
  if (!warned[type]) {
    warned[type] = true;
    engine::log("node casts: no conversion registered for node type %d", type);
  }
  return nullptr;
}

}  // namespace

void* castNodeByType(engine::Node* node, int nodeType) {
  return nodeType >= 0 && nodeType < kRegistrableTypes ? registeredCast(node, nodeType) : nullptr;
}

bool registerNodeCast(int nodeType, NodeDowncast cast) {
  if (nodeType >= 0 && nodeType < kRegistrableTypes) downcasts()[nodeType] = cast;
  return true;
}

bool registerNodeBoundingBox(int nodeType, NodeBoundingBoxReader reader) {
  if (nodeType >= 0 && nodeType < kRegistrableTypes) boxReaders()[nodeType] = reader;
  return true;
}

MovieClip* toMovieClip(engine::Node* node) { return static_cast<MovieClip*>(registeredCast(node, kTypeMovieClip)); }

// The code is what decides; the dynamic cast only keeps a class that claims a code it has no
// right to (node types are settable by any subclass) from being used as the wrong class.
engine::Sprite* toSprite(engine::Node* node) {
  return hasType(node, kTypeSprite) ? dynamic_cast<engine::Sprite*>(node) : nullptr;
}

engine::LabelTTF* toTTFText(engine::Node* node) {
  return hasType(node, kTypeTTFText) ? dynamic_cast<engine::LabelTTF*>(node) : nullptr;
}

TLLabelRichTex* toTLRichTex(engine::Node* node) {
  return static_cast<TLLabelRichTex*>(registeredCast(node, kTypeRichText));
}

MCFrame* toFrame(engine::Node* node) { return hasType(node, kTypeFrame) ? dynamic_cast<MCFrame*>(node) : nullptr; }

engine::LayerColor* toRect(engine::Node* node) {
  return hasType(node, kTypeRect) ? dynamic_cast<engine::LayerColor*>(node) : nullptr;
}

engine::LabelBMFont* toBMText(engine::Node* node) {
  return hasType(node, kTypeBMText) ? dynamic_cast<engine::LabelBMFont*>(node) : nullptr;
}

engine::Node* toParticle(engine::Node* node) { return hasType(node, kTypeParticle) ? node : nullptr; }

TLModel* toTLModel(engine::Node* node) { return static_cast<TLModel*>(registeredCast(node, kTypeModel)); }

engine::Rect getBoundingBox(engine::Node* node) {
  if (!node) return engine::Rect();
  const int type = node->getNodeType();
  if (MCFrame* frame = toFrame(node)) return frame->mcBoundingBox;
  if (type >= 0 && type < kRegistrableTypes && boxReaders()[type]) return boxReaders()[type](node);
  const engine::Size& size = node->getContentSize();
  if (type == kTypeRichText) return engine::Rect(size.width * 0.5f, -size.height * 0.5f, size.width, size.height);
  const engine::Point& anchor = node->getAnchorPointInPoints();
  const float c = engine::Director::getInstance()->getContentScaleFactor();
  return engine::Rect(-anchor.x / c, -anchor.y / c, size.width / c, size.height / c);
}

void setNodeShaderProgram(engine::Node* node, engine::GLProgram* program) {
  if (!node) return;
  const int type = node->getNodeType();
  if (type == kTypeSprite || type == kTypeRichText) node->setShaderProgram(program);
  // A copy: a program setter is free to change the tree.
  const std::vector<engine::Node*> children = node->getChildren();
  for (engine::Node* child : children) setNodeShaderProgram(child, program);
}
