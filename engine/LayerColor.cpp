// The colour layer's drawing; the rest of LayerColor lives in Layer.cpp.
#include <GLES2/gl2.h>

#include "engine/Node.h"
#include "engine/gl/GLProgram.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/ShaderCache.h"

namespace engine {

void LayerColor::draw() {
  // A program set on the node wins over the shared position and colour program; with neither,
  // nothing is drawn.
  GLProgram* program = m_pShaderProgram ? m_pShaderProgram
                                        : ShaderCache::getInstance()->programForKey(kShader_PositionColor);
  if (!program) return;
  GLStateCache* gl = GLStateCache::getInstance();
  program->setUniformsForBuiltins();
  gl->blendFunc(m_uBlendSrc, m_uBlendDst);
  gl->enableVertexAttribs(kVertexAttribFlag_Position | kVertexAttribFlag_Color);
  // With no buffer bound, GL reads both arrays straight from this object's memory; otherwise the
  // pointers would be taken as buffer offsets.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(kVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, m_fSquareVertices);
  glVertexAttribPointer(kVertexAttrib_Color, 4, GL_FLOAT, GL_FALSE, 0, m_fSquareColors);
  // Four vertices as a strip make two triangles, which fill the rectangle.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl->addDrawCalls(1, 4);
}

}  // namespace engine
