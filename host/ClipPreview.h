#pragma once
// The player's clip preview (--clip NAME): one symbol of a package's animations, centred on
// the game's 640 x 960 design screen and looping, for artists to look at an exported clip
// without the game's scripts. Keyframe scripts do not run (there are no game scripts to call).
#include <string>

namespace host {

struct ClipPreviewOptions {
  std::string clip;                   // the symbol; empty: no preview
  std::string index = "anim/index";   // the animation index, by logical name
  std::string frames = "anim/frames"; // the frame list, by logical name
};

// Loads the package's manifest and animation index and runs a scene showing the clip.
// False (with a message on stderr) when the package has no such symbol.
bool bootClipPreview(const ClipPreviewOptions& options);

}  // namespace host
