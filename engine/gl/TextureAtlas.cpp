/*
 * Keeps quads in a client-side array and draws ranges of it directly, with no vertex buffer, so an
 * edit costs no GL call and shows in the next draw. Draws share one index table, built on first
 * use and reused from its start for each batch of a long range. The atlas holds a reference to its
 * texture and asks for the GL name at every draw, which also sends uploads the texture was holding
 * back.
 */
#include "engine/gl/TextureAtlas.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstddef>

#include "engine/gl/GLStateCache.h"
#include "engine/gl/QuadMerger.h"
#include "engine/gl/Texture2D.h"
#include "engine/gl/TextureCache.h"

namespace engine {

namespace {

// Built on the first call and never freed, so the pointer from quadIndices() stays valid. The last
// quad starts at 16382 * 4 = 65528 and ends at 65531, within 16 bits.
const std::vector<GLushort>& indexVector() {
  static std::vector<GLushort>* indices = [] {
    auto* v = new std::vector<GLushort>(TextureAtlas::kQuadsPerCall * 6);
    for (size_t i = 0; i < TextureAtlas::kQuadsPerCall; ++i) {
      const GLushort b = GLushort(i * 4);
      GLushort* p = &(*v)[i * 6];
      // tl, bl, tr and bl, tr, br (vertex order tl=0, bl=1, tr=2, br=3)
      p[0] = b;
      p[1] = b + 1;
      p[2] = b + 2;
      // Stored as br, tr, bl, so both triangles wind the same way and face culling treats them
      // alike. Quad 1 gives 4, 5, 6 and 7, 6, 5.
      p[3] = b + 3;
      p[4] = b + 2;
      p[5] = b + 1;
    }
    return v;
  }();
  return *indices;
}
}  // namespace

const unsigned short* TextureAtlas::quadIndices() { return indexVector().data(); }

TextureAtlas* TextureAtlas::create(const std::string& file, size_t capacity) {
  Texture2D* t = TextureCache::getInstance()->addImage(file);
  return t ? createWithTexture(t, capacity) : nullptr;
}

TextureAtlas* TextureAtlas::createWithTexture(Texture2D* texture, size_t capacity) {
  TextureAtlas* a = new TextureAtlas();
  if (!a->initWithTexture(texture, capacity)) {
    delete a;
    return nullptr;
  }
  a->autorelease();
  return a;
}

bool TextureAtlas::initWithTexture(Texture2D* texture, size_t capacity) {
  setTexture(texture);
  return resizeCapacity(capacity);
}

TextureAtlas::~TextureAtlas() { safeRelease(m_pTexture); }

void TextureAtlas::setTexture(Texture2D* texture) {
  if (texture == m_pTexture) return;
  // Retained before the old one is released, in case that release would drop the last reference to
  // the new one.
  safeRetain(texture);
  safeRelease(m_pTexture);
  m_pTexture = texture;
}

bool TextureAtlas::resizeCapacity(size_t capacity) {
  if (capacity > kMaxQuads) return false;
  // Never below the quads already held: asking for 10 with 25 stored leaves 25.
  m_uCapacity = std::max(capacity, m_vecQuads.size());
  m_vecQuads.reserve(m_uCapacity);
  return true;
}

bool TextureAtlas::updateQuad(const V3F_C4B_T2F_Quad& quad, size_t index) {
  if (index < m_vecQuads.size()) {
    m_vecQuads[index] = quad;
    return true;
  }
  return index == m_vecQuads.size() && insertQuad(quad, index);
}

bool TextureAtlas::insertQuad(const V3F_C4B_T2F_Quad& quad, size_t index) {
  if (index > m_vecQuads.size() || m_vecQuads.size() >= kMaxQuads) return false;
  // Doubles from at least 8, so 0 becomes 8 and 20 becomes 40, up to kMaxQuads.
  if (m_vecQuads.size() >= m_uCapacity) m_uCapacity = std::min(kMaxQuads, std::max<size_t>(8, m_uCapacity * 2));
  m_vecQuads.insert(m_vecQuads.begin() + std::ptrdiff_t(index), quad);
  return true;
}

void TextureAtlas::removeQuadAtIndex(size_t index) {
  if (index < m_vecQuads.size()) m_vecQuads.erase(m_vecQuads.begin() + std::ptrdiff_t(index));
}

void TextureAtlas::drawNumberOfQuads(size_t n, size_t start) {
  if (start >= m_vecQuads.size() || n == 0) return;
  n = std::min(n, m_vecQuads.size() - start);
  QuadMerger::flushActive();  // quads merged before this draw go first
  GLStateCache* gl = GLStateCache::getInstance();
  if (m_pTexture) gl->bindTexture2D(m_pTexture->getName());
  gl->enableVertexAttribs(kVertexAttribFlag_PosColorTex);
  // With a buffer bound, GL would read the pointers below as offsets into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  const GLsizei stride = sizeof(V3F_C4B_T2F);
  for (size_t done = 0; done < n;) {
    const size_t count = std::min(kQuadsPerCall, n - done);
    // 20000 quads go as 16383 and then 3617; the base moves on while the indices start again at 0.
    const char* base = reinterpret_cast<const char*>(&m_vecQuads[start + done]);
    glVertexAttribPointer(kVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(V3F_C4B_T2F, vertices));
    glVertexAttribPointer(kVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          base + offsetof(V3F_C4B_T2F, colors));
    glVertexAttribPointer(kVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(V3F_C4B_T2F, texCoords));
    glDrawElements(GL_TRIANGLES, GLsizei(count * 6), GL_UNSIGNED_SHORT, quadIndices());
    gl->addDrawCalls(1, count * 4);
    done += count;
  }
}

}  // namespace engine
