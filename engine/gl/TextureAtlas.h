#pragma once
// Quads over one texture, drawn together with indexed triangles.
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/gl/Quad.h"

namespace engine {

class Texture2D;

class TextureAtlas : public Object {
 public:
  static constexpr size_t kMaxQuads = 1u << 20;  // no atlas grows beyond this
  static constexpr size_t kQuadsPerCall = 16383;  // 4 vertices each fit 16-bit indices
  // Indices of kQuadsPerCall quads as two triangles each, in the order atlases draw them.
  static const unsigned short* quadIndices();

  static TextureAtlas* create(const std::string& file, size_t capacity);
  static TextureAtlas* createWithTexture(Texture2D* texture, size_t capacity);
  bool initWithTexture(Texture2D* texture, size_t capacity);
  ~TextureAtlas() override;

  Texture2D* getTexture() const { return m_pTexture; }
  void setTexture(Texture2D* texture);
  size_t getTotalQuads() const { return m_vecQuads.size(); }
  size_t getCapacity() const { return m_uCapacity; }
  V3F_C4B_T2F_Quad* getQuads() { return m_vecQuads.data(); }

  // index may equal the quad count (appends); false past that or at the cap.
  bool updateQuad(const V3F_C4B_T2F_Quad& quad, size_t index);
  bool insertQuad(const V3F_C4B_T2F_Quad& quad, size_t index);
  void removeQuadAtIndex(size_t index);
  void removeAllQuads() { m_vecQuads.clear(); }
  bool resizeCapacity(size_t capacity);

  // Draws quads [start, start + n) with the current program and state: one draw call for
  // up to 16383 quads (16-bit indices).
  void drawNumberOfQuads(size_t n, size_t start = 0);
  void drawQuads() { drawNumberOfQuads(m_vecQuads.size(), 0); }

 private:
  Texture2D* m_pTexture = nullptr;
  std::vector<V3F_C4B_T2F_Quad> m_vecQuads;
  size_t m_uCapacity = 0;
};

}  // namespace engine
