#include "UI/text/TextResources.h"

#include "assets/AssetsManager.h"
#include "engine/gl/Sprite.h"

namespace textres {

std::string TexturePath(const std::string& name) {
  const std::string path = getTexturePath(name);
  return path.empty() ? name : path;
}

std::string FontPath(const std::string& name) {
  // A font is no texture, but the same rule finds the stored or downloaded copy.
  const std::string path = getTexturePath(name);
  return path.empty() ? name : path;
}

engine::Sprite* LoadSprite(const std::string& name) {
  engine::Sprite* s = engine::Sprite::create(TexturePath("images/" + name));
  return s ? s : engine::Sprite::create();
}

}  // namespace textres
