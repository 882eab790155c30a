#include "engine/gl/TextureCache.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "engine/gl/Image.h"
#include "engine/gl/Texture2D.h"

namespace engine {

namespace {
TextureCache* g_pCache = nullptr;
}  // namespace

// A request has one owner at a time, a queue, the thread or the delivery loop, so its own fields
// need no lock.
struct TextureCache::Loader {
  struct Request {
    std::string fullPath;
    std::function<void(Texture2D*, int, int)> callback;
    int a = 0, b = 0;
    // Filled by the loader thread.
    std::vector<unsigned char> pixels;
    int w = 0, h = 0;
    bool decoded = false;
    bool skippedDecode = false;  // the texture was cached when asked for
    unsigned int frame = 0;      // the director's frame count when asked for
  };

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::unique_ptr<Request>> todo;  // waiting for the thread
  std::deque<std::unique_ptr<Request>> done;  // waiting for the main thread
  size_t inFlight = 0;                        // requested and not yet delivered (main thread)
  bool quit = false;
  std::thread thread;

  void run() {
    for (;;) {
      std::unique_ptr<Request> req;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before sleeping, so a request queued before the thread got here
        // is not missed.
        wake.wait(lock, [&] { return quit || !todo.empty(); });
        if (quit) return;
        req = std::move(todo.front());
        todo.pop_front();
      }
      unsigned long size = 0;
      // Read and decoded outside the lock, so the main thread can queue more meanwhile. A missing
      // file leaves decoded false, and the request still moves on so its callback hears of the
      // failure.
      unsigned char* bytes = readWholeFile(req->fullPath, &size);
      if (bytes) {
        req->decoded = Image::decodePNG(bytes, size, req->pixels, req->w, req->h);
        delete[] bytes;
      }
      std::lock_guard<std::mutex> lock(mutex);
      done.push_back(std::move(req));
    }
  }

  void stop() {
    {
      // The lock must end before the join, because the thread needs it to hand over the request it
      // is decoding.
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }
};

TextureCache* TextureCache::getInstance() {
  if (!g_pCache) g_pCache = new TextureCache();
  return g_pCache;
}

void TextureCache::purgeSharedTextureCache() {
  if (!g_pCache) return;
  TextureCache* c = g_pCache;
  // Cleared before the release, so getInstance() never returns a cache being destroyed.
  g_pCache = nullptr;
  c->release();
}

TextureCache::TextureCache() = default;

TextureCache::~TextureCache() {
  if (m_pLoader) {
    // Joined first, since the thread works on the loader's mutex and queues until it returns.
    m_pLoader->stop();
    delete m_pLoader;
  }
  // The scheduled update captures this, so it must not outlive the cache.
  Director::getInstance()->getScheduler()->unscheduleUpdate(this);
  for (auto& kv : m_mapTextures) kv.second->release();
}

Texture2D* TextureCache::addImage(const std::string& path) {
  if (path.empty()) return nullptr;
  // The full path is the key, so different names resolving to one file share a texture.
  const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  auto it = m_mapTextures.find(full);
  if (it != m_mapTextures.end()) return it->second;
  Image image;
  if (!image.initWithImageFile(full)) {
    log("TextureCache: cannot load \"%s\"", path.c_str());
    return nullptr;
  }
  Texture2D* tex = new Texture2D();
  // Set before the upload, which would otherwise keep a copy of the pixels.
  tex->setSourceFile(full);  // rebuilt from the file after a lost context, no copy kept
  if (!tex->initWithImage(&image)) {
    tex->release();
    return nullptr;
  }
  // The reference from new passes to the map; the caller's pointer is borrowed.
  m_mapTextures[full] = tex;
  return tex;
}

void TextureCache::addImageAsync(const std::string& path, std::function<void(Texture2D*)> callback) {
  addImageAsync(
      path, [cb = std::move(callback)](Texture2D* t, int, int) {
        // Tested here because the wrapping lambda is never empty, even when the callback it holds
        // is.
        if (cb) cb(t);
      },
      0, 0);
}

void TextureCache::addImageAsync(const std::string& path, std::function<void(Texture2D*, int, int)> callback, int a,
                                 int b) {
  auto req = std::make_unique<Loader::Request>();
  req->fullPath = FileUtils::getInstance()->fullPathForFilename(path);
  req->callback = std::move(callback);
  req->a = a;
  req->b = b;
  req->frame = Director::getInstance()->getTotalFrames();
  if (!m_pLoader) {
    m_pLoader = new Loader();
    // Started by the first request and kept until the cache is destroyed.
    m_pLoader->thread = std::thread([l = m_pLoader] { l->run(); });
  }
  const bool cached = m_mapTextures.count(req->fullPath) != 0;
  {
    std::lock_guard<std::mutex> lock(m_pLoader->mutex);
    ++m_pLoader->inFlight;
    // A cached texture needs no decode, but is still delivered in a later frame.
    req->skippedDecode = cached;
    if (cached)
      m_pLoader->done.push_back(std::move(req));
    else
      m_pLoader->todo.push_back(std::move(req));
  }
  m_pLoader->wake.notify_one();
  ensurePump();
}

void TextureCache::ensurePump() {
  // A system-priority update, like the action manager's: a director reset, which drops the
  // scripts' and nodes' callbacks, must not strand requests already in flight.
  Scheduler* s = Director::getInstance()->getScheduler();
  // Delivery unschedules itself when idle, so every request comes through here to start it again
  // if needed.
  if (s->isUpdateScheduled(this)) return;
  s->scheduleUpdate(this, Scheduler::kPrioritySystem, [this](float dt) { processAsyncResults(dt); });
}

size_t TextureCache::pendingAsyncCount() const {
  if (!m_pLoader) return 0;
  std::lock_guard<std::mutex> lock(m_pLoader->mutex);
  return m_pLoader->inFlight;
}

void TextureCache::processAsyncResults(float) {
  if (!m_pLoader) return;
  // Requests of the frame now running wait for the next one, so a callback never runs in the
  // frame that asked for it.
  const unsigned int now = Director::getInstance()->getTotalFrames();
  std::deque<std::unique_ptr<Loader::Request>> ready;
  {
    std::lock_guard<std::mutex> lock(m_pLoader->mutex);
    std::deque<std::unique_ptr<Loader::Request>> waiting;
    // A request made in frame 10 stays in waiting for the rest of frame 10 and is ready in frame
    // 11; both lists keep their order.
    for (auto& r : m_pLoader->done) (r->frame != now ? ready : waiting).push_back(std::move(r));
    m_pLoader->done.swap(waiting);
  }
  retain();  // a callback may purge the cache
  for (auto& req : ready) {
    Texture2D* tex = nullptr;
    auto it = m_mapTextures.find(req->fullPath);
    // Looked up first because two requests for one uncached file are both decoded: the first
    // delivery stores its texture, the second gets that one and its pixels are discarded.
    if (it != m_mapTextures.end()) {
      tex = it->second;
    } else if (req->skippedDecode) {
      tex = addImage(req->fullPath);  // removed from the cache since the request
    } else if (req->decoded) {
      tex = new Texture2D();
      tex->setSourceFile(req->fullPath);
      if (tex->initWithData(req->pixels.data(), req->w, req->h)) {
        m_mapTextures[req->fullPath] = tex;
      } else {
        tex->release();
        tex = nullptr;
      }
    }
    if (!tex) log("TextureCache: cannot load \"%s\"", req->fullPath.c_str());
    if (tex) tex->retain();  // alive through the callback even if it removes the texture
    {
      // Counted as delivered before the callback runs, and unlocked by then, since a callback may
      // call addImageAsync, which takes the same mutex.
      std::lock_guard<std::mutex> lock(m_pLoader->mutex);
      --m_pLoader->inFlight;
    }
    if (req->callback) req->callback(tex, req->a, req->b);
    if (tex) tex->release();
  }
  bool idle;
  {
    std::lock_guard<std::mutex> lock(m_pLoader->mutex);
    // Read after the callbacks, so a load requested by one of them keeps the update scheduled.
    idle = m_pLoader->inFlight == 0;
  }
  if (idle) Director::getInstance()->getScheduler()->unscheduleUpdate(this);
  // May destroy the cache if a callback purged it, so no member may be touched after this.
  release();
}

Texture2D* TextureCache::addBlankImage(const std::string& name, int w, int h) {
  // The name is used as given, not resolved to a path. A cached texture is returned whatever its
  // size, even if w and h differ.
  auto it = m_mapTextures.find(name);
  if (it != m_mapTextures.end()) return it->second;
  Texture2D* tex = new Texture2D();
  if (!tex->initWithData(nullptr, w, h)) {
    log("TextureCache: bad blank image \"%s\" %d x %d", name.c_str(), w, h);
    tex->release();
    return nullptr;
  }
  m_mapTextures[name] = tex;
  return tex;
}

Texture2D* TextureCache::addUIImage(Image* image, const std::string& key) {
  if (!key.empty()) {
    auto it = m_mapTextures.find(key);
    if (it != m_mapTextures.end()) return it->second;
  }
  Texture2D* tex = new Texture2D();
  if (!tex->initWithImage(image)) {
    tex->release();
    return nullptr;
  }
  // Without a key nothing is cached, so the caller must retain the texture to keep it beyond the
  // autorelease.
  if (key.empty()) return static_cast<Texture2D*>(tex->autorelease());
  m_mapTextures[key] = tex;
  return tex;
}

Texture2D* TextureCache::textureForKey(const std::string& key) const {
  auto it = m_mapTextures.find(key);
  // The key as given is tried first because blank and uploaded images are stored under plain
  // names, not paths.
  if (it == m_mapTextures.end()) it = m_mapTextures.find(FileUtils::getInstance()->fullPathForFilename(key));
  return it == m_mapTextures.end() ? nullptr : it->second;
}

std::string TextureCache::keyForTexture(const Texture2D* texture) const {
  for (auto& kv : m_mapTextures)
    if (kv.second == texture) return kv.first;
  return "";
}

void TextureCache::removeTexture(Texture2D* texture) {
  for (auto it = m_mapTextures.begin(); it != m_mapTextures.end(); ++it) {
    if (it->second == texture) {
      // Drops only the cache's reference; other holders keep the texture, but it can no longer be
      // found by key.
      it->second->release();
      m_mapTextures.erase(it);
      return;
    }
  }
}

void TextureCache::removeTextureForKey(const std::string& key) {
  auto it = m_mapTextures.find(key);
  if (it == m_mapTextures.end()) it = m_mapTextures.find(FileUtils::getInstance()->fullPathForFilename(key));
  if (it == m_mapTextures.end()) return;
  it->second->release();
  m_mapTextures.erase(it);
}

void TextureCache::removeAllTextures() {
  for (auto& kv : m_mapTextures) kv.second->release();
  m_mapTextures.clear();
}

void TextureCache::removeUnusedTextures() {
  for (auto it = m_mapTextures.begin(); it != m_mapTextures.end();) {
    // A count of 1 is the map's own reference.
    if (it->second->retainCount() == 1) {
      it->second->release();
      it = m_mapTextures.erase(it);
    } else {
      ++it;
    }
  }
}

void TextureCache::dumpCachedTextureInfo() const {
  unsigned long long bytes = 0;
  for (auto& kv : m_mapTextures) {
    const Texture2D* t = kv.second;
    // Four bytes per pixel of the picture's size, not the rescaled storage: 1024 x 512 gives
    // 2097152 bytes, logged as 2048 KB. The leading 4ull makes the product 64-bit.
    const unsigned long long b = 4ull * t->getPixelsWide() * t->getPixelsHigh();
    bytes += b;
    // getName() sends held-back uploads, so the dump can make GL calls.
    log("\"%s\" rc=%u id=%u %d x %d @ 32 bpp => %llu KB", kv.first.c_str(), t->retainCount(), t->getName(),
        t->getPixelsWide(), t->getPixelsHigh(), b / 1024);
  }
  log("TextureCache: %zu textures, %.2f MB", m_mapTextures.size(), double(bytes) / (1024.0 * 1024.0));
}

}  // namespace engine
