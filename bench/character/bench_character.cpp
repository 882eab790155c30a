// A frame of 300 moving characters (a model, a name label and a move each), updated and drawn,
// against a frame of 300 plain sprites showing the same picture, moved by a plain loop; both
// measured in the same run on the same headless surface, in interleaved rounds.
//  - Counter "ratio": character frame time over plain frame time, median of the rounds (goal:
//    at most 3); "ratio_min" and "ratio_max" show the spread.
//  - Counter "ratio_without_names": the same crowd without name labels.
//  - Counter "model_draw_calls": draw calls of one character's model (goal: 1).
//  - Counters "draw_calls_per_character" (model and name label) and "plain_draw_calls".
//  - Counter "update_ratio": the same without drawing (the scheduler's step of the frame:
//    animation, moves, actions), against the plain loop alone.
//  - Counter "ratio_same_pictures": the full crowd against plain sprites of every picture a
//    character shows (body, head, name glyphs), each drawn alone and moved by a plain loop.
//  - Counter "ratio_unmerged": the full crowd with merged drawing turned off (every model and
//    label its own draw call, as before the engine merged them), against the same plain
//    sprites.
//  - Counter "ratio_sampling_both": the full crowd with the merger's layers off (each merged
//    call over the atlas and the glyph page samples both textures for every pixel).
//  - Counter "area_ratio": the area one character's quads cover (body, head and the four glyph
//    quads of its name) over the area of one plain sprite.
// What differs between the sides beyond the work itself: a character shows two pictures of the
// atlas (body and head) and a four-letter name from the glyph atlas, so it covers more pixels
// ("area_ratio") from two textures; the engine merges the models and labels of the crowd into
// a few draw calls (QuadMerger; "draw_calls_per_character"), where quads of the two textures
// overlap little as layers of one texture each, while the plain sprites draw alone, one call
// each, from one texture. Both sides hand the frame to the renderer every 600 quads
// (GLStateCache::kFlushVertices), which for the plain sprites is only at the end.
// On the software renderer the frame is mostly fill and per-draw driver work, so these
// differences, not the characters' own logic, set most of the ratio.
#include <benchmark/benchmark.h>
#include <GLES2/gl2.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "UI/text/TLFontTex.h"
#include "bench/BenchSupport.h"
#include "anim/loader/MCLoader.h"
#include "assets/AssetsManager.h"
#include "assets/ContentHash.h"
#include "character/TLModel.h"
#include "character/TLMoveObject.h"
#include "tests/support/PackageSupport.h"
#include "UI/text/TLLabelRichTex.h"
#include "engine/gl/SpriteFrame.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Scene.h"
#include "engine/Scheduler.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/HeadlessGLView.h"
#include "engine/gl/Image.h"
#include "engine/gl/QuadMerger.h"
#include "engine/gl/Sprite.h"
#include "proto/config/files.pb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kCount = 300;
constexpr float kDt = 1.0f / 60;

using kivotest::readAll;

// A plain white picture of w x h.
std::string Png(int w, int h) {
  return kivotest::encodePng(std::vector<uint8_t>(size_t(w) * h * 4, 255), w, h, "bench-char");
}

// The package of the character fixtures, made once.
void Setup() {
  static bool done = [] {
    engine::HeadlessGLView* view = engine::HeadlessGLView::create(640, 480);
    view->retain();
    engine::Director::getInstance()->setOpenGLView(view);
    view->setDesignResolutionSize(640, 480, engine::ResolutionPolicy::ExactFit);
    const fs::path fixtures = CHAR_FIXTURES;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"anim/index", readAll(fixtures / "index.bin")},
        {"anim/frames", readAll(fixtures / "frames.bin")},
        {"anim/heroes.anim", readAll(fixtures / "heroes.bin")},
        {"atlas/hero.png", Png(64, 64)},
        {"atlas/other.png", Png(8, 8)},
        {"images/default.png", Png(2, 2)},
        {"fonts/Lolita.ttf", readAll(KIVO_TEST_FONT)},
    };
    static const fs::path pkg = kivotest::processTempDir("bench-characters");
    kivotest::writePackage(pkg, files);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(pkg, ec);
    });
    engine::FileUtils::getInstance()->setPackageRoot(pkg.string() + "/");
    engine::FileUtils::getInstance()->setWritablePath((pkg / "rw").string() + "/");
    if (!AssetsManager::sharedAssetsManager()->Load()) std::abort();
    MCLoader::sharedMCLoader()->loadIndexFile("anim/index", "anim/frames");
    TLFontTex::setFontName("fonts/Lolita.ttf");
    g_pTLFontTex = new TLFontTex();  // the name labels' glyph atlas, for the whole run
    if (!g_pTLFontTex->createFontTexture()) std::abort();
    return true;
  }();
  (void)done;
}

engine::Scene* FreshScene() {
  engine::Director* d = engine::Director::getInstance();
  d->reset();
  engine::Scene* scene = engine::Scene::create();
  d->runWithScene(scene);
  return scene;
}

void Frame() { engine::Director::getInstance()->mainLoop(kDt); }

unsigned DrawCalls() { return engine::GLStateCache::getInstance()->getLastFrameDrawCalls(); }

struct Crowd {
  std::vector<TLMoveObject*> objects;
  ~Crowd() {
    for (TLMoveObject* o : objects) TLMoveObject::releaseTLMoveObject(o);
  }
};

// count characters spread over the view, walking toward the opposite side for a long time.
void MakeCrowd(Crowd& crowd, engine::Scene* scene, int count, bool names) {
  for (int i = 0; i < count; ++i) {
    TLMoveObject* o = TLMoveObject::newTLMoveObject(scene, 2);
    o->LoadAction(0, "walker");
    o->SetDefaultAction(0, -1);
    const float x = float(20 + (i * 37) % 600), y = float(10 + (i * 53) % 400);
    o->SetPosition(engine::Point(x, y));
    o->PlayAction(0, -1);
    if (names) o->SetName("Hero");
    o->SetDir(engine::Point(640 - x, y));
    o->MoveToByTime(engine::Point(640 - x, y), 1000.0f, 0, 0);
    crowd.objects.push_back(o);
  }
}

// Frame time of one scene: a few frames to settle, then the mean of kTimedFrames. Each frame
// ends with glFinish so its time holds the whole frame, the rasteriser's share included, on
// both sides alike (the headless view only flushes, so otherwise one frame's fill overlaps
// the next frame's scene work).
double TimeFrames(const std::function<void()>& beforeFrame) {
  constexpr int kSettle = 3, kTimedFrames = 30;
  for (int f = 0; f < kSettle; ++f) {
    beforeFrame();
    Frame();
    glFinish();
  }
  const auto t0 = Clock::now();
  for (int f = 0; f < kTimedFrames; ++f) {
    beforeFrame();
    Frame();
    glFinish();
  }
  return std::chrono::duration<double>(Clock::now() - t0).count() / kTimedFrames;
}

// Area in points of the textured quads drawn below a node (scales taken along), the fill a
// renderer must shade for it.
double QuadArea(engine::Node* node, double sx = 1, double sy = 1) {
  if (!node->isVisible()) return 0;
  sx *= node->getScaleX();
  sy *= node->getScaleY();
  double area = 0;
  if (auto* s = dynamic_cast<engine::Sprite*>(node))
    if (s->getTexture()) area += std::fabs(s->getTextureRect().size.width * sx * s->getTextureRect().size.height * sy);
  for (engine::Node* c : node->getChildren()) area += QuadArea(c, sx, sy);
  return area;
}

using benchsupport::median;

// Each iteration is one round: the plain sprites, the plain sprites of every picture, the crowd
// without names and the full crowd,
// each in a fresh scene, timed back to back; a round gives its own ratios, and the counters
// are the medians over the rounds, so a load change on the machine between rounds moves the
// spread, not the figure.
void BM_Characters(benchmark::State& state) {
  Setup();
  std::vector<double> ratios, unnamedRatios, samePictureRatios, unmergedRatios, bothRatios, plainMs, crowdMs, unnamedMs, unmergedMs;
  unsigned plainCalls = 0, crowdCalls = 0;
  for (auto _ : state) {
    double plainSeconds = 0, unnamedSeconds = 0, crowdSeconds = 0, samePicturesSeconds = 0, unmergedSeconds = 0,
           bothSeconds = 0;
    {
      // Baseline: plain sprites of the same picture, moved by a plain loop.
      engine::Scene* scene = FreshScene();
      std::vector<engine::Sprite*> sprites;
      engine::SpriteFrame* frame = MCLoader::sharedMCLoader()->loadSpriteFrame("body");
      for (int i = 0; i < kCount; ++i) {
        engine::Sprite* s = engine::Sprite::createWithSpriteFrame(frame);
        s->setPosition(engine::Point(float(20 + (i * 37) % 600), float(10 + (i * 53) % 400)));
        scene->addChild(s);
        sprites.push_back(s);
      }
      plainSeconds = TimeFrames([&sprites] {
        for (engine::Sprite* s : sprites) s->setPosition(s->getPositionX() + 0.1f, s->getPositionY());
      });
      plainCalls = DrawCalls();
    }
    {
      // Second baseline: every picture a character shows (body, head and the glyphs of its
      // name, with their sizes and textures, in the character's drawing order) as a plain
      // sprite drawn alone, moved by a plain loop.
      engine::Scene* scene = FreshScene();
      std::vector<engine::Sprite*> sprites;
      TLLabelRichTex* name = TLLabelRichTex::create("Hero", 16);
      engine::SpriteFrame* body = MCLoader::sharedMCLoader()->loadSpriteFrame("body");
      engine::SpriteFrame* head = MCLoader::sharedMCLoader()->loadSpriteFrame("head");
      for (int i = 0; i < kCount; ++i) {
        const engine::Point at(float(20 + (i * 37) % 600), float(10 + (i * 53) % 400));
        auto place = [&](engine::Sprite* s, engine::Point offset) {
          s->setPosition(engine::Point(at.x + offset.x, at.y + offset.y));
          scene->addChild(s);
          sprites.push_back(s);
        };
        place(engine::Sprite::createWithSpriteFrame(body), engine::Point(0, 16));
        place(engine::Sprite::createWithSpriteFrame(head), engine::Point(5, 36));
        for (const TLLabelRichTex::LineInfo& line : name->getLines())
          for (engine::Node* n : line.nodes) {
            auto* g = static_cast<engine::Sprite*>(n);
            engine::Sprite* s = engine::Sprite::createWithTexture(g->getTexture(), g->getTextureRect());
            s->setAnchorPoint(engine::Point(0, 0));
            s->setScale(g->getScaleX());
            place(s, engine::Point(g->getPositionX(), 60));
          }
      }
      samePicturesSeconds = TimeFrames([&sprites] {
        for (engine::Sprite* s : sprites) s->setPosition(s->getPositionX() + 0.1f, s->getPositionY());
      });
    }
    {
      engine::Scene* scene = FreshScene();
      Crowd crowd;
      MakeCrowd(crowd, scene, kCount, false);
      unnamedSeconds = TimeFrames([] {});
    }
    {
      engine::Scene* scene = FreshScene();
      Crowd crowd;
      MakeCrowd(crowd, scene, kCount, true);
      crowdSeconds = TimeFrames([] {});
      crowdCalls = DrawCalls();
    }
    {
      engine::Scene* scene = FreshScene();
      Crowd crowd;
      MakeCrowd(crowd, scene, kCount, true);
      engine::QuadMerger::setEnabled(false);
      unmergedSeconds = TimeFrames([] {});
      engine::QuadMerger::setEnabled(true);
    }
    {
      engine::Scene* scene = FreshScene();
      Crowd crowd;
      MakeCrowd(crowd, scene, kCount, true);
      engine::QuadMerger::setLayersEnabled(false);
      bothSeconds = TimeFrames([] {});
      engine::QuadMerger::setLayersEnabled(true);
    }
    ratios.push_back(crowdSeconds / plainSeconds);
    unnamedRatios.push_back(unnamedSeconds / plainSeconds);
    samePictureRatios.push_back(crowdSeconds / samePicturesSeconds);
    unmergedRatios.push_back(unmergedSeconds / plainSeconds);
    bothRatios.push_back(bothSeconds / plainSeconds);
    unmergedMs.push_back(unmergedSeconds * 1000);
    plainMs.push_back(plainSeconds * 1000);
    unnamedMs.push_back(unnamedSeconds * 1000);
    crowdMs.push_back(crowdSeconds * 1000);
  }
  // One character without a name: the model's own draw calls; one with a name: the area it
  // covers against the area of one plain sprite.
  unsigned modelCalls = 0;
  double pixelRatio = 0;
  {
    engine::Scene* scene = FreshScene();
    Crowd one;
    MakeCrowd(one, scene, 1, true);
    Frame();
    engine::Sprite* plain = engine::Sprite::createWithSpriteFrame(MCLoader::sharedMCLoader()->loadSpriteFrame("body"));
    pixelRatio = QuadArea(one.objects[0]->GetObjectNode()) / QuadArea(plain);
  }
  {
    engine::Scene* scene = FreshScene();
    Crowd one;
    MakeCrowd(one, scene, 1, false);
    Frame();
    Frame();
    modelCalls = DrawCalls();
  }
  // The scheduler's step alone (animation, moves, actions) against the plain loop alone.
  const int updates = 2000;
  double plainUpdate = 0, crowdUpdate = 0;
  {
    engine::Scene* scene = FreshScene();
    std::vector<engine::Sprite*> sprites;
    engine::SpriteFrame* frame = MCLoader::sharedMCLoader()->loadSpriteFrame("body");
    for (int i = 0; i < kCount; ++i) {
      engine::Sprite* s = engine::Sprite::createWithSpriteFrame(frame);
      scene->addChild(s);
      sprites.push_back(s);
    }
    Frame();
    const auto t0 = Clock::now();
    for (int f = 0; f < updates; ++f) {
      for (engine::Sprite* s : sprites) s->setPosition(s->getPositionX() + 0.1f, s->getPositionY());
      engine::Director::getInstance()->getScheduler()->update(kDt);
    }
    plainUpdate = std::chrono::duration<double>(Clock::now() - t0).count() / updates;
  }
  {
    engine::Scene* scene = FreshScene();
    Crowd crowd;
    MakeCrowd(crowd, scene, kCount, true);
    Frame();
    const auto t0 = Clock::now();
    for (int f = 0; f < updates; ++f) engine::Director::getInstance()->getScheduler()->update(kDt);
    crowdUpdate = std::chrono::duration<double>(Clock::now() - t0).count() / updates;
  }
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["ratio_without_names"] = median(unnamedRatios);
  state.counters["ratio_same_pictures"] = median(samePictureRatios);
  state.counters["ratio_unmerged"] = median(unmergedRatios);
  state.counters["ratio_sampling_both"] = median(bothRatios);
  state.counters["unmerged_frame_ms"] = median(unmergedMs);
  state.counters["update_ratio"] = crowdUpdate / plainUpdate;
  state.counters["update_us"] = crowdUpdate * 1e6;
  state.counters["model_draw_calls"] = modelCalls;
  state.counters["area_ratio"] = pixelRatio;
  state.counters["draw_calls_per_character"] = double(crowdCalls) / kCount;
  state.counters["plain_draw_calls"] = plainCalls;
  state.counters["frame_ms"] = median(crowdMs);
  state.counters["unnamed_frame_ms"] = median(unnamedMs);
  state.counters["plain_frame_ms"] = median(plainMs);
}
BENCHMARK(BM_Characters)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

BENCHMARK_MAIN();
