#pragma once
// Draws every sprite below it (children, and their sprite children) from one texture in a
// single draw call, with the batch's program and blend function (the sprites' own textures,
// programs and custom values are not used while batched). Only sprites may be added.
#include <string>
#include <vector>

#include "engine/Node.h"
#include "engine/gl/Quad.h"

namespace engine {

class Sprite;
class Texture2D;
class TextureAtlas;

class SpriteBatchNode : public Node {
 public:
  static constexpr size_t kDefaultCapacity = 29;
  static SpriteBatchNode* create(const std::string& file, size_t capacity = kDefaultCapacity);
  static SpriteBatchNode* createWithTexture(Texture2D* texture, size_t capacity = kDefaultCapacity);
  virtual bool initWithTexture(Texture2D* texture, size_t capacity);
  ~SpriteBatchNode() override;

  TextureAtlas* getTextureAtlas() const { return m_pTextureAtlas; }
  Texture2D* getTexture() const;
  virtual void setTexture(Texture2D* texture);
  void setBlendFunc(const BlendFunc& f) { m_sBlendFunc = f; }
  const BlendFunc& getBlendFunc() const { return m_sBlendFunc; }

  // Children that are not sprites are refused (logged).
  void addChild(Node* child) override;
  void addChild(Node* child, int zOrder) override;
  void addChild(Node* child, int zOrder, int tag) override;

  // Brings the atlas up to date with the visible sprites in drawing order. While the sprites
  // below the batch, their order and their visibility stay as they were, only the quads of
  // sprites whose transform, frame or colour changed (or of an ancestor within the batch) are
  // written again; any change of the tree rebuilds every quad.
  void updateQuads();
  // The next update rebuilds every quad.
  void setAllQuadsDirty() { m_bRebuild = true; }
  // Quads written by the last update (for tests and benchmarks).
  size_t getQuadsWrittenLastUpdate() const { return m_uQuadsWritten; }
  void visit() override;
  void draw() override;

 private:
  // One visible sprite of the tree, in the order a walk meets them (a sprite before its
  // children), with where its quad sits and the transform it was written with.
  struct Entry {
    Node* node;         // the sprite as a node, to know it again without a cast,
    unsigned int id;    // with its object id, never reused, should its memory be
    Sprite* sprite;
    Node* parent;
    bool behindParent;  // z order below zero: drawn before its parent
    size_t quad;
    AffineTransform toBatch;
  };
  void collectChild(Node* child, const AffineTransform& parentToBatch);
  bool refreshChild(Node* child, const AffineTransform& parentToBatch, bool parentDirty, size_t& cursor);
  TextureAtlas* m_pTextureAtlas = nullptr;
  BlendFunc m_sBlendFunc = kBlendFuncAlpha;
  std::vector<Entry> m_vecEntries;
  bool m_bRebuild = true;
  size_t m_uQuadsWritten = 0;
};

}  // namespace engine
