/*
 * Resolves animation symbols, frames, textures and sprites by name, reading the data files behind
 * them on demand. loadIndexFile fills the lookup maps and has to run before symbols or atlas
 * frames can be found; a name with no frame entry is treated as an image of its own. Synchronous
 * sprite loads go from the sprite frame cache to the frame map and then to the texture cache.
 * Asynchronous ones park the sprite under a request id, group ids by texture path, and finish in
 * loadTextureCallback, which builds the frames and hands them to the waiting sprites.
 */
#include "anim/loader/MCLoader.h"

#include <climits>
#include <memory>

extern "C" {
#include <lua.h>
}

#include "assets/AssetsManager.h"
#include "engine/Log.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteFrame.h"
#include "engine/gl/Texture2D.h"
#include "engine/gl/TextureCache.h"
#include "engine/script/BindingSupport.h"
#include "engine/script/LuaEngine.h"

namespace {

// May be null, so callers test the result before using it.
engine::LuaEngine* scriptEngine() { return engine::ScriptEngineManager::shared()->getScriptEngine(); }

// Building a std::string from a null pointer is undefined behaviour, so null names become the
// empty name before any lookup.
const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

// The message is cleared before the checks, so refused input leaves it empty rather than holding
// an earlier decode. The INT_MAX test protects the cast below, because protobuf takes the length
// as an int.
bool decodeAnimBytes(const unsigned char* data, unsigned long size, google::protobuf::MessageLite* message) {
  message->Clear();
  if (!data || size == 0) return false;
  if (size > MCLoader::kMaxFileBytes || size > static_cast<unsigned long>(INT_MAX)) return false;
  // Whatever decodes is used: a message missing a required field, or cut short, keeps the
  // fields read so far, the rest at their defaults.
  return message->ParsePartialFromArray(data, static_cast<int>(size));
}

// False does not mean the message is empty: a file cut short still leaves the fields read before
// the break. The callers here ignore the result and work with whatever was decoded.
bool decodeAnimFile(const char* name, google::protobuf::MessageLite* message) {
  unsigned long size = 0;
  unsigned char* data = AssetsManager::sharedAssetsManager()->getFileContent(name, "rb", &size);
  if (!data) {
    message->Clear();
    engine::log("MCLoader: cannot read %s", name);
    return false;
  }
  if (size > MCLoader::kMaxFileBytes) {
    delete[] data;
    message->Clear();
    engine::log("MCLoader: %s is too large (%lu bytes)", name, size);
    return false;
  }
  const bool ok = decodeAnimBytes(data, size, message);
  delete[] data;
  // An empty file also returns false, but without a log line.
  if (!ok && size > 0) engine::log("MCLoader: %s does not decode completely as %s", name, message->GetTypeName().c_str());
  return ok;
}

// ---- LoadTextureAsyncCallback ----

LoadTextureAsyncCallback* LoadTextureAsyncCallback::create(int handler) {
  auto* cb = new LoadTextureAsyncCallback(handler);
  cb->autorelease();
  return cb;
}

// The handler is still non-zero only if callback() has not consumed it, so it is removed from the
// script engine once, either here or there.
LoadTextureAsyncCallback::~LoadTextureAsyncCallback() {
  if (m_nHandler) {
    if (engine::LuaEngine* e = scriptEngine()) e->removeScriptHandler(m_nHandler);
    m_nHandler = 0;
  }
}

// One-shot: the handler gets the texture as its single argument, is then removed and zeroed, and a
// second call returns at the first test.
void LoadTextureAsyncCallback::callback(engine::Texture2D* texture) {
  const int handler = m_nHandler;
  if (!handler) return;
  if (engine::LuaEngine* e = scriptEngine()) {
    engine::LuaStack* stack = e->getLuaStack();
    stack->pushObject(texture, "Texture2D");
    stack->executeFunctionByHandler(handler, 1);
    e->removeScriptHandler(handler);
  }
  m_nHandler = 0;
}

// ---- MCLoader ----

MCLoader* MCLoader::sharedMCLoader() {
  static MCLoader* instance = new MCLoader();
  return instance;
}

MCLoader::MCLoader() {
  // Held for the loader's lifetime, since makeDefaultSprite can need it at any moment. It may be
  // null, in which case default sprites are created without a texture.
  m_pDefaultTexture = loadTexture("images/default.png");
  engine::safeRetain(m_pDefaultTexture);
}

MCLoader::~MCLoader() {
  // The singleton lives for the whole run; this runs only for a loader of a tool or fuzzer.
  clearIndexFile();
  // m_mapSymbol points into these messages, which is why the maps are emptied first.
  for (kivo::Anim* anim : m_listAnim) delete anim;
  // Requests still waiting hold the reference taken in requestSprite; it is given back here.
  for (auto& entry : m_mapRequest) {
    engine::safeRelease(entry.second->sprite);
    delete entry.second;
  }
  engine::safeRelease(m_pDefaultTexture);
}

// Frame pointers from getFrame die with the frame list. Decoded animations stay in m_listAnim
// until the destructor, so a symbol already handed to a clip survives a reload of the index.
void MCLoader::clearIndexFile() {
  m_mapSymbol.clear();
  m_mapSymbolFile.clear();
  m_mapFrame.clear();
  delete m_pFrameList;
  m_pFrameList = nullptr;
}

void MCLoader::loadIndexFile(const char* indexFile, const char* frameListFile) {
  clearIndexFile();
  kivo::AnimIndex index;
  decodeAnimFile(orEmpty(indexFile), &index);
  // When two files list the same symbol, the later item wins.
  for (const kivo::AnimIndexItem& item : index.anims())
    for (const std::string& symbol : item.symbols()) m_mapSymbolFile[symbol] = item.name();

  m_pFrameList = new kivo::FrameList();
  decodeAnimFile(orEmpty(frameListFile), m_pFrameList);
  // The map points into m_pFrameList, so the list must stay unchanged and alive as long as the map
  // is filled. The last frame of a repeated name wins.
  for (const kivo::Frame& frame : m_pFrameList->frames()) m_mapFrame[frame.name()] = &frame;
}

// The first request for a symbol decodes its whole file and caches every symbol in it, so its
// neighbours need no further read. A name missing from the index returns null without touching a
// file.
const kivo::Symbol* MCLoader::getSymbol(const char* name) {
  const std::string key = orEmpty(name);
  auto cached = m_mapSymbol.find(key);
  if (cached != m_mapSymbol.end()) return cached->second;
  auto file = m_mapSymbolFile.find(key);
  if (file == m_mapSymbolFile.end()) return nullptr;

  auto* anim = new kivo::Anim();
  decodeAnimFile(file->second.c_str(), anim);
  for (const kivo::Symbol& symbol : anim->symbols()) m_mapSymbol[symbol.name()] = &symbol;
  m_listAnim.push_back(anim);
  // A name the file does not hold is remembered as null, so the file is not read again.
  return m_mapSymbol[key];
}

const kivo::Frame* MCLoader::getFrame(const std::string& name) const {
  auto it = m_mapFrame.find(name);
  return it == m_mapFrame.end() ? nullptr : it->second;
}

// The frame stores an index into the list of atlas names: with 3 names, 0 to 2 are valid, and -1
// or 3 gives an empty string.
std::string MCLoader::atlasName(const kivo::Frame& frame) const {
  if (!m_pFrameList || frame.filename() < 0 || frame.filename() >= m_pFrameList->filenames_size()) return std::string();
  return m_pFrameList->filenames(frame.filename());
}

// The leading :: picks the free function, which the member of the same name would otherwise hide.
std::string MCLoader::getTexturePath(const char* name) { return ::getTexturePath(orEmpty(name)); }

engine::Texture2D* MCLoader::loadTexture(const char* name) {
  const std::string path = getTexturePath(name);
  return engine::TextureCache::getInstance()->addImage(path);
}

// For a frame name this gives the whole atlas texture, not the frame's part of it. Any other name
// is loaded as it stands, without the images/ prefix that loadSpriteFrame adds.
engine::Texture2D* MCLoader::loadTextureByFrame(const char* name) {
  if (const kivo::Frame* frame = getFrame(orEmpty(name))) return loadTexture(atlasName(*frame).c_str());
  return loadTexture(name);
}

// Returns the name as stored in the frame list, not a resolved path.
std::string MCLoader::getFrameTexture(const char* name) {
  if (const kivo::Frame* frame = getFrame(orEmpty(name))) return atlasName(*frame);
  return orEmpty(name);
}

engine::Texture2D* MCLoader::createTexture(const char* path, int width, int height) {
  return engine::TextureCache::getInstance()->addBlankImage(orEmpty(path), width, height);
}

void MCLoader::loadTextureAsync(const char* name, int handler) {
  std::string path;
  if (const kivo::Frame* frame = getFrame(orEmpty(name))) {
    // An atlas name is a logical name like any other: resolve it as the synchronous loads do,
    // and use it as stored only when the manifest does not know it.
    path = atlasName(*frame);
    const std::string resolved = getTexturePath(path.c_str());
    if (!resolved.empty()) path = resolved;
  } else {
    path = getTexturePath(name);
  }
  LoadTextureAsyncCallback* cb = LoadTextureAsyncCallback::create(handler);
  // Held until the texture arrives, or until the engine drops the request unanswered (its
  // cache purged), which then releases the handler with the callback object.
  cb->retain();
  // Copies of the lambda share this one reference, and the last to go releases it. The deleter
  // calls release() because the object is reference counted and may still sit in the autorelease
  // pool.
  std::shared_ptr<LoadTextureAsyncCallback> holder(cb, [](LoadTextureAsyncCallback* c) { c->release(); });
  engine::TextureCache::getInstance()->addImageAsync(
      path, [holder](engine::Texture2D* texture) { holder->callback(texture); });
}

void MCLoader::loadTextureAsync(lua_State* L, const char* name, int handlerIndex) {
  // Only positive stack positions count: index 3 with two arguments on the stack means no handler,
  // and the texture is then loaded without a script call.
  const bool present = handlerIndex > 0 && handlerIndex <= lua_gettop(L);
  loadTextureAsync(name, present ? kivo_tolua_ref_function(L, handlerIndex, 0) : 0);
}

engine::SpriteFrame* MCLoader::makeAtlasFrame(engine::Texture2D* texture, const kivo::Frame& frame) const {
  // The rectangle is in display orientation, rotated or not (the engine's sprite-frame
  // convention): a rotated 30 x 10 frame keeps (w, h) = (30, 10) and occupies 10 x 30 texels.
  const engine::Rect rect(float(frame.x()), float(frame.y()), float(frame.w()), float(frame.h()));
  // The original size equals the rectangle and the offset is zero, so frames are treated as
  // untrimmed.
  const engine::Size full(float(frame.w()), float(frame.h()));
  return engine::SpriteFrame::createWithTexture(texture, rect, frame.rotated(), engine::Point(0, 0), full);
}

engine::SpriteFrame* MCLoader::makeWholeFrame(engine::Texture2D* texture) const {
  const engine::Size size = texture->getContentSize();
  return engine::SpriteFrame::createWithTexture(texture, engine::Rect(0, 0, size.width, size.height));
}

// Failures are not cached, so a later call tries the load again. The cache key is the plain name:
// "hero" without a frame entry is read from "images/hero" but stored as "hero".
engine::SpriteFrame* MCLoader::loadSpriteFrame(const char* name) {
  const std::string key = orEmpty(name);
  engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
  if (engine::SpriteFrame* cached = cache->spriteFrameByName(key)) return cached;

  engine::SpriteFrame* frame = nullptr;
  if (const kivo::Frame* entry = getFrame(key)) {
    engine::Texture2D* texture = loadTexture(atlasName(*entry).c_str());
    if (!texture) return nullptr;
    frame = makeAtlasFrame(texture, *entry);
  } else {
    engine::Texture2D* texture = loadTexture(("images/" + key).c_str());
    if (!texture) return nullptr;
    frame = makeWholeFrame(texture);
  }
  if (!frame) return nullptr;
  cache->addSpriteFrame(frame, key);
  return frame;
}

engine::Sprite* MCLoader::makeDefaultSprite() const {
  return m_pDefaultTexture ? engine::Sprite::createWithTexture(m_pDefaultTexture) : engine::Sprite::create();
}

// Falls back to the default sprite when the frame cannot be loaded, so a missing picture does not
// by itself give the caller null.
engine::Sprite* MCLoader::loadSprite(const char* name) {
  if (engine::SpriteFrame* frame = loadSpriteFrame(name)) {
    if (engine::Sprite* sprite = engine::Sprite::createWithSpriteFrame(frame)) return sprite;
  }
  return makeDefaultSprite();
}

int MCLoader::GetNextRequestID() { return ++m_nRequestID; }

void MCLoader::requestSprite(const char* name, engine::Sprite* sprite) {
  const int id = GetNextRequestID();
  // This reference keeps the sprite alive while the load runs; loadTextureCallback gives it back.
  sprite->retain();
  sprite->setVisible(false);
  auto* info = new loadSpriteAsyncInfo();
  info->name = orEmpty(name);
  info->sprite = sprite;
  info->nFileIndex = -1;
  // Registered before the load starts, because the completion finds the sprite and its texture
  // path only through this id.
  m_mapRequest[id] = info;
  loadSpriteFrameAsync(info->name.c_str(), id, info);
}

engine::Sprite* MCLoader::loadSpriteAsync(const char* name) {
  if (engine::SpriteFrame* cached = engine::SpriteFrameCache::getInstance()->spriteFrameByName(orEmpty(name)))
    return engine::Sprite::createWithSpriteFrame(cached);
  engine::Sprite* sprite = makeDefaultSprite();
  if (!sprite) return nullptr;
  requestSprite(name, sprite);
  return sprite;
}

// A cached frame is applied at once and the sprite's visibility is left alone; otherwise the
// sprite is hidden until its frame arrives.
void MCLoader::loadSpriteFrameAsync(const char* name, engine::Sprite* sprite) {
  if (!sprite) return;
  if (engine::SpriteFrame* cached = engine::SpriteFrameCache::getInstance()->spriteFrameByName(orEmpty(name))) {
    sprite->setDisplayFrame(cached);
    return;
  }
  requestSprite(name, sprite);
}

// Requests are grouped by resolved texture path. If ids 4 and 5 want two frames of one atlas, 4
// starts the engine load with the list {4}, 5 only extends it to {4, 5}, and the single answer,
// carrying id 4, serves both.
void MCLoader::loadSpriteFrameAsync(const char* name, int id, loadSpriteAsyncInfo* info) {
  int fileIndex = -1;
  if (const kivo::Frame* frame = getFrame(orEmpty(name))) {
    info->bFrame = true;
    info->nFileIndex = frame->filename();
    info->texturePath = getTexturePath(atlasName(*frame).c_str());
    fileIndex = info->nFileIndex;
  } else {
    info->bFrame = false;
    info->texturePath = getTexturePath(("images/" + std::string(orEmpty(name))).c_str());
  }
  auto waiting = m_mapTextureRequest.find(info->texturePath);
  if (waiting != m_mapTextureRequest.end()) {
    waiting->second.push_back(id);  // one engine load per texture path
    return;
  }
  m_mapTextureRequest[info->texturePath] = {id};
  // The answer goes to the shared loader, whose maps must hold the request, so asynchronous sprite
  // loads have to be made on that instance.
  engine::TextureCache::getInstance()->addImageAsync(
      info->texturePath,
      [](engine::Texture2D* texture, int requestId, int atlasIndex) {
        MCLoader::sharedMCLoader()->loadTextureCallback(texture, requestId, atlasIndex);
      },
      id, fileIndex);
}

std::string MCLoader::getRequestTexturePath(int id) {
  auto it = m_mapRequest.find(id);
  return it == m_mapRequest.end() ? std::string() : it->second->texturePath;
}

void MCLoader::loadTextureCallback(engine::Texture2D* texture, int id, int fileIndex) {
  // Read before the loop, which erases the request that stores this path.
  const std::string path = getRequestTexturePath(id);
  auto waiting = m_mapTextureRequest.find(path);
  if (waiting == m_mapTextureRequest.end()) return;
  // The list is taken out first: nothing below can add to it, but a sprite's release may run
  // arbitrary destructors.
  const std::vector<int> ids = std::move(waiting->second);
  // With the entry gone, a later request for the same path starts a new engine load instead of
  // joining a finished one.
  m_mapTextureRequest.erase(waiting);

  engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
  for (int requestId : ids) {
    auto found = m_mapRequest.find(requestId);
    if (found == m_mapRequest.end()) continue;
    loadSpriteAsyncInfo* info = found->second;
    // From here the loop owns info and its sprite reference, and must release both on every path,
    // including a null texture.
    m_mapRequest.erase(found);

    engine::SpriteFrame* frame = nullptr;
    if (texture) {
      if (info->bFrame) {
        // Looked up again by name, since the index may have been reloaded during the load and an
        // old frame pointer would dangle. If the name is gone, no frame is made.
        if (const kivo::Frame* entry = getFrame(info->name)) {
          frame = makeAtlasFrame(texture, *entry);
          if (frame) cache->addSpriteFrame(frame, entry->name());
        }
      } else {
        frame = makeWholeFrame(texture);
        // Stored under the name without images/, the key the cache lookups use. This happens even
        // when the sprite was given up, so the next request for it is served from the cache.
        if (frame) cache->addSpriteFrame(frame, info->name);
      }
    }
    // A sprite only the loader still holds was given up by its owner: leave it alone.
    if (frame && info->sprite->retainCount() > 1) {
      info->sprite->setDisplayFrame(frame);
      info->sprite->setVisible(true);
    }
    // Balances the retain in requestSprite and may destroy the sprite, so it comes after the last
    // use.
    engine::safeRelease(info->sprite);
    delete info;
  }
}
