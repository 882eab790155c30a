#include "engine/gl/QuadMerger.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/MatrixStack.h"
#include "engine/gl/GLProgram.h"
#include "engine/gl/GLResources.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/ShaderCache.h"
#include "engine/gl/Texture2D.h"
#include "engine/gl/TextureAtlas.h"

namespace engine {

namespace {
bool SamePoint(const V3F_C4B_T2F& a, const V3F_C4B_T2F& b) {
  return a.vertices.x == b.vertices.x && a.vertices.y == b.vertices.y && a.vertices.z == b.vertices.z;
}
}  // namespace

QuadMerger* QuadMerger::instance() {
  static QuadMerger* merger = new QuadMerger();
  return merger;
}

QuadMerger* QuadMerger::active() {
  QuadMerger* m = instance();
  return m->m_bEnabled && m->m_nDepth > 0 && m->m_nSuspended == 0 ? m : nullptr;
}

void QuadMerger::setEnabled(bool on) {
  QuadMerger* m = instance();
  if (!on) m->flush();
  m->m_bEnabled = on;
}

bool QuadMerger::isEnabled() { return instance()->m_bEnabled; }

void QuadMerger::setLayersEnabled(bool on) {
  QuadMerger* m = instance();
  m->flush();
  m->m_bLayers = on;
}

void QuadMerger::begin() { ++instance()->m_nDepth; }

void QuadMerger::end(bool keepWaiting) {
  QuadMerger* m = instance();
  if (m->m_nDepth == 0) return;
  if (--m->m_nDepth == 0) {
    if (!keepWaiting) m->flush();
    m->m_nSuspended = 0;
  }
}

void QuadMerger::suspend() {
  QuadMerger* m = instance();
  m->flush();
  ++m->m_nSuspended;
}

void QuadMerger::resume() {
  QuadMerger* m = instance();
  if (m->m_nSuspended > 0) --m->m_nSuspended;
}

void QuadMerger::flushActive() {
  QuadMerger* m = instance();
  if (!m->m_vecVertices.empty() || m->m_nMatrices > 0) m->flush();
}

bool QuadMerger::programsReady() {
  if (m_uReadyGeneration != GLResources::getGeneration()) {
    m_uReadyGeneration = GLResources::getGeneration();
    ShaderCache* cache = ShaderCache::getInstance();
    GLProgram* two = cache->programForKey(kShader_PositionTextureColorMerged);
    GLProgram* one = cache->programForKey(kShader_PositionTextureColorMerged1);
    m_bReady = two && two->getProgram() && one && one->getProgram();
  }
  return m_bReady;
}

int QuadMerger::textureSlot(unsigned int name) {
  for (int u = 0; u < kMaxTextures; ++u)
    if (m_uTextures[u] == name) return u;
  // A texture new to this draw goes where it is bound already, so that consecutive merged
  // draws over the same textures bind nothing.
  GLStateCache* gl = GLStateCache::getInstance();
  for (int u = 0; u < kMaxTextures; ++u)
    if (m_uTextures[u] == 0 && gl->getBoundTexture(unsigned(u)) == name) {
      m_uTextures[u] = name;
      return u;
    }
  for (int u = 0; u < kMaxTextures; ++u)
    if (m_uTextures[u] == 0) {
      m_uTextures[u] = name;
      return u;
    }
  return -1;
}

int QuadMerger::matrixSlot(const float mvp[16]) {
  if (m_nMatrices > 0 && std::memcmp(m_fMatrices[m_nMatrices - 1], mvp, sizeof(float) * 16) == 0)
    return m_nMatrices - 1;
  if (m_nMatrices == kMaxMatrices) return -1;
  std::memcpy(m_fMatrices[m_nMatrices], mvp, sizeof(float) * 16);
  return m_nMatrices++;
}

bool QuadMerger::submit(GLProgram* program, const BlendFunc& blend, Texture2D* texture,
                        const V3F_C4B_T2F_Quad* quads, size_t count) {
  if (!ShaderCache::isBuiltin(program, kShader_PositionTextureColor) || !texture || !texture->getName() ||
      count == 0 || count > TextureAtlas::kQuadsPerCall || !programsReady()) {
    flush();
    return false;
  }
  if (!m_vecVertices.empty() && (blend.src != m_sBlend.src || blend.dst != m_sBlend.dst)) flush();
  if (getWaitingQuads() + count > TextureAtlas::kQuadsPerCall) flush();
  float mvp[16];
  MatrixStack::current()->getMVP(mvp);
  int matrix = matrixSlot(mvp);
  int unit = textureSlot(texture->getName());
  if (matrix < 0 || unit < 0) {
    flush();
    matrix = matrixSlot(mvp);
    unit = textureSlot(texture->getName());
  }
  m_sBlend = blend;
  for (size_t q = 0; q < count; ++q) {
    // A quad folded to one point (an empty sprite standing for an element that is not drawn)
    // covers no pixel: leave it out.
    const V3F_C4B_T2F_Quad& quad = quads[q];
    if (SamePoint(quad.tl, quad.bl) && SamePoint(quad.tl, quad.tr) && SamePoint(quad.tl, quad.br)) continue;
    const V3F_C4B_T2F* v = &quad.tl;
    m_vecVertices.insert(m_vecVertices.end(), v, v + 4);
    for (int i = 0; i < 4; ++i) {
      m_vecIndices.push_back(float(matrix));
      m_vecIndices.push_back(float(unit));
    }
  }
  return true;
}

int QuadMerger::planLayers() {
  const size_t n = getWaitingQuads();
  if (n < 2 || n > kMaxLayeredQuads) return 0;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (viewport[2] <= 0 || viewport[3] <= 0) return 0;
  const float sx = float(viewport[2]) * 0.5f, sy = float(viewport[3]) * 0.5f;
  m_vecBoxes.resize(n * 4);
  m_vecLayers.resize(n);
  // Window boxes, a pixel wider on every side than the quads' corners (rounding in the
  // renderer's transform stays far inside that), and the pixels they cover on screen.
  double area = 0;
  for (size_t q = 0; q < n; ++q) {
    const float* m = m_fMatrices[int(m_vecIndices[q * 8])];
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < 4; ++i) {
      const Vertex3F& v = m_vecVertices[q * 4 + size_t(i)].vertices;
      const float w = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
      if (!(w > 0)) return 0;  // behind the eye or not a number: keep the order as it is
      const float x = (m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12]) / w * sx;
      const float y = (m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13]) / w * sy;
      if (!std::isfinite(x) || !std::isfinite(y)) return 0;
      x0 = i == 0 ? x : std::min(x0, x);
      x1 = i == 0 ? x : std::max(x1, x);
      y0 = i == 0 ? y : std::min(y0, y);
      y1 = i == 0 ? y : std::max(y1, y);
    }
    float* box = &m_vecBoxes[q * 4];
    box[0] = x0 - 1, box[1] = y0 - 1, box[2] = x1 + 1, box[3] = y1 + 1;
    const float cx = std::min(x1, sx) - std::max(x0, -sx), cy = std::min(y1, sy) - std::max(y0, -sy);
    if (cx > 0 && cy > 0) area += double(cx) * cy;
  }
  // Layer k draws the texture on unit (first + k) % 2. A quad goes to the first layer of its
  // texture at or after every layer holding an earlier quad that may share a pixel with it,
  // so wherever two quads overlap they are drawn in their order.
  // Each layer keeps the box around its quads and a list of them, newest first; a quad is
  // tested against the quads of a layer only where that box meets its own, from the top down.
  const int first = int(m_vecIndices[1]);
  int top = 0;
  m_vecLayerBoxes.clear();
  m_vecLayerHead.clear();
  m_vecNextInLayer.resize(n);
  auto meets = [](const float* a, const float* b) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; };
  for (size_t q = 0; q < n; ++q) {
    const int unit = int(m_vecIndices[q * 8 + 1]);
    const float* b = &m_vecBoxes[q * 4];
    int after = 0;
    for (int k = int(m_vecLayerHead.size()) - 1; k > 0 && after == 0; --k) {
      if (!meets(&m_vecLayerBoxes[size_t(k) * 4], b)) continue;
      for (int p = m_vecLayerHead[size_t(k)]; p >= 0; p = m_vecNextInLayer[size_t(p)])
        if (meets(&m_vecBoxes[size_t(p) * 4], b)) {
          after = k;
          break;
        }
    }
    const int layer = ((first + after) & 1) == unit ? after : after + 1;
    // Layers only grow in number: once they cost more than the second sample, stop.
    if (double(layer) * kLayerCallPixels >= area) return 0;
    m_vecLayers[q] = layer;
    top = std::max(top, layer);
    if (size_t(layer) >= m_vecLayerHead.size()) {
      m_vecLayerHead.resize(size_t(layer) + 1, -1);
      m_vecLayerBoxes.resize((size_t(layer) + 1) * 4, 0);
    }
    float* u = &m_vecLayerBoxes[size_t(layer) * 4];
    if (m_vecLayerHead[size_t(layer)] < 0) {
      std::memcpy(u, b, sizeof(float) * 4);
    } else {
      u[0] = std::min(u[0], b[0]), u[1] = std::min(u[1], b[1]);
      u[2] = std::max(u[2], b[2]), u[3] = std::max(u[3], b[3]);
    }
    m_vecNextInLayer[q] = m_vecLayerHead[size_t(layer)];
    m_vecLayerHead[size_t(layer)] = int(q);
  }
  const int layers = top + 1;
  // Every layer past the first is one more call; every pixel of one merged call samples both
  // textures. Layers pay off where the second sample costs more than the calls.
  if (double(layers - 1) * kLayerCallPixels >= area) return 0;
  return layers;
}

void QuadMerger::drawLayers(int layers, unsigned int sampler) {
  const size_t n = getWaitingQuads();
  m_vecLayerStart.assign(size_t(layers) + 1, 0);
  for (size_t q = 0; q < n; ++q) ++m_vecLayerStart[size_t(m_vecLayers[q]) + 1];
  for (int k = 0; k < layers; ++k) m_vecLayerStart[size_t(k) + 1] += m_vecLayerStart[size_t(k)];
  m_vecSorted.resize(n * 4);
  m_vecSortedIndices.resize(n * 8);
  m_vecLayerFill.assign(m_vecLayerStart.begin(), m_vecLayerStart.end() - 1);
  for (size_t q = 0; q < n; ++q) {
    const size_t to = m_vecLayerFill[size_t(m_vecLayers[q])]++;
    std::memcpy(&m_vecSorted[to * 4], &m_vecVertices[q * 4], sizeof(V3F_C4B_T2F) * 4);
    std::memcpy(&m_vecSortedIndices[to * 8], &m_vecIndices[q * 8], sizeof(float) * 8);
  }
  setPointers(m_vecSorted.data(), m_vecSortedIndices.data());
  const int first = int(m_vecIndices[1]);
  GLStateCache* gl = GLStateCache::getInstance();
  for (int k = 0; k < layers; ++k) {
    const size_t from = m_vecLayerStart[size_t(k)], count = m_vecLayerStart[size_t(k) + 1] - from;
    if (count == 0) continue;
    glUniform1i(GLint(sampler), (first + k) & 1);
    glDrawElements(GL_TRIANGLES, GLsizei(count * 6), GL_UNSIGNED_SHORT, TextureAtlas::quadIndices() + from * 6);
    gl->addDrawCalls(1, count * 4);
  }
}

void QuadMerger::setPointers(const V3F_C4B_T2F* vertices, const float* indices) {
  const GLsizei stride = sizeof(V3F_C4B_T2F);
  const char* base = reinterpret_cast<const char*>(vertices);
  glVertexAttribPointer(kVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(V3F_C4B_T2F, vertices));
  glVertexAttribPointer(kVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(V3F_C4B_T2F, colors));
  glVertexAttribPointer(kVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(V3F_C4B_T2F, texCoords));
  glVertexAttribPointer(kVertexAttrib_MergeIndex, 2, GL_FLOAT, GL_FALSE, 0, indices);
}

void QuadMerger::flush() {
  if (m_vecVertices.empty()) {
    // Slots taken by quads that were all left out.
    m_nMatrices = 0;
    for (unsigned int& t : m_uTextures) t = 0;
    return;
  }
  int textures = 0;
  for (unsigned int t : m_uTextures) textures += t != 0;
  // Over one texture the single-unit program does, with the texture on unit 0. Over two,
  // either layers of one texture each (the single-unit program, its sampler turned to the
  // layer's unit) or one call that samples both.
  const int layers = textures == 2 && m_bLayers ? planLayers() : 0;
  const bool single = textures == 1 || layers > 0;
  if (textures == 1 && m_uTextures[0] == 0) {
    m_uTextures[0] = m_uTextures[1];
    m_uTextures[1] = 0;
  }
  GLProgram* program = ShaderCache::getInstance()->programForKey(single ? kShader_PositionTextureColorMerged1
                                                                        : kShader_PositionTextureColorMerged);
  GLStateCache* gl = GLStateCache::getInstance();
  if (program && program->getProgram()) {
    const unsigned int name = program->getProgram();
    ProgramState& state = m_sPrograms[single ? 1 : 0];
    gl->useProgram(name);
    if (name != state.program || GLResources::getGeneration() != state.generation) {
      // A new program object or a new context: look the matrices up again.
      state.program = name;
      state.generation = GLResources::getGeneration();
      state.matrices = glGetUniformLocation(name, "u_MVPMatrices");
      state.samplers[0] = glGetUniformLocation(name, GLProgram::kUniformNameSampler);
      state.samplers[1] = glGetUniformLocation(name, "u_texture1");
    }
    // Every time: a program rebuilt under a reused name would otherwise keep both on unit 0
    // (setting a sampler to the unit it has changes no state).
    if (layers == 0)
      for (int u = 0; u < kMaxTextures; ++u)
        if (state.samplers[u] >= 0) glUniform1i(state.samplers[u], u);
    if (state.matrices >= 0) glUniformMatrix4fv(state.matrices, m_nMatrices, GL_FALSE, &m_fMatrices[0][0]);
    gl->blendFunc(m_sBlend.src, m_sBlend.dst);
    for (int u = 0; u < kMaxTextures; ++u)
      if (m_uTextures[u]) gl->bindTexture2D(m_uTextures[u], unsigned(u));
    gl->enableVertexAttribs(kVertexAttribFlag_PosColorTex | kVertexAttribFlag_MergeIndex);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (layers > 0 && state.samplers[0] >= 0) {
      drawLayers(layers, unsigned(state.samplers[0]));
    } else {
      setPointers(m_vecVertices.data(), m_vecIndices.data());
      glDrawElements(GL_TRIANGLES, GLsizei(getWaitingQuads() * 6), GL_UNSIGNED_SHORT, TextureAtlas::quadIndices());
      gl->addDrawCalls(1, m_vecVertices.size());
    }
    gl->enableVertexAttribs(kVertexAttribFlag_PosColorTex);  // the index array points into this merger
  }
  m_vecVertices.clear();
  m_vecIndices.clear();
  m_nMatrices = 0;
  for (unsigned int& t : m_uTextures) t = 0;
}

}  // namespace engine
