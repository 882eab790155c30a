/*
 * Draws one frame of an effect into an image file without a window. RenderCommand checks the
 * arguments, sets up a headless view and the director, places the effect preview over a plain dark
 * background in a scene, advances it in fixed time steps and saves what the view shows. Bad
 * arguments return 2 before the view is created; later failures return 1. The director gets its
 * view before the scene runs, and the screenshot is taken before the director is reset.
 */
#include "tools/fx/Render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/LayerColor.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/gl/HeadlessGLView.h"
#include "particle/system/EffectPreview.h"
#include "particle/system/ParticleSystem.h"

namespace fx {

namespace {

int RenderUsage(const char* why) {
  fprintf(stderr,
          "kivo-fx render: %s\n"
          "usage: kivo-fx render EFFECT OUT.png [--size WxH] [--time SECONDS] [--textures DIR]...\n",
          why);
  return 2;
}

}  // namespace

int RenderCommand(int argc, char** argv) {
  if (argc < 2) return RenderUsage("needs an effect file and an output file");
  const std::string effect = argv[0], out = argv[1];
  int w = 320, h = 320;
  double seconds = 1.0;
  std::vector<std::string> dirs;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Each option takes a value, so this is checked before the name is looked at; an unknown
    // option in last place is therefore reported as lacking a value.
    if (i + 1 >= argc) return RenderUsage(("no value for " + a).c_str());
    const char* v = argv[++i];
    if (a == "--size") {
      char extra = 0;
      // The %c catches trailing text: 320x240 converts two items, while 320x240a converts three
      // and is refused.
      if (sscanf(v, "%dx%d%c", &w, &h, &extra) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return RenderUsage("--size needs WxH");
    } else if (a == "--time") {
      char* end = nullptr;
      seconds = strtod(v, &end);
      // Written as !(seconds >= 0) so that NaN, which strtod can return, is refused as well.
      if (!end || *end || !(seconds >= 0) || seconds > 3600) return RenderUsage("--time needs seconds (0 to 3600)");
    } else if (a == "--textures") {
      dirs.push_back(v);
    } else {
      return RenderUsage(("unknown option " + a).c_str());
    }
  }
  engine::HeadlessGLView* view = engine::HeadlessGLView::create(w, h);
  if (!view) {
    fprintf(stderr, "kivo-fx render: no headless GL context\n");
    return 1;
  }
  view->retain();
  engine::Director* director = engine::Director::getInstance();
  director->setOpenGLView(view);
  view->setDesignResolutionSize(float(w), float(h), engine::ResolutionPolicy::ExactFit);
  std::string error;
  EffectPreview* preview = EffectPreview::create(effect, dirs, error);
  if (!preview) {
    fprintf(stderr, "kivo-fx render: %s\n", error.c_str());
    return 1;
  }
  preview->setWatchInterval(0);
  for (const std::string& missing : preview->getMissingTextures())
    fprintf(stderr, "kivo-fx render: texture %s not found (its particles are not drawn)\n", missing.c_str());
  engine::Scene* scene = engine::Scene::create();
  scene->addChild(engine::LayerColor::create(engine::Color4B(24, 24, 32, 255), float(w), float(h)), -1);
  // The design size equals the pixel size, so half of each is the middle of the image.
  preview->setPosition(engine::Point(w / 2.0f, h / 2.0f));
  scene->addChild(preview);
  director->runWithScene(scene);
  // Whole steps up to the time asked for, then the frame.
  const long steps = std::lround(seconds / ParticleSystem::kStep);
  for (long i = 0; i < steps; ++i) director->mainLoop(ParticleSystem::kStep);
  director->mainLoop(0);
  const bool ok = view->saveScreenshot(out);
  director->reset();
  if (!ok) {
    fprintf(stderr, "kivo-fx render: cannot write %s\n", out.c_str());
    return 1;
  }
  // Prints the time really simulated: lround goes to the nearest step, so it can differ from
  // --time by up to half a step.
  printf("%s: %ld steps (%.3f s) of %s, %dx%d\n", out.c_str(), steps, steps * double(ParticleSystem::kStep),
         effect.c_str(), w, h);
  return 0;
}

}  // namespace fx
