#pragma once
// Textures by key: full path for files, the given name for blank images and uploaded images.
// Asynchronous loads decode on one loader thread; their callbacks run on the main thread,
// from the director's scheduler, in a frame after the one that made the request.
#include <functional>
#include <map>
#include <string>

#include "engine/Object.h"

namespace engine {

class Image;
class Texture2D;

class TextureCache : public Object {
 public:
  static TextureCache* getInstance();
  // Stops the loader thread and drops every texture (tests, shutdown).
  static void purgeSharedTextureCache();

  // Synchronous load; the cached texture when this full path was loaded before; nullptr
  // when the file is missing or is no usable PNG.
  Texture2D* addImage(const std::string& path);
  // Decodes on the loader thread; the callback gets the texture (nullptr on failure) and the
  // two integers unchanged. The texture stays alive at least until the callback returns.
  void addImageAsync(const std::string& path, std::function<void(Texture2D*, int, int)> callback, int a, int b);
  void addImageAsync(const std::string& path, std::function<void(Texture2D*)> callback);
  // A texture of w x h transparent pixels cached under name (the cached one when it exists).
  Texture2D* addBlankImage(const std::string& name, int w, int h);
  // Uploads an image under key (the cached one when the key exists).
  Texture2D* addUIImage(Image* image, const std::string& key);

  Texture2D* textureForKey(const std::string& key) const;  // key as given, or its full path
  std::string keyForTexture(const Texture2D* texture) const;
  void removeTexture(Texture2D* texture);
  void removeTextureForKey(const std::string& key);
  void removeAllTextures();
  void removeUnusedTextures();  // those only the cache holds

  // Logs one line per cached texture and a total.
  void dumpCachedTextureInfo() const;
  size_t getTextureCount() const { return m_mapTextures.size(); }

  // Delivers finished asynchronous loads (scheduled on the director while loads are pending).
  void processAsyncResults(float dt = 0);
  size_t pendingAsyncCount() const;

  struct Loader;  // the loader thread and its queues

 private:
  TextureCache();
  ~TextureCache() override;
  void ensurePump();
  std::map<std::string, Texture2D*> m_mapTextures;
  Loader* m_pLoader = nullptr;
};

}  // namespace engine
