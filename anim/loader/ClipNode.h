#pragma once
// A node that restricts the drawing of its subtree to a rectangle with the GL scissor test.
// Clip nodes nest: an inner one draws only where its rectangle and every enclosing one meet,
// and each restores the scissor state it found when its subtree is drawn.
#include "engine/Geometry.h"
#include "engine/Node.h"

class ClipNode : public engine::Node {
 public:
  static ClipNode* clipNode();                          // clipping off
  static ClipNode* clipNode(const engine::Rect& rect);  // clipping to rect
  ClipNode() = default;
  ~ClipNode() override = default;

  void setPosition(const engine::Point& pos) override;
  using engine::Node::setPosition;
  void visit() override;

  // The region is in the node's own coordinates (points); it does not follow later changes
  // of the content size. A rotated or skewed node clips to the world bounding rectangle of its
  // transformed region.
  void setClipRegion(const engine::Rect& rect);
  void removeClipRegion();
  const engine::Rect& getClipRegion() const { return m_rcClipRegion; }
  bool isClipping() const { return m_bClip; }

 protected:
  bool m_bClip = false;
  engine::Rect m_rcClipRegion;
};

// The node built for a frame element of the animation data (node type 7): a clip node carrying
// the element's box. It does not clip by itself; a window with the clip flag turns clipping on.
class MCFrame : public ClipNode {
 public:
  static MCFrame* createWithBox(const engine::Rect& rect);  // autoreleased, or null
  MCFrame();
  bool initWithBox(const engine::Rect& rect);

  engine::Rect mcBoundingBox;
};
