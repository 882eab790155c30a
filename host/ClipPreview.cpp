/*
 * Shows one animation symbol by itself on a grey layer. The manifest is loaded first so that the
 * index and frame list can be found by logical name; the clip is then built from that index, and
 * its bounding box gives the position that centres it. The design resolution is set before the
 * visible area is read, because the centring uses that area. With no view or no such symbol it
 * returns false and runs no scene.
 */
#include "host/ClipPreview.h"

#include <cstdio>

#include "anim/MovieClip.h"
#include "anim/loader/MCLoader.h"
#include "assets/AssetsManager.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/LayerColor.h"
#include "engine/Scene.h"

namespace host {

bool bootClipPreview(const ClipPreviewOptions& options) {
  engine::Director* director = engine::Director::getInstance();
  engine::GLView* view = director->getOpenGLView();
  if (!view) return false;
  if (!AssetsManager::sharedAssetsManager()->Load())
    std::fprintf(stderr, "kivo-player: the package has no readable manifest; files are looked up by name\n");
  view->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::NoBorder);
  MCLoader::sharedMCLoader()->loadIndexFile(options.index.c_str(), options.frames.c_str());
  // Missing pictures and nested symbols are logged by the clip as it is built.
  MovieClip* clip = MovieClip::createWithName(options.clip.c_str());
  if (!clip) {
    std::fprintf(stderr, "kivo-player: no symbol \"%s\" in the animation index %s\n", options.clip.c_str(),
                 options.index.c_str());
    return false;
  }
  const kivo::Symbol* symbol = clip->getSymbolInfo();
  // A rate of zero or less would give no usable playing speed; at 12 per second a 24-frame clip
  // lasts two seconds.
  if (clip->getFrameRate() <= 0) {
    std::printf("clip %s: no frame rate in the file; played at 12 per second\n", options.clip.c_str());
    clip->setFrameRate(12);
  }
  const engine::Rect& box = clip->mcBoundingBox;
  std::printf("clip %s: %d frames at %d per second, %d layers, box (%g, %g, %g, %g)\n", options.clip.c_str(),
              symbol->framecount(), clip->getFrameRate(), symbol->layers_size(), box.origin.x, box.origin.y,
              box.size.width, box.size.height);

  engine::Scene* scene = engine::Scene::create();
  scene->addChild(engine::LayerColor::create(engine::Color4B(48, 48, 48, 255)));
  // The box need not start at the clip's own origin, so its middle is subtracted. With a visible
  // area from 0 to 640 and a box at x -50, 200 wide, x is 320 - 50 = 270.
  const engine::Point origin = director->getVisibleOrigin();
  const engine::Size size = director->getVisibleSize();
  // The middle of the symbol's box on the middle of the visible screen.
  clip->setPosition(engine::Point(origin.x + size.width / 2 - (box.origin.x + box.size.width / 2),
                                  origin.y + size.height / 2 - (box.origin.y + box.size.height / 2)));
  scene->addChild(clip);
  clip->play(0, -1, -1);
  director->runWithScene(scene);
  return true;
}

}  // namespace host
