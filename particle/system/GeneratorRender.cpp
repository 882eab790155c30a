// Drawing of one generator: every visible particle becomes a textured, coloured quad, and
// all quads of the generator go out in one draw call. Each quad is written as its two
// triangles, six vertices, into one interleaved client array (position, texture coordinate,
// colour side by side) and drawn with glDrawArrays. Under the software renderer this plain
// list measures cheaper per frame than four shared corners a quad behind an index array,
// the two extra vertices a quad included (bench/particle/bench_particle_system).
#include <GLES2/gl2.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/gl/GLProgram.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/Texture2D.h"
#include "particle/Generator.h"
#include "particle/GeneratorData.h"
#include "particle/Particle.h"
#include "particle/ParticleUtil.h"
#include "particle/system/ParticleSystem.h"
#include "particle/system/ParticleSystemManager.h"

namespace {

constexpr int kMaxQuads = 1000;
constexpr int kMaxSpaces = 1000;
constexpr int kVerticesPerQuad = 6;

// z is always 0: the position attribute takes x and y and gets z = 0, w = 1 from GL.
struct Vertex {
  float x, y;
  float u, v;
  float r, g, b, a;
};
static_assert(sizeof(Vertex) == 8 * sizeof(float), "vertices are packed");

// Shared by every generator and refilled for each draw call: drawing allocates nothing.
Vertex g_akVertices[kMaxQuads * kVerticesPerQuad];

constexpr unsigned int kNormalSource = 770;  // GL_SRC_ALPHA
constexpr unsigned int kNormalDest = 771;    // GL_ONE_MINUS_SRC_ALPHA

void setNormalBlend() {
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
}

void setBlend(int source, int dest) {
  if (static_cast<unsigned int>(source) == kNormalSource && static_cast<unsigned int>(dest) == kNormalDest) {
    setNormalBlend();
  } else {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  }
}

inline void rotate(float& x, float& y, float c, float s) {
  const float rx = x * c - y * s;
  const float ry = x * s + y * c;
  x = rx;
  y = ry;
}

void submit(engine::Texture2D* texture, const ParticleRender& render, int quads) {
  engine::GLStateCache* cache = engine::GLStateCache::getInstance();
  engine::GLProgram* program = ParticleSystem::shader;
  program->use();
  program->setUniformsForBuiltins();
  cache->enableVertexAttribs(engine::kVertexAttribFlag_PosColorTex);
  cache->bindTexture2D(texture->getName());
  texture->setWrapMode(render.m_bRepeatU ? GL_REPEAT : GL_CLAMP_TO_EDGE,
                       render.m_bRepeatV ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  cache->bindTexture2D(texture->getName());
  glBindBuffer(GL_ARRAY_BUFFER, 0);  // client-side arrays
  const GLsizei stride = sizeof(Vertex);
  glVertexAttribPointer(engine::kVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, stride, &g_akVertices[0].x);
  glVertexAttribPointer(engine::kVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, &g_akVertices[0].u);
  glVertexAttribPointer(engine::kVertexAttrib_Color, 4, GL_FLOAT, GL_FALSE, stride, &g_akVertices[0].r);
  glDrawArrays(GL_TRIANGLES, 0, kVerticesPerQuad * quads);
  cache->addDrawCalls(1);
}

}  // namespace

void Generator::OnRender(float ox, float oy) {
  if (!m_pData || !m_pData->m_pRender || !ParticleSystem::shader) return;
  ParticleRender& render = *m_pData->m_pRender;
  engine::Texture2D* texture =
      ParticleSystemManager::sharedParticleSystemManager()->GetImage(render.m_strTexture.Data());
  setBlend(render.m_nSourceBlend, render.m_nDestBlend);
  render.m_fScrollU += render.m_fScrollSpeedU;
  render.m_fScrollV += render.m_fScrollSpeedV;

  const int64_t columns = render.m_nColumns < 1 ? 1 : render.m_nColumns;
  const int64_t rows = render.m_nRows < 1 ? 1 : render.m_nRows;
  const int64_t ticksPerCell = render.m_nTicksPerCell < 1 ? 1 : render.m_nTicksPerCell;
  const int64_t cells = columns * rows * ticksPerCell;
  const float cw = 1.0f / static_cast<float>(columns);
  const float ch = 1.0f / static_cast<float>(rows);
  const bool align = m_pData->m_pParticleBehaviour && m_pData->m_pParticleBehaviour->m_bAlignToDirection;
  const int number = m_pData->m_pBehaviour ? m_pData->m_pBehaviour->m_nNumber : 0;
  const int cap = number < kMaxQuads ? number : kMaxQuads;
  const float spin = render.m_fTextureSpin, angle0 = render.m_fTextureAngle;
  const bool texRotates = spin != 0.0f || angle0 != 0.0f;
  const float scrollU = render.m_fScrollU, scrollV = render.m_fScrollV;

  int quads = 0;
  if (texture && cap > 0) {
    const size_t spaces = m_vecParticleSpaces.size() < kMaxSpaces ? m_vecParticleSpaces.size() : kMaxSpaces;
    for (size_t si = 0; si < spaces && quads < cap; ++si) {
      for (Particle* p : m_vecParticleSpaces[si]->m_vecParticles) {
        if (quads >= cap) break;
        if (p->m_fAlpha == 0.0f) continue;
        const float half = p->m_fSize * 0.5f;
        const float w = p->m_fScaleX * 32.0f * half, h = p->m_fScaleY * 32.0f * half;
        float cx[4] = {-w, w, -w, w};
        float cy[4] = {-h, -h, h, h};

        // Sheet cell; a tick past the last cell wraps or holds there.
        if (p->m_nFrameTick > cells - 1) {
          if (render.m_bLoopCells)
            p->m_nFrameTick = static_cast<int32_t>(
                std::trunc(ParticleUtil::RemFloat(static_cast<float>(p->m_nFrameTick), static_cast<float>(cells))));
          else
            p->m_nFrameTick = static_cast<int32_t>(cells - 1);
        }
        const int64_t cell = static_cast<int64_t>(p->m_nFrameTick) / ticksPerCell;
        const float row = static_cast<float>(cell / columns);
        const float column = static_cast<float>(cell % columns);

        float tx[4] = {-cw * 0.5f, cw * 0.5f, cw * 0.5f, -cw * 0.5f};
        float ty[4] = {ch * 0.5f, ch * 0.5f, -ch * 0.5f, -ch * 0.5f};
        if (texRotates) {
          const float a = p->m_fAge * spin + angle0;
          const float c = cosf(a), s = sinf(a);
          for (int k = 0; k < 4; ++k) rotate(tx[k], ty[k], c, s);
        }
        const float centreU = (column + 0.5f) * cw, centreV = (row + 0.5f) * ch;
        float angle = p->m_fRotation;
        if (align) angle += atan2f(p->m_kDirection.m_fY, p->m_kDirection.m_fX);
        // A turn by 0 (cos 1, sin 0) leaves every corner as it is.
        if (angle != 0.0f) {
          const float c = cosf(angle), s = sinf(angle);
          for (int k = 0; k < 4; ++k) rotate(cx[k], cy[k], c, s);
        }
        const float px = p->m_kPosition.m_fX + ox, py = p->m_kPosition.m_fY + oy;
        // Corner k of the quad with its texture corner: V0 t3, V1 t2, V2 t0, V3 t1; the quad
        // is the triangles (V0, V1, V2) and (V3, V2, V1).
        static constexpr int kTex[4] = {3, 2, 0, 1};
        static constexpr int kCorner[kVerticesPerQuad] = {0, 1, 2, 3, 2, 1};
        const float r = p->m_kColor.m_fR, g = p->m_kColor.m_fG, b = p->m_kColor.m_fB, a = p->m_fAlpha;
        Vertex corner[4];
        for (int k = 0; k < 4; ++k) {
          const int t = kTex[k];
          corner[k] = Vertex{px + cx[k],
                             py + cy[k],
                             scrollU + (tx[t] + centreU) / p->m_fTexScaleU,
                             scrollV + (ty[t] + centreV) / p->m_fTexScaleV,
                             r,
                             g,
                             b,
                             a};
        }
        Vertex* out = g_akVertices + quads * kVerticesPerQuad;
        for (int k = 0; k < kVerticesPerQuad; ++k) out[k] = corner[kCorner[k]];
        ++quads;
      }
    }
  }
  if (quads > 0) submit(texture, render, quads);
  setNormalBlend();
}
