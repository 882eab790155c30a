#pragma once
// Opacity and colour of a node tree by node kind, for script getters and setters of tweens:
// sprites (2) and rich-text labels (5, opacity only) take the value themselves, a model (12)
// forwards it to its sprites, any other node hands it down to every child.
#include "engine/Geometry.h"

namespace engine {
class Node;
}

// alpha truncated to an unsigned integer (negative gives 0), low 8 bits kept.
void setNodeAlpha(engine::Node* node, float alpha);
float getNodeAlpha(engine::Node* node);  // the first child's for other kinds, 0 without children
void setNodeColor(engine::Node* node, const engine::Color3B& color);
engine::Color3B getNodeColor(engine::Node* node);  // (0, 0, 0) without children for other kinds
