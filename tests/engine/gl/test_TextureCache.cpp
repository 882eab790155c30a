// The texture cache: synchronous loads cached by full path, asynchronous loads decoded on the
// loader thread and delivered on the main thread with their two integers, blank images by
// name, removal and the dump.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "GLTestSupport.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "engine/gl/Image.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/Texture2D.h"
#include "engine/gl/TextureCache.h"

using namespace engine;
using kivotest::GLTest;

namespace {

// Exercises the shared texture cache against a small package of PNG files that the fixture writes
// for each test. Asynchronous requests are answered only as frames run, so tests queue them and
// then pump frames through framesUntil until their callbacks have reported. Those callbacks mostly
// write to locals captured by reference, which must stay alive until the answers are in. Log lines
// are gathered in a global because the log hook is a plain function pointer.
std::vector<std::string> g_log;
// Stores a copy of the text, so the entry doesn't depend on how long the logger keeps its buffer.
void captureLog(const char* line) { g_log.push_back(line); }

// Gives each test its own package directory, used as the package root, so "images/a.png" and dir +
// "images/a.png" name the same file.
class TextureCacheTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // Tests run in parallel processes: each writes its own files.
    dir = std::string(KIVO_BINARY_DIR) + "/texture_cache_pkg/" +
          testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::system(("mkdir -p " + dir + "images").c_str());
    FileUtils::getInstance()->setPackageRoot(dir);
    writePNG("images/a.png", 8, 4, 0x11);
    writePNG("images/b.png", 16, 16, 0x22);
    // The file starts with a real PNG signature, so a check of the signature alone would accept
    // it; the decoder has to fail on what follows.
    FILE* f = std::fopen((dir + "images/broken.png").c_str(), "wb");
    std::fputs("\x89PNG\r\n\x1a\n but not really", f);
    std::fclose(f);
  }
  // The cache goes first, while what the base fixture set up still exists for releasing textures.
  void TearDown() override {
    TextureCache::purgeSharedTextureCache();
    GLTest::TearDown();
  }
  // Fills all four channels with v, so the pixels are uniform and tests tell the files apart by
  // size.
  void writePNG(const std::string& name, int w, int h, unsigned char v) {
    std::vector<unsigned char> px(size_t(w) * h * 4, v);
    ASSERT_TRUE(Image::writePNG(dir + name, px.data(), w, h));
  }
  // Runs frames until done() holds, at most for a few seconds.
  template <typename F>
  bool framesUntil(F done) {
    // The limit turns a callback that never comes into a failed assertion instead of a hang. A
    // steady clock keeps it unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Running frames is what delivers finished loads; merely waiting would not make done() true.
      frame();
      std::this_thread::yield();
    }
    return true;
  }
  std::string dir;
};

}  // namespace

TEST_F(TextureCacheTest, SynchronousLoadsAreCachedByFullPath) {
  TextureCache* cache = TextureCache::getInstance();
  Texture2D* a = cache->addImage("images/a.png");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(8, a->getPixelsWide());
  EXPECT_EQ(4, a->getPixelsHigh());
  EXPECT_EQ(a, cache->addImage(dir + "images/a.png"));
  EXPECT_EQ(a, cache->textureForKey("images/a.png"));
  EXPECT_EQ(dir + "images/a.png", cache->keyForTexture(a));
  EXPECT_EQ(nullptr, cache->addImage("images/missing.png"));
  EXPECT_EQ(nullptr, cache->addImage("images/broken.png"));
  EXPECT_EQ(nullptr, cache->addImage(""));
  // The three failed loads left no entries, and the different spellings of a.png share one.
  EXPECT_EQ(1u, cache->getTextureCount());
}

TEST_F(TextureCacheTest, AsyncLoadsArriveOnTheMainThreadInALaterFrameWithTheirIntegers) {
  TextureCache* cache = TextureCache::getInstance();
  Texture2D* cached = cache->addImage("images/b.png");
  struct Got {
    Texture2D* tex;
    int a, b;
    std::thread::id thread;
  };
  std::vector<Got> got;
  auto cb = [&](Texture2D* t, int a, int b) { got.push_back({t, a, b, std::this_thread::get_id()}); };
  cache->addImageAsync("images/a.png", cb, 7, 42);
  // The largest int and the negative values show that the integers come back unchanged, also when
  // the load fails.
  cache->addImageAsync("images/broken.png", cb, -1, 2147483647);
  cache->addImageAsync("images/missing.png", cb, 0, -5);
  cache->addImageAsync("images/b.png", cb, 3, 4);  // already cached: no decode, still later
  cache->addImageAsync("images/a.png", cb, 8, 43);  // a second request for the same file
  // Even the request for the cached b.png must not call back from inside addImageAsync.
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(framesUntil([&] { return got.size() == 5; }));
  EXPECT_EQ(0u, cache->pendingAsyncCount());

  Texture2D* a = cache->textureForKey("images/a.png");
  ASSERT_NE(nullptr, a);
  struct Want {
    int a, b;
    Texture2D* tex;
  } want[] = {{7, 42, a}, {-1, 2147483647, nullptr}, {0, -5, nullptr}, {3, 4, cached}, {8, 43, a}};
  for (const Want& w : want) {
    // Answers are looked up by their first integer, which differs for each request, so the test
    // doesn't depend on the order of arrival.
    auto it = std::find_if(got.begin(), got.end(), [&](const Got& g) { return g.a == w.a; });
    ASSERT_NE(got.end(), it) << w.a;
    EXPECT_EQ(w.b, it->b);
    // Failed loads still call back, with a null texture, and both requests for a.png get the same
    // one.
    EXPECT_EQ(w.tex, it->tex) << w.a;
    EXPECT_EQ(std::this_thread::get_id(), it->thread);
  }
  // The plain form reaches its callback too.
  Texture2D* plain = nullptr;
  bool called = false;
  cache->addImageAsync("images/a.png", [&](Texture2D* t) {
    plain = t;
    called = true;
  });
  ASSERT_TRUE(framesUntil([&] { return called; }));
  EXPECT_EQ(a, plain);
}

TEST_F(TextureCacheTest, CallbacksMayRemoveTexturesAndAskForMore) {
  TextureCache* cache = TextureCache::getInstance();
  int size = 0;
  bool second = false;
  cache->addImageAsync(
      "images/b.png",
      [&](Texture2D* t, int, int) {
        ASSERT_NE(nullptr, t);
        // Drops the cache's hold on the very texture being delivered, so the size read next works
        // only if the delivery keeps its own.
        cache->removeAllTextures();
        size = t->getPixelsWide();  // still alive while the callback runs
        cache->addImageAsync("images/a.png", [&](Texture2D* t2, int, int) { second = t2 != nullptr; }, 0, 0);
      },
      0, 0);
  ASSERT_TRUE(framesUntil([&] { return second; }));
  EXPECT_EQ(16, size);
  // Shutting the cache down with requests in flight joins the loader cleanly.
  for (int i = 0; i < 20; ++i) cache->addImageAsync("images/b.png", [](Texture2D*, int, int) {}, i, i);
  // TearDown purges again, so a second purge has to be harmless.
  TextureCache::purgeSharedTextureCache();
}

TEST_F(TextureCacheTest, BlankImagesByNameRemovalAndDump) {
  TextureCache* cache = TextureCache::getInstance();
  Texture2D* mask = cache->addBlankImage("mask_layer", 64, 32);
  ASSERT_NE(nullptr, mask);
  EXPECT_EQ(64, mask->getPixelsWide());
  EXPECT_EQ(32, mask->getPixelsHigh());
  // An existing name wins over the requested size: the 64 x 32 texture comes back, not a new 10 x
  // 10 one.
  EXPECT_EQ(mask, cache->addBlankImage("mask_layer", 10, 10));
  EXPECT_EQ(nullptr, cache->addBlankImage("bad", 0, 10));
  EXPECT_EQ(nullptr, cache->addBlankImage("bad", 100000, 10));
  Texture2D* a = cache->addImage("images/a.png");

  g_log.clear();
  setLogHook(captureLog);
  cache->dumpCachedTextureInfo();
  // The hook is removed before the assertions, so a failing one can't leave it installed for later
  // tests.
  setLogHook(nullptr);
  ASSERT_EQ(3u, g_log.size());  // two textures and the total
  bool sawMask = false;
  for (const std::string& l : g_log) sawMask |= l.find("mask_layer") != std::string::npos && l.find("64 x 32") != std::string::npos;
  EXPECT_TRUE(sawMask);

  Sprite* user = Sprite::createWithTexture(a);
  // This reference keeps the sprite, and through it the texture, alive until the matching release
  // below.
  user->retain();
  cache->removeUnusedTextures();  // the mask goes; the sprite's texture stays
  EXPECT_EQ(nullptr, cache->textureForKey("mask_layer"));
  EXPECT_EQ(a, cache->textureForKey("images/a.png"));
  cache->removeTexture(a);
  EXPECT_EQ(nullptr, cache->textureForKey("images/a.png"));
  EXPECT_EQ(8, user->getTexture()->getPixelsWide());  // the sprite still holds it
  user->release();
  cache->addBlankImage("x", 1, 1);
  cache->removeTextureForKey("x");
  EXPECT_EQ(0u, cache->getTextureCount());
}

TEST_F(TextureCacheTest, ARequestMadeDuringAFrameIsAnsweredInALaterOne) {
  TextureCache* cache = TextureCache::getInstance();
  ASSERT_NE(nullptr, cache->addImage("images/a.png"));  // cached: ready without any decode
  Scheduler* sched = Director::getInstance()->getScheduler();
  // Only the address matters: it identifies the scheduled callback, and the same one must be
  // passed to unschedule it.
  static int token;
  std::vector<unsigned int> asked, answered;
  // The pump is already scheduled (and so runs after the asking callback in the same update).
  cache->addImageAsync("images/b.png", [](Texture2D*, int, int) {}, 0, 0);
  sched->schedule(
      &token, "ask",
      [&](float) {
        // Stops after three requests, though the callback stays scheduled until the test removes
        // it.
        if (asked.size() == 3) return;
        asked.push_back(Director::getInstance()->getTotalFrames());
        cache->addImageAsync(
            "images/a.png", [&](Texture2D*, int, int) { answered.push_back(Director::getInstance()->getTotalFrames()); },
            0, 0);
      },
      0);
  ASSERT_TRUE(framesUntil([&] { return answered.size() == 3; }));
  // The callback refers to locals of this test, so it has to be gone before they are.
  sched->unschedule(&token, "ask");
  // Pairs the answers with the requests by position, which relies on cached requests being
  // answered in the order they were made. Equal frame numbers would mean an answer within the
  // asking frame.
  for (size_t i = 0; i < 3; ++i) EXPECT_GT(answered[i], asked[i]) << i;
}

TEST_F(TextureCacheTest, RequestsInFlightSurviveADirectorReset) {
  TextureCache* cache = TextureCache::getInstance();
  struct Case {
    const char* path;
    bool cachedFirst;
  } cases[] = {{"images/b.png", false}, {"images/a.png", true}};
  // Covers both paths: b.png still has to be decoded when the director is reset, while a.png is
  // already cached and only its delivery is outstanding.
  for (const Case& c : cases) {
    if (c.cachedFirst) {
      ASSERT_NE(nullptr, cache->addImage(c.path));
    }
    int a = 0, b = 0;
    bool called = false;
    cache->addImageAsync(
        c.path,
        [&](Texture2D* t, int x, int y) {
          // A null texture leaves called false, so a failed load ends in a timeout and not in a
          // pass.
          called = t != nullptr;
          a = x;
          b = y;
        },
        7, -8);
    // Scenes come and go (tests and shutdown reset the director) while the loader works.
    Director::getInstance()->reset();
    // The reset took the running scene away, so a new one is started before frames are pumped
    // again.
    Director::getInstance()->runWithScene(Scene::create());
    ASSERT_TRUE(framesUntil([&] { return called; })) << c.path;
    EXPECT_EQ(7, a);
    EXPECT_EQ(-8, b);
    EXPECT_EQ(0u, cache->pendingAsyncCount());
  }
}
