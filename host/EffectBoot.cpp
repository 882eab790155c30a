/*
 * Plays one effect file on a plain backdrop that fills the view. The design size is taken from the
 * frame size first, and the backdrop and the effect's centre position are worked out from that
 * same size. When the effect cannot be created, the reason is logged and no scene is run.
 */
#include "host/EffectBoot.h"

#include "assets/AssetsManager.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/LayerColor.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "particle/system/EffectPreview.h"

namespace host {

bool bootEffectPreview(const std::string& file, const std::vector<std::string>& textureDirs) {
  engine::Director* director = engine::Director::getInstance();
  engine::GLView* view = director->getOpenGLView();
  if (!view) return false;
  const engine::Size frame = view->getFrameSize();
  view->setDesignResolutionSize(frame.width, frame.height, engine::ResolutionPolicy::ExactFit);
  // A package given beside the effect lends it its textures.
  if (!engine::FileUtils::getInstance()->getPackageRoot().empty()) AssetsManager::sharedAssetsManager()->Load();
  std::string error;
  EffectPreview* preview = EffectPreview::create(file, textureDirs, error);
  if (!preview) {
    engine::log("kivo-player: %s", error.c_str());  // the log goes to standard error here
    return false;
  }
  engine::Scene* scene = engine::Scene::create();
  // The backdrop goes in at order -1, below the preview, which is added without an explicit order.
  scene->addChild(engine::LayerColor::create(engine::Color4B(24, 24, 32, 255), frame.width, frame.height), -1);
  preview->setPosition(engine::Point(frame.width / 2, frame.height / 2));
  scene->addChild(preview);
  director->runWithScene(scene);
  return true;
}

}  // namespace host
