#pragma once
// The few resource look-ups the text classes make, in one place: texture paths and font
// files resolve like any other resource (manifest, then downloads, then the package).
#include <string>

namespace engine {
class Sprite;
}

namespace textres {

// Where the engine should load the texture of a logical name.
std::string TexturePath(const std::string& name);
// The file the rasteriser should open for a logical font name.
std::string FontPath(const std::string& name);
// A new autoreleased sprite of a picture by frame name (the default picture when missing).
engine::Sprite* LoadSprite(const std::string& name);

}  // namespace textres
