#include "UI/text/TextResources.h"

#include "anim/loader/MCLoader.h"
#include "assets/AssetsManager.h"
#include "engine/gl/Sprite.h"

namespace textres {

std::string TexturePath(const std::string& name) {
  const std::string path = MCLoader::sharedMCLoader()->getTexturePath(name.c_str());
  return path.empty() ? name : path;
}

std::string FontPath(const std::string& name) {
  // A font is no texture, but the same rule finds the stored or downloaded copy.
  const std::string path = getTexturePath(name);
  return path.empty() ? name : path;
}

engine::Sprite* LoadSprite(const std::string& name) { return MCLoader::sharedMCLoader()->loadSprite(name.c_str()); }

}  // namespace textres
