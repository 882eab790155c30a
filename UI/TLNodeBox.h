#pragma once
// The box a window hit-tests and reports: a node's local bounding box, relative to its anchor.
#include "engine/Geometry.h"

namespace engine {
class Node;
}

namespace TLNodeBox {

engine::Rect localBox(engine::Node* node);
// A clip frame given to a window with the clip flag clips its children to its own box.
void clipFrameToBox(engine::Node* node);

}  // namespace TLNodeBox
