// The colour layer's drawing; the rest of LayerColor lives in Layer.cpp.
#include "engine/Node.h"

namespace engine {

void LayerColor::draw() {}

}  // namespace engine
