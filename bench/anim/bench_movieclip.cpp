// BM_ClipUpdate: 200 clips of a typical UI symbol (10 layers, each one sprite on a motion
// keyframe tweening position, rotation, scale, opacity and colour toward the next) advanced
// one frame at a time, against a plain loop that sets the same properties of as many sprites
// to values interpolated the same way. Counters: "clip_nodes_per_ms", "plain_nodes_per_ms"
// and "ratio", the clips' time over the plain loop's (goal: at most 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "anim/MovieClip.h"
#include "engine/Director.h"
#include "engine/gl/HeadlessGLView.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteFrame.h"
#include "engine/gl/TextureCache.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr int kClips = 200;
constexpr int kLayers = 10;
constexpr int kFrames = 30;  // at 30 a second: a one-second tween, looping

struct Values {
  float x, y, rotation, sx, sy;
  int alpha, r, g, b;
};

Values from(int layer) { return {float(layer * 10), 0, 0, 1, 1, 255, 255, 128, 0}; }
Values to(int layer) { return {float(layer * 10 + 50), 40, 90, 1.5f, 0.5f, 64, 0, 128, 255}; }

void setElement(kivo::Element* e, const Values& v) {
  e->set_type(kivo::Element::ND_BITMAP);
  e->set_libname("bench/square");
  e->mutable_position()->set_x(v.x);
  e->mutable_position()->set_y(v.y);
  e->mutable_boundingbox()->set_w(8);
  e->mutable_boundingbox()->set_h(8);
  e->set_rotation(v.rotation);
  e->mutable_scalevalue()->set_x(v.sx);
  e->mutable_scalevalue()->set_y(v.sy);
  e->set_alpha(v.alpha);
  e->mutable_color()->set_r(v.r);
  e->mutable_color()->set_g(v.g);
  e->mutable_color()->set_b(v.b);
}

// The symbol, as an exporter writes a panel that slides and fades in.
const kivo::Symbol& Symbol() {
  static kivo::Symbol* s = [] {
    auto* sym = new kivo::Symbol();
    sym->set_name("bench/panel");
    sym->set_framecount(kFrames + 1);
    sym->set_framerate(30);
    sym->mutable_boundingbox()->set_w(200);
    sym->mutable_boundingbox()->set_h(100);
    for (int i = 0; i < kLayers; ++i) {
      kivo::Layer* layer = sym->add_layers();
      kivo::Keyframe* a = layer->add_keyframes();
      a->set_startframe(0);
      a->set_duration(kFrames);
      a->set_ismotion(true);
      setElement(a->add_elements(), from(i));
      kivo::Keyframe* b = layer->add_keyframes();
      b->set_startframe(kFrames);
      setElement(b->add_elements(), to(i));
    }
    return sym;
  }();
  return *s;
}

void Setup() {
  static bool done = [] {
    engine::HeadlessGLView* view = engine::HeadlessGLView::create(64, 64);
    view->retain();
    engine::Director::getInstance()->setOpenGLView(view);
    // The picture is in the sprite-frame cache already, as after a game's first use of it.
    engine::Texture2D* tex = engine::TextureCache::getInstance()->addBlankImage("bench/square", 8, 8);
    engine::SpriteFrameCache::getInstance()->addSpriteFrame(
        engine::SpriteFrame::createWithTexture(tex, engine::Rect(0, 0, 8, 8)), "bench/square");
    return true;
  }();
  (void)done;
}

// The plain loop's step: what the tween of one node amounts to, without a player around it.
inline void plainStep(engine::Sprite* s, const Values& a, const Values& b, float p) {
  s->setRotation((b.rotation - a.rotation) * p + a.rotation);
  s->setScaleX(a.sx + (b.sx - a.sx) * p);
  s->setScaleY(a.sy + (b.sy - a.sy) * p);
  s->setPositionX(a.x + (b.x - a.x) * p);
  s->setPositionY(a.y + (b.y - a.y) * p);
  s->setOpacity(uint8_t(unsigned(float(a.alpha) * (1 - p) + float(b.alpha) * p)));
  s->setColor(engine::Color3B(uint8_t(unsigned(float(a.r) * (1 - p) + float(b.r) * p)), uint8_t(a.g),
                              uint8_t(unsigned(float(a.b) * (1 - p) + float(b.b) * p))));
}

void BM_ClipUpdate(benchmark::State& state) {
  Setup();
  std::vector<MovieClip*> clips;
  for (int i = 0; i < kClips; ++i) {
    MovieClip* c = new MovieClip(false);
    c->initWithSymbol(&Symbol());
    c->play(0, -1, -1);
    clips.push_back(c);
  }
  // The same tree for the plain loop: ten sprites under a colour node per clip, since a
  // node's colour and opacity setters look at its parent.
  std::vector<engine::Node*> parents;
  std::vector<engine::Sprite*> sprites;
  for (int i = 0; i < kClips; ++i) {
    engine::NodeRGBA* parent = engine::NodeRGBA::create();
    parent->retain();
    parents.push_back(parent);
    for (int j = 0; j < kLayers; ++j) {
      engine::Sprite* s = engine::Sprite::createWithSpriteFrame(
          engine::SpriteFrameCache::getInstance()->spriteFrameByName("bench/square"));
      parent->addChild(s, j - 100);
      sprites.push_back(s);
    }
  }
  const float dt = 1.0f / 60;
  double clipTime = 0, plainTime = 0;
  float t = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (MovieClip* c : clips) c->update(dt);
    clipTime += Seconds(t0);

    t += dt;
    if (t > 1.0f) t = 0;
    t0 = Clock::now();
    for (int i = 0; i < kClips; ++i) {
      const float p = t;  // one progress per clip, as a keyframe lookup gives
      for (int j = 0; j < kLayers; ++j) plainStep(sprites[size_t(i) * kLayers + j], from(j), to(j), p);
    }
    plainTime += Seconds(t0);
  }
  const double nodes = double(kClips) * kLayers * double(state.iterations());
  state.counters["clip_nodes_per_ms"] = nodes / (clipTime * 1000);
  state.counters["plain_nodes_per_ms"] = nodes / (plainTime * 1000);
  state.counters["ratio"] = clipTime / plainTime;
  for (MovieClip* c : clips) c->release();
  for (engine::Node* n : parents) n->release();
  engine::AutoreleasePool::current()->drain();
}
BENCHMARK(BM_ClipUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
