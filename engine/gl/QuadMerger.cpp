#include "engine/gl/QuadMerger.h"

#include <GLES2/gl2.h>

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

void QuadMerger::flush() {
  if (m_vecVertices.empty()) {
    // Slots taken by quads that were all left out.
    m_nMatrices = 0;
    for (unsigned int& t : m_uTextures) t = 0;
    return;
  }
  int textures = 0;
  for (unsigned int t : m_uTextures) textures += t != 0;
  // Over one texture the single-unit program does, with the texture on unit 0.
  const bool single = textures == 1;
  if (single && m_uTextures[0] == 0) {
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
    for (int u = 0; u < kMaxTextures; ++u)
      if (state.samplers[u] >= 0) glUniform1i(state.samplers[u], u);
    if (state.matrices >= 0) glUniformMatrix4fv(state.matrices, m_nMatrices, GL_FALSE, &m_fMatrices[0][0]);
    gl->blendFunc(m_sBlend.src, m_sBlend.dst);
    for (int u = 0; u < kMaxTextures; ++u)
      if (m_uTextures[u]) gl->bindTexture2D(m_uTextures[u], unsigned(u));
    gl->enableVertexAttribs(kVertexAttribFlag_PosColorTex | kVertexAttribFlag_MergeIndex);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const GLsizei stride = sizeof(V3F_C4B_T2F);
    const char* base = reinterpret_cast<const char*>(m_vecVertices.data());
    glVertexAttribPointer(kVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(V3F_C4B_T2F, vertices));
    glVertexAttribPointer(kVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(V3F_C4B_T2F, colors));
    glVertexAttribPointer(kVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(V3F_C4B_T2F, texCoords));
    glVertexAttribPointer(kVertexAttrib_MergeIndex, 2, GL_FLOAT, GL_FALSE, 0, m_vecIndices.data());
    glDrawElements(GL_TRIANGLES, GLsizei(getWaitingQuads() * 6), GL_UNSIGNED_SHORT, TextureAtlas::quadIndices());
    gl->addDrawCalls(1);
    gl->enableVertexAttribs(kVertexAttribFlag_PosColorTex);  // the index array points into this merger
  }
  m_vecVertices.clear();
  m_vecIndices.clear();
  m_nMatrices = 0;
  for (unsigned int& t : m_uTextures) t = 0;
}

}  // namespace engine
