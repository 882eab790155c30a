/*
 * Shadows GL's program, blending, texture and attribute state, and issues a call only when the
 * wanted value differs or the current one is unknown. Each value has a known flag beside it;
 * invalidate() clears the flags, so the next setter reaches GL whatever value is stored.
 */
#include "engine/gl/GLStateCache.h"

#include <GLES2/gl2.h>

namespace engine {

void GLStateCache::flushQueued() {
  glFlush();
  m_uQueuedVertices = 0;
}

GLStateCache* GLStateCache::getInstance() {
  static GLStateCache* instance = new GLStateCache();
  return instance;
}

void GLStateCache::invalidate() {
  m_uProgram = 0;
  m_uBlendSrc = GL_ONE;
  m_uBlendDst = GL_ZERO;
  for (unsigned int u = 0; u < kUnits; ++u) {
    m_uTexture[u] = 0;
    m_bTextureKnown[u] = false;
  }
  m_uAttribs = 0;
  m_bBlendKnown = m_bProgramKnown = m_bAttribsKnown = false;
}

void GLStateCache::useProgram(unsigned int program) {
  if (m_bProgramKnown && program == m_uProgram) return;
  glUseProgram(program);
  m_uProgram = program;
  m_bProgramKnown = true;
}

void GLStateCache::blendFunc(unsigned int src, unsigned int dst) {
  if (m_bBlendKnown && src == m_uBlendSrc && dst == m_uBlendDst) return;
  if (src == GL_ONE && dst == GL_ZERO) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
    // Colour as asked; alpha accumulates coverage so the frame stays opaque where it was.
    glBlendFuncSeparate(src, dst, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  m_uBlendSrc = src;
  m_uBlendDst = dst;
  m_bBlendKnown = true;
}

// Clearing the flag defeats the early return in blendFunc(), which would otherwise see its own
// stored values and skip the call.
void GLStateCache::restoreBlendFunc() {
  if (!m_bBlendKnown) return;
  m_bBlendKnown = false;
  blendFunc(m_uBlendSrc, m_uBlendDst);
}

void GLStateCache::bindTexture2D(unsigned int texture) { bindTexture2D(texture, 0); }

void GLStateCache::bindTexture2D(unsigned int texture, unsigned int unit) {
  if (unit >= kUnits) return;
  if (m_bTextureKnown[unit] && texture == m_uTexture[unit]) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Code that binds textures with GL directly relies on unit 0 being active.
  if (unit != 0) glActiveTexture(GL_TEXTURE0);
  m_uTexture[unit] = texture;
  m_bTextureKnown[unit] = true;
}

// GL may hand the deleted name out again. If the cache still held it, binding the new texture of
// that name would be skipped.
void GLStateCache::deleteTexture(unsigned int texture) {
  for (unsigned int u = 0; u < kUnits; ++u)
    if (texture == m_uTexture[u]) {
      m_uTexture[u] = 0;
      m_bTextureKnown[u] = false;
    }
  glDeleteTextures(1, &texture);
}

// Slot i is bit i of flags. Going from 7 to 3 touches only slot 2, which is disabled; after
// invalidate() all four slots are set explicitly.
void GLStateCache::enableVertexAttribs(unsigned int flags) {
  for (unsigned int i = 0; i < 4; ++i) {
    const unsigned int bit = 1u << i;
    const bool want = flags & bit;
    if (m_bAttribsKnown && want == bool(m_uAttribs & bit)) continue;
    if (want)
      glEnableVertexAttribArray(i);
    else
      glDisableVertexAttribArray(i);
  }
  m_uAttribs = flags;
  m_bAttribsKnown = true;
}

void GLStateCache::endFrame() {
  m_uLastFrameDrawCalls = m_uDrawCalls;
  m_uDrawCalls = 0;
  m_uQueuedVertices = 0;  // the view flushes as it presents
  // Code that set GL state directly during the frame cannot leave the cache wrong for longer.
  invalidate();
}

}  // namespace engine
