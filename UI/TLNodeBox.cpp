/*
 * Computes a node's box with its anchor at the origin.
 */
#include "UI/TLNodeBox.h"

#include "engine/Director.h"
#include "engine/Node.h"

namespace TLNodeBox {

engine::Rect localBox(engine::Node* node) {
  if (!node) return engine::Rect();
  const engine::Point& a = node->getAnchorPointInPoints();
  const engine::Size& s = node->getContentSize();
  float c = engine::Director::getInstance()->getContentScaleFactor();
  if (c == 0) c = 1;
  // Anchor (50, 20), size 100 by 40 and scale 2 give (-25, -10, 50, 20).
  return engine::Rect(-a.x / c, -a.y / c, s.width / c, s.height / c);
}

void clipFrameToBox(engine::Node* node) {}

}  // namespace TLNodeBox
