// A frame of 300 moving characters (a model, a name label and a move each), updated and drawn,
// against a frame of 300 plain sprites showing the same picture, moved by a plain loop; both
// measured in the same run on the headless renderer.
//  - Counter "ratio": character frame time over plain frame time (goal: at most 3).
//  - Counter "ratio_without_names": the same crowd without name labels.
//  - Counter "model_draw_calls": draw calls of one character's model (goal: 1).
//  - Counters "draw_calls_per_character" (model and name label) and "plain_draw_calls".
//  - Counter "update_ratio": the same without drawing (the scheduler's step of the frame:
//    animation, moves, actions), against the plain loop alone. Drawing on the software
//    renderer is mostly fill: a character covers more pixels (body, head, name) than one sprite.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UI/text/TLFontTex.h"
#include "anim/loader/MCLoader.h"
#include "assets/AssetsManager.h"
#include "assets/ContentHash.h"
#include "character/TLModel.h"
#include "character/TLMoveObject.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Scene.h"
#include "engine/Scheduler.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/HeadlessGLView.h"
#include "engine/gl/Image.h"
#include "engine/gl/Sprite.h"
#include "proto/config/files.pb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kCount = 300;
constexpr float kDt = 1.0f / 60;

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string Png(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 255);
  engine::Image image;
  image.initWithRawData(px.data(), w, h);
  const fs::path tmp = fs::temp_directory_path() / ("kivo-bench-char-" + std::to_string(getpid()) + ".png");
  image.saveToFile(tmp.string());
  std::string bytes = ReadAll(tmp);
  fs::remove(tmp);
  return bytes;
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
        {"anim/index", ReadAll(fixtures / "index.bin")},
        {"anim/frames", ReadAll(fixtures / "frames.bin")},
        {"anim/heroes.anim", ReadAll(fixtures / "heroes.bin")},
        {"atlas/hero.png", Png(64, 64)},
        {"atlas/other.png", Png(8, 8)},
        {"images/default.png", Png(2, 2)},
        {"fonts/Lolita.ttf", ReadAll(KIVO_TEST_FONT)},
    };
    const fs::path pkg = fs::temp_directory_path() / ("kivo-bench-characters-" + std::to_string(getpid()));
    fs::remove_all(pkg);
    config::FileList list;
    list.set_version(1);
    list.set_version_name("v1");
    for (const auto& [url, content] : files) {
      const std::string md5 = assets::md5Hex(reinterpret_cast<const unsigned char*>(content.data()), content.size());
      config::FileItem* item = list.add_files();
      item->set_url(url);
      item->set_md5(md5);
      item->set_size(int(content.size()));
      item->set_where(config::FS_PACKAGE);
      const fs::path stored = pkg / assets::storedPath(url, md5);
      fs::create_directories(stored.parent_path());
      std::ofstream(stored, std::ios::binary) << content;
    }
    std::ofstream(pkg / "filelist", std::ios::binary) << list.SerializeAsString();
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

void BM_Characters(benchmark::State& state) {
  Setup();
  // Baseline: plain sprites of the same picture, moved by a plain loop.
  double plainSeconds = 0, plainUpdateSeconds = 0;
  unsigned plainCalls = 0;
  {
    engine::Scene* scene = FreshScene();
    std::vector<engine::Sprite*> sprites;
    engine::SpriteFrame* frame = MCLoader::sharedMCLoader()->loadSpriteFrame("body");
    for (int i = 0; i < kCount; ++i) {
      engine::Sprite* s = engine::Sprite::createWithSpriteFrame(frame);
      s->setPosition(engine::Point(float(20 + (i * 37) % 600), float(10 + (i * 53) % 400)));
      scene->addChild(s);
      sprites.push_back(s);
    }
    Frame();
    const int frames = 200;
    const auto t0 = Clock::now();
    for (int f = 0; f < frames; ++f) {
      for (engine::Sprite* s : sprites) s->setPosition(s->getPositionX() + 0.1f, s->getPositionY());
      Frame();
    }
    plainSeconds = std::chrono::duration<double>(Clock::now() - t0).count() / frames;
    plainCalls = DrawCalls();
    const auto t1 = Clock::now();
    for (int f = 0; f < frames * 10; ++f) {
      for (engine::Sprite* s : sprites) s->setPosition(s->getPositionX() + 0.1f, s->getPositionY());
      engine::Director::getInstance()->getScheduler()->update(kDt);
    }
    plainUpdateSeconds = std::chrono::duration<double>(Clock::now() - t1).count() / (frames * 10);
  }
  // The crowd without name labels: models and moves alone.
  double unnamedSeconds = 0;
  {
    engine::Scene* scene = FreshScene();
    Crowd crowd;
    MakeCrowd(crowd, scene, kCount, false);
    Frame();
    const int frames = 100;
    const auto t0 = Clock::now();
    for (int f = 0; f < frames; ++f) Frame();
    unnamedSeconds = std::chrono::duration<double>(Clock::now() - t0).count() / frames;
  }
  // One character without a name: the model's own draw calls.
  unsigned modelCalls = 0;
  {
    engine::Scene* scene = FreshScene();
    Crowd one;
    MakeCrowd(one, scene, 1, false);
    Frame();
    Frame();
    modelCalls = DrawCalls();
  }
  engine::Scene* scene = FreshScene();
  Crowd crowd;
  MakeCrowd(crowd, scene, kCount, true);
  Frame();
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Frame();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const double perFrame = seconds / double(state.iterations());
  const unsigned crowdCalls = DrawCalls();
  const int updates = 2000;
  const auto t1 = Clock::now();
  for (int f = 0; f < updates; ++f) engine::Director::getInstance()->getScheduler()->update(kDt);
  const double perUpdate = std::chrono::duration<double>(Clock::now() - t1).count() / updates;
  state.counters["update_ratio"] = perUpdate / plainUpdateSeconds;
  state.counters["update_us"] = perUpdate * 1e6;
  state.counters["ratio"] = perFrame / plainSeconds;
  state.counters["ratio_without_names"] = unnamedSeconds / plainSeconds;
  state.counters["model_draw_calls"] = modelCalls;
  state.counters["draw_calls_per_character"] = double(crowdCalls) / kCount;
  state.counters["plain_draw_calls"] = plainCalls;
  state.counters["frame_ms"] = perFrame * 1000;
  state.counters["plain_frame_ms"] = plainSeconds * 1000;
}
BENCHMARK(BM_Characters)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
