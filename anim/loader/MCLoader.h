#pragma once
// The animation loader: owns every decoded animation message, resolves symbols by name
// through the animation index (reading animation files on first use), turns frame names into
// sprite frames (atlas regions of the frame list, or stand-alone pictures under "images/") and
// loads sprites and textures, synchronously or on the engine's texture loader thread.
//
// Decoded data is never freed during the run: symbol pointers handed out stay valid across
// index reloads. A file that is missing or does not decode is a log line and an empty result.
// Main thread only; asynchronous texture callbacks arrive on the main thread.
#include <list>
#include <map>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "proto/anim.pb.h"

struct lua_State;

namespace engine {
class Sprite;
class SpriteFrame;
class Texture2D;
}  // namespace engine

// One pending asynchronous sprite request, owned by the loader's request map.
struct loadSpriteAsyncInfo {
  std::string name;                 // the frame name asked for
  engine::Sprite* sprite = nullptr;  // retained by the loader while pending
  bool bFrame = false;              // name was found in the frame table
  std::string texturePath;          // resolved path of the texture being loaded
  int nFileIndex = -1;              // atlas index when bFrame, else -1
};

// Carries a script handler to the end of an asynchronous texture load.
class LoadTextureAsyncCallback : public engine::Object {
 public:
  static LoadTextureAsyncCallback* create(int handler);  // autoreleased
  explicit LoadTextureAsyncCallback(int handler) : m_nHandler(handler) {}
  ~LoadTextureAsyncCallback() override;
  // Calls the handler with the texture (nil when the load failed), then releases it.
  void callback(engine::Texture2D* texture);

  int m_nHandler = 0;
};

class MCLoader : public engine::Object {
 public:
  static MCLoader* sharedMCLoader();

  // Reads the index and the frame list (after clearing both tables).
  void loadIndexFile(const char* indexFile, const char* frameListFile);
  void clearIndexFile();
  // Read-only, owned by the loader for the rest of the run; null when unknown.
  const kivo::Symbol* getSymbol(const char* name);

  std::string getTexturePath(const char* name);
  engine::Texture2D* loadTexture(const char* name);
  engine::Texture2D* loadTextureByFrame(const char* name);
  std::string getFrameTexture(const char* name);
  engine::Texture2D* createTexture(const char* path, int width, int height);
  // The handler (a handler reference, 0 for none) receives the texture later; owned from here.
  void loadTextureAsync(const char* name, int handler);
  // Script form: any value is accepted, a function becomes the handler.
  void loadTextureAsync(lua_State* L, const char* name, int handlerIndex);

  engine::SpriteFrame* loadSpriteFrame(const char* name);
  engine::Sprite* loadSprite(const char* name);
  engine::Sprite* loadSpriteAsync(const char* name);
  void loadSpriteFrameAsync(const char* name, engine::Sprite* sprite);
  void loadSpriteFrameAsync(const char* name, int id, loadSpriteAsyncInfo* info);
  void loadTextureCallback(engine::Texture2D* texture, int id, int fileIndex);
  std::string getRequestTexturePath(int id);
  int GetNextRequestID();

  // The same operations for names held as strings.
  void loadIndexFile(const std::string& indexFile, const std::string& frameListFile) {
    loadIndexFile(indexFile.c_str(), frameListFile.c_str());
  }
  const kivo::Symbol* getSymbol(const std::string& name) { return getSymbol(name.c_str()); }
  std::string getTexturePath(const std::string& name) { return getTexturePath(name.c_str()); }
  engine::Texture2D* loadTexture(const std::string& name) { return loadTexture(name.c_str()); }
  engine::Texture2D* loadTextureByFrame(const std::string& name) { return loadTextureByFrame(name.c_str()); }
  std::string getFrameTexture(const std::string& name) { return getFrameTexture(name.c_str()); }
  engine::SpriteFrame* loadSpriteFrame(const std::string& name) { return loadSpriteFrame(name.c_str()); }
  engine::Sprite* loadSprite(const std::string& name) { return loadSprite(name.c_str()); }
  engine::Sprite* loadSpriteAsync(const std::string& name) { return loadSpriteAsync(name.c_str()); }
  void loadSpriteFrameAsync(const std::string& name, engine::Sprite* sprite) {
    loadSpriteFrameAsync(name.c_str(), sprite);
  }

  // Read-only views for tools and tests.
  const kivo::FrameList* getFrameList() const { return m_pFrameList; }
  const kivo::Frame* getFrame(const std::string& name) const;
  size_t getDecodedFileCount() const { return m_listAnim.size(); }
  size_t getPendingRequestCount() const { return m_mapRequest.size(); }
  engine::Texture2D* getDefaultTexture() const { return m_pDefaultTexture; }

  // Largest animation, index or frame list file decoded; a bigger one reads as empty. Decoding
  // can take some fifty times a file's size (a two-byte element is a whole message), so the cap
  // is set well above real files (a few megabytes at most) and well below what that would cost.
  static constexpr unsigned long kMaxFileBytes = 16ul << 20;

  MCLoader(const MCLoader&) = delete;
  MCLoader& operator=(const MCLoader&) = delete;

 protected:
  // Only the singleton in the runtime; a tool or fuzzer may make a short-lived loader of its
  // own through a subclass, which frees everything it decoded.
  MCLoader();
  ~MCLoader() override;

 private:
  // The atlas file name of a frame ("" when the index is out of range).
  std::string atlasName(const kivo::Frame& frame) const;
  engine::SpriteFrame* makeAtlasFrame(engine::Texture2D* texture, const kivo::Frame& frame) const;
  engine::SpriteFrame* makeWholeFrame(engine::Texture2D* texture) const;
  engine::Sprite* makeDefaultSprite() const;
  void requestSprite(const char* name, engine::Sprite* sprite);

  std::map<std::string, std::string> m_mapSymbolFile;
  kivo::FrameList* m_pFrameList = nullptr;
  std::map<std::string, const kivo::Frame*> m_mapFrame;
  std::map<std::string, const kivo::Symbol*> m_mapSymbol;
  std::list<kivo::Anim*> m_listAnim;
  engine::Texture2D* m_pDefaultTexture = nullptr;
  std::map<int, loadSpriteAsyncInfo*> m_mapRequest;
  std::map<std::string, std::vector<int>> m_mapTextureRequest;
  int m_nRequestID = 0;
};

// Decodes one animation data file read whole through the asset manager (mode "rb"): whatever
// decodes is kept, a missing, oversized or broken file leaves the message (partly) empty and
// logs one line. Used by the loader and by tools that check files the same way.
bool decodeAnimFile(const char* name, google::protobuf::MessageLite* message);
// The same over bytes in memory.
bool decodeAnimBytes(const unsigned char* data, unsigned long size, google::protobuf::MessageLite* message);
