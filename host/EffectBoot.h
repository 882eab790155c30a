#pragma once
// The player's effect preview (--effect FILE): the effect centred and looping over a plain
// background, reloaded as the file changes; the view's pixels are the design points.
#include <string>
#include <vector>

namespace host {

// Builds and runs the preview scene on the director's view. False (with the reason logged)
// when the file is no effect.
bool bootEffectPreview(const std::string& file, const std::vector<std::string>& textureDirs);

}  // namespace host
