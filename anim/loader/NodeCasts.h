#pragma once
// Typed views of an engine node by its node type code, the bounding box of a node as the
// animation players mean it, and shader programs set on a node tree.
//
// Each cast returns the node itself, typed, when it is non-null and carries the cast's type
// code (toMovieClip 1, toSprite 2, toTTFText 4, toTLRichTex 5, toFrame 7, toRect 8, toBMText 9,
// toParticle 11, toTLModel 12), else null. No class of the engine carries 4, 8, 9 or 11, so
// those four return null.
//
// The movie clip (1), the rich-text label (5) and the model (12) are built in layers above this
// one, so this layer cannot convert a Node* to them itself (the base subobject need not sit at
// the start of the derived object, and static_cast to an incomplete class does not compile).
// Their conversions are registered with registerNodeCast, and the movie clip's box reader with
// registerNodeBoundingBox. The script API module (bindings/MCLoader.pkg) registers all three,
// where the classes are complete, as soon as their headers exist (anim/MovieClip.h,
// UI/text/TLLabelRichTex.h, character/TLModel.h), and declares the three script casts; a
// program without the script API has its classes register themselves, once, before their first
// object exists; the constructor is the place:
//
//   static const bool registered = registerNodeCast(1, [](engine::Node* n) -> void* {
//     return static_cast<MovieClip*>(n);
//   });
//   registerNodeBoundingBox(1, [](engine::Node* n) { return static_cast<MovieClip*>(n)->mcBoundingBox; });
//
// Registering twice is harmless. A node whose type has no registered conversion casts to null
// (logged once per type).
#include "engine/Geometry.h"

namespace engine {
class GLProgram;
class LabelBMFont;
class LabelTTF;
class LayerColor;
class Node;
class Sprite;
}  // namespace engine

class MCFrame;
class MovieClip;
class TLLabelRichTex;
class TLModel;

using NodeDowncast = void* (*)(engine::Node*);
using NodeBoundingBoxReader = engine::Rect (*)(engine::Node*);

// Returns true, so it can initialise a function-local static.
bool registerNodeCast(int nodeType, NodeDowncast cast);
bool registerNodeBoundingBox(int nodeType, NodeBoundingBoxReader reader);
// The registered conversion of a node that carries nodeType (a pointer to the registering
// class, as void*), or null.
void* castNodeByType(engine::Node* node, int nodeType);

MovieClip* toMovieClip(engine::Node* node);
engine::Sprite* toSprite(engine::Node* node);
engine::LabelTTF* toTTFText(engine::Node* node);
TLLabelRichTex* toTLRichTex(engine::Node* node);
MCFrame* toFrame(engine::Node* node);
engine::LayerColor* toRect(engine::Node* node);
engine::LabelBMFont* toBMText(engine::Node* node);
// The engine has no particle system class of its own; nothing carries 11, so this is null.
engine::Node* toParticle(engine::Node* node);
TLModel* toTLModel(engine::Node* node);

// In the node's own coordinates: a movie clip's or frame's box, a rich-text label's
// (w / 2, -h / 2, w, h), any other node's (-anchor, size) divided by the content scale factor.
engine::Rect getBoundingBox(engine::Node* node);

// Sets the program on every sprite (2) and rich-text label (5) of the tree, depth first.
void setNodeShaderProgram(engine::Node* node, engine::GLProgram* program);
