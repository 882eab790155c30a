#pragma once
// The node a moving object's figure lives on (its action models, name label and moves). It
// draws like a plain node, but the sprite batches below it that draw with the built-in
// program (the models and the name label's glyph batches) go out together in one draw call
// with their textures on separate units (engine::QuadMerger), where each would otherwise be
// a draw of its own with a texture switch between them. Children that may draw in any other
// way (scripts can add anything here) are drawn alone, in their place in the order.
#include "engine/Node.h"

class CharacterNode : public engine::Node {
 public:
  static CharacterNode* create();
  void visit() override;

 private:
  // Visits a child inside the merge when all of its drawing is batch drawing.
  void visitChild(engine::Node* child);
  static bool drawsOnlyBatches(engine::Node* child);
  // Whether the parent draws another character node right after this one (nothing drawn in
  // between), so that the merged quads may wait for it.
  bool nextDrawnIsCharacter();
  size_t m_uIndexHint = 0;  // this node's last known place among its parent's children
};
